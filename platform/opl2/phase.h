// Phase generator and vibrato of one operator.
//
// Phase: a 19-bit counter whose top ten bits index the waveform. Per sample
// it advances by (F x 2^BLOCK / 2, truncated) x 2 x MULT factor, halved and
// truncated, so f = F x 2^BLOCK x factor x rate / 2^20; at block 0 the
// F-number LSB is lost and factor 1/2 truncates once more.
//
// Vibrato: a global LFO of 8 positions x 1024 samples offsets the F-number by
// 0, +r/2, +r, +r/2, 0, -r/2, -r, -r/2 with r = F >> 7 (halved again when BDh
// bit 6 is 0): about 14 or 7 cents whatever the block.
#pragma once
#include <cstdint>

#include "platform/opl2/tables.h"

namespace platform::opl2 {

inline uint32_t PhaseIncrement(uint32_t fnum, uint32_t block, uint32_t mult) {
  return (((fnum << block) >> 1) * kMultTimes2[mult]) >> 1;
}

inline int32_t VibratoOffset(uint32_t fnum, uint32_t lfo_pos, bool deep) {
  const int32_t r = static_cast<int32_t>(fnum >> 7);
  int32_t v = (lfo_pos & 3) == 2 ? r : (lfo_pos & 1) ? r >> 1 : 0;
  if (!deep) v >>= 1;
  return (lfo_pos & 4) ? -v : v;
}

}  // namespace platform::opl2
