// The demo tunes in demos/: every committed module is exactly what its text
// source composes to, and the set keeps the promises made for it: each tune
// plays at least a minute before it repeats, sounds with its own instruments,
// and stays inside the format's limits; together they use every effect, key
// offs, instrument changes, fine tune, additive and FM instruments, and an
// order-list jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "song/song_scan.h"
#include "tools/notation/notation.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Record = std::array<uint8_t, kInstrumentBytes>;

const fs::path kDemoDir = fs::path(HSC_SOURCE_DIR) / "demos";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes ReadBytes(const fs::path& path) {
  const std::string s = ReadText(path);
  return Bytes(s.begin(), s.end());
}

// Demo names (file stems) that have a file with the given extension.
std::set<std::string> Stems(const std::string& extension) {
  std::set<std::string> stems;
  for (const auto& e : fs::directory_iterator(kDemoDir))
    if (e.is_regular_file() && e.path().extension() == extension) stems.insert(e.path().stem().string());
  return stems;
}

struct Demo {
  std::string name;
  Bytes module;
  SongScan scan;
};

// Every demo, composed from its source; a source that does not compose fails here.
std::vector<Demo> ComposedDemos() {
  std::vector<Demo> demos;
  for (const std::string& name : Stems(".txt")) {
    Demo d{name, {}, {}};
    NotationError error;
    const bool ok = ParseNotation(ReadText(kDemoDir / (name + ".txt")), &d.module, &error);
    EXPECT_TRUE(ok) << "demos/" << name << ".txt:" << error.line << ":" << error.column << ": " << error.message;
    if (!ok) continue;
    d.scan = ScanSong(d.module.data(), d.module.size(), 1 << 20);
    demos.push_back(std::move(d));
  }
  return demos;
}

Record InstrumentRecord(const Bytes& module, size_t i) {
  Record r{};
  std::copy_n(module.begin() + static_cast<std::ptrdiff_t>(i * kInstrumentBytes), kInstrumentBytes, r.begin());
  return r;
}

// The records of every instrument some channel holds while the song plays.
std::set<Record> PlayedInstruments(const Demo& d) {
  std::set<Record> records;
  for (const auto& channel : d.scan.instruments)
    for (size_t i = 0; i < kInstrumentCount; ++i)
      if (channel[i]) records.insert(InstrumentRecord(d.module, i));
  return records;
}

TEST(Demos, CommittedModulesAreTheirComposedSources) {
  const std::set<std::string> sources = Stems(".txt"), modules = Stems(".hsc");
  EXPECT_EQ(sources, modules) << "every demos/X.txt needs its demos/X.hsc and the other way round";
  for (const Demo& d : ComposedDemos()) {
    const fs::path hsc = kDemoDir / (d.name + ".hsc");
    if (!fs::exists(hsc)) continue;
    const Bytes committed = ReadBytes(hsc);
    ASSERT_EQ(committed.size(), d.module.size()) << "demos/" << d.name << ".hsc is stale: run hsctool compose";
    const auto diff = std::mismatch(committed.begin(), committed.end(), d.module.begin());
    EXPECT_TRUE(diff.first == committed.end())
        << "demos/" << d.name << ".hsc differs from its source at byte " << (diff.first - committed.begin());
  }
}

TEST(Demos, EachPlaysAMinuteBeforeRepeatingAndKeepsToTheFormat) {
  const std::vector<Demo> demos = ComposedDemos();
  EXPECT_GE(demos.size(), 4u);
  for (const Demo& d : demos) {
    const SongScan& s = d.scan;
    ASSERT_TRUE(s.loops) << d.name;
    // Tick loop_end_tick reads the loop's first row for the second time.
    EXPECT_GE(TickSeconds(s.loop_end_tick - 1), 60.0) << d.name;
    EXPECT_GE(TickSeconds(s.loop_end_tick - s.loop_start_tick), 60.0) << d.name << ": the loop itself";
    EXPECT_EQ(d.module.size() % kPatternBytes, kPatternBase % kPatternBytes) << d.name << ": whole patterns";
    EXPECT_TRUE(s.patterns_beyond_data.none()) << d.name;
    EXPECT_TRUE(s.jump_entry_as_pattern.none()) << d.name;
    EXPECT_FALSE(s.ran_past_order_list) << d.name;
  }
}

TEST(Demos, EachSoundsWithItsOwnInstruments) {
  const std::vector<Demo> demos = ComposedDemos();
  std::map<Record, std::string> owner;
  for (const Demo& d : demos) {
    for (const Record& r : PlayedInstruments(d)) {
      const auto [it, fresh] = owner.emplace(r, d.name);
      EXPECT_TRUE(fresh) << d.name << " plays an instrument of " << it->second;
    }
  }
}

TEST(Demos, TogetherUseEveryFeatureOfTheFormat) {
  bool breaks = false, key_offs = false, changes = false, jumps = false;
  bool fine_tune = false, additive = false, fm = false;
  std::bitset<16> effects;
  for (const Demo& d : ComposedDemos()) {
    const SongScan& s = d.scan;
    breaks |= s.pattern_breaks;
    key_offs |= s.key_offs;
    changes |= s.instrument_changes;
    jumps |= s.jumps_taken.any();
    effects |= s.effects_used;
    for (const Record& r : PlayedInstruments(d)) {
      fine_tune |= (r[11] >> 4) != 0;
      (r[8] & 1 ? additive : fm) = true;
    }
  }
  EXPECT_TRUE(breaks) << "pattern break";
  EXPECT_TRUE(effects[0x1]) << "slide up";
  EXPECT_TRUE(effects[0x2]) << "slide down";
  EXPECT_TRUE(effects[0xA]) << "carrier level";
  EXPECT_TRUE(effects[0xB]) << "modulator level";
  EXPECT_TRUE(effects[0xC]) << "voice level";
  EXPECT_TRUE(effects[0xF]) << "speed";
  EXPECT_TRUE(key_offs) << "key-off";
  EXPECT_TRUE(changes) << "instrument change";
  EXPECT_TRUE(jumps) << "order-list jump";
  EXPECT_TRUE(fine_tune) << "fine tune";
  EXPECT_TRUE(additive) << "additive instrument";
  EXPECT_TRUE(fm) << "FM instrument";
}

}  // namespace
