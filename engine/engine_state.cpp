#include "engine/engine_state.h"

namespace {

constexpr EngineState InitialEngineState() {
  EngineState s{};
  s.TickCallback = &EmptyTickCallback;
  // Key-on bit (2000h) plus the F-numbers of twelve equal-tempered semitones;
  // the chip sounds F x 49,716 Hz x 2^(block - 20).
  constexpr uint16_t kNoteTable[12] = {0x216B, 0x2181, 0x2198, 0x21B0, 0x21CA, 0x21E5,
                                       0x2202, 0x2220, 0x2241, 0x2263, 0x2287, 0x22AE};
  // The YM3812's operator offsets of channels 0..8: carrier, modulator.
  constexpr uint8_t kOperatorTable[9][2] = {{0x03, 0x00}, {0x04, 0x01}, {0x05, 0x02},
                                            {0x0B, 0x08}, {0x0C, 0x09}, {0x0D, 0x0A},
                                            {0x13, 0x10}, {0x14, 0x11}, {0x15, 0x12}};
  for (int i = 0; i < 12; ++i) s.NoteTable[i] = kNoteTable[i];
  for (int c = 0; c < 9; ++c) {
    s.OperatorTable[c][0] = kOperatorTable[c][0];
    s.OperatorTable[c][1] = kOperatorTable[c][1];
    s.FreqDirty[c] = 1;
    s.CarrierDirty[c] = 1;
    s.ModulatorDirty[c] = 1;
    s.Status.ChannelInstrument[c] = 0xFF;
    s.Status.MeterLevel[c] = 0xFF;
  }
  s.OplPort = 0x388;
  return s;
}

}  // namespace

EngineState Engine = InitialEngineState();

void EmptyTickCallback() {}

void ResetEngineState() { Engine = InitialEngineState(); }
