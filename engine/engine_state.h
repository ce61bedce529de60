// The engine's one state record. Everything the engine knows lives in the
// static `Engine`; its last 40 bytes are the StatusBlock that GetStatus copies
// out. Shared by the foreground (EngineCall) and the timer interrupt: touched
// only under the interrupt lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

using Routine = void (*)();

struct alignas(8) StatusBlock {
  uint8_t LastNote[9];
  uint8_t ChannelInstrument[9];
  uint8_t MeterLevel[9];
  uint8_t MeterFlash[9];
  uint8_t OrderPosition;
  uint8_t PatternNumber;
  uint8_t Row;
  uint8_t Playing;
};

struct EngineState {
  uint16_t VideoStatusPort;
  Routine TickCallback;
  uint8_t PolledMode;
  uint8_t TickPending;
  uint8_t RasterDisplay;
  uint8_t TimerHooked;
  uint8_t ChainOldTimer;
  uint16_t NoteTable[12];
  uint8_t OperatorTable[9][2];  // carrier, modulator
  uint16_t OplPort;
  uint16_t ChannelFreq[9];
  uint16_t FreqDirty[9];
  uint8_t CarrierLevel[9];
  uint8_t ModulatorLevel[9];
  uint8_t CarrierDirty[9];
  uint8_t ModulatorDirty[9];
  Routine OldTimerVector;
  uint8_t TickCounter;
  uint8_t Speed;
  uint8_t FadeActive;
  uint8_t FadeLevel;
  uint8_t FineTune[9];
  // The module's address: the image and its length stand for the segment;
  // the three bases are offsets into the image.
  const uint8_t* ModuleImage;
  uint32_t ModuleLength;
  uint16_t InstrumentBase;
  uint16_t OrderBase;
  uint16_t PatternBase;
  uint8_t NoteTriggered[9];
  StatusBlock Status;
};

static_assert(sizeof(StatusBlock) == kStatusBlockSize);
static_assert(offsetof(StatusBlock, ChannelInstrument) == 9 && offsetof(StatusBlock, MeterLevel) == 18 &&
              offsetof(StatusBlock, MeterFlash) == 27 && offsetof(StatusBlock, OrderPosition) == 36 &&
              offsetof(StatusBlock, PatternNumber) == 37 && offsetof(StatusBlock, Row) == 38 &&
              offsetof(StatusBlock, Playing) == 39);
static_assert(offsetof(EngineState, Status) + kStatusBlockSize == sizeof(EngineState),
              "the StatusBlock must be the last 40 bytes of EngineState");

extern EngineState Engine;

// Puts the record back to its values before the first command (for tests and
// tools that run the engine more than once in a process). Not while playing.
void ResetEngineState();

void EmptyTickCallback();

// Every read of the module goes through here and is checked against the
// length handed to Start: a byte outside the loaded data reads as 0. So a
// missing row is a row of empty cells, a missing order entry is pattern 0,
// and a missing instrument is all zeros; no read ever leaves the image.
inline uint8_t ModuleByte(uint32_t offset) {
  return offset < Engine.ModuleLength ? Engine.ModuleImage[offset] : 0;
}
