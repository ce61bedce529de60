// Tremolo and vibrato: the two global LFOs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

// F 512, block 4: 128 samples per period from phase 0 at the first sample, so
// |x| at 64 j + 32 is a crest: the envelope sampled once per 64 samples,
// which is once per tremolo position.
std::vector<double> CrestEnvelope(const Samples& x) {
  std::vector<double> e;
  for (size_t n = 32; n < x.size(); n += 64) e.push_back(std::abs(x[n]));
  return e;
}

// Smallest shift p (in crests) with e[j] == e[j + p] for every j.
size_t ExactPeriod(const std::vector<double>& e, size_t lo, size_t hi) {
  for (size_t p = lo; p <= hi; ++p) {
    bool same = true;
    for (size_t j = 0; j + p < e.size() && same; ++j) same = e[j] == e[j + p];
    if (same) return p;
  }
  return 0;
}

// AM 1: a triangle of 13,440 samples (3.7 Hz), 4.9 dB deep with DAM 1 and
// 1.1 dB with DAM 0; AM 0 ignores it.
TEST(Opl2Lfo, TremoloDepthAndRate) {
  const struct {
    bool am, dam;
    double depth_db;  // 26 or 6 EG steps of 0.188 dB
  } cases[] = {{true, true, 4.89}, {true, false, 1.13}, {false, true, 0.0}};
  for (const auto& c : cases) {
    Opl opl;
    opl.Write(0xBD, c.dam ? 0x80 : 0x00);
    Op op;
    op.r20 = Flags(c.am, false, true, false, 1);
    opl.QuietModulator(0);
    opl.SetCarrier(0, op);
    opl.StartNote(0, 512, 4);
    const Samples x = opl.Render(13440 * 3);
    const std::vector<double> e = CrestEnvelope(x);
    const auto [lo, hi] = std::minmax_element(e.begin(), e.end());
    EXPECT_NEAR(Db(*hi / *lo), c.depth_db, 0.2) << "AM " << c.am << " DAM " << c.dam;
    if (c.am) {
      EXPECT_EQ(ExactPeriod(e, 100, 400) * 64, 13440u) << "DAM " << c.dam;
      // A triangle: the loudest and the softest crests half a period apart.
      const long apart = ((lo - e.begin()) - (hi - e.begin())) % 210;
      EXPECT_NEAR(static_cast<double>(apart < 0 ? apart + 210 : apart), 105, 8);
    }
  }
}

// VIB 1: the pitch steps every 1024 samples through 0, +1/2, +1, +1/2, 0,
// -1/2, -1, -1/2 of the depth (an 8192-sample cycle, 6.07 Hz); at F 512 the
// depth is 13.5 cents with DVB 1 and 6.7 cents with DVB 0; F-numbers below
// 128 get none.
TEST(Opl2Lfo, VibratoDepthAndRate) {
  const struct {
    bool dvb;
    int fnum, block;
    double peak_cents;  // F x (1 + (F >> 7) / F), halved again with DVB 0
  } cases[] = {{true, 512, 4, 13.5}, {false, 512, 6, 6.7}, {true, 100, 7, 0.0}, {true, 1023, 4, 11.8}};
  for (const auto& c : cases) {
    Opl opl;
    opl.Write(0xBD, c.dvb ? 0x40 : 0x00);
    Op op;
    op.r20 = Flags(false, true, true, false, 1);
    opl.SetCarrier(0, op);
    opl.KeyOn(0, c.fnum, c.block);
    const Samples x = opl.Render(8192 * 3);
    const double center = c.fnum * std::pow(2.0, c.block) * kRate / 1048576.0;
    std::vector<double> cents;
    for (size_t w = 0; w < x.size() / 1024; ++w)
      cents.push_back(1200 * std::log2(ZeroCrossingHz(x, w * 1024, (w + 1) * 1024, kRate) / center));
    const auto [lo, hi] = std::minmax_element(cents.begin(), cents.end());
    EXPECT_NEAR(*hi, c.peak_cents, 1.0) << "DVB " << c.dvb << " F " << c.fnum;
    EXPECT_NEAR(*lo, -c.peak_cents, 1.0) << "DVB " << c.dvb << " F " << c.fnum;
    if (c.peak_cents > 0) {
      for (size_t w = 0; w + 8 < cents.size(); ++w)
        EXPECT_NEAR(cents[w], cents[w + 8], 0.5) << "window " << w;  // repeats every 8192 samples
      const long apart = ((lo - cents.begin()) - (hi - cents.begin())) % 8;
      EXPECT_EQ(apart < 0 ? apart + 8 : apart, 4);  // crest and trough half a cycle apart
      if (c.fnum == 512) {
        EXPECT_NEAR(cents[2] - cents[1], cents[1] - cents[0], 1.0);  // steps of half the depth
      }
    }
  }
}

}  // namespace
}  // namespace opl2test
