// Measurements on rendered audio: level, pitch, spectrum and envelope.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "tests/common/pitch.h"

namespace opl2test {

using Samples = std::vector<int16_t>;

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

inline double Mean(const Samples& x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += x[i];
  return to > from ? s / static_cast<double>(to - from) : 0.0;
}

// RMS of x[from, to) around its mean (the card's AC coupling).
inline double AcRms(const Samples& x, size_t from, size_t to) {
  const double m = Mean(x, from, to);
  double s = 0;
  for (size_t i = from; i < to; ++i) s += (x[i] - m) * (x[i] - m);
  return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}

// Power of x[from, from + n) at `cycles` cycles per n samples (Goertzel).
inline double PowerAt(const Samples& x, size_t from, size_t n, double cycles) {
  const double w = 2.0 * M_PI * cycles / static_cast<double>(n);
  const double c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = x[from + i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Power spectrum (bins 0..n/2) of x[from, from + n), n a power of two, with a
// Hann window.
inline std::vector<double> PowerSpectrum(const Samples& x, size_t from, size_t n) {
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i)
    a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> wl = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= wl) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> p(n / 2 + 1);
  for (size_t k = 0; k <= n / 2; ++k) p[k] = std::norm(a[k]);
  return p;
}

// Geometric over arithmetic mean of the power spectrum without DC: near 1
// for noise, near 0 for a few partials.
inline double SpectralFlatness(const std::vector<double>& p) {
  double log_sum = 0, sum = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    log_sum += std::log(p[k] + 1e-9);
    sum += p[k];
  }
  const double n = static_cast<double>(p.size() - 1);
  return std::exp(log_sum / n) / (sum / n + 1e-9);
}

// Peak |x| over the trailing `window` samples at every sample: the amplitude
// envelope of a tone whose period is at most `window`.
inline std::vector<double> PeakEnvelope(const Samples& x, size_t window) {
  std::vector<double> e(x.size());
  std::deque<size_t> q;  // indices of decreasing |x| within the window
  for (size_t i = 0; i < x.size(); ++i) {
    while (!q.empty() && std::abs(int{x[q.back()]}) <= std::abs(int{x[i]})) q.pop_back();
    q.push_back(i);
    if (q.front() + window <= i) q.pop_front();
    e[i] = std::abs(int{x[q.front()]});
  }
  return e;
}

// First sample index from `from` on where env crosses `level` (rising if
// `up`), interpolated; -1 if never.
inline double Crossing(const std::vector<double>& env, size_t from, double level, bool up) {
  for (size_t i = from + 1; i < env.size(); ++i) {
    const double a = env[i - 1], b = env[i];
    if (up ? (a < level && b >= level) : (a > level && b <= level))
      return static_cast<double>(i - 1) + (level - a) / (b - a);
  }
  return -1;
}

struct Line {
  double slope = 0, intercept = 0;
};

inline Line FitLine(const std::vector<double>& xs, const std::vector<double>& ys) {
  const double n = static_cast<double>(xs.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i];
    sy += ys[i];
    sxx += xs[i] * xs[i];
    sxy += xs[i] * ys[i];
  }
  Line l;
  l.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  l.intercept = (sy - l.slope * sx) / n;
  return l;
}

}  // namespace opl2test
