// Register map (every register write-only, all 0 after reset):
//
//   01h  bit 5 WSE: waveform select registers E0h-F5h writable. Clearing it
//        blocks further writes but keeps the waveforms already chosen.
//   08h  bit 7 CSM (speech mode, not emulated), bit 6 NTS: which F-number
//        bit (9 or 8) joins 2 x BLOCK in the key-scale number.
//   20h+op  AM (7) VIB (6) EG-TYP (5) KSR (4) MULT (3-0)
//   40h+op  KSL (7-6 as a number: 0, 3, 1.5, 6 dB/octave) TL (5-0, 0.75 dB)
//   60h+op  AR (7-4) DR (3-0)
//   80h+op  SL (7-4) RR (3-0)
//   E0h+op  WS (1-0)
//   A0h+ch  F-number bits 7-0
//   B0h+ch  KEY-ON (5) BLOCK (4-2) F-number bits 9-8 (1-0)
//   C0h+ch  FB (3-1) CNT (0, 1 = additive)
//   BDh  DAM (7) DVB (6) RHY (5) BD SD TOM TC HH (4-0)
//
// Operator offsets 00h-15h skip 06h-07h and 0Eh-0Fh; channel c has its
// modulator at (c mod 3) + 8 (c div 3) and its carrier 3 above. Frequency
// changes act at once (no phase or envelope restart) and re-evaluate the key
// scaling of both operators. Status and timers (02h-04h) belong to the card.
#include "platform/opl2/registers.h"

#include "platform/opl2/envelope.h"
#include "platform/opl2/phase.h"
#include "platform/opl2/tables.h"

namespace platform::opl2 {

namespace {

// KSL field value (bits 7-6 as a number) -> shift of the 0.375 dB units into
// EG steps; 0 = no key scaling.
constexpr int8_t kKslShift[4] = {-1, 1, 0, 2};

int32_t KslSteps(const Operator& op, const Channel& ch) {
  if (op.ksl == 0) return 0;
  const int units = kKslBlock7[ch.fnum >> 6] - 8 * (7 - ch.block);
  return units <= 0 ? 0 : units << kKslShift[op.ksl];
}

void UpdateLevel(const ChipState& s, Operator& op, const Channel& ch) {
  op.static_level = op.tl * 4 + KslSteps(op, ch);
  op.level = op.static_level + (op.am ? s.tremolo : 0);
  UpdateAttenuation(op);
}

void UpdateOperator(ChipState& s, int index) {
  Operator& op = s.op[index];
  const Channel& ch = s.ch[index >> 1];
  op.ksn = static_cast<uint8_t>(2 * ch.block + ((ch.fnum >> (s.nts ? 8 : 9)) & 1));
  op.base_increment = PhaseIncrement(ch.fnum, ch.block, op.mult);
  op.increment = op.base_increment;
  UpdateLevel(s, op, ch);
  UpdateRate(op);
}

void UpdateChannel(ChipState& s, int c) {
  UpdateOperator(s, 2 * c);
  UpdateOperator(s, 2 * c + 1);
}

void SetChannelKey(ChipState& s, int c, bool on) {
  SetKey(s.op[2 * c], 1, on);
  SetKey(s.op[2 * c + 1], 1, on);
}

// BDh bits 4-0 key the rhythm operators, edge-triggered, while RHY is 1:
// BD ops 12, 13 (channel 6); HH op 14 and SD op 15 (channel 7); TOM op 16
// and TC op 17 (channel 8).
void UpdateDrumKeys(ChipState& s) {
  const uint8_t d = s.rhythm ? s.drums : 0;
  SetKey(s.op[12], 2, d & 0x10);
  SetKey(s.op[13], 2, d & 0x10);
  SetKey(s.op[14], 2, d & 0x01);
  SetKey(s.op[15], 2, d & 0x08);
  SetKey(s.op[16], 2, d & 0x04);
  SetKey(s.op[17], 2, d & 0x02);
}

void WriteOperator(ChipState& s, uint8_t group, int index, uint8_t v) {
  Operator& op = s.op[index];
  const Channel& ch = s.ch[index >> 1];
  switch (group) {
    case 0x20:
      op.am = (v >> 7) & 1;
      op.vib = (v >> 6) & 1;
      op.eg_type = (v >> 5) & 1;
      op.ksr = (v >> 4) & 1;
      op.mult = v & 15;
      UpdateOperator(s, index);
      break;
    case 0x40:
      op.ksl = v >> 6;
      op.tl = v & 63;
      UpdateLevel(s, op, ch);
      break;
    case 0x60:
      op.ar = v >> 4;
      op.dr = v & 15;
      UpdateRate(op);
      break;
    case 0x80:
      op.sl = v >> 4;
      op.rr = v & 15;
      if (op.state == kDecay && (uint32_t(op.envelope) >> 4) >= SustainCompare(op))
        SetState(op, kSustain);
      else
        UpdateRate(op);
      break;
    case 0xE0:
      if (s.wse) {
        op.ws = v & 3;
        op.wave = kWave[op.ws].data();
      }
      break;
  }
}

}  // namespace

int OperatorIndex(uint8_t offset) {
  const int slot = offset & 7;
  if (offset > 0x15 || slot > 5) return -1;
  const int c = (offset >> 3) * 3 + slot % 3;
  return 2 * c + (slot >= 3 ? 1 : 0);
}

void ResetState(ChipState& s) {
  s = ChipState{};
  for (Operator& op : s.op) {
    op.wave = kWave[0].data();
    UpdateRate(op);
    UpdateAttenuation(op);
  }
}

void ApplyWrite(ChipState& s, uint8_t reg, uint8_t v) {
  const uint8_t group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const int index = OperatorIndex(reg & 0x1F);
    if (index >= 0) WriteOperator(s, group, index, v);
    return;
  }
  if (reg >= 0xA0 && reg <= 0xA8) {
    const int c = reg - 0xA0;
    s.ch[c].fnum = static_cast<uint16_t>((s.ch[c].fnum & 0x300) | v);
    UpdateChannel(s, c);
  } else if (reg >= 0xB0 && reg <= 0xB8) {
    const int c = reg - 0xB0;
    s.ch[c].fnum = static_cast<uint16_t>((s.ch[c].fnum & 0xFF) | ((v & 3) << 8));
    s.ch[c].block = (v >> 2) & 7;
    UpdateChannel(s, c);
    SetChannelKey(s, c, v & 0x20);
  } else if (reg >= 0xC0 && reg <= 0xC8) {
    const int c = reg - 0xC0;
    s.ch[c].feedback = (v >> 1) & 7;
    s.ch[c].additive = v & 1;
  } else if (reg == 0xBD) {
    s.dam = (v >> 7) & 1;
    s.dvb = (v >> 6) & 1;
    s.rhythm = (v >> 5) & 1;
    s.drums = v & 0x1F;
    UpdateDrumKeys(s);
  } else if (reg == 0x01) {
    s.wse = (v >> 5) & 1;
  } else if (reg == 0x08) {
    s.csm = (v >> 7) & 1;
    s.nts = (v >> 6) & 1;
    for (int c = 0; c < 9; ++c) UpdateChannel(s, c);
  }
}

}  // namespace platform::opl2
