// Feedback and the two connections (FM and additive), seen in the spectrum;
// pitch kept through the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

// F 512, block 4: MULT 1 gives 128 samples per period, so a 4096-sample
// window holds 32 whole periods and harmonic h sits at 32 h cycles.
constexpr size_t kWindow = 4096;

// Power of harmonics 1..63 of the 388 Hz fundamental, after the first periods.
std::vector<double> Harmonics(const Samples& x) {
  std::vector<double> p(64);
  for (size_t h = 1; h < 64; ++h) p[h] = PowerAt(x, 1024, kWindow, 32.0 * h);
  return p;
}

Samples Render(Opl& opl) {
  opl.KeyOn(0, 512, 4);
  return opl.Render(1024 + kWindow);
}

// A lone modulator (CNT 1, carrier silent): FB 0 is a pure sine; the share
// of the power outside the fundamental grows with every FB step to FB 5,
// where the tone turns rough and partly noisy. FB 6 and 7 stay rough, but
// on the chip FB 6 at this pitch holds less outside the fundamental than
// FB 5 (the exact output steps decide the orbit the feedback settles on).
TEST(Opl2Modulation, FeedbackAddsHarmonics) {
  double previous = 0;
  for (int fb = 0; fb < 8; ++fb) {
    Opl opl;
    opl.SetModulator(0, Op{});
    opl.Connection(0, fb, true);
    const Samples x = Render(opl);
    const std::vector<double> p = Harmonics(x);
    const double rms = AcRms(x, 1024, 1024 + kWindow);
    const double share = 1 - 2 * p[1] / kWindow / (rms * rms * kWindow);
    if (fb == 0) {
      for (size_t h = 2; h < 64; ++h) EXPECT_LT(10 * std::log10(p[h] / p[1]), -60) << "FB 0 harmonic " << h;
    } else if (fb <= 5) {
      EXPECT_GT(share, previous * 1.05) << "FB " << fb;
    } else {
      EXPECT_GT(share, 0.5) << "FB " << fb;
    }
    previous = std::max(share, 1e-6);
  }
}

// CNT 0: the carrier's spectrum holds only f_c +- k f_m; with f_m = 2 f_c the
// even harmonics vanish, with f_m = 3 f_c every third (down to the -60 dB
// floor of the 10-bit phase and 13-bit output quantization).
TEST(Opl2Modulation, FrequencyModulationSidebands) {
  const struct {
    int mod_mult;
    int first_sideband;  // harmonic of f_c carrying f_m - f_c or f_c + f_m
  } cases[] = {{2, 3}, {3, 2}, {4, 3}};
  for (const auto& c : cases) {
    Opl opl;
    Op mod;
    mod.r20 = Flags(false, false, true, false, c.mod_mult);
    mod.r40 = 32;  // -24 dB: a few sidebands, all below the Nyquist frequency
    opl.SetModulator(0, mod);
    opl.SetCarrier(0, Op{});
    opl.Connection(0, 0, false);
    const std::vector<double> p = Harmonics(Render(opl));
    const double strongest = *std::max_element(p.begin(), p.end());
    for (int h = 1; h < 64; ++h) {
      const bool sideband = (h - 1) % c.mod_mult == 0 || (h + 1) % c.mod_mult == 0;
      if (!sideband) {
        EXPECT_LT(10 * std::log10(p[h] / strongest), -55) << "f_m " << c.mod_mult << " h " << h;
      }
    }
    EXPECT_GT(10 * std::log10(p[c.first_sideband] / strongest), -30) << "f_m " << c.mod_mult;
  }
}

// CNT 1: two clean partials, each at its own operator's level.
TEST(Opl2Modulation, AdditivePartials) {
  for (int tl : {0, 8, 20}) {
    Opl opl;
    Op mod;
    mod.r20 = Flags(false, false, true, false, 3);
    mod.r40 = static_cast<uint8_t>(tl);
    opl.SetModulator(0, mod);
    opl.SetCarrier(0, Op{});
    opl.Connection(0, 0, true);
    const std::vector<double> p = Harmonics(Render(opl));
    EXPECT_NEAR(10 * std::log10(p[3] / p[1]), -0.7526 * tl, 0.1) << "TL " << tl;
    for (int h = 2; h < 64; ++h) {
      if (h != 3) {
        EXPECT_LT(10 * std::log10(p[h] / p[1]), -60) << "TL " << tl << " h " << h;
      }
    }
  }
}

// The release changes the level only: the pitch is the held note's.
TEST(Opl2Modulation, ReleaseKeepsPitch) {
  for (int fnum : {580, 345, 1000}) {
    Opl opl;
    Op op;
    op.r80 = 0x04;  // RR 4: some 10 dB in the measured half second
    opl.SetCarrier(0, op);
    opl.KeyOn(0, fnum, 3);
    Samples x = opl.Render(SamplesFor(0.5));
    opl.KeyOff(0, fnum, 3);
    opl.RenderInto(x, SamplesFor(0.5));
    const double held = ZeroCrossingHz(x, 64, SamplesFor(0.5), kRate);
    const double released = ZeroCrossingHz(x, SamplesFor(0.5), x.size(), kRate);
    const double exact = fnum * 8 * kRate / 1048576.0;
    EXPECT_NEAR(held, exact, exact * 1e-4) << fnum;
    EXPECT_NEAR(released, exact, exact * 1e-4) << fnum;
    EXPECT_LT(AcRms(x, x.size() - 4096, x.size()), 0.5 * AcRms(x, 0, 4096)) << fnum << ": no release";
  }
}

}  // namespace
}  // namespace opl2test
