// Level meters, note-start flags and the fade-out.
#include "tests/engine/engine_fixture.h"

namespace {

class MetersAndFade : public EngineTest {
 protected:
  uint8_t Meter(int c) { return GetStatus()[18 + c]; }
  uint8_t Flash(int c) { return GetStatus()[27 + c]; }
  uint8_t FadeLevel() {
    platform::InterruptLock lock;
    return Engine.FadeLevel;
  }
};

TEST_F(MetersAndFade, MeterValueFromBothUnfadedLevels) {
  struct Case {
    uint8_t carrier, modulator, meter;
  } cases[] = {
      {0x00, 0x00, 15}, {0x3F, 0x3F, 0}, {0x00, 0x3F, 8}, {0x0A, 0x14, 12},
      {0xCA, 0x54, 12},  // key-scale bits do not count
      {0x3F, 0x00, 8},   {0x07, 0x00, 15},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.Instrument(5, {0, 0, c.carrier, c.modulator, 0, 0, 0, 0, 0, 0, 0, 0});
    m.Cell(0, 0, 5, 30, 0x00);
    StartQuiet(m.Bytes());
    ticks.Raise(1);
    EXPECT_EQ(Meter(5), c.meter) << std::hex << int(c.carrier) << " " << int(c.modulator);
    EXPECT_EQ(Meter(4), 0xFF);
  }
}

TEST_F(MetersAndFade, MeterFallsOneATickThenGoesIdle) {
  ModuleBuilder m;
  m.Cell(0, 0, 1, 30, 0x00);
  StartQuiet(m.Bytes());
  std::vector<uint8_t> seen;
  for (int t = 0; t < 18; ++t) {
    ticks.Raise(1);
    seen.push_back(Meter(1));
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 0xFF}));
}

TEST_F(MetersAndFade, ANoteRestartSetsTheMeterAfreshAndFlashesForOneTick) {
  ModuleBuilder m;
  m.Cell(0, 0, 2, 30, 0xF0);  // speed 1
  m.Cell(0, 3, 2, 31, 0x00);
  m.Cell(0, 4, 2, 0x7F, 0x00);  // key off: no flash
  StartQuiet(m.Bytes());
  std::vector<uint8_t> meters, flashes;
  for (int t = 0; t < 6; ++t) {
    ticks.Raise(1);
    meters.push_back(Meter(2));
    flashes.push_back(Flash(2));
  }
  EXPECT_EQ(meters, (std::vector<uint8_t>{15, 14, 13, 15, 14, 13}));
  EXPECT_EQ(flashes, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0, 0}));
}

TEST_F(MetersAndFade, FadeReachesSixtyThreeAfterSixtyThreeTicks) {
  ModuleBuilder m;
  m.Instrument(0, {0, 0, 0x00, 0x00, 0, 0, 0, 0, 0x00, 0, 0, 0});  // FM
  m.Instrument(1, {0, 0, 0x20, 0x4A, 0, 0, 0, 0, 0x01, 0, 0, 0});  // additive
  StartQuiet(m.Bytes());
  ticks.Raise(1);
  EngineCall(EngineCommand::FadeOut);
  std::vector<uint8_t> levels;
  for (int t = 0; t < 64; ++t) {
    Writes w = Tick();
    levels.push_back(FadeLevel());
    if (t == 0) {
      // Fade level 1 is set at the end of this tick; nothing was written for it yet.
      EXPECT_TRUE(w.empty());
    }
    if (t == 1) {
      // Level 1 reaches all eighteen level registers at the next flush.
      EXPECT_EQ(w.size(), 18u);
      EXPECT_EQ(pc.Card().ShadowRegister(0x43), 0x01);  // channel 0 carrier
      EXPECT_EQ(pc.Card().ShadowRegister(0x40), 0x00);  // FM modulator: as it was
      EXPECT_EQ(pc.Card().ShadowRegister(0x44), 0x21);  // channel 1 carrier: 63-(31*62/63)
      EXPECT_EQ(pc.Card().ShadowRegister(0x41), 0xCB);  // additive modulator, key-scale inverted
    }
  }
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[62], 63);
  EXPECT_EQ(levels[63], 63);
  // After the 64th tick's flush every carrier and the additive modulator are silent.
  EXPECT_EQ(pc.Card().ShadowRegister(0x43), 0x3F);
  EXPECT_EQ(pc.Card().ShadowRegister(0x44), 0x3F);
  EXPECT_EQ(pc.Card().ShadowRegister(0x41), 0xFF);
  EXPECT_EQ(pc.Card().ShadowRegister(0x40), 0x00);
  EXPECT_EQ(pc.Card().ShadowRegister(0x4D), 0x3F);  // channel 5 carrier
  EXPECT_TRUE(Tick(3).empty());                      // at 63 the fade stops dirtying
}

TEST_F(MetersAndFade, FadeOutTwiceDoesNotRestartAndWhileIdleIsClearedByStart) {
  StartQuiet(ModuleBuilder().Bytes());
  EngineCall(EngineCommand::FadeOut);
  ticks.Raise(10);
  EngineCall(EngineCommand::FadeOut);
  ticks.Raise(1);
  EXPECT_EQ(FadeLevel(), 11);
  EngineCall(EngineCommand::Stop);
  EXPECT_EQ(FadeLevel(), 11);  // a stop leaves the fade as it is
  EngineCall(EngineCommand::FadeOut);
  StartQuiet(ModuleBuilder().Bytes());
  ticks.Raise(5);
  EXPECT_EQ(FadeLevel(), 0);
}

TEST_F(MetersAndFade, MetersJumpToUnfadedValuesDuringAFade) {
  ModuleBuilder m;
  m.Cell(0, 20, 3, 40, 0x00);
  StartQuiet(m.Bytes());
  EngineCall(EngineCommand::FadeOut);
  ticks.Raise(2 * 20 + 1);
  EXPECT_EQ(FadeLevel(), 41);
  EXPECT_EQ(Meter(3), 15);
  // while the chip has the carrier at the fade level of the tick before
  EXPECT_EQ(pc.Card().ShadowRegister(0x4B), 40);
}

}  // namespace
