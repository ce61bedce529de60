// The sequencer: counts ticks down, reads a row every Speed ticks, decodes its
// nine cells and moves through the order list, obeying jump entries only
// when it steps onto them at the end of a pattern.
#include "engine/engine_state.h"
#include "engine/operations.h"

namespace {

constexpr uint8_t kInstrumentChange = 0x80;
constexpr uint8_t kKeyOff = 0x7F;
constexpr uint8_t kLastJumpTarget = 48;

uint8_t OrderEntry(uint8_t position) { return ModuleByte(Engine.OrderBase + uint32_t{position}); }

void Effect(int c, uint8_t second) {
  const uint8_t x = second & 0x0F;
  if (second == 0x01) {  // PatternBreak: ReadRow's step raises 63 to 64
    Engine.Status.Row = 63;
    return;
  }
  switch (second >> 4) {
    case 0x1:  // SlideUp: low byte only, no carry
      Engine.ChannelFreq[c] = static_cast<uint16_t>((Engine.ChannelFreq[c] & 0xFF00) |
                                                    ((Engine.ChannelFreq[c] + x + 1) & 0xFF));
      Engine.FreqDirty[c] = 1;
      break;
    case 0x2:  // SlideDown: low byte only, no borrow
      Engine.ChannelFreq[c] = static_cast<uint16_t>((Engine.ChannelFreq[c] & 0xFF00) |
                                                    ((Engine.ChannelFreq[c] - x - 1) & 0xFF));
      Engine.FreqDirty[c] = 1;
      break;
    case 0xA:  // SetCarrierLevel
      Engine.CarrierLevel[c] = static_cast<uint8_t>(4 * x);
      Engine.CarrierDirty[c] = 1;
      break;
    case 0xB:  // SetModulatorLevel
      Engine.ModulatorLevel[c] = static_cast<uint8_t>(4 * x);
      Engine.ModulatorDirty[c] = 1;
      break;
    case 0xC:  // SetVoiceLevel: the modulator too when it is heard
      Engine.CarrierLevel[c] = static_cast<uint8_t>(4 * x);
      Engine.CarrierDirty[c] = 1;
      if (ModuleByte(Engine.InstrumentBase + 12u * Engine.Status.ChannelInstrument[c] + 8) & 0x01) {
        Engine.ModulatorLevel[c] = static_cast<uint8_t>(4 * x);
        Engine.ModulatorDirty[c] = 1;
      }
      break;
    case 0xF:  // SetSpeed, at once
      Engine.Speed = static_cast<uint8_t>(x + 1);
      Engine.TickCounter = static_cast<uint8_t>(x + 1);
      break;
    default:
      break;
  }
}

}  // namespace

void SequencerTick() {
  if (--Engine.TickCounter == 0) {
    Engine.TickCounter = Engine.Speed;
    ReadRow();
  }
}

void ReadRow() {
  StatusBlock& s = Engine.Status;
  s.PatternNumber = OrderEntry(s.OrderPosition);
  const uint32_t row = Engine.PatternBase + 1152u * s.PatternNumber + 18u * s.Row;
  for (int c = 0; c < 9; ++c)
    DecodeCell(c, ModuleByte(row + 2u * c), ModuleByte(row + 2u * c + 1));
  if (++s.Row != 64) return;
  s.Row = 0;
  ++s.OrderPosition;
  const uint8_t e = OrderEntry(s.OrderPosition);
  if (e < 0x80) return;
  const uint8_t target = static_cast<uint8_t>(e - 0x80);
  s.OrderPosition = target > kLastJumpTarget ? 0 : target;
}

void DecodeCell(int c, uint8_t note, uint8_t second) {
  if (note == kInstrumentChange) {
    LoadInstrument(c, second & 0x7F);
    return;
  }
  if (note == kKeyOff)
    KeyOff(c);
  else if (note != 0)
    StartNote(c, note);
  if (second != 0) Effect(c, second);
}
