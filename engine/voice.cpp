// Voice programming: instruments into channels, note starts and releases, and
// the once-per-tick flush of frequencies and fade-scaled levels.
//
// Per channel the chip has A0h+c (F-number bits 7-0) and B0h+c (bit 5 key-on,
// bits 4-2 block, bits 1-0 F-number bits 9-8); ChannelFreq holds the pair,
// B0h value in the high byte. Each channel has two operators, at the offsets
// of OperatorTable: the carrier is always heard; the modulator is heard only
// with the additive connection (C0h+c bit 0 = 1), otherwise it only bends the
// carrier's phase, so fading it would change the timbre, not the loudness.
// The 40h group holds the key-scale level in bits 7-6 and the attenuation in
// bits 5-0, 0 loudest, 63 silent.
#include "engine/engine_state.h"
#include "engine/module_layout.h"
#include "engine/operations.h"

namespace {

uint8_t InstrumentByte(uint8_t instrument, int byte) {
  return ModuleByte(Engine.InstrumentBase + kInstrumentBytes * instrument + static_cast<uint32_t>(byte));
}

bool IsAdditive(int c) { return InstrumentByte(Engine.Status.ChannelInstrument[c], 8) & 0x01; }

}  // namespace

void LoadInstrument(int c, uint8_t instrument) {
  if (Engine.Status.ChannelInstrument[c] == instrument) return;
  Engine.Status.ChannelInstrument[c] = instrument;
  const uint8_t car = Engine.OperatorTable[c][0];
  const uint8_t mod = Engine.OperatorTable[c][1];
  const uint8_t ch = static_cast<uint8_t>(c);
  auto r = [instrument](int byte) { return InstrumentByte(instrument, byte); };
  OplWrite(0xB0 + ch, 0x00);
  OplWrite(0xC0 + ch, r(8));
  OplWrite(0x20 + car, r(0));
  OplWrite(0x20 + mod, r(1));
  OplWrite(0x60 + car, r(4));
  OplWrite(0x60 + mod, r(5));
  OplWrite(0x80 + car, r(6));
  OplWrite(0x80 + mod, r(7));
  OplWrite(0xE0 + car, r(9));
  OplWrite(0xE0 + mod, r(10));
  OplWrite(0x40 + car, r(2));
  OplWrite(0x40 + mod, r(3));
  Engine.CarrierLevel[c] = r(2);
  Engine.CarrierDirty[c] = 1;
  Engine.ModulatorLevel[c] = r(3);
  Engine.ModulatorDirty[c] = 1;
  Engine.FineTune[c] = r(11) >> 4;
}

// The key-off write lets the flush's key-on restart the envelope even on a
// channel that is still sounding. Note bytes past 96 run the same arithmetic;
// their octave spills out of the three-bit block into the key-on bit and up.
void StartNote(int c, uint8_t note) {
  Engine.Status.LastNote[c] = note;
  Engine.NoteTriggered[c] = 1;
  OplWrite(static_cast<uint8_t>(0xB0 + c), 0x00);
  const uint8_t m = static_cast<uint8_t>(note - 1);
  Engine.ChannelFreq[c] = static_cast<uint16_t>((m / 12) * 1024 + Engine.NoteTable[m % 12]);
  Engine.FreqDirty[c] = 1;
}

// Key-on off; block and F-number stay, so the release sounds at the note's pitch.
void KeyOff(int c) {
  Engine.ChannelFreq[c] &= 0xDFFF;
  Engine.FreqDirty[c] = 1;
}

// The fine tune is added to the low byte only, never carried or stored.
void FlushChannel(int c) {
  const uint8_t ch = static_cast<uint8_t>(c);
  if (Engine.FreqDirty[c] || Engine.FineTune[c]) {
    Engine.FreqDirty[c] = 0;
    OplWrite(0xA0 + ch, static_cast<uint8_t>(Engine.ChannelFreq[c] + Engine.FineTune[c]));
    OplWrite(0xB0 + ch, static_cast<uint8_t>(Engine.ChannelFreq[c] >> 8));
  }
  if (Engine.CarrierDirty[c]) {
    Engine.CarrierDirty[c] = 0;
    OplWrite(0x40 + Engine.OperatorTable[c][0], ScaleLevel(Engine.CarrierLevel[c]));
  }
  if (Engine.ModulatorDirty[c]) {
    Engine.ModulatorDirty[c] = 0;
    const uint8_t level = Engine.ModulatorLevel[c];
    OplWrite(0x40 + Engine.OperatorTable[c][1], IsAdditive(c) ? ScaleLevel(level) : level);
  }
}

void FlushChannels() {
  for (int c = 8; c >= 0; --c) FlushChannel(c);
}

// Attenuation bits: 63 - (63 - TL) x (63 - FadeLevel) / 63, truncated. The
// key-scale bits come out as the top bits of 63 - level, so a key-scale level
// k reaches the chip as (4 - k) mod 4.
uint8_t ScaleLevel(uint8_t level) {
  const uint8_t a = static_cast<uint8_t>(63 - level);
  const uint8_t top = a & 0xC0;
  const unsigned v = a & 0x3F;
  const unsigned q = v * (63u - Engine.FadeLevel) / 63u;
  return static_cast<uint8_t>(((63u - q) & 0x3F) | top);
}
