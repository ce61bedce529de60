// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// Phase generator, vibrato and tremolo.
//
// Phase: a 19-bit counter per slot whose top ten bits index the waveform. Per
// sample it advances by (F x 2^BLOCK / 2, truncated) x 2 x MULT factor,
// halved and truncated, so f = F x 2^BLOCK x factor x rate / 2^20; at block 0
// the F-number LSB is lost and factor 1/2 truncates once more. Every slot's
// counter runs all the time, silent or not; only a key-on resets it.
//
// Both LFOs step with one count of samples, which runs on through the reset:
// sample n stands at count c = n + 2 (moved by Lfo::shift). Vibrato: 8
// positions of 1024 counts (c >> 10) offset the F-number by 0, +r/2, +r,
// +r/2, 0, -r/2, -r, -r/2 with r = F >> 7 (halved again when BDh bit 6 is
// 0): about 14 or 7 cents whatever the block. Tremolo: a triangle 0..105..1
// of 210 positions, one a 64 counts ((c - 1) >> 6: the sample after the
// count passes a multiple of 64, so at a shared boundary the tremolo steps
// one sample after the vibrato; 13,440 samples, 3.7 Hz), scaled to at most
// 26 EG steps (4.9 dB, BDh bit 7 = 1) or 6 (1.1 dB); it only attenuates.
//
// The test register moves them (LfoSampleEnd): while 01h bit 3 stands, both
// step every sample (the tremolo from a sample later, and neither twice
// where it steps anyway) and go on from where that leaves them; while bit 7
// stands the count is held at 0 (the vibrato at position 0, the tremolo at
// zero depth), and it counts on from 0 when the bit is cleared.
#pragma once
#include <cstdint>

#include "opl2/chip_state.h"
#include "opl2/tables.h"

namespace opl2 {

constexpr uint32_t kPhaseMask = (1u << 19) - 1;

inline uint32_t PhaseIncrement(uint32_t fnum, uint32_t block, uint32_t mult) {
  return (((fnum << block) >> 1) * kMultTimes2[mult]) >> 1;
}

inline uint64_t LfoCount(const Lfo& l, uint64_t n) { return n + 2 + l.shift; }

inline uint32_t VibratoPosition(const Lfo& l, uint64_t n) {
  return static_cast<uint32_t>((LfoCount(l, n) >> 10) + l.vibrato_steps) & 7;
}

// The samples from n on that share n's vibrato position.
inline uint64_t VibratoSpan(const Lfo& l, uint64_t n) { return 1024 - LfoCount(l, n) % 1024; }

inline int32_t VibratoOffset(uint32_t fnum, uint32_t position, bool deep) {
  const int32_t r = static_cast<int32_t>(fnum >> 7);
  int32_t v = (position & 3) == 2 ? r : (position & 1) ? r >> 1 : 0;
  if (!deep) v >>= 1;
  return (position & 4) ? -v : v;
}

// The increment of a slot with F-number `fnum`, vibrato applied if `vib`.
inline uint32_t SlotIncrement(uint32_t fnum, uint32_t block, uint32_t mult, bool vib, uint32_t vibrato_position,
                              bool deep) {
  if (vib) fnum = static_cast<uint32_t>(static_cast<int32_t>(fnum) + VibratoOffset(fnum, vibrato_position, deep));
  return PhaseIncrement(fnum, block, mult);
}

constexpr uint32_t kTremoloPositions = 210;

inline uint32_t TremoloPosition(const Lfo& l, uint64_t n) {
  return static_cast<uint32_t>((((LfoCount(l, n) - 1) >> 6) + l.tremolo_steps) % kTremoloPositions);
}

inline int32_t TremoloDepth(const Lfo& l, uint64_t n, bool deep) {
  const int32_t p = static_cast<int32_t>(TremoloPosition(l, n));
  const int32_t t = p <= 105 ? p : 210 - p;
  return deep ? t >> 2 : t >> 4;
}

// The first sample after n in which the tremolo position steps.
inline uint64_t NextTremoloStep(const Lfo& l, uint64_t n) { return n + 64 - (LfoCount(l, n) - 1) % 64; }

// What 01h bits 3 and 7 (in `test` at the end of sample n) do to the LFOs
// from sample n + 1 on.
inline void LfoSampleEnd(Lfo& l, uint64_t n, uint8_t test) {
  const uint64_t next = LfoCount(l, n + 1);
  if ((test & 0x08) && next % 1024 != 0) l.vibrato_steps = (l.vibrato_steps + 1) & 7;
  if (l.tremolo_due && (next - 1) % 64 != 0) l.tremolo_steps = (l.tremolo_steps + 1) % kTremoloPositions;
  l.tremolo_due = (test >> 3) & 1;
  if (test & 0x80) {
    // The count of sample n + 1 becomes 0 (moved on by a multiple of 1024,
    // whose vibrato and tremolo steps are taken back).
    l.shift = (l.shift + 1024 - static_cast<uint32_t>(next % 1024)) % 1024;
    const uint64_t held = LfoCount(l, n + 1);
    l.vibrato_steps = static_cast<uint8_t>((8 - (held >> 10) % 8) % 8);
    l.tremolo_steps = static_cast<uint8_t>((kTremoloPositions - (held >> 6) % kTremoloPositions) % kTremoloPositions);
  }
}

}  // namespace opl2
