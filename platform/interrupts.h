// Interrupt vectors and the interrupt lock of the virtual PC.
//
// The lock stands for CLI/STI: code that a PC would run with interrupts off
// holds it, and every interrupt handler runs with it held. It is recursive, so
// a handler may call code that takes it again.
#pragma once
#include <cstdint>

namespace platform {

using InterruptHandler = void (*)();

constexpr uint8_t kUserTimerInterrupt = 0x1C;

// DOS services 35h (get vector) and 25h (set vector).
InterruptHandler GetInterruptVector(uint8_t number);
void SetInterruptVector(uint8_t number, InterruptHandler handler);
// Puts every vector back to the BIOS's default (for 1Ch: a handler that does
// nothing).
void ResetInterruptVectors();

// Runs the handler of the vector with the interrupt lock held, then calls
// the interrupt wake, if one is set.
void RaiseInterrupt(uint8_t number);

// What a waiting foreground has woken when an interrupt comes, as HLT ends
// at the next interrupt on a PC: the terminal's key wait sets one, so that
// its wait ends when the timer tick may have changed what the screen shows.
// Called on the raising thread (the audio thread) after the handler, without
// the lock; it must be quick and async-safe. Null: none.
using InterruptWake = void (*)();
void SetInterruptWake(InterruptWake wake);

// Holds the interrupt wake back on this thread while it lasts (holds nest):
// the wakes of the interrupts raised meanwhile come as one when the last
// hold ends. A device callback that pulls the machine clock in several runs,
// each under the lock, holds it, so that the foreground a tick wakes does
// not meet the lock taken for the next run and sleep on it.
class InterruptWakeHold {
 public:
  InterruptWakeHold();
  ~InterruptWakeHold();
  InterruptWakeHold(const InterruptWakeHold&) = delete;
  InterruptWakeHold& operator=(const InterruptWakeHold&) = delete;
};

void DisableInterrupts();  // CLI: takes the lock
void EnableInterrupts();   // STI: releases it

class InterruptLock {
 public:
  InterruptLock() { DisableInterrupts(); }
  ~InterruptLock() { EnableInterrupts(); }
  InterruptLock(const InterruptLock&) = delete;
  InterruptLock& operator=(const InterruptLock&) = delete;
};

// The user timer interrupt 1Ch raised by hand, for tests and tools (the
// machine clock raises it in chip time): ticks happen when Raise is called.
class ManualTickSource {
 public:
  void Raise(unsigned count = 1);
};

}  // namespace platform
