// Output levels: total level, key-scale level, sustain level, full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

constexpr double kStepDb = 0.18814;  // one EG step: 2^(-1/32) in amplitude

// The DAC word for a sum, decoded: clamped to 16 bits, then 10 significant
// bits kept (truncated), as the chip's floating-point output has it.
int32_t DacWord(int32_t sum) {
  const int32_t x = std::clamp(sum, -32768, 32767);
  for (int exponent = 1; exponent <= 7; ++exponent) {
    const int32_t step = 1 << (exponent - 1);
    const int32_t mantissa = static_cast<int32_t>(std::floor(static_cast<double>(x) / step));
    if ((mantissa >= -512 && mantissa < 512) || exponent == 7) return mantissa * step;
  }
  return 0;
}

// Below about -24 dB the 13-bit operator output (truncated, some 30 LSB of
// amplitude or less) reads a few tenths of a dB low.
double Tolerance(double db, double loud) { return db > -24.5 ? loud : 0.35; }

// RMS of a held tone over whole periods (F 512, block 4: 128 samples).
double HeldRms(const Op& op, int fnum = 512, int block = 4) {
  const Samples x = Tone(op, fnum, block, 128 * 200);
  return AcRms(x, 128 * 8, x.size());
}

// A carrier at full level swings from +4084 to -4085 (a negative half-wave
// is the one's complement of the magnitude); the DAC word keeps 10
// significant bits of it, 4080 and -4088.
TEST(Opl2Level, FullScaleSine) {
  const Samples sum = Tone(Op{}, 512, 4, 128 * 4, true);
  const auto [lo, hi] = std::minmax_element(sum.begin(), sum.end());
  EXPECT_EQ(*hi, 4084);
  EXPECT_EQ(*lo, -4085);
  EXPECT_NEAR(AcRms(sum, 0, sum.size()), 4084.5 / std::sqrt(2.0), 4.0);
  const Samples dac = Tone(Op{}, 512, 4, 128 * 4);
  EXPECT_EQ(*std::max_element(dac.begin(), dac.end()), 4080);
  EXPECT_EQ(*std::min_element(dac.begin(), dac.end()), -4088);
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

// The sustain plateau sits 3 dB x SL below the peak; SL 15 is 93 dB down,
// where nothing is left but the -1 of the negative half-waves.
TEST(Opl2Level, SustainLevel) {
  const double peak = HeldRms(Op{});
  for (int sl : {0, 1, 4, 8, 14, 15}) {
    Op op;
    op.r60 = 0xFC;  // AR 15, DR 12 (about 4.7 dB/ms)
    op.r80 = static_cast<uint8_t>(sl << 4);
    const double plateau = HeldRms(op);
    if (sl == 15) {
      EXPECT_LE(plateau, 0.5);
    } else {
      const double exact = -16 * kStepDb * sl;
      EXPECT_NEAR(Db(plateau / peak), exact, Tolerance(exact, 0.1)) << "SL " << sl;
    }
  }
}

// Eighteen loud slots pass the 16-bit range: the chip's 18-bit sum holds
// them without wrapping around, and both outputs clamp it (the DAC word at
// 32704 and -32768, the linear output at the 16-bit limits).
TEST(Opl2Level, MixSaturates) {
  // All nine channels additive at full level, keyed in one sample period.
  auto set_up = [](Opl& opl) {
    for (int c = 0; c < 9; ++c) {
      opl.SetModulator(c, Op{});
      opl.SetCarrier(c, Op{});
      opl.Connection(c, 0, true);
    }
    opl.Settle();
    const uint64_t now = opl.chip().SamplesRendered();
    for (uint8_t c = 0; c < 9; ++c) {
      opl.chip().WriteRegisterAt(now, 0xA0 + c, 0x00);
      opl.chip().WriteRegisterAt(now, 0xB0 + c, 0x32);  // F 200h, block 4, key on
    }
  };
  Opl chip;
  set_up(chip);
  std::vector<int32_t> dac(1024), sum(1024);
  chip.chip().RenderChip(dac.data(), sum.data(), sum.size());
  EXPECT_GT(*std::max_element(sum.begin(), sum.end()), 18 * 4000);
  EXPECT_LT(*std::min_element(sum.begin(), sum.end()), -18 * 4000);
  Opl linear;
  set_up(linear);
  const Samples clamped = linear.Render(sum.size(), true);
  for (size_t i = 0; i < sum.size(); ++i) {
    ASSERT_EQ(clamped[i], std::clamp(sum[i], -32768, 32767)) << "sample " << i;
    ASSERT_EQ(dac[i], DacWord(sum[i])) << "sample " << i;
  }
}

}  // namespace
}  // namespace opl2test
