/*
 * Drives an emulated AdLib card through its two I/O ports and checks the status bytes, the writes
 * passed to a recording sink and the shadow registers. Time comes from a fake clock moved by hand,
 * so a test can stop just before or after an overflow. The timers hang on register 04h: 01h and
 * 02h start timers 1 and 2, 40h and 20h mask them, 80h resets the flags. In the status byte 40h
 * and 20h are the two timers' flags, 80h is set with either, and 06h is the idle value.
 */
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

// Timer 1 ticks every 288 master clocks, timer 2 every 1152, at 3.579545 MHz.
constexpr double kTimer1TickNs = 288e9 / 3579545;
constexpr double kTimer2TickNs = 1152e9 / 3579545;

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

// The classic detection sequence on the card, at the times given.
TEST_F(AdLibCard, DetectionSequenceSeesTimer1Overflow) {
  Write(0x388, 0x04, 0x60);
  Write(0x388, 0x04, 0x80);
  EXPECT_EQ(PortIn(0x388) & 0xE0, 0x00);
  Write(0x388, 0x02, 0xFF);
  // 21h starts timer 1 with timer 2 masked; preset FFh overflows after 256 - 255 = 1 tick.
  Write(0x388, 0x04, 0x21);
  // A tick is about 80457.15 ns: the clock now stands at 80456, just short, and the 2 added below
  // make it 80458, just past.
  clock.now += static_cast<uint64_t>(kTimer1TickNs) - 1;
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now += 2;
  EXPECT_EQ(PortIn(0x388), 0xC6);
  uint64_t readings = clock.readings;
  EXPECT_EQ(PortIn(0x388), 0xC6);  // flag set: nothing more to watch
  EXPECT_EQ(clock.readings, readings);
  Write(0x388, 0x04, 0x60);
  Write(0x388, 0x04, 0x80);
  EXPECT_EQ(PortIn(0x388), 0x06);
}

// A timer counts up from its preset and overflows at 256, so F0h (240) takes 16 ticks. The 1 ns
// added to most waits makes up for the fraction lost when wait_ns is cut to whole nanoseconds.
struct TimerCase {
  const char* what;
  uint8_t preset_reg, preset, control;
  double wait_ns;
  uint8_t status;
};

TEST_F(AdLibCard, TimerPeriodsAndMasks) {
  const TimerCase cases[] = {
      {"timer 1, FFh: one tick", 0x02, 0xFF, 0x01, kTimer1TickNs + 1, 0xC6},
      {"timer 1, F0h: not yet after 15 ticks", 0x02, 0xF0, 0x01, 15 * kTimer1TickNs + 1, 0x06},
      {"timer 1, F0h: 16 ticks", 0x02, 0xF0, 0x01, 16 * kTimer1TickNs + 1, 0xC6},
      {"timer 1, 00h: 256 ticks (20.6 ms)", 0x02, 0x00, 0x01, 256 * kTimer1TickNs + 1, 0xC6},
      {"timer 1, 00h: not after 255", 0x02, 0x00, 0x01, 255 * kTimer1TickNs + 1, 0x06},
      {"timer 2, FFh: not after a timer 1 tick", 0x03, 0xFF, 0x02, kTimer1TickNs + 1, 0x06},
      {"timer 2, FFh: one tick of 321.8 us", 0x03, 0xFF, 0x02, kTimer2TickNs + 1, 0xA6},
      {"timer 2, 00h: 82.39 ms", 0x03, 0x00, 0x02, 256 * kTimer2TickNs + 1, 0xA6},
      {"timer 1 started but masked", 0x02, 0xFF, 0x41, 100 * kTimer1TickNs, 0x06},
      {"timer 2 started but masked", 0x03, 0xFF, 0x22, 100 * kTimer2TickNs, 0x06},
      {"timer 1 not started", 0x02, 0xFF, 0x00, 100 * kTimer1TickNs, 0x06},
  };
  for (const TimerCase& c : cases) {
    // The clock runs on from case to case, so 60h first stops both timers and 80h clears old
    // flags. The preset precedes the start bit because a running timer takes a new one only at its
    // next overflow.
    Write(0x388, 0x04, 0x60);
    Write(0x388, 0x04, 0x80);
    Write(0x388, c.preset_reg, c.preset);
    Write(0x388, 0x04, c.control);
    clock.now += static_cast<uint64_t>(c.wait_ns);
    EXPECT_EQ(PortIn(0x388), c.status) << c.what;
  }
}

TEST_F(AdLibCard, FlagsStayUntilResetAndAMaskBitClearsItsFlag) {
  Write(0x388, 0x02, 0xFF);
  Write(0x388, 0x03, 0xFF);
  Write(0x388, 0x04, 0x03);
  // One timer 2 tick spans four of timer 1, so both flags are up: 80h + 40h + 20h + 06h = E6h.
  clock.now += static_cast<uint64_t>(kTimer2TickNs) + 1;
  EXPECT_EQ(PortIn(0x388), 0xE6);
  Write(0x388, 0x04, 0x43);  // masking timer 1 drops its flag only
  EXPECT_EQ(PortIn(0x388), 0xA6);
  Write(0x388, 0x04, 0x80);  // flag reset; the timers go on
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now += static_cast<uint64_t>(kTimer2TickNs) + 1;
  EXPECT_EQ(PortIn(0x388), 0xA6);  // timer 2 overflowed again; timer 1 is masked
}

// Unmasking does not restart the count: overflows stay at ticks 256 and 512 from the start.
TEST_F(AdLibCard, OverflowsWhileMaskedDoNotCountAfterUnmasking) {
  Write(0x388, 0x02, 0x00);
  Write(0x388, 0x04, 0x41);  // running, masked
  clock.now += static_cast<uint64_t>(300 * kTimer1TickNs);  // one overflow at tick 256
  Write(0x388, 0x04, 0x01);  // unmask at tick 300
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now += static_cast<uint64_t>(200 * kTimer1TickNs);  // tick 500: none since
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now += static_cast<uint64_t>(13 * kTimer1TickNs);  // tick 513: the second overflow
  EXPECT_EQ(PortIn(0x388), 0xC6);
}

TEST_F(AdLibCard, APresetWrittenWhileRunningIsLoadedAtTheNextOverflow) {
  auto at_tick = [](double t) { return static_cast<uint64_t>(t * kTimer1TickNs); };
  Write(0x388, 0x02, 0x00);
  Write(0x388, 0x04, 0x01);
  // Half ticks keep the readings clear of the overflows, which fall at 256 and then at 256 + 16 =
  // 272.
  clock.now = at_tick(100.5);
  Write(0x388, 0x02, 0xF0);  // the count from 0 runs on to 256
  clock.now = at_tick(255.5);
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now = at_tick(256.5);
  EXPECT_EQ(PortIn(0x388), 0xC6);
  Write(0x388, 0x04, 0x80);
  clock.now = at_tick(271.5);  // then every 16 ticks
  EXPECT_EQ(PortIn(0x388), 0x06);
  clock.now = at_tick(272.5);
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
