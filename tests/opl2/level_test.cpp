// Output levels: total level, key-scale level, sustain level, full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

constexpr double kStepDb = 0.18814;  // one EG step: 2^(-1/32) in amplitude

// Below about -24 dB the 13-bit operator output (truncated, some 30 LSB of
// amplitude or less) reads a few tenths of a dB low.
double Tolerance(double db, double loud) { return db > -24.5 ? loud : 0.35; }

// RMS of a held tone over whole periods (F 512, block 4: 128 samples).
double HeldRms(const Op& op, int fnum = 512, int block = 4) {
  const Samples x = Tone(op, fnum, block, 128 * 200);
  return AcRms(x, 128 * 8, x.size());
}

TEST(Opl2Level, FullScaleSine) {
  const Samples x = Tone(Op{}, 512, 4, 128 * 4);
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  EXPECT_EQ(*hi, 4084);
  EXPECT_EQ(*lo, -4084);
  EXPECT_NEAR(AcRms(x, 0, x.size()), 4084 / std::sqrt(2.0), 4.0);
}

TEST(Opl2Level, TotalLevelSteps) {
  const double reference = HeldRms(Op{});
  for (int tl : {1, 8, 16, 32, 48, 63}) {
    Op op;
    op.r40 = static_cast<uint8_t>(tl);
    const double db = Db(HeldRms(op) / reference);
    EXPECT_NEAR(db, -4 * kStepDb * tl, Tolerance(-4 * kStepDb * tl, 0.05)) << "TL " << tl;
    if (tl <= 32) {
      EXPECT_GE(-db / tl, 0.749) << "TL " << tl;
      EXPECT_LE(-db / tl, 0.754) << "TL " << tl;
    }
  }
}

// KSL field (bits 7-6 as a number): 01 = 3 dB/oct, 10 = 1.5, 11 = 6.
TEST(Opl2Level, KeyScaleLevel) {
  const struct {
    uint8_t ksl;
    int fnum, block;
    double db;  // nominal, 0.1875 dB per EG step
  } cases[] = {
      {1, 0x3FF, 7, -21.0},  {2, 0x3FF, 7, -10.5}, {3, 0x3FF, 7, -42.0},  {1, 0x200, 4, -9.0},
      {3, 0x200, 4, -18.0},  {1, 0x3FF, 0, 0.0},   {3, 0x0FF, 7, -27.75}, {1, 0x03F, 3, 0.0},
      {2, 0x140, 5, -5.0625},
  };
  for (const auto& c : cases) {
    Op op;
    const double reference = HeldRms(op, c.fnum, c.block);
    op.r40 = static_cast<uint8_t>(c.ksl << 6);
    const double db = Db(HeldRms(op, c.fnum, c.block) / reference);
    const double exact = c.db * (kStepDb / 0.1875);
    EXPECT_NEAR(db, exact, Tolerance(exact, 0.1)) << int{c.ksl} << " " << c.fnum << "/" << c.block;
  }
}

// The sustain plateau sits 3 dB x SL below the peak; SL 15 is 93 dB down.
TEST(Opl2Level, SustainLevel) {
  const double peak = HeldRms(Op{});
  for (int sl : {0, 1, 4, 8, 14, 15}) {
    Op op;
    op.r60 = 0xFC;  // AR 15, DR 12 (about 4.7 dB/ms)
    op.r80 = static_cast<uint8_t>(sl << 4);
    const double plateau = HeldRms(op);
    if (sl == 15) {
      EXPECT_LT(plateau, peak * std::pow(10.0, -90 / 20.0));
    } else {
      const double exact = -16 * kStepDb * sl;
      EXPECT_NEAR(Db(plateau / peak), exact, Tolerance(exact, 0.1)) << "SL " << sl;
    }
  }
}

// Several loud channels pass the 16-bit range: the mix saturates instead of
// wrapping around. Nine additive channels in phase give exactly 9 times one
// channel, clamped.
TEST(Opl2Level, MixSaturates) {
  auto render = [](int channels) {
    Opl opl;
    for (int c = 0; c < channels; ++c) {
      opl.SetModulator(c, Op{});
      opl.SetCarrier(c, Op{});
      opl.Connection(c, 0, true);
    }
    for (int c = 0; c < channels; ++c) opl.KeyOn(c, 512, 4);
    return opl.Render(128 * 4);
  };
  const Samples one = render(1), nine = render(9);
  int clipped = 0;
  for (size_t i = 0; i < one.size(); ++i) {
    const int expected = std::clamp(9 * one[i], -32768, 32767);
    ASSERT_EQ(nine[i], expected) << "sample " << i;
    clipped += expected == 32767 || expected == -32768;
  }
  EXPECT_GT(clipped, 0);
}

}  // namespace
}  // namespace opl2test
