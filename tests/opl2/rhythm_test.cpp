// Rhythm mode (BDh bit 5): five drum sounds keyed by BDh bits 4-0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/opl2/harness.h"

namespace opl2test {
namespace {

// Channels 6-8 tuned apart; every rhythm operator AR 15, DR 0, RR 15,
// sustained, full level, sine; their KEY-ON bits stay 0.
void SetUpRhythm(Opl& opl) {
  Op op;
  op.r80 = 0x0F;
  for (uint8_t offset : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) opl.SetOp(offset, op);
  opl.Write(0xC6, 0x01);  // bass drum: carrier only
  opl.Frequency(6, 400, 3, false);
  opl.Frequency(7, 600, 4, false);
  opl.Frequency(8, 700, 3, false);
}

double ChannelHz(int fnum, int block) { return fnum * std::pow(2.0, block) * kRate / 1048576.0; }

enum Kind { kTonal, kNoisy, kMetallic };

struct DrumCase {
  const char* name;
  uint8_t bit;
  Kind kind;
  double hz;  // tonal drums: the pitch of their channel
};

// Bass drum and tom-tom are plain tones at their channel's pitch; hi-hat and
// snare carry noise (a flat spectrum); the top cymbal is a square-like mix
// of two operators' phases: a dense set of inharmonic partials.
TEST(Opl2Rhythm, EachDrumAlone) {
  const DrumCase cases[] = {
      {"bass drum", 0x10, kTonal, ChannelHz(400, 3)}, {"snare", 0x08, kNoisy, 0},
      {"tom-tom", 0x04, kTonal, ChannelHz(700, 3)},   {"top cymbal", 0x02, kMetallic, 0},
      {"hi-hat", 0x01, kNoisy, 0},
  };
  for (const DrumCase& c : cases) {
    Opl opl;
    SetUpRhythm(opl);
    opl.Write(0xBD, static_cast<uint8_t>(0x20 | c.bit));
    const Samples x = opl.Render(256 + 8192);
    const std::vector<double> p = PowerSpectrum(x, 256, 8192);
    const double strongest = *std::max_element(p.begin() + 1, p.end());
    const auto partials = std::count_if(p.begin() + 1, p.end(), [&](double v) { return v > strongest * 1e-3; });
    EXPECT_GT(AcRms(x, 256, x.size()), 1000) << c.name;
    switch (c.kind) {
      case kNoisy:
        EXPECT_GT(SpectralFlatness(p), 0.1) << c.name;
        break;
      case kMetallic:
        EXPECT_GT(partials, 100) << c.name;
        break;
      case kTonal:
        EXPECT_LT(partials, 8) << c.name;
        EXPECT_NEAR(ZeroCrossingHz(x, 256, x.size(), kRate), c.hz, c.hz * 1e-3) << c.name;
        break;
    }
  }
}

// Drum bits do nothing while RHY is 0; with RHY 1 each counts twice in the
// mix (the bass drum's carrier peaks at 2 x 4084).
TEST(Opl2Rhythm, SilentWithoutRhythmModeAndDoubledWithIt) {
  Opl off;
  SetUpRhythm(off);
  off.Write(0xBD, 0x1F);
  const Samples quiet = off.Render(4096);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t v) { return v == 0; }));

  Opl on;
  SetUpRhythm(on);
  on.Write(0xBD, 0x30);
  const Samples bd = on.Render(8192, true);
  EXPECT_EQ(*std::max_element(bd.begin(), bd.end()), 2 * 4084);

  // Leaving rhythm mode releases the drums it keyed.
  on.Write(0xBD, 0x10);
  Samples after = on.Render(SamplesFor(0.1));
  EXPECT_LT(AcRms(after, after.size() - 4096, after.size()), 1.0);
}

// Hi-hat and cymbal take their phases from channels 7 and 8 both, the snare
// from channel 7, the tom-tom from channel 8 only.
TEST(Opl2Rhythm, DrumsFollowTheirChannels) {
  const struct {
    const char* name;
    uint8_t bit;
    bool follows7, follows8;
  } cases[] = {{"hi-hat", 0x01, true, true}, {"top cymbal", 0x02, true, true},
               {"snare", 0x08, true, false},  {"tom-tom", 0x04, false, true}};
  for (const auto& c : cases) {
    auto render = [&](int fnum7, int fnum8) {
      Opl opl;
      SetUpRhythm(opl);
      opl.Frequency(7, fnum7, 4, false);
      opl.Frequency(8, fnum8, 3, false);
      opl.Write(0xBD, static_cast<uint8_t>(0x20 | c.bit));
      return opl.Render(4096);
    };
    const Samples base = render(600, 700);
    EXPECT_EQ(base != render(300, 700), c.follows7) << c.name << " and channel 7";
    EXPECT_EQ(base != render(600, 350), c.follows8) << c.name << " and channel 8";
  }
}

// Each drum alone is the whole sum, all of it in its own unit; out of
// rhythm mode channels 6-8 are units 6-8.
TEST(Opl2Rhythm, EachDrumIsAUnitOfItsOwn) {
  const struct {
    const char* name;
    uint8_t bd;  // BDh
    int channel;  // keyed as a melodic voice, or -1
    int unit;
  } cases[] = {{"bass drum", 0x30, -1, opl2::kBassDrumUnit}, {"snare", 0x28, -1, opl2::kSnareUnit},
               {"tom-tom", 0x24, -1, opl2::kTomTomUnit},     {"top cymbal", 0x22, -1, opl2::kCymbalUnit},
               {"hi-hat", 0x21, -1, opl2::kHiHatUnit},       {"channel 6", 0x00, 6, 6},
               {"channel 7", 0x00, 7, 7},                    {"channel 8", 0x00, 8, 8}};
  constexpr size_t kLength = 4096;
  for (const auto& c : cases) {
    Opl opl;
    SetUpRhythm(opl);
    opl.Write(0xBD, c.bd);
    if (c.channel >= 0) opl.KeyOn(c.channel, 500, 4);
    std::vector<int32_t> whole(kLength), parts[opl2::kUnitCount];
    int32_t* to[opl2::kUnitCount];
    for (int u = 0; u < opl2::kUnitCount; ++u) {
      parts[u].resize(kLength);
      to[u] = parts[u].data();
    }
    opl2::Chip copy;
    copy.CopyFrom(opl.chip());
    copy.RenderSums(whole.data(), kLength);
    opl.chip().RenderUnitSums(to, opl2::kEveryUnit, kLength);
    EXPECT_GT(*std::max_element(whole.begin(), whole.end()), 1000) << c.name;
    for (int u = 0; u < opl2::kUnitCount; ++u) {
      if (u == c.unit)
        EXPECT_EQ(parts[u], whole) << c.name;
      else
        EXPECT_TRUE(std::all_of(parts[u].begin(), parts[u].end(), [](int32_t v) { return v == 0; }))
            << c.name << ": unit " << u;
    }
  }
}

// Phases run whether an operator sounds or not, and a drum's key-on resets
// only its own: the cymbal keyed at two different times meets the hi-hat
// operator's phase at different points, so the two starts sound different.
TEST(Opl2Rhythm, SharedPhasesKeepRunningWhileSilent) {
  auto cymbal_after = [](size_t silence) {
    Opl opl;
    SetUpRhythm(opl);
    opl.Render(silence);
    opl.Write(0xBD, 0x22);
    return opl.Render(2048);
  };
  EXPECT_NE(cymbal_after(10000), cymbal_after(10001));
  EXPECT_EQ(cymbal_after(10000), cymbal_after(10000));
}

}  // namespace
}  // namespace opl2test
