#include "platform/machine_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "opl2/opl2.h"
#include "platform/interrupts.h"
#include "platform/machines.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "tests/audio/signal.h"
#include "tests/common/module_builder.h"

namespace {

using platform::MachineClock;

// What the test's 1Ch handler sees: where each tick fell, and a chip to play
// a little tune on, one register change per tick, so that a tick raised one
// sample early or late changes the rendered samples.
struct TickLog {
  MachineClock* clock = nullptr;
  opl2::Chip* chip = nullptr;
  std::vector<uint64_t> positions;
};
TickLog gLog;

void LoggingHandler() {
  gLog.positions.push_back(gLog.clock->SamplesRun());
  if (!gLog.chip) return;
  const uint64_t k = gLog.positions.size();
  // Every other tick a new note on channel 0 (F-number walking up an
  // octave's worth of values), key-off in between.
  const uint16_t fnum = 363 + 23 * (k / 2 % 14);
  if (k % 2) {
    gLog.chip->WriteRegister(0xA0, fnum & 0xFF);
    gLog.chip->WriteRegister(0xB0, 0x20 | 4 << 2 | fnum >> 8);
  } else {
    gLog.chip->WriteRegister(0xB0, 4 << 2 | fnum >> 8);
  }
}

// Channel 0 as a plain sine: carrier MULT 1 at full level, modulator nearly
// silent, fast attack and release, sustained envelope.
void ProgramSine(opl2::Chip& chip) {
  const uint8_t regs[][2] = {{0x01, 0x20}, {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                             {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F}, {0xC0, 0x00}};
  for (auto& r : regs) chip.WriteRegister(r[0], r[1]);
}

class MachineClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetInterruptVectors();
    platform::SetInterruptVector(platform::kUserTimerInterrupt, &LoggingHandler);
    gLog = TickLog{};
  }
  void TearDown() override { platform::ResetInterruptVectors(); }
};

TEST_F(MachineClockTest, TickPositionsAreTheExactFractionRoundedUp) {
  // ceil(k * 3,579,545 * 65,536 / (72 * 1,193,182)), worked out with exact
  // fractions outside this code.
  struct Case {
    uint64_t tick, position;
  };
  const Case cases[] = {{1, 2731},
                        {2, 5462},
                        {3, 8192},
                        {18, 49152},
                        {19, 51883},
                        {1000, 2730666},
                        {65536, 178956921},
                        {5369319, 14661816320},  // the fraction's period: an exact sample
                        {5369320, 14661819051},
                        {1000000000, 2730665903814},
                        {1000000000000, 2730665903813873}};
  for (const Case& c : cases) EXPECT_EQ(MachineClock::TickPosition(c.tick), c.position) << "tick " << c.tick;
}

// At a tempo of p percent tick k falls at k * 100 / p of its normal time,
// rounded up the same way; at 100 exactly where it falls without a tempo.
TEST_F(MachineClockTest, ATempoScalesTheTickPositions) {
  struct Case {
    unsigned tempo;
    uint64_t tick, position;
  };
  const Case cases[] = {{25, 1, 10923},           {25, 3, 32768},          {25, 1000000000, 10922663615256},
                        {50, 2, 10923},           {50, 5369319, 29323632640}, {150, 1, 1821},
                        {150, 1000, 1820444},     {200, 1, 1366},          {200, 2, 2731},
                        {200, 5369319, 7330908160}, {400, 3, 2048},        {400, 1000000000, 682666475954},
                        {33, 1000, 8274746},      {100, 1000000000000, 2730665903813873}};
  for (const Case& c : cases)
    EXPECT_EQ(MachineClock::TickPosition(c.tick, c.tempo), c.position) << c.tempo << "% tick " << c.tick;

  // A clock at a tempo raises its ticks there: an hour of chip time at 200
  // and at 25 percent (the normal hour raises 65,543).
  for (const auto& [tempo, count] : {std::pair{200u, 131086u}, std::pair{25u, 16385u}}) {
    SCOPED_TRACE(tempo);
    MachineClock clock(nullptr);
    clock.SetTempo(tempo);
    gLog = TickLog{&clock, nullptr, {}};
    clock.Run(nullptr, 178977250);
    ASSERT_EQ(clock.TicksRaised(), count);
    for (uint64_t k = 1; k <= gLog.positions.size(); k += 991)
      ASSERT_EQ(gLog.positions[k - 1], MachineClock::TickPosition(k, tempo)) << "tick " << k;
  }
  // Outside 25 to 400 the nearest end.
  MachineClock clock(nullptr);
  clock.SetTempo(1000);
  EXPECT_EQ(clock.Tempo(), platform::kHighestTempo);
  clock.SetTempo(0);
  EXPECT_EQ(clock.Tempo(), platform::kLowestTempo);
}

TEST_F(MachineClockTest, AnHourOfChipTimeRaisesTheBiosTickCount) {
  MachineClock clock(nullptr);
  gLog.clock = &clock;
  // One hour is 3600 * 3,579,545 / 72 = 178,977,250 samples, in which ticks
  // 1 to 65,543 fall (65,543.3 ticks an hour at 18.2065 Hz).
  clock.Run(nullptr, 178977250);
  EXPECT_EQ(clock.SamplesRun(), 178977250u);
  ASSERT_EQ(clock.TicksRaised(), 65543u);
  ASSERT_EQ(gLog.positions.size(), 65543u);
  for (uint64_t k = 1; k <= gLog.positions.size(); k += 997)
    ASSERT_EQ(gLog.positions[k - 1], MachineClock::TickPosition(k)) << "tick " << k;
  EXPECT_EQ(gLog.positions.back(), MachineClock::TickPosition(65543));
}

TEST_F(MachineClockTest, ATickOnTheLastSampleBoundaryWaitsForTheNextRun) {
  MachineClock clock(nullptr);
  gLog.clock = &clock;
  clock.Run(nullptr, 2731);  // tick 1 falls before sample 2731: not yet
  EXPECT_EQ(clock.TicksRaised(), 0u);
  clock.Run(nullptr, 1);
  EXPECT_EQ(clock.TicksRaised(), 1u);
  ASSERT_EQ(gLog.positions, std::vector<uint64_t>{2731});
}

// The same chip program rendered with different buffer sizes.
std::vector<int16_t> RenderInBuffers(const std::vector<size_t>& sizes, size_t total,
                                     std::vector<uint64_t>* positions) {
  opl2::Chip chip;
  ProgramSine(chip);
  MachineClock clock(&chip);
  gLog = TickLog{&clock, &chip, {}};
  std::vector<int16_t> out(total);
  size_t at = 0;
  for (size_t i = 0; at < total; ++i) {
    size_t n = std::min(sizes[i % sizes.size()], total - at);
    clock.Run(out.data() + at, n);
    at += n;
  }
  *positions = gLog.positions;
  return out;
}

TEST_F(MachineClockTest, BufferSizeChangesNeitherSamplesNorTickPositions) {
  const size_t total = 200000;  // 73 ticks
  std::vector<uint64_t> reference_positions;
  const std::vector<int16_t> reference = RenderInBuffers({4096}, total, &reference_positions);
  ASSERT_EQ(reference_positions.size(), 73u);
  for (size_t k = 1; k <= reference_positions.size(); ++k)
    ASSERT_EQ(reference_positions[k - 1], MachineClock::TickPosition(k));
  ASSERT_GT(PeakOf(reference), 1000) << "the tune must sound, or the comparison proves nothing";

  std::mt19937 random(7);
  std::vector<size_t> mixed(500);
  for (size_t& n : mixed) n = 1 + random() % 5000;
  const std::vector<std::vector<size_t>> patterns = {{64}, {1}, {3}, {97}, {2730}, {2731}, {2732}, {65536}, mixed};
  for (const auto& sizes : patterns) {
    std::vector<uint64_t> positions;
    std::vector<int16_t> out = RenderInBuffers(sizes, total, &positions);
    EXPECT_EQ(positions, reference_positions) << "buffers of " << sizes[0];
    size_t first_difference = std::mismatch(out.begin(), out.end(), reference.begin()).first - out.begin();
    EXPECT_EQ(first_difference, total) << "buffers of " << sizes[0];
  }
}

// The same with the engine playing a module through the card: notes on
// every row at speed 1, slides and level changes, so that every tick writes.
std::vector<int16_t> RenderModuleInBuffers(const std::vector<uint8_t>& song, size_t chunk, size_t total) {
  platform::LiveMachine machine;
  EngineStart(song.data(), song.size());
  std::vector<int16_t> out(total);
  for (size_t at = 0; at < total; at += chunk) machine.clock.Run(out.data() + at, std::min(chunk, total - at));
  EngineCall(EngineCommand::Stop);
  return out;
}

TEST_F(MachineClockTest, AModulePlaysTheSameWhateverTheBufferSize) {
  ModuleBuilder m(1);
  m.Instrument(0, {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00});
  m.Instrument(1, {0x01, 0x02, 0x10, 0x08, 0xF4, 0xF3, 0x36, 0x25, 0x0C, 1, 2, 0x30});
  m.Order({0, 0x80});
  m.Cell(0, 0, 2, 0, 0xF0);
  for (int row = 0; row < 64; ++row)
    m.Cell(0, row, 0, 30 + row % 24, row % 3 ? 0x11 : 0xA2).Cell(0, row, 1, row % 4 ? 0 : 50 + row / 4, 0x21);
  const size_t total = 300000;
  const std::vector<int16_t> reference = RenderModuleInBuffers(m.Bytes(), 4096, total);
  ASSERT_GT(PeakOf(reference), 1000);
  for (size_t chunk : {64, 1, 333, 2731}) {
    std::vector<int16_t> out = RenderModuleInBuffers(m.Bytes(), chunk, total);
    EXPECT_EQ(std::mismatch(out.begin(), out.end(), reference.begin()).first - out.begin(), total)
        << "buffers of " << chunk;
  }
}

TEST_F(MachineClockTest, WithoutAChipItKeepsTimeAndGivesSilence) {
  MachineClock clock(nullptr);
  gLog.clock = &clock;
  std::vector<int16_t> out(6000, 123);
  clock.Run(out.data(), out.size());
  EXPECT_EQ(PeakOf(out), 0);
  EXPECT_EQ(gLog.positions, (std::vector<uint64_t>{2731, 5462}));
}

// The foreground writes the chip under the interrupt lock, as EngineCall
// does, while another thread drives the clock: the writes land between
// rendered runs, the ticks keep their positions (ThreadSanitizer checks the
// rest).
TEST_F(MachineClockTest, ThreadForegroundWritesInterleaveWithRendering) {
  opl2::Chip chip;
  ProgramSine(chip);
  MachineClock clock(&chip);
  gLog = TickLog{&clock, nullptr, {}};
  std::atomic<bool> stop{false};
  int peak = 0;
  std::thread audio([&] {
    std::vector<int16_t> run(256);
    while (!stop) {
      clock.Run(run.data(), run.size());
      peak = std::max(peak, PeakOf(run));
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const uint16_t fnum = i % 2 ? 580 : 363;
    platform::InterruptLock lock;
    chip.WriteRegister(0xA0, fnum & 0xFF);
    chip.WriteRegister(0xB0, 0x20 | 4 << 2 | fnum >> 8);
  }
  const uint64_t after = clock.SamplesRun();
  while (clock.SamplesRun() < after + 20000) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_GT(peak, 1000) << "the notes keyed on by the foreground sound";
  ASSERT_GT(gLog.positions.size(), 6u);
  EXPECT_EQ(clock.TicksRaised(), gLog.positions.size());
  for (size_t k = 1; k <= gLog.positions.size(); ++k) ASSERT_EQ(gLog.positions[k - 1], MachineClock::TickPosition(k));
  EXPECT_GT(MachineClock::TickPosition(gLog.positions.size() + 1), clock.SamplesRun() - 1);
}

// What the first tick's handler writes through the card to channel 0.
enum class FirstTick { kNothing, kKeyOffAndOn, kKeyOnAgain };
FirstTick gFirstTick;
bool gTicked;

void CardHandler() {
  if (gTicked) return;
  gTicked = true;
  auto write = [](uint8_t reg, uint8_t value) {
    platform::PortOut(0x388, reg);
    platform::PortOut(0x389, value);
  };
  if (gFirstTick == FirstTick::kNothing) return;
  if (gFirstTick == FirstTick::kKeyOffAndOn) write(0xB0, 4 << 2 | 1);
  write(0xB0, 0x20 | 4 << 2 | 1);
}

// A key-off and a key-on written through the card in one tick reach the chip
// two sample periods apart, as a PC bus delivers them, so the chip sees the
// key go off and on: from the new note's second sample on it is a fresh
// note keyed on in period T + 2 (T: the tick's sample), phase 0 and all. A
// key-on written again while on changes nothing.
TEST_F(MachineClockTest, KeyOffAndOnInOneTickRetrigger) {
  const uint64_t tick = MachineClock::TickPosition(1);
  const size_t length = static_cast<size_t>(tick) + 2000;
  auto play = [&](FirstTick what, bool keyed_before) {
    gFirstTick = what;
    gTicked = false;
    platform::FakeClock time;
    platform::LiveMachine machine(time);
    opl2::Chip& chip = machine.chip;
    MachineClock& clock = machine.clock;
    platform::SetInterruptVector(platform::kUserTimerInterrupt, &CardHandler);
    ProgramSine(chip);
    chip.WriteRegister(0xA0, 0x6B);  // F-number 16Bh, block 4
    if (keyed_before) chip.WriteRegister(0xB0, 0x20 | 4 << 2 | 1);
    std::vector<int16_t> out(length);
    clock.Run(out.data(), tick);
    if (!keyed_before) chip.WriteRegisterAt(tick + 2, 0xB0, 0x20 | 4 << 2 | 1);
    clock.Run(out.data() + tick, length - tick);
    return out;
  };
  auto from = [&](const std::vector<int16_t>& x) { return std::vector<int16_t>(x.begin() + tick + 6, x.end()); };
  const std::vector<int16_t> fresh = from(play(FirstTick::kNothing, false));
  EXPECT_GT(PeakOf(fresh), 3000);
  EXPECT_EQ(from(play(FirstTick::kKeyOffAndOn, true)), fresh);
  const std::vector<int16_t> again = from(play(FirstTick::kKeyOnAgain, true));
  EXPECT_NE(again, fresh);
  EXPECT_EQ(again, from(play(FirstTick::kNothing, true)));
}

}  // namespace
