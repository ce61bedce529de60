// Envelope generator: decay and release slopes, attack times, sustain and
// percussive modes, retriggering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

constexpr double kFullScale = 4084;
constexpr double kClockRatio = 3.6e6 / 3579545.0;  // manual times are for a 3.6 MHz clock

// Period in samples of channel 0's carrier for these settings.
double Period(int fnum, int block, int mult_times2) {
  return 524288.0 / ((((fnum << block) >> 1) * mult_times2) >> 1);
}

// The highest MULT whose tone keeps at least 30 samples per period, so that
// the peak of every period is well sampled.
int HighMult(int fnum, int block) {
  const int mults[] = {15, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  for (int m : mults)
    if (Period(fnum, block, 2 * m) >= 30) return m;
  return 0;
}

// Slope in dB/s of the peak envelope between -6 and -40 dB.
double FallSlope(const Samples& x, size_t from, size_t window) {
  const std::vector<double> env = PeakEnvelope(x, window);
  std::vector<double> ts, dbs;
  for (size_t i = from + window; i < env.size(); i += 8) {
    if (env[i] <= 0) break;
    const double db = Db(env[i] / kFullScale);
    if (db < -6 && db > -40) {
      ts.push_back(static_cast<double>(i) / kRate);
      dbs.push_back(db);
    }
  }
  return ts.size() > 8 ? FitLine(ts, dbs).slope : 0.0;
}

struct SlopeCase {
  bool release;      // RR after key-off, else DR from full level (SL 15)
  int rate;          // DR or RR
  bool ksr;
  bool nts;
  int fnum, block;
  int offset;        // the key-scale offset l these settings give
  double db_per_s;   // datasheet figure for offset 0 (3.6 MHz scaled below)
};

// DECAY and RELEASE add one EG step every 2^(13 - R) samples (key-scale
// offset 0): 2.28 dB/s at rate 1, doubling per step of R; offsets 1-3 speed
// that up by (1 + l/4). R 0 never moves.
TEST(Opl2Envelope, DecayAndReleaseSlopes) {
  const SlopeCase cases[] = {
      {true, 1, false, false, 1023, 1, 0, 2.28},    {true, 4, false, false, 1023, 1, 0, 18.2},
      {true, 8, false, false, 1023, 1, 0, 291.3},   {true, 12, false, false, 1023, 1, 0, 4661},
      {false, 4, false, false, 1023, 0, 0, 18.2},   {false, 8, false, false, 512, 1, 0, 291.3},
      {false, 12, false, false, 1023, 1, 0, 4661},  {true, 4, true, false, 1023, 0, 1, 18.2},
      {true, 4, true, false, 511, 1, 2, 18.2},      {true, 4, true, false, 1023, 1, 3, 18.2},
      {true, 4, true, true, 0x100, 1, 3, 18.2},     {true, 4, true, false, 0x100, 1, 2, 18.2},
      {false, 8, false, false, 1023, 3, 1, 291.3},  {false, 8, false, false, 1023, 5, 2, 291.3},
      {true, 0, false, false, 1023, 1, 0, 0.0},     {false, 0, false, false, 1023, 1, 0, 0.0},
  };
  for (const SlopeCase& c : cases) {
    const double expected = c.db_per_s * (1 + c.offset / 4.0);
    const double seconds = c.rate ? 0.1 + 36.0 / expected : 1.0;
    Opl opl;
    if (c.nts) opl.Write(0x08, 0x40);
    Op op;
    const int mult = HighMult(c.fnum, c.block);
    op.r20 = Flags(false, false, true, c.ksr, mult);
    op.r60 = static_cast<uint8_t>(0xF0 | (c.release ? 0 : c.rate));
    op.r80 = static_cast<uint8_t>(c.release ? c.rate : 0xF0);
    opl.SetCarrier(0, op);
    opl.KeyOn(0, c.fnum, c.block);
    Samples x = opl.Render(c.release ? SamplesFor(0.02) : 0);
    const size_t from = x.size();
    if (c.release) opl.KeyOff(0, c.fnum, c.block);
    opl.RenderInto(x, SamplesFor(seconds));
    const size_t window = static_cast<size_t>(Period(c.fnum, c.block, mult ? 2 * mult : 1)) + 2;
    const double slope = -FallSlope(x, from, window);
    if (c.rate == 0) {
      const std::vector<double> env = PeakEnvelope(x, window);
      EXPECT_NEAR(Db(env.back() / env[from + window]), 0.0, 0.05) << (c.release ? "RR 0" : "DR 0") << " moved";
    } else {
      EXPECT_NEAR(slope, expected, expected * 0.03)
          << (c.release ? "RR " : "DR ") << c.rate << " KSR " << c.ksr << " NTS " << c.nts << " F " << c.fnum
          << " block " << c.block;
    }
  }
}

// Attack 10-90 % times (amplitude) from the datasheet table, converted from
// its 3.6 MHz clock; AR 15 is at full level at once; AR 0 never attacks.
TEST(Opl2Envelope, AttackTimes) {
  const struct {
    int ar;
    double ms;          // datasheet 10-90 %, 3.6 MHz
    double step_period; // samples between EG steps at this rate
  } cases[] = {{4, 185.34, 512}, {6, 46.34, 128}, {8, 11.58, 32}, {10, 2.90, 8}};
  for (const auto& c : cases) {
    Op op;
    op.r20 = Flags(false, false, true, false, 15);
    op.r60 = static_cast<uint8_t>(c.ar << 4);
    const Samples x = Tone(op, 1023, 1, SamplesFor(c.ms * 3 / 1000 + 0.01));
    const std::vector<double> env = PeakEnvelope(x, 36);
    const double t10 = Crossing(env, 0, 0.1 * kFullScale, true);
    const double t90 = Crossing(env, 0, 0.9 * kFullScale, true);
    ASSERT_GT(t10, 0) << "AR " << c.ar;
    ASSERT_GT(t90, t10) << "AR " << c.ar;
    const double expected = c.ms * kClockRatio / 1000 * kRate;
    EXPECT_NEAR(t90 - t10, expected, expected * 0.05 + c.step_period + 36) << "AR " << c.ar;
  }

  Op instant;  // AR 15: the steady waveform from the first samples on
  instant.r60 = 0xF0;
  const Samples x = Tone(instant, 512, 4, 128 * 4);
  for (size_t i = 2; i < 128; ++i) ASSERT_EQ(x[i], x[i + 256]) << "sample " << i;

  // AR 0 never attacks: the note stays at full attenuation, where nothing is
  // heard but the -1 of its negative half-waves (in ATTACK it is not muted).
  Op never;
  never.r60 = 0x0F;  // AR 0
  const Samples silent = Tone(never, 512, 4, SamplesFor(0.5));
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t v) { return v == 0 || v == -1; }));
  EXPECT_GT(std::count(silent.begin(), silent.end(), -1), 0);

  // A note keyed again with AR 0 neither rises nor keeps releasing: it
  // freezes where the release left it.
  Opl opl;
  Op frozen;
  frozen.r80 = 0x08;  // RR 8
  opl.SetCarrier(0, frozen);
  opl.KeyOn(0, 512, 4);
  opl.Render(SamplesFor(0.05));
  opl.KeyOff(0, 512, 4);
  opl.Render(SamplesFor(0.02));
  opl.Write(0x63, 0x00);  // AR 0, DR 0
  opl.KeyOn(0, 512, 4);
  const std::vector<double> env = PeakEnvelope(opl.Render(SamplesFor(0.2)), 130);
  EXPECT_LT(env[200], kFullScale * 0.7);
  EXPECT_GT(env[200], kFullScale * 0.3);
  EXPECT_EQ(env.back(), env[200]);
}

// With the key held, EG-TYP 1 holds the sustain level; EG-TYP 0 keeps falling
// at the release rate.
TEST(Opl2Envelope, SustainedVersusPercussive) {
  for (bool sustained : {true, false}) {
    Op op;
    op.r20 = Flags(false, false, sustained, false, 15);
    op.r60 = 0xFC;  // DR 12: the sustain level within a few ms
    op.r80 = 0x46;  // SL 4 (-12 dB), RR 6
    const Samples x = Tone(op, 1023, 1, SamplesFor(0.6));
    const std::vector<double> env = PeakEnvelope(x, 36);
    const size_t a = SamplesFor(0.05), b = SamplesFor(0.55);
    const double slope = (Db(env[b] / kFullScale) - Db(env[a] / kFullScale)) / 0.5;
    if (sustained) {
      EXPECT_NEAR(Db(env[b] / env[a]), 0.0, 0.05);
      EXPECT_NEAR(Db(env[a] / kFullScale), -12.04, 0.1);
    } else {
      EXPECT_NEAR(-slope, 72.8, 72.8 * 0.03);
    }
  }
}

// A note keyed again while it still sounds attacks from where it is (no dip
// to silence) and restarts its waveform at phase 0.
TEST(Opl2Envelope, RetriggerFromCurrentLevel) {
  Opl opl;
  Op op;
  op.r60 = 0xA0;  // AR 10, DR 0
  op.r80 = 0x08;  // RR 8: about 3 dB in the 10 ms before the new key-on
  opl.SetCarrier(0, op);
  opl.KeyOn(0, 512, 4);  // period 128 samples
  Samples x = opl.Render(SamplesFor(0.05));
  opl.KeyOff(0, 512, 4);
  opl.RenderInto(x, SamplesFor(0.01));
  opl.Write(0xB0, 0x32);  // key on again: the carrier sees it in the next sample
  const size_t on = x.size() + 1;
  opl.RenderInto(x, SamplesFor(0.02));

  // The last crest before the key-on gives the level it attacks from; every
  // sample of the restarted sine must be at least that level times the
  // ideal shape (allowing the 0.4 dB of release within that half period).
  const double before = *std::max_element(x.begin() + on - 64, x.begin() + on);
  EXPECT_LT(before, kFullScale * 0.8);  // the release did lower it
  for (size_t i = 0; i < 512; ++i) {
    const double shape = std::abs(std::sin(2 * M_PI * (8.0 * i + 0.5) / 1024));
    ASSERT_GE(std::abs(x[on + i]), before * shape * 0.95 - 2) << "dip at " << i;
  }
  EXPECT_GT(PeakEnvelope(x, 130).back(), kFullScale * 0.99);
  for (size_t i = 1; i < 64; ++i) ASSERT_GT(x[on + i], 0) << "first half-period, sample " << i;
  for (size_t i = 65; i < 128; ++i) ASSERT_LT(x[on + i], 0) << "second half-period, sample " << i;
}

// A key-off and a key-on written one after the other reach the chip two
// sample periods apart, as a bus delivers them, so the slot sees the key go
// off and on and the attack restarts. Made in one period they land together
// and the slot never sees the key off; neither does writing KEY-ON 1 again
// while on.
TEST(Opl2Envelope, KeyOffOnInOneBatch) {
  enum Case { kOffThenOn, kOnAgain, kOffOnInOnePeriod };
  for (Case c : {kOffThenOn, kOnAgain, kOffOnInOnePeriod}) {
    Opl opl;
    Op op;
    op.r60 = 0xC6;  // AR 12, DR 6 (73 dB/s)
    op.r80 = 0x80;  // SL 8 (-24 dB)
    opl.SetCarrier(0, op);
    opl.KeyOn(0, 512, 4);
    Samples x = opl.Render(SamplesFor(0.6));
    const size_t at = x.size();
    if (c == kOffThenOn) {
      opl.Write(0xB0, 0x12);
      opl.Write(0xB0, 0x32);  // the carrier sees it at sample at + 3
    } else if (c == kOnAgain) {
      opl.Write(0xB0, 0x32);
    } else {
      opl.chip().WriteRegisterAt(at, 0xB0, 0x12);
      opl.chip().WriteRegisterAt(at, 0xB0, 0x32);
    }
    opl.RenderInto(x, SamplesFor(0.02));
    const std::vector<double> env = PeakEnvelope(x, 130);
    const double loudest = *std::max_element(env.begin() + at + 130, env.end());
    if (c == kOffThenOn) {
      EXPECT_GT(Db(loudest / kFullScale), -3.0);
      EXPECT_GT(x[at + 3 + 32], 3000);  // phase restarted: a quarter period in, at the crest
    } else {
      EXPECT_NEAR(Db(loudest / kFullScale), -24.08, 0.2) << (c == kOnAgain ? "on again" : "off and on in one period");
    }
  }
}

}  // namespace
}  // namespace opl2test
