// Register map (every register write-only, all 0 after reset):
//
//   01h  bit 5 WSE: waveform select registers E0h-F5h writable. Clearing it
//        blocks further writes but keeps the waveforms already chosen.
//        The LSI test bits: bit 0 puts every slot at full level (total
//        attenuation 0; muted or not as its envelope says), bit 2 holds every
//        phase one increment past 0, bit 3 steps both LFOs every sample and
//        bit 7 holds their count at 0 (phase.h), bit 7 also fills the noise
//        register with ones (rhythm.h), bit 1 makes timer 1 count eight times
//        as fast (timer.h); bits 4 and 6 do nothing audible.
//   02h  timer 1's preset, 04h bit 0 its start (timer.h); the rest of 04h,
//        03h and the status register are the host's.
//   08h  bit 7 CSM: timer 1's start and overflows key every slot (timer.h);
//        bit 6 NTS: which F-number bit (9 or 8) joins 2 x BLOCK in the
//        key-scale number.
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
// modulator at (c mod 3) + 8 (c div 3) and its carrier 3 above. The channel
// addresses decode x9h-xBh as channels 0-2 and xEh-xFh as channels 0-1
// (A9h-ABh, AEh-AFh, B9h-BBh, BEh-BFh, C9h-CBh, CEh-CFh); xCh, xDh and the
// other unused addresses do nothing.
//
// When a write arrives. The chip computes its eighteen slots one after the
// other within each sample (sample_paths.h gives the order), and a write lands
// in that sequence at a fixed point after the period in which the bus made
// it: with 18 n + j the time of slot j of sample n, a write made in the period
// before sample S reaches the slots from time 18 S + d on, where d is 11 for
// the global registers (01h, 02h, 04h, 08h, BDh), 21 for A0h-B8h, 30 for the
// operator registers (20h-F5h), and for C0h-C8h 24 for CNT and 27 for FB.
// So a key-on in B0h takes effect one sample after its period for the slots
// from channel 0's carrier on and two samples after it for channel 0-2's
// modulators, whose slots come earlier; the channel 6-8 carriers then reach
// the output one sample later still (sample_paths.h). A global write
// reaches channel 5's carrier, the slot before the landing point's, in the
// sample after its period; a CNT change on channels 0-2 and an FB change on
// channels 3-5 first sound two samples after theirs. Timer 1 sees 01h bit 1
// six samples after the rest of the chip.
#include "opl2/registers.h"

#include <algorithm>

namespace opl2 {

namespace {

// The 23-bit noise register at the first sample after the reset (which does
// not clear it): 147,493 steps of the shift register from power-on, when it
// holds 0 and is forced to 1 (rhythm.h has the step).
constexpr uint32_t kNoiseAtReset = 0x306B31;

constexpr int kGlobalDelay = 11, kChannelDelay = 21, kConnectionDelay = 24, kFeedbackDelay = 27, kOperatorDelay = 30;
// Timer 1 sees 01h bit 1 six samples after the rest of the chip.
constexpr int kTimerTestLater = 6 * 18;
constexpr uint8_t kTimerTestBit = 0x02;

// The channel that the unused addresses x9h-xFh of A0h, B0h and C0h write
// (-1: none), and how many slot times later than its own register they land
// (measured on the chip).
constexpr int8_t kAliasChannel[7] = {0, 1, 2, -1, -1, 0, 1};
constexpr int8_t kAliasLater[7] = {6, 6, 6, 0, 0, 0, 0};

bool IsOperatorRegister(uint8_t reg) {
  const uint8_t group = reg & 0xE0;
  return (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) &&
         OperatorIndex(reg & 0x1F) >= 0;
}

bool IsChannelRegister(uint8_t reg) {
  return (reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8) || (reg >= 0xC0 && reg <= 0xC8);
}

// The channel whose slots alone a register changes, or kAllChannels.
uint8_t ChannelOf(uint8_t reg) {
  if (IsOperatorRegister(reg)) return static_cast<uint8_t>(OperatorIndex(reg & 0x1F) >> 1);
  if (IsChannelRegister(reg)) return static_cast<uint8_t>(reg & 0x0F);
  return kAllChannels;
}

// The write delay in slot times, or -1 for an address with no effect.
int WriteDelay(uint8_t reg) {
  if (IsOperatorRegister(reg)) return kOperatorDelay;
  if (reg >= 0xC0 && reg <= 0xC8) return kConnectionDelay;
  if (IsChannelRegister(reg)) return kChannelDelay;
  if (reg == 0x01 || reg == 0x02 || reg == 0x04 || reg == 0x08 || reg == 0xBD) return kGlobalDelay;
  return -1;
}

void WriteOperator(ChipState& s, uint8_t group, Operator& op, uint8_t v) {
  switch (group) {
    case 0x20:
      op.am = (v >> 7) & 1;
      op.vib = (v >> 6) & 1;
      op.eg_type = (v >> 5) & 1;
      op.ksr = (v >> 4) & 1;
      op.mult = v & 15;
      break;
    case 0x40:
      op.ksl = v >> 6;
      op.tl = v & 63;
      break;
    case 0x60:
      op.ar = v >> 4;
      op.dr = v & 15;
      break;
    case 0x80:
      op.sl = v >> 4;
      op.rr = v & 15;
      break;
    case 0xE0:
      if (s.wse) op.ws = v & 3;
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
  s.noise = kNoiseAtReset;
}

void ApplyWrite(ChipState& s, uint8_t reg, uint8_t v, uint8_t bits) {
  if (IsOperatorRegister(reg)) {
    WriteOperator(s, reg & 0xE0, s.op[OperatorIndex(reg & 0x1F)], v);
  } else if (reg >= 0xA0 && reg <= 0xA8) {
    Channel& ch = s.ch[reg - 0xA0];
    ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | v);
  } else if (reg >= 0xB0 && reg <= 0xB8) {
    Channel& ch = s.ch[reg - 0xB0];
    ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | ((v & 3) << 8));
    ch.block = (v >> 2) & 7;
    ch.key = (v >> 5) & 1;
  } else if (reg >= 0xC0 && reg <= 0xC8) {
    Channel& ch = s.ch[reg - 0xC0];
    if (bits & 0x0E) ch.feedback = (v >> 1) & 7;
    if (bits & 0x01) ch.additive = v & 1;
  } else if (reg == 0xBD) {
    s.dam = (v >> 7) & 1;
    s.dvb = (v >> 6) & 1;
    s.rhythm = (v >> 5) & 1;
    s.drums = v & 0x1F;
  } else if (reg == 0x01) {
    if (bits == 0xFF) {
      s.test = v;
      s.wse = (v >> 5) & 1;
    }
    if (bits == kTimerTestBit) s.timer.fast = (v >> 1) & 1;
  } else if (reg == 0x02) {
    s.timer.preset = v;
  } else if (reg == 0x04) {
    if (v & 0x80) return;  // IRQ reset: the host's flags only
    if (!(v & 1))
      s.timer.running = s.timer.starting = 0;
    else if (!s.timer.running)
      s.timer.starting = 1;
  } else if (reg == 0x08) {
    s.csm = v >> 7;
    s.nts = (v >> 6) & 1;
  }
}

namespace {

// After every write already queued that lands no later.
void Enqueue(ChipState& s, const PendingWrite& w) {
  // Only a caller that queues a thousand writes without rendering gets here;
  // the oldest then lands at once.
  if (s.pending_count == kMostPending) LandWrites(s, s.Pending(0).at);
  uint32_t at = s.pending_count;
  for (; at > 0 && s.Pending(at - 1).at > w.at; --at) s.Pending(at) = s.Pending(at - 1);
  s.Pending(at) = w;
  ++s.pending_count;
}

}  // namespace

void QueueWrite(ChipState& s, uint64_t period, uint8_t reg, uint8_t value) {
  uint64_t at = 18 * std::max(period, s.sample);
  if (reg >= 0xA9 && reg <= 0xCF && (reg & 0x0F) >= 9 && reg != 0xBD) {
    const int alias = (reg & 0x0F) - 9;
    if (kAliasChannel[alias] < 0) return;
    at += static_cast<uint64_t>(kAliasLater[alias]);
    reg = static_cast<uint8_t>((reg & 0xF0) + kAliasChannel[alias]);
  }
  const int delay = WriteDelay(reg);
  if (delay < 0) return;
  const uint8_t channel = ChannelOf(reg);
  if (reg == 0x01) {
    Enqueue(s, PendingWrite{at + kGlobalDelay + kTimerTestLater, reg, value, channel, kTimerTestBit});
  }
  if (reg >= 0xC0 && reg <= 0xC8) {
    Enqueue(s, PendingWrite{at + kConnectionDelay, reg, value, channel, 0x01});
    Enqueue(s, PendingWrite{at + kFeedbackDelay, reg, value, channel, 0x0E});
    return;
  }
  Enqueue(s, PendingWrite{at + static_cast<uint64_t>(delay), reg, value, channel, 0xFF});
}

namespace {

// After a write lands in sample n: the plain path's work that remains. A
// global register needs none after its sample (no slot before the landing
// point sees a key edge through it); a channel register needs channel 0-2's
// modulators in the next sample when it is a key (B0h-B2h).
void NotePlainWork(ChipState& s, const PendingWrite& w) {
  const uint64_t n = w.at / 18;
  if (w.channel == kAllChannels) {
    s.plain_until = std::max(s.plain_until, n + 1);
    return;
  }
  const bool late_key = w.reg >= 0xB0 && w.reg <= 0xB2;
  uint64_t& until = s.channel_plain_until[w.channel];
  until = std::max(until, n + (late_key ? 2 : 1));
}

}  // namespace

void LandWrites(ChipState& s, uint64_t now) {
  while (s.pending_count > 0 && s.Pending(0).at <= now) {
    const PendingWrite w = s.Pending(0);
    s.pending_head = (s.pending_head + 1) % kMostPending;
    --s.pending_count;
    ApplyWrite(s, w.reg, w.value, w.bits);
    NotePlainWork(s, w);
  }
}

namespace {

// Lands the writes up to `now` that `lands` picks, keeping the others
// in order: those that land first go from the ring's head, the rest close up.
template <class Lands>
void LandSome(ChipState& s, uint64_t now, Lands lands) {
  uint32_t kept = 0, i = 0;
  for (; i < s.pending_count && s.Pending(i).at <= now; ++i) {
    const PendingWrite w = s.Pending(i);
    if (lands(w)) {
      ApplyWrite(s, w.reg, w.value, w.bits);
      NotePlainWork(s, w);
    } else {
      if (kept != i) s.Pending(kept) = w;
      ++kept;
    }
  }
  if (kept == i) return;  // none landed
  if (kept == 0) {
    s.pending_head = (s.pending_head + i) % kMostPending;
    s.pending_count -= i;
    return;
  }
  for (; i < s.pending_count; ++i) s.Pending(kept++) = s.Pending(i);
  s.pending_count = kept;
}

}  // namespace

void LandChannelWrites(ChipState& s, int c, uint64_t now) {
  LandSome(s, now, [c](const PendingWrite& w) { return w.channel == c; });
}

void LandBdWrites(ChipState& s, uint64_t now) {
  LandSome(s, now, [](const PendingWrite& w) { return w.reg == 0xBD; });
}

void LandWritesOutside(ChipState& s, uint16_t channels, uint64_t now) {
  LandSome(s, now, [channels](const PendingWrite& w) {
    return w.channel < kAllChannels && !((channels >> w.channel) & 1);
  });
}

}  // namespace opl2
