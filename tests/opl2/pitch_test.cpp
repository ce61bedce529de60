// Pitch: f = F x 2^BLOCK x MULT factor x rate / 2^20, measured on the signal.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

struct PitchCase {
  int fnum, block, mult;
  double factor;  // the chip's multiple for MULT
  double hz;      // the datasheet figure
};

TEST(Opl2Pitch, FollowsFnumBlockAndMultiple) {
  const PitchCase cases[] = {
      {580, 4, 1, 1, 439.99},    {580, 4, 0, 0.5, 220.00},  {580, 4, 2, 2, 879.98},
      {580, 4, 10, 10, 4399.9},  {580, 4, 11, 10, 4399.9},  {580, 4, 12, 12, 5279.9},
      {580, 4, 13, 12, 5279.9},  {580, 4, 14, 15, 6599.9},  {580, 4, 15, 15, 6599.9},
      {1023, 7, 1, 1, 6208.4},   {345, 1, 1, 1, 32.71},     {512, 3, 5, 5, 971.01},
  };
  for (const PitchCase& c : cases) {
    Op op;
    op.r20 = Flags(false, false, true, false, c.mult);
    const Samples x = Tone(op, c.fnum, c.block, SamplesFor(1.2));
    const double hz = ZeroCrossingHz(x, SamplesFor(0.01), x.size(), kRate);
    const double exact = c.fnum * std::pow(2.0, c.block) * c.factor * kRate / 1048576.0;
    EXPECT_NEAR(hz, exact, exact * 0.0001) << c.fnum << "/" << c.block << "/" << c.mult;
    EXPECT_NEAR(hz, c.hz, c.hz * 0.0005) << c.fnum << "/" << c.block << "/" << c.mult;
  }
}

// F 0, and F 1 at block 0 (its LSB is lost), never move the phase; F 2 at
// block 0 does, slowly.
TEST(Opl2Pitch, IncrementsTooSmallToMove) {
  const struct {
    int fnum, block;
    bool moves;
  } cases[] = {{0, 0, false}, {0, 7, false}, {1, 0, false}, {2, 0, true}, {1, 1, true}};
  for (const auto& c : cases) {
    const Samples x = Tone(Op{}, c.fnum, c.block, SamplesFor(1.0));
    const double rms = AcRms(x, 64, x.size());
    if (c.moves)
      EXPECT_GT(rms, 100.0) << c.fnum << "/" << c.block;
    else
      EXPECT_EQ(rms, 0.0) << c.fnum << "/" << c.block;
  }
}

// Changing the F-number while the note sounds changes the pitch at once and
// does not restart the waveform.
TEST(Opl2Pitch, FrequencyChangeKeepsPhase) {
  Opl opl;
  opl.SetCarrier(0, Op{});
  opl.StartNote(0, 512, 4);  // period 128 samples
  Samples x = opl.Render(32);  // ends a quarter period into the cycle
  opl.Frequency(0, 256, 4, true);  // period 256 samples, written while keyed
  opl.RenderInto(x, 4096);
  // Still near the positive peak right after the change (a restart would
  // begin at the zero crossing).
  EXPECT_GT(x[32], 3900);
  EXPECT_NEAR(ZeroCrossingHz(x, 1024, x.size(), kRate), 256 * 16 * kRate / 1048576.0, 0.05);
}

}  // namespace
}  // namespace opl2test
