// The fast path gives the plain path's samples: every sum, on the engine's
// writes for the demo tunes and on random register streams that reach what
// music rarely does (rhythm mode switched on and off, every waveform and
// rate, keys toggled within a sample or two, writes bunched in one period).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/audio/machine_clock.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/opl2/opl2.h"
#include "platform/pc.h"
#include "platform/recording_sink.h"
#include "tools/notation.h"

namespace opl2test {
namespace {

struct TimedWrite {
  uint64_t sample;  // the period it is made in
  bool exact;       // made with WriteRegisterAt, else through the bus
  uint8_t reg, value;
};

// Plays the writes on one chip per path, in pieces of the given sizes (in
// turn), and returns the first sample whose sums differ (or `length`).
uint64_t FirstDifference(const std::vector<TimedWrite>& writes, uint64_t length, const std::vector<size_t>& pieces) {
  platform::opl2::Chip fast, plain;
  plain.SetPlainPath(true);
  std::vector<int32_t> a, b;
  size_t next = 0, piece = 0;
  uint64_t done = 0;
  while (done < length) {
    for (; next < writes.size() && writes[next].sample <= done; ++next) {
      const TimedWrite& w = writes[next];
      for (platform::opl2::Chip* chip : {&fast, &plain}) {
        if (w.exact)
          chip->WriteRegisterAt(w.sample, w.reg, w.value);
        else
          chip->WriteRegister(w.reg, w.value);
      }
    }
    uint64_t until = std::min<uint64_t>(length, done + pieces[piece++ % pieces.size()]);
    if (next < writes.size()) until = std::min(until, writes[next].sample);
    const size_t n = static_cast<size_t>(until - done);
    a.resize(n);
    b.resize(n);
    fast.RenderChip(nullptr, a.data(), n);
    plain.RenderChip(nullptr, b.data(), n);
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return done + i;
    done = until;
  }
  return length;
}

// The engine's writes for a tune, tick by tick: tick k's at the sample
// before which the machine clock raises it.
std::vector<TimedWrite> TuneWrites(const std::vector<uint8_t>& module, uint64_t ticks) {
  std::vector<TimedWrite> writes;
  platform::FakeClock clock;
  platform::RecordingSink sink;
  platform::VirtualPc pc(clock, &sink);
  platform::ManualTickSource source;
  EngineArgs start;
  start.module = module.data();
  start.module_length = static_cast<uint32_t>(module.size());
  EngineCall(EngineCommand::Start, start);
  for (uint64_t tick = 0; tick <= ticks; ++tick) {
    if (tick > 0) {
      sink.Clear();
      source.Raise(1);
    }
    const uint64_t at = tick ? platform::MachineClock::TickPosition(tick) : 0;
    for (const platform::RegisterWrite& w : sink.writes) writes.push_back({at, false, w.reg, w.value});
  }
  EngineCall(EngineCommand::Stop);
  return writes;
}

TEST(Opl2Paths, DemoTunesAlike) {
  const std::filesystem::path dir = std::filesystem::path(HSC_SOURCE_DIR) / "demos";
  int tunes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".txt") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> module;
    NotationError error;
    ASSERT_TRUE(ParseNotation(text, &module, &error)) << e.path();
    constexpr uint64_t kTicks = 18 * 40;  // 40 s
    const std::vector<TimedWrite> writes = TuneWrites(module, kTicks);
    const uint64_t length = platform::MachineClock::TickPosition(kTicks + 1);
    EXPECT_EQ(FirstDifference(writes, length, {4096, 333, 1, 2048, 17}), length) << e.path().filename();
    ++tunes;
  }
  EXPECT_GT(tunes, 0);
}

// A stream of writes biased towards what changes the sound: keys, frequency,
// levels and rates, waveforms, connection, rhythm mode and its drums.
std::vector<TimedWrite> RandomWrites(uint32_t seed, uint64_t length) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  std::vector<TimedWrite> writes;
  writes.push_back({0, false, 0x01, 0x20});
  uint64_t at = 0;
  while (at < length) {
    const int gap = pick(10);
    at += gap < 4 ? 0 : gap < 7 ? static_cast<uint64_t>(pick(4)) : static_cast<uint64_t>(pick(3000));
    const int c = pick(9);
    const int kind = pick(20);
    uint8_t reg, value = static_cast<uint8_t>(rng());
    if (kind < 4) {
      reg = static_cast<uint8_t>(0xB0 + c);  // keys on and off, octave and F-number
    } else if (kind < 6) {
      reg = static_cast<uint8_t>(0xA0 + c);
    } else if (kind < 7) {
      reg = static_cast<uint8_t>(0xC0 + c);
    } else if (kind < 9) {
      reg = 0xBD;
      if (pick(3) == 0) value &= 0xDF;  // out of rhythm mode now and then
    } else if (kind < 10) {
      reg = pick(4) ? 0x01 : 0x08;
      value &= 0xE0;
    } else {
      static constexpr uint8_t kGroups[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
      static constexpr uint8_t kOffsets[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                             0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
      reg = static_cast<uint8_t>(kGroups[pick(5)] + kOffsets[pick(18)]);
      if ((reg & 0xE0) == 0x40 && pick(2)) value &= 0xC7;  // loud enough to hear
    }
    writes.push_back({at, pick(4) == 0, reg, value});
  }
  return writes;
}

TEST(Opl2Paths, RandomStreamsAlike) {
  constexpr uint64_t kLength = 200000;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const std::vector<TimedWrite> writes = RandomWrites(seed, kLength);
    EXPECT_EQ(FirstDifference(writes, kLength, {512, 1, 7, 1000, 64}), kLength) << "seed " << seed;
  }
}

}  // namespace
}  // namespace opl2test
