#include <gtest/gtest.h>

#include <atomic>

#include "platform/adlib.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "platform/recording_sink.h"

namespace {

using platform::PortIn;
using platform::PortOut;
using platform::RegisterWrite;

// A fake clock that counts how often it is read.
class CountingClock : public platform::Clock {
 public:
  uint64_t NowNanoseconds() const override {
    ++readings;
    return now;
  }
  uint64_t now = 0;
  mutable uint64_t readings = 0;
};

void Write(uint16_t base, uint8_t reg, uint8_t value) {
  // The register number must go out first: the card latches it, and the data port one above writes
  // to whatever is latched.
  PortOut(base, reg);
  PortOut(base + 1, value);
}

// The middle of sample period p of the chip (72 master clocks at
// 3.579545 MHz), counted from the clock's 0.
uint64_t AtPeriod(int64_t p) { return static_cast<uint64_t>(p * 72 + 36) * 1'000'000'000 / 3579545; }

// Members are built in declaration order, so clock and sink exist before the card gets them and
// outlive it. GoogleTest makes a new fixture for each test, so time restarts at 0.
struct Fixture : ::testing::Test {
  Fixture() { card.Plug(0x388); }
  CountingClock clock;
  platform::RecordingSink sink;
  platform::AdLibCard card{clock, &sink};
};

using AdLibCard = Fixture;

TEST_F(AdLibCard, PassesEveryDataWriteToTheSinkAndKeepsAShadow) {
  Write(0x388, 0x20, 0x01);
  Write(0x388, 0xB0, 0x31);
  PortOut(0x389, 0x22);  // the latch still holds B0h
  Write(0x388, 0x04, 0x80);
  EXPECT_EQ(sink.writes,
            (std::vector<RegisterWrite>{{0x20, 0x01}, {0xB0, 0x31}, {0xB0, 0x22}, {0x04, 0x80}}));
  EXPECT_EQ(card.ShadowRegister(0x20), 0x01);
  EXPECT_EQ(card.ShadowRegister(0xB0), 0x22);
  EXPECT_EQ(card.ShadowRegister(0x21), 0x00);
}

TEST_F(AdLibCard, IdleStatusReadsX6AndTheDataPortReadsFF) {
  EXPECT_EQ(PortIn(0x388), 0x06);
  EXPECT_EQ(PortIn(0x389), 0xFF);
  EXPECT_EQ(clock.readings, 0u);
}

TEST_F(AdLibCard, MovesToAnotherBase) {
  card.Plug(0x228);
  // Plugging in at 228h gave up 388h without an Unplug, so the 41h write below reaches nothing.
  EXPECT_EQ(PortIn(0x388), 0xFF);
  EXPECT_EQ(PortIn(0x228), 0x06);
  Write(0x228, 0x40, 0x3F);
  Write(0x388, 0x41, 0x3F);
  EXPECT_EQ(sink.writes, (std::vector<RegisterWrite>{{0x40, 0x3F}}));
  card.Unplug();
  EXPECT_EQ(PortIn(0x228), 0xFF);
}

// The classic detection sequence on the card: timer 1 at FFh overflows
// within five sample periods of its start.
TEST_F(AdLibCard, DetectionSequenceSeesTimer1Overflow) {
  Write(0x388, 0x04, 0x60);
  Write(0x388, 0x04, 0x80);
  EXPECT_EQ(PortIn(0x388) & 0xE0, 0x00);
  Write(0x388, 0x02, 0xFF);
  Write(0x388, 0x04, 0x21);
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now = AtPeriod(5);
  EXPECT_EQ(PortIn(0x388), 0xC6);
  uint64_t readings = clock.readings;
  EXPECT_EQ(PortIn(0x388), 0xC6);  // flag set: nothing more to watch
  EXPECT_EQ(clock.readings, readings);
  Write(0x388, 0x04, 0x60);
  Write(0x388, 0x04, 0x80);
  EXPECT_EQ(PortIn(0x388), 0x06);
}

// Status reads against the chip's timers: each case a few writes and reads
// at given sample periods. A timer started in period S loads its preset at
// the end of that sample and counts from the next in the chip's ticks (timer
// 1 in the samples 1 mod 4, timer 2 in those 13 mod 16); an overflow at the
// end of sample t raises its flag from period t + 1. With 00h, timer 1 then
// overflows 1021, 1024, 1023 or 1022 samples after S + 1 for S = 0, 1, 2 or
// 3 mod 4, and every 1024 after; with 01h bit 1 it counts twice a sample
// from six samples after the write on.
struct Step {
  int64_t period;
  int reg;        // a register to write, or -1: read the status
  uint8_t value;  // what is written, or the status expected
};

TEST_F(AdLibCard, StatusReadsFollowTheChipsTimers) {
  constexpr int kRead = -1;
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"T1 00h from a period 0 mod 4: 1021 + 1, then 1024",
       {{4000, 0x02, 0x00}, {4000, 0x04, 0x01}, {5021, kRead, 0x06}, {5022, kRead, 0xC6},
        {5030, 0x04, 0x80}, {6045, kRead, 0x06}, {6046, kRead, 0xC6}}},
      {"T1 00h from a period 1 mod 4: 1024 + 1",
       {{4001, 0x02, 0x00}, {4001, 0x04, 0x01}, {5025, kRead, 0x06}, {5026, kRead, 0xC6}}},
      {"T1 00h from a period 2 mod 4: 1023 + 1",
       {{4002, 0x02, 0x00}, {4002, 0x04, 0x01}, {5025, kRead, 0x06}, {5026, kRead, 0xC6}}},
      {"T1 00h from a period 3 mod 4: 1022 + 1",
       {{4003, 0x02, 0x00}, {4003, 0x04, 0x01}, {5025, kRead, 0x06}, {5026, kRead, 0xC6}}},
      {"T1 9Ch from a period 3 mod 4: 398 + 1, then 400",
       {{4003, 0x02, 0x9C}, {4003, 0x04, 0x01}, {4401, kRead, 0x06}, {4402, kRead, 0xC6},
        {4410, 0x04, 0x80}, {4801, kRead, 0x06}, {4802, kRead, 0xC6}}},
      {"T1 FFh: one tick, the next sample 1 mod 4",
       {{4000, 0x02, 0xFF}, {4000, 0x04, 0x01}, {4001, kRead, 0x06}, {4002, kRead, 0xC6}}},
      {"T1 FFh from a period 1 mod 4: the tick four samples on",
       {{4001, 0x02, 0xFF}, {4001, 0x04, 0x01}, {4005, kRead, 0x06}, {4006, kRead, 0xC6}}},
      {"IRQ reset: the flags go, the timer runs on",
       {{4000, 0x02, 0xF0}, {4000, 0x04, 0x01}, {4066, kRead, 0xC6}, {4070, 0x04, 0x80},
        {4070, kRead, 0x06}, {4125, kRead, 0x06}, {4126, kRead, 0xC6}}},
      {"stopped: no flag",
       {{4000, 0x02, 0xFF}, {4000, 0x04, 0x01}, {4001, 0x04, 0x00}, {9000, kRead, 0x06}}},
      {"T1 C0h with 01h bit 1: every 32 samples from six after the write to six after the clearing one",
       {{4000, 0x02, 0xC0}, {4000, 0x04, 0x01}, {4254, kRead, 0xC6}, {4290, 0x04, 0x80},
        {4300, 0x01, 0x22}, {4331, kRead, 0x06}, {4332, kRead, 0xC6}, {4340, 0x04, 0x80},
        {4363, kRead, 0x06}, {4364, kRead, 0xC6}, {4370, 0x04, 0x80}, {4380, 0x01, 0x20},
        {4461, kRead, 0x06}, {4462, kRead, 0xC6}}},
      {"01h bit 1 leaves timer 2 alone",
       {{4000, 0x01, 0x22}, {4000, 0x03, 0xFF}, {4000, 0x04, 0x02}, {4013, kRead, 0x06},
        {4014, kRead, 0xA6}}},
      {"T2 FFh: one tick, in the next sample 13 mod 16",
       {{4000, 0x03, 0xFF}, {4000, 0x04, 0x02}, {4013, kRead, 0x06}, {4014, kRead, 0xA6}}},
      {"T2 00h: 256 ticks of 16 samples (82.4 ms)",
       {{4000, 0x03, 0x00}, {4000, 0x04, 0x02}, {8093, kRead, 0x06}, {8094, kRead, 0xA6}}},
      {"T1 masked: no flag, and none counted after unmasking",
       {{4000, 0x02, 0x00}, {4000, 0x04, 0x41}, {5100, kRead, 0x06}, {5100, 0x04, 0x01},
        {5200, kRead, 0x06}, {6045, kRead, 0x06}, {6046, kRead, 0xC6}}},
      {"T2 masked, T1 not started",
       {{4000, 0x03, 0xFF}, {4000, 0x04, 0x22}, {9000, kRead, 0x06}}},
  };
  for (const auto& c : cases) {
    clock.now = 0;
    platform::AdLibCard fresh{clock, &sink};
    fresh.Plug(0x388);
    for (const Step& step : c.steps) {
      clock.now = AtPeriod(step.period);
      if (step.reg == kRead)
        EXPECT_EQ(PortIn(0x388), step.value) << c.what << ", period " << step.period;
      else
        Write(0x388, static_cast<uint8_t>(step.reg), step.value);
    }
  }
}

TEST_F(AdLibCard, FlagsStayUntilResetAndAMaskBitClearsItsFlag) {
  Write(0x388, 0x02, 0xFF);
  Write(0x388, 0x03, 0xFF);
  Write(0x388, 0x04, 0x03);
  clock.now = AtPeriod(14);
  EXPECT_EQ(PortIn(0x388), 0xE6);
  Write(0x388, 0x04, 0x43);  // masking timer 1 drops its flag only
  EXPECT_EQ(PortIn(0x388), 0xA6);
  Write(0x388, 0x04, 0x80);  // flag reset; the timers go on
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now = AtPeriod(30);
  EXPECT_EQ(PortIn(0x388), 0xA6);  // timer 2 overflowed again; timer 1 is masked
}

// The count from 00h runs on to its overflow; the new preset F0h is loaded
// there, and then every 16 ticks.
TEST_F(AdLibCard, APresetWrittenWhileRunningIsLoadedAtTheNextOverflow) {
  Write(0x388, 0x02, 0x00);
  Write(0x388, 0x04, 0x01);  // ticks at samples 1, 5, ..., 1021: overflow at 1021
  clock.now = AtPeriod(400);
  Write(0x388, 0x02, 0xF0);
  clock.now = AtPeriod(1021);
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now = AtPeriod(1022);
  EXPECT_EQ(PortIn(0x388), 0xC6);
  Write(0x388, 0x04, 0x80);
  clock.now = AtPeriod(1085);
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now = AtPeriod(1086);
  EXPECT_EQ(PortIn(0x388), 0xC6);
}

TEST_F(AdLibCard, StatusReadsLookAtTheClockOnlyWhileATimerCanRaiseItsFlag) {
  for (int i = 0; i < 100; ++i) PortIn(0x388);
  Write(0x388, 0x04, 0x60);  // both masked, none running
  for (int i = 0; i < 100; ++i) PortIn(0x388);
  EXPECT_EQ(clock.readings, 0u);
  Write(0x388, 0x02, 0xFF);
  Write(0x388, 0x04, 0x21);
  // Taken after the start write, so a clock reading made by the write itself does not count.
  uint64_t at_start = clock.readings;
  PortIn(0x388);
  PortIn(0x388);
  EXPECT_EQ(clock.readings, at_start + 2);
}

}  // namespace
