// Interrupt vectors and the interrupt lock. The lock is one recursive mutex:
// holding it is "interrupts off". The vector table is read and written only
// under it, and RaiseInterrupt runs the handler with it held, as a PC enters a
// hardware interrupt with interrupts disabled.
#include "platform/interrupts.h"

#include <array>
#include <atomic>
#include <mutex>

namespace platform {
namespace {

// What the BIOS leaves on a vector it does not use itself (for 1Ch: the user
// timer hook, which the BIOS points at a bare IRET).
void BiosDefaultHandler() {}

std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::array<InterruptHandler, 256> DefaultVectors() {
  std::array<InterruptHandler, 256> v{};
  v.fill(&BiosDefaultHandler);
  return v;
}

std::array<InterruptHandler, 256> gVectors = DefaultVectors();
std::atomic<InterruptWake> gWake{nullptr};

// This thread's wake holds, and whether a wake waits for their end.
thread_local int tHolds = 0;
thread_local bool tWakeHeld = false;

void Wake() {
  if (InterruptWake wake = gWake.load(std::memory_order_acquire)) wake();
}

}  // namespace

InterruptHandler GetInterruptVector(uint8_t number) {
  InterruptLock lock;
  return gVectors[number];
}

void SetInterruptVector(uint8_t number, InterruptHandler handler) {
  InterruptLock lock;
  gVectors[number] = handler;
}

void ResetInterruptVectors() {
  InterruptLock lock;
  gVectors = DefaultVectors();
}

void RaiseInterrupt(uint8_t number) {
  {
    InterruptLock lock;
    if (InterruptHandler h = gVectors[number]) h();
  }
  if (tHolds > 0)
    tWakeHeld = true;
  else
    Wake();
}

InterruptWakeHold::InterruptWakeHold() { ++tHolds; }

InterruptWakeHold::~InterruptWakeHold() {
  if (--tHolds > 0 || !tWakeHeld) return;
  tWakeHeld = false;
  Wake();
}

void SetInterruptWake(InterruptWake wake) { gWake.store(wake, std::memory_order_release); }

void DisableInterrupts() { Lock().lock(); }
void EnableInterrupts() { Lock().unlock(); }

void ManualTickSource::Raise(unsigned count) {
  for (unsigned i = 0; i < count; ++i) RaiseInterrupt(kUserTimerInterrupt);
}

}  // namespace platform
