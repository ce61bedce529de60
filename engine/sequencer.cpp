// The sequencer: counts ticks down, reads a row every Speed ticks, decodes its
// nine cells for the voices and moves through the order list by StepRow.
#include "engine/engine_state.h"
#include "engine/operations.h"
#include "engine/row_step.h"

namespace {

uint8_t OrderEntry(uint8_t position) { return ModuleByte(Engine.OrderBase + uint32_t{position}); }

// The effects on a voice; the pattern break and SetSpeed move the song, and
// StepRow reads them.
void Effect(int c, uint8_t second) {
  const uint8_t x = second & 0x0F;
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
      if (ModuleByte(Engine.InstrumentBase + kInstrumentBytes * Engine.Status.ChannelInstrument[c] + 8) & 0x01) {
        Engine.ModulatorLevel[c] = static_cast<uint8_t>(4 * x);
        Engine.ModulatorDirty[c] = 1;
      }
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

// The order entry is read afresh for every row, so a jump entry reached by a
// jump is read as a pattern number.
void ReadRow() {
  StatusBlock& s = Engine.Status;
  s.PatternNumber = OrderEntry(s.OrderPosition);
  const uint32_t row = Engine.PatternBase + kPatternBytes * s.PatternNumber + kRowBytes * s.Row;
  // A row that lies (partly) beyond the image is read into a copy, its
  // missing bytes 0; any other is read where it lies.
  uint8_t copy[kRowBytes];
  const uint8_t* cells = copy;
  if (row + kRowBytes <= Engine.ModuleLength)
    cells = Engine.ModuleImage + row;
  else
    for (uint32_t i = 0; i < kRowBytes; ++i) copy[i] = ModuleByte(row + i);
  for (int c = 0; c < kChannels; ++c) DecodeCell(c, cells[2 * c], cells[2 * c + 1]);
  const RowStep step = StepRow({s.OrderPosition, s.Row, Engine.Speed}, cells, [](uint8_t p) { return OrderEntry(p); });
  s.OrderPosition = step.next.order_position;
  s.Row = step.next.row;
  if (step.speed_set) Engine.Speed = Engine.TickCounter = step.next.speed;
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
