// Plays register writes on two chips, one on the fast path and one on the
// plain path, and finds the first sample whose sums differ.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/opl2/opl2.h"

namespace opl2test {

struct TimedWrite {
  uint64_t sample;  // the period it is made in
  bool exact;       // made with WriteRegisterAt, else through the bus
  uint8_t reg, value;
};

// Plays the writes on one chip per path, in pieces of the given sizes (in
// turn), and returns the first sample whose sums differ (or `length`).
inline uint64_t FirstDifference(const std::vector<TimedWrite>& writes, uint64_t length, const std::vector<size_t>& pieces) {
  platform::opl2::Chip fast, plain;
  plain.SetPlainPath(true);
  std::vector<int32_t> a, b;
  size_t next = 0, piece = 0;
  uint64_t done = 0;
  while (done < length) {
    for (; next < writes.size() && writes[next].sample <= done; ++next) {
      const TimedWrite& w = writes[next];
      for (platform::opl2::Chip* chip : {&fast, &plain}) {
        if (w.exact)
          chip->WriteRegisterAt(w.sample, w.reg, w.value);
        else
          chip->WriteRegister(w.reg, w.value);
      }
    }
    uint64_t until = std::min<uint64_t>(length, done + pieces[piece++ % pieces.size()]);
    if (next < writes.size()) until = std::min(until, writes[next].sample);
    const size_t n = static_cast<size_t>(until - done);
    a.resize(n);
    b.resize(n);
    fast.RenderChip(nullptr, a.data(), n);
    plain.RenderChip(nullptr, b.data(), n);
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return done + i;
    done = until;
  }
  return length;
}

}  // namespace opl2test
