// The four waveforms and the waveform-select enable (01h bit 5).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

// F 512, block 4, MULT 1: 128 samples per period, the phase index advancing
// 8 per sample from 0 at key-on; the log-sine ROM samples the middle of each
// index step.
constexpr size_t kPeriod = 128;

double Angle(size_t n) { return 2 * M_PI * (8.0 * static_cast<double>(n % kPeriod) + 0.5) / 1024; }

double IdealShape(int ws, double a) {
  const double s = std::sin(a);
  switch (ws) {
    case 0: return s;
    case 1: return a < M_PI ? s : 0;
    case 2: return std::abs(s);
    default: return std::fmod(a, M_PI) < M_PI / 2 ? std::abs(s) : 0;
  }
}

// Cosine similarity with the ideal shape over whole periods (DC included).
double Similarity(const Samples& x, int ws) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double y = IdealShape(ws, Angle(n));
    xy += x[n] * y;
    xx += static_cast<double>(x[n]) * x[n];
    yy += y * y;
  }
  return xy / std::sqrt(xx * yy);
}

// Renders four periods of channel 0's carrier after `setup` wrote 01h/E3h,
// from the sample in which it sees the key-on (one step before phase 0 of
// the ideal shape: sample n is at phase index 8 n).
Samples Shape(const std::function<void(Opl&)>& setup) {
  Opl opl;
  opl.QuietModulator(0);
  opl.SetCarrier(0, Op{});
  setup(opl);
  opl.StartNote(0, 512, 4);
  return opl.Render(kPeriod * 4);
}

TEST(Opl2Waveform, FourShapes) {
  for (int ws = 0; ws < 4; ++ws) {
    const Samples x = Shape([ws](Opl& o) {
      o.Write(0x01, 0x20);
      o.Write(0xE3, static_cast<uint8_t>(ws));
    });
    EXPECT_GT(Similarity(x, ws), 0.999) << "WS " << ws;
    for (size_t n = 0; n < x.size(); ++n) {
      const size_t quarter = (n % kPeriod) / (kPeriod / 4);
      if (ws >= 2) {
        ASSERT_GE(x[n], 0) << "WS " << ws << " sample " << n;
      }
      if (ws == 1 && quarter >= 2) {
        ASSERT_EQ(x[n], 0) << "WS 1 second half, sample " << n;
      }
      if (ws == 3 && (quarter == 1 || quarter == 3)) {
        ASSERT_EQ(x[n], 0) << "WS 3 quarter " << quarter;
      }
    }
  }
}

// Waveforms can be chosen only while WSE is 1; clearing WSE keeps the
// waveform last chosen instead of reverting to sine. (The other bits of 01h
// are test modes, cleared again before the note.)
TEST(Opl2Waveform, SelectEnableGate) {
  const struct {
    const char* what;
    std::function<void(Opl&)> setup;
    int ws;  // the waveform that must sound
  } cases[] = {
      {"write with WSE 0", [](Opl& o) { o.Write(0xE3, 1); }, 0},
      {"write with WSE 1", [](Opl& o) { o.Write(0x01, 0x20); o.Write(0xE3, 1); }, 1},
      {"WSE cleared after", [](Opl& o) { o.Write(0x01, 0x20); o.Write(0xE3, 2); o.Write(0x01, 0); }, 2},
      {"write after clearing",
       [](Opl& o) { o.Write(0x01, 0x20); o.Write(0xE3, 2); o.Write(0x01, 0); o.Write(0xE3, 3); }, 2},
      {"other 01h bits", [](Opl& o) { o.Write(0x01, 0xDF); o.Write(0xE3, 3); o.Write(0x01, 0x00); }, 0},
  };
  for (const auto& c : cases) {
    const Samples x = Shape(c.setup);
    EXPECT_GT(Similarity(x, c.ws), 0.999) << c.what;
    for (int other = 0; other < 4; ++other) {
      if (other != c.ws) {
        EXPECT_LT(Similarity(x, other), 0.99) << c.what << ": sounds like WS " << other;
      }
    }
  }
}

}  // namespace
}  // namespace opl2test
