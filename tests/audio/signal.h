// Measurements on rendered sound for the audio tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Frequency in Hz from the rising zero crossings of samples[from, to), with
// linear interpolation between the samples around each crossing. For a
// signal with one rising crossing per period (a sine, a plain FM tone).
inline double ZeroCrossingFrequency(const std::vector<int16_t>& s, double rate, size_t from = 0,
                                    size_t to = SIZE_MAX) {
  to = std::min(to, s.size());
  double first = -1, last = -1;
  long crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      double t = (i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

inline int PeakOf(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

inline std::vector<int16_t> Sine(double freq, double rate, size_t n, double amplitude = 12000) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
  return s;
}

// Cents between two frequencies.
inline double Cents(double f, double reference) { return 1200 * std::log2(f / reference); }
