// The interrupt 1Ch handler: polled mode, chaining, the tick callback, the
// timer hook and the raster display with its bounded waits.
#include <cmath>

#include "platform/bios.h"
#include "platform/ports.h"
#include "tests/engine/engine_fixture.h"

namespace {

ModuleBuilder OneNotePerRow() {
  ModuleBuilder m;
  for (int row = 0; row < 64; ++row) m.Cell(0, row, 0, uint8_t(1 + row), 0x00);
  return m;
}

using TickHandler = EngineTest;

TEST_F(TickHandler, PolledModeOnlyFlagsTheTickAndPollRunsAtMostOne) {
  StartQuiet(OneNotePerRow().Bytes(), /*polled=*/1);
  EXPECT_TRUE(Tick(3).empty());
  EXPECT_EQ(GetStatus()[38], 0);
  EngineCall(EngineCommand::Poll);
  EXPECT_FALSE(sink.writes.empty());
  EXPECT_EQ(GetStatus()[38], 1);  // one tick for three timer ticks
  sink.Clear();
  EngineCall(EngineCommand::Poll);
  EXPECT_TRUE(sink.writes.empty());
  ticks.Raise(1);
  EngineCall(EngineCommand::Poll);  // tick 2: no row at speed 2
  ticks.Raise(1);
  EngineCall(EngineCommand::Poll);
  EXPECT_EQ(GetStatus()[38], 2);
}

TEST_F(TickHandler, PollWithoutPolledModeDoesNothingButAPendingTickSurvivesStartAndStop) {
  StartQuiet(OneNotePerRow().Bytes());
  EngineCall(EngineCommand::Poll);
  EXPECT_TRUE(sink.writes.empty());
  EXPECT_EQ(GetStatus()[38], 0);

  StartQuiet(OneNotePerRow().Bytes(), /*polled=*/1);
  ticks.Raise(1);
  EngineCall(EngineCommand::Stop);
  EngineCall(EngineCommand::Poll);  // not playing: nothing runs, the flag is cleared
  StartQuiet(OneNotePerRow().Bytes(), /*polled=*/1);
  EngineCall(EngineCommand::Poll);
  EXPECT_EQ(GetStatus()[38], 0);

  ticks.Raise(1);
  EngineCall(EngineCommand::Stop);
  StartQuiet(OneNotePerRow().Bytes(), /*polled=*/0);
  EngineCall(EngineCommand::Poll);  // left pending by the polled run
  EXPECT_EQ(GetStatus()[38], 1);
}

struct ChainLog {
  static inline std::vector<size_t> writes_seen;
  static inline platform::RecordingSink* sink = nullptr;
  static void Handler() { writes_seen.push_back(sink->writes.size()); }
};

TEST_F(TickHandler, ChainingPassesEveryTickOnAfterTheEnginesWork) {
  struct Case {
    uint8_t polled, chain;
    bool called, after_work;
  } cases[] = {{0, 0, false, false}, {0, 1, true, true}, {1, 1, true, false}, {1, 0, false, false}};
  for (const Case& c : cases) {
    platform::ResetInterruptVectors();
    platform::SetInterruptVector(0x1C, &ChainLog::Handler);
    ChainLog::sink = &sink;
    ChainLog::writes_seen.clear();
    StartQuiet(OneNotePerRow().Bytes(), c.polled, c.chain);
    ticks.Raise(1);
    EXPECT_EQ(ChainLog::writes_seen.size(), c.called ? 1u : 0u) << int(c.polled) << int(c.chain);
    if (c.called) {
      EXPECT_EQ(ChainLog::writes_seen[0] > 0, c.after_work) << int(c.polled);
    }
    ticks.Raise(1);  // a tick without a row is passed on as well
    EXPECT_EQ(ChainLog::writes_seen.size(), c.called ? 2u : 0u);
    EngineCall(EngineCommand::Stop);
    EXPECT_EQ(platform::GetInterruptVector(0x1C), &ChainLog::Handler);
  }
}

int gCallbacks = 0;
void CountCallback() { ++gCallbacks; }

TEST_F(TickHandler, TickCallbackRunsOnEveryTickUntilRemoved) {
  gCallbacks = 0;
  EngineArgs set;
  set.install = 1;
  set.callback = CountCallback;
  EngineCall(EngineCommand::SetTickCallback, set);
  StartQuiet(OneNotePerRow().Bytes());
  ticks.Raise(5);
  EXPECT_EQ(gCallbacks, 5);
  EngineCall(EngineCommand::Stop);
  StartQuiet(OneNotePerRow().Bytes(), /*polled=*/1);  // the setting survives start and stop
  ticks.Raise(2);
  EXPECT_EQ(gCallbacks, 5);  // polled: the handler runs no tick
  EngineCall(EngineCommand::Poll);
  EXPECT_EQ(gCallbacks, 6);

  EngineArgs remove;
  remove.install = 0;
  remove.callback = CountCallback;
  EngineCall(EngineCommand::SetTickCallback, remove);
  ticks.Raise(1);
  EngineCall(EngineCommand::Poll);
  EXPECT_EQ(gCallbacks, 6);
  {
    platform::InterruptLock lock;
    EXPECT_EQ(Engine.TickCallback, &EmptyTickCallback);
  }
  EngineArgs null_routine;
  null_routine.install = 1;
  EngineCall(EngineCommand::SetTickCallback, null_routine);
  ticks.Raise(1);
  EngineCall(EngineCommand::Poll);
  platform::InterruptLock lock;
  EXPECT_EQ(Engine.TickCallback, &EmptyTickCallback);
}

void OtherHook() {}

TEST_F(TickHandler, StopPutsBackTheVectorFoundAtStart) {
  platform::InterruptHandler bios = platform::GetInterruptVector(0x1C);
  Start(OneNotePerRow().Bytes());
  EXPECT_EQ(platform::GetInterruptVector(0x1C), &TimerTickHandler);
  Start(OneNotePerRow().Bytes());  // never records its own handler as the previous one
  {
    platform::InterruptLock lock;
    EXPECT_EQ(Engine.OldTimerVector, bios);
  }
  platform::SetInterruptVector(0x1C, OtherHook);  // someone hooks after the engine
  EngineCall(EngineCommand::Stop);
  EXPECT_EQ(platform::GetInterruptVector(0x1C), bios);
}

// Records, for every register write, the palette colour 0 and the display's
// position at that moment.
struct RasterSpy : platform::OplSink {
  RasterSpy(platform::VgaDisplay& v, platform::FakeClock& c) : vga(v), clock(c) {}
  void WriteRegister(uint8_t, uint8_t) override {
    palettes.push_back(vga.Palette0());
    times.push_back(clock.NowNanoseconds());
  }
  platform::VgaDisplay& vga;
  platform::FakeClock& clock;
  std::vector<uint8_t> palettes;
  std::vector<uint64_t> times;
};

double LineOf(uint64_t ns) {
  const double frame = 1e9 / 70;
  double in_frame = double(ns) - frame * std::floor(double(ns) / frame);
  return in_frame / (frame / 449);
}

TEST_F(TickHandler, RasterDisplayColoursTheTicksWorkFromTheFirstLine) {
  clock.SetStep(300);  // each status read takes 0.3 us
  clock.Set(5'000'000);
  RasterSpy spy(pc.Vga(), clock);
  StartQuiet(OneNotePerRow().Bytes());
  EngineCall(EngineCommand::ToggleRaster);
  pc.Card().SetSink(&spy);
  ticks.Raise(1);
  pc.Card().SetSink(&sink);
  ASSERT_FALSE(spy.palettes.empty());
  for (uint8_t p : spy.palettes) EXPECT_EQ(p, 0x01);
  double first = LineOf(spy.times.front());
  EXPECT_GE(first, 0.8);  // after line 0's display ends
  EXPECT_LT(first, 1.0);
  EXPECT_EQ(pc.Vga().Palette0(), 0x00);
  double end = LineOf(clock.NowNanoseconds());
  EXPECT_GE(end, 1.8);  // off at the blanking after the line the work ended on
  EXPECT_LT(end, 2.0);
  {
    platform::InterruptLock lock;
    EXPECT_EQ(Engine.VideoStatusPort, 0x3DA);
  }
  EngineCall(EngineCommand::ToggleRaster);
  uint64_t before = clock.NowNanoseconds();
  ticks.Raise(1);
  EXPECT_LT(clock.NowNanoseconds() - before, 1000u);  // off again: no waits
}

TEST_F(TickHandler, RasterDisplayIsSilentInPolledModeAndWhileIdle) {
  clock.SetStep(300);
  EngineCall(EngineCommand::ToggleRaster);
  uint64_t before = clock.NowNanoseconds();
  ticks.Raise(3);  // idle: the BIOS's hook
  StartQuiet(OneNotePerRow().Bytes(), /*polled=*/1);
  ticks.Raise(3);
  EXPECT_LT(clock.NowNanoseconds() - before, 1000u);
  EXPECT_TRUE(sink.writes.empty());
  EngineCall(EngineCommand::Poll);  // Poll runs the tick without the raster display
  EXPECT_FALSE(sink.writes.empty());
  EXPECT_LT(clock.NowNanoseconds() - before, 1000u);
  EXPECT_EQ(pc.Vga().Palette0(), 0x00);
}

TEST_F(TickHandler, WaitsGiveUpOnADisplayThatNeverRetraces) {
  pc.Vga().SetFrozen(true);
  StartQuiet(OneNotePerRow().Bytes());
  EngineCall(EngineCommand::ToggleRaster);
  EXPECT_FALSE(Tick().empty());  // the tick still runs and returns
  EXPECT_EQ(pc.Vga().Palette0(), 0x00);
  WaitVerticalRetrace();

  platform::WriteBiosWord(platform::kBiosCrtPort, 0x3B4);  // a port where nothing answers (FFh)
  WaitVerticalRetrace();
  platform::InterruptLock lock;
  EXPECT_EQ(Engine.VideoStatusPort, 0x3BA);
}

}  // namespace
