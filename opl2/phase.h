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
// Both LFOs step with one counter of samples that runs on through the reset.
// Vibrato: 8 positions x 1024 samples offset the F-number by 0, +r/2, +r,
// +r/2, 0, -r/2, -r, -r/2 with r = F >> 7 (halved again when BDh bit 6 is
// 0): about 14 or 7 cents whatever the block. Tremolo: a triangle 0..105..1
// of 210 positions x 64 samples (13,440 samples, 3.7 Hz), scaled to at most
// 26 EG steps (4.9 dB, BDh bit 7 = 1) or 6 (1.1 dB); it only attenuates.
// Sample n is at vibrato count n + 2 and tremolo count n + 1: at a shared
// boundary the tremolo steps one sample after the vibrato.
#pragma once
#include <cstdint>

#include "opl2/tables.h"

namespace opl2 {

constexpr uint32_t kPhaseMask = (1u << 19) - 1;

inline uint32_t PhaseIncrement(uint32_t fnum, uint32_t block, uint32_t mult) {
  return (((fnum << block) >> 1) * kMultTimes2[mult]) >> 1;
}

inline uint32_t VibratoPosition(uint64_t n) { return static_cast<uint32_t>((n + 2) >> 10) & 7; }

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

inline int32_t TremoloDepth(uint64_t n, bool deep) {
  const int32_t p = static_cast<int32_t>(((n + 1) >> 6) % kTremoloPositions);
  const int32_t t = p <= 105 ? p : 210 - p;
  return deep ? t >> 2 : t >> 4;
}

}  // namespace opl2
