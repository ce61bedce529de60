// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// The chip's fixed tables, generated at compile time from their defining
// formulas so that every build holds the same integers.
#pragma once
#include <array>
#include <cstdint>

namespace opl2 {

namespace detail {

// Small constexpr maths (the standard functions are not constexpr); the
// series converge far below the 0.5 rounding margin of the integer tables.
constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

constexpr double Sin(double x) {  // |x| <= pi/2
  double term = x, sum = x;
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr double Ln(double x) {  // x > 0
  int e = 0;
  while (x >= 2.0) { x /= 2.0; ++e; }
  while (x < 1.0) { x *= 2.0; --e; }
  const double y = (x - 1.0) / (x + 1.0);  // ln x = 2 atanh y
  double term = y, sum = 0.0;
  for (int n = 1; n < 80; n += 2) {
    sum += term / n;
    term *= y * y;
  }
  return 2.0 * sum + e * kLn2;
}

constexpr double Exp(double x) {  // 0 <= x < 1
  double term = 1.0, sum = 1.0;
  for (int n = 1; n < 30; ++n) {
    term *= x / n;
    sum += term;
  }
  return sum;
}

constexpr int Round(double x) { return static_cast<int>(x + 0.5); }

}  // namespace detail

// The tables are inline: one copy in a program, not one in each file that
// reads them (the browser's module held two of every large one).
//
// Log-sine ROM: round(-log2(sin((i + 1/2) * pi / 512)) * 256), the first
// quarter of a sine as attenuation in 1/256 octaves (2137 down to 0).
inline constexpr std::array<uint16_t, 256> kLogSin = [] {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const double s = detail::Sin((i + 0.5) * detail::kPi / 512.0);
    t[i] = static_cast<uint16_t>(detail::Round(-detail::Ln(s) / detail::kLn2 * 256.0));
  }
  return t;
}();

// Exponential ROM: round(1024 * (2^(i/256) - 1)), 0..1018.
inline constexpr std::array<uint16_t, 256> kExpRom = [] {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<uint16_t>(detail::Round(1024.0 * (detail::Exp(i / 256.0 * detail::kLn2) - 1.0)));
  return t;
}();

// Operator magnitude before the octave shift, indexed by the low 8 bits of the
// attenuation A: (exp ROM at 255 - i, plus 1024) * 2; full scale 4084.
inline constexpr std::array<int32_t, 256> kExpOut = [] {
  std::array<int32_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = (kExpRom[255 - i] + 1024) * 2;
  return t;
}();

// Signed operator output, indexed by A (the total attenuation in 1/256
// octaves: log-sine + 8 x EG steps) plus kSignBit for the negative half:
// m = kExpOut[A mod 256] >> (A / 256), 0 from A = 3072 on, and a negative
// half gives its one's complement -m - 1 (so -1 where m is 0).
constexpr int kSignBit = 0x2000;
inline constexpr std::array<int16_t, 2 * kSignBit> kOutput = [] {
  std::array<int16_t, 2 * kSignBit> t{};
  for (int a = 0; a < kSignBit; ++a) {
    const int m = a < 3072 ? kExpOut[a & 255] >> (a >> 8) : 0;
    t[a] = static_cast<int16_t>(m);
    t[kSignBit + a] = static_cast<int16_t>(~m);
  }
  return t;
}();

// Waveform tables over the 10-bit phase index: log-sine attenuation, plus
// kSignBit where the wave is negative. The silent parts carry 3072, which
// yields +0 whatever the envelope adds.
constexpr uint16_t kSilent = 3072;
inline constexpr std::array<std::array<uint16_t, 1024>, 4> kWave = [] {
  std::array<std::array<uint16_t, 1024>, 4> t{};
  for (int p = 0; p < 1024; ++p) {
    const uint16_t quarter = kLogSin[(p & 0x100) ? 255 - (p & 255) : (p & 255)];
    const bool second_half = p & 0x200;
    t[0][p] = quarter | (second_half ? kSignBit : 0);  // sine
    t[1][p] = second_half ? kSilent : quarter;          // half-sine
    t[2][p] = quarter;                                  // absolute sine
    t[3][p] = (p & 0x100) ? kSilent : kLogSin[p & 255]; // quarter (pulse) sine
  }
  return t;
}();

// Twice the MULT factor (1/2, 1..10, 10, 12, 12, 15, 15), from the datasheet.
inline constexpr std::array<uint8_t, 16> kMultTimes2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level in 0.375 dB units at 3 dB/octave for block 7, by F-number
// bits 9-6 (datasheet table); block B subtracts 8 * (7 - B), floored at 0.
inline constexpr std::array<uint8_t, 16> kKslBlock7 = {0,  24, 32, 37, 40, 43, 45, 47,
                                                48, 50, 51, 52, 53, 54, 55, 56};

// Envelope steps per sample at rates 48-55 (4h + l, h 12 and 13) for the
// sample count s mod 8 = 0..7, one row per l (measured on the chip); rates
// 56-59 take twice these, 60-63 four every sample.
inline constexpr uint8_t kEgFastSteps[2][4][8] = {
    {{1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 0, 1, 1}},
    {{1, 1, 1, 1, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1, 1, 2}, {2, 1, 1, 2, 2, 1, 1, 2}, {2, 2, 2, 2, 2, 1, 1, 2}},
};

}  // namespace opl2
