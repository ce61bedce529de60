// Measurements on rendered sound for the audio tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/common/pitch.h"

// Samples widen to int before abs, so -32768 counts as 32768; an empty range gives 0.
inline int PeakOf(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

inline std::vector<int16_t> Sine(double freq, double rate, size_t n, double amplitude = 12000) {
  std::vector<int16_t> s(n);
  // Phase comes from the index, not a running sum, so rounding errors don't build up; an amplitude
  // above 32767 would not fit a sample.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
  return s;
}

// Cents between two frequencies.
inline double Cents(double f, double reference) { return 1200 * std::log2(f / reference); }
