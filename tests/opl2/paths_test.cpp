// Every fast path (portable, AVX2) gives the plain path's samples, and chips
// computing groups of channels add up to the whole chip: every sum, on random
// register streams that reach what music rarely does (rhythm mode switched
// on and off, every waveform and rate, keys toggled within a sample or two,
// writes bunched in one period, CSM key-ons, the test register's modes).
// tests/audio/chip_paths_test.cpp plays the demo tunes' writes,
// vectors_test.cpp the chip's recordings.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "tests/opl2/paths.h"

namespace opl2test {
namespace {

// A stream of writes biased towards what changes the sound: keys, frequency,
// levels and rates, waveforms, connection, rhythm mode and its drums; now
// and then CSM with timer 1 running, a test mode of 01h for a while, and the
// channel addresses x9h-xFh.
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
    const int kind = pick(24);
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
      reg = pick(4) ? 0x01 : 0x08;  // WSE, CSM, NTS
      value &= reg == 0x01 ? 0x20 : 0xC0;
    } else if (kind < 20) {
      static constexpr uint8_t kGroups[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
      static constexpr uint8_t kOffsets[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                             0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
      reg = static_cast<uint8_t>(kGroups[pick(5)] + kOffsets[pick(18)]);
      if ((reg & 0xE0) == 0x40 && pick(2)) value &= 0xC7;  // loud enough to hear
    } else if (kind < 22) {
      // Timer 1: a short preset, started, stopped or its flags reset.
      static constexpr uint8_t kControls[] = {0x01, 0x01, 0x00, 0x80, 0x41, 0x21};
      reg = pick(2) ? 0x02 : 0x04;
      value = reg == 0x02 ? static_cast<uint8_t>(0x80 | value) : kControls[pick(6)];
    } else if (kind < 23) {
      // A test mode of 01h, cleared again a while later.
      writes.push_back({at, pick(4) == 0, 0x01, static_cast<uint8_t>(value | 0x20)});
      reg = 0x01;
      value = 0x20;
      at += static_cast<uint64_t>(pick(1500));
    } else {
      reg = static_cast<uint8_t>(0xA9 + 0x10 * pick(3) + pick(7));  // x9h-xFh of A0h, B0h, C0h
    }
    writes.push_back({at, pick(4) == 0, reg, value});
  }
  return writes;
}

TEST(Opl2Paths, RandomStreamsAlike) {
  constexpr uint64_t kLength = 200000;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const std::vector<TimedWrite> writes = RandomWrites(seed, kLength);
    for (opl2::CorePath path : FastPaths())
      EXPECT_EQ(FirstDifference(writes, kLength, {512, 1, 7, 1000, 64}, path), kLength)
          << "seed " << seed << ", " << PathName(path) << " path";
  }
}

// Chips that each compute a group of channels, fed the same writes, add up
// to the whole chip in every sample, on every path, while rhythm mode comes
// and goes; and the output of a chip's sums is what Render gives. Channels
// 6-8 go with bit 6, so a mask that splits them (the last case) still
// covers them once.
TEST(Opl2Paths, ChannelGroupsAddUpToTheWholeChip) {
  constexpr uint64_t kLength = 60000;
  const std::vector<std::vector<uint16_t>> groupings = {
      {0x007, 0x038, 0x1C0}, {0x00F, 0x1F0}, {0x1FF, 0x000}, {0x041, 0x1BE}};
  std::vector<opl2::CorePath> paths = FastPaths();
  paths.push_back(opl2::CorePath::Plain);
  for (uint32_t seed = 21; seed <= 24; ++seed) {
    const std::vector<TimedWrite> writes = RandomWrites(seed, kLength);
    for (opl2::CorePath path : paths)
      for (size_t g = 0; g < groupings.size(); ++g) {
        const bool linear = g % 2 == 1;
        EXPECT_EQ(FirstGroupDifference(writes, kLength, {512, 3, 1000}, path, groupings[g], linear), kLength)
            << "seed " << seed << ", " << PathName(path) << " path, grouping " << g;
      }
  }
}

// The fourteen units add up to the whole chip in every sample, on every
// path, each as on the plain path; a chip that leaves units out (a channel,
// the hi-hat and the snare by their channel's bit, one drum by its own, all
// but one channel) gives the sum of the others, and with every unit back it
// gives the whole chip's sums again.
TEST(Opl2Paths, UnitsAddUpToTheWholeChip) {
  constexpr uint64_t kLength = 60000;
  using opl2::kEveryUnit;
  const std::vector<uint16_t> masks = {kEveryUnit ^ 0x001, kEveryUnit ^ 0x080, kEveryUnit ^ (1 << opl2::kSnareUnit),
                                       0x1 << 3, kEveryUnit};
  std::vector<opl2::CorePath> paths = FastPaths();
  paths.push_back(opl2::CorePath::Plain);
  for (uint32_t seed = 31; seed <= 34; ++seed) {
    const std::vector<TimedWrite> writes = RandomWrites(seed, kLength);
    for (opl2::CorePath path : paths)
      EXPECT_EQ(FirstUnitDifference(writes, kLength, {512, 3, 1000, 1}, path, masks), kLength)
          << "seed " << seed << ", " << PathName(path) << " path";
  }
}

// A write that turns a slot's tremolo or vibrato on while it waits to land
// at the start of a run: the run must still end at the LFO's next step
// (the shallow tremolo's depth steps at sample 1023, the vibrato at 1022).
// Channel 0 sounds a plain sine; channel 6 keys on with attack rate 0, so
// that only the sign of its slots' phases is heard.
TEST(Opl2Paths, ALandingWriteThatTurnsAnLfoOnEndsTheRunAtItsStep) {
  const std::vector<TimedWrite> sine = {{0, false, 0x63, 0xF0}, {0, false, 0x43, 0x00},
                                        {0, false, 0xA0, 0x6B}, {0, false, 0xB0, 0x31}};
  const struct {
    const char* what;
    std::vector<TimedWrite> writes;
  } cases[] = {
      {"tremolo on a sounding carrier", {{768, false, 0x23, 0x80}}},
      {"vibrato on a silent modulator", {{0, false, 0xB6, 0x7E}, {768, false, 0x30, 0xD5}}},
  };
  for (const auto& c : cases) {
    std::vector<TimedWrite> writes = sine;
    writes.insert(writes.end(), c.writes.begin(), c.writes.end());
    for (opl2::CorePath path : FastPaths())
      EXPECT_EQ(FirstDifference(writes, 4000, {512}, path), 4000u) << c.what << ", " << PathName(path) << " path";
  }
}

// A resting modulator with feedback on the sine whose index holds still
// (its F-number set to 0 while keyed on) keeps feeding its two outputs
// back. At index 200h they decide the next two and go round a cycle of
// three samples (at 0 they settle), which the fast path must follow over a
// rest of any length. Keyed on again with an instant attack, the modulator
// starts from those outputs and the carrier hears them at once. The index
// moves one step a sample (F-number 512, block 1, MULT 1) until the
// F-number write lands at one of 40 samples around 200h; the rests, run by
// run in pieces of many sizes, give the plain path's samples.
TEST(Opl2Paths, AFeedbackLoopAtRestKeepsItsOutputsThroughAnyRest) {
  const std::vector<TimedWrite> voice = {
      {0, true, 0x01, 0x20}, {0, true, 0x20, 0x01}, {0, true, 0x23, 0x01}, {0, true, 0x40, 0x00},
      {0, true, 0x43, 0x00}, {0, true, 0x60, 0xF0}, {0, true, 0x63, 0xF0}, {0, true, 0x80, 0x0F},
      {0, true, 0x83, 0x0F}, {0, true, 0xC0, 0x0E}, {0, true, 0xA0, 0x00}, {1, true, 0xB0, 0x26}};
  for (uint64_t held = 495; held < 535; ++held)
    for (uint64_t rest = 0; rest < 13; ++rest) {
      std::vector<TimedWrite> writes = voice;
      writes.push_back({held, true, 0xB0, 0x20});  // F-number 0, still keyed on
      writes.push_back({held + 40, true, 0xB0, 0x00});
      const uint64_t on = 3000 + 7 * rest;
      writes.push_back({on, true, 0xA0, 0x41});
      writes.push_back({on, true, 0xB0, 0x36});
      for (opl2::CorePath path : FastPaths())
        EXPECT_EQ(FirstDifference(writes, on + 100, {17 + rest, 512}, path), on + 100)
            << "held from " << held << ", rest " << rest << ", " << PathName(path) << " path";
    }
}
}  // namespace
}  // namespace opl2test
