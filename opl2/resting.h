// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// A resting modulator's outputs through a stretch of samples, which its
// feedback reads (and its carrier, once keyed on again). In an unnamed
// namespace: each build of the fast path (fast_portable.cpp,
// fast_avx2.cpp) keeps a copy compiled for its own instructions.
#pragma once
#include <algorithm>
#include <cstdint>

#include "opl2/chip_state.h"
#include "opl2/phase.h"

namespace opl2 {
namespace {

// A resting sine modulator with feedback over n samples at one increment:
// its outputs are 0, or -1 on the negative half of its index offset by the
// feedback, (out + prev) >> (9 - FB), which is -1 when either is -1 once
// the outputs it reads are its resting ones (from the third sample on).
// Such an offset moves the half only where the index is 0 or 200h. So two
// samples in a row at other indices have their own indices' halves, and
// only the samples after the latest such pair need stepping; and through a
// stretch of samples at one of those two indices the two outputs a sample
// reads decide the next two, four states whose sequence repeats every
// twelve samples once four are past.
inline void SkipFeedbackSine(Operator& m, int feedback, uint32_t inc, uint32_t n) {
  auto index = [&](uint32_t k) { return ((m.phase + k * inc) & kPhaseMask) >> 9; };
  auto step = [&](uint32_t x) {
    const int32_t offset = (m.out + m.prev_out) >> (9 - feedback);
    m.prev_out = m.out;
    m.out = ((x + static_cast<uint32_t>(offset)) & 0x200) ? -1 : 0;
  };
  auto half = [](uint32_t x) { return (x & 0x200) ? -1 : 0; };
  uint32_t i = 0;
  for (uint32_t k = n; k >= 4 && n - k < 8; --k) {
    if ((index(k - 1) & 0x1FF) && (index(k - 2) & 0x1FF)) {
      m.out = half(index(k - 1));
      m.prev_out = half(index(k - 2));
      i = k;
      break;
    }
  }
  if (i == 0) {
    // A slow index (one that stays at 0 or 200h): a stretch of one index at a time.
    for (; i < n && i < 2; ++i) step(index(i));
    while (i < n) {
      const uint32_t p = (m.phase + i * inc) & kPhaseMask, x = p >> 9;
      const uint32_t end = inc ? std::min(n, i + ((((x + 1) << 9) - p) + inc - 1) / inc) : n;
      const uint32_t len = end - i;
      if (x & 0x1FF) {
        m.prev_out = len >= 2 ? half(x) : m.out;
        m.out = half(x);
      } else {
        for (uint32_t k = len > 16 ? 4 + (len - 4) % 12 : len; k > 0; --k) step(x);
      }
      i = end;
    }
  }
  for (; i < n; ++i) step(index(i));
  m.phase = (m.phase + n * inc) & kPhaseMask;
}

}  // namespace
}  // namespace opl2
