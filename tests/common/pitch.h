// Pitch of rendered sound for the tests: the rising zero crossings around the
// mean of x[from, to) (to is cut to the end), each located by linear
// interpolation between the samples around it; crossings - 1 periods over the
// time between the first and the last. For a signal with one rising crossing
// a period (a sine, a plain FM tone); 0 with fewer than two crossings.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline double ZeroCrossingHz(const std::vector<int16_t>& x, size_t from, size_t to, double rate) {
  to = std::min(to, x.size());
  double mean = 0;
  for (size_t i = from; i < to; ++i) mean += x[i];
  if (to > from) mean /= static_cast<double>(to - from);
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = from + 1; i < to; ++i) {
    const double a = x[i - 1] - mean, b = x[i] - mean;
    if (a < 0 && b >= 0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}
