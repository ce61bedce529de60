#include "song/song_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"
#include "tests/common/module_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Song {
  const char* what;
  Bytes module;
  uint64_t loop_start, loop_end;  // ticks that read the loop's row 0
  uint64_t intro_rows, loop_rows;
  uint8_t loop_position, loop_speed;
};

Bytes RepeatedPatterns() {
  return ModuleBuilder(2).Order({0, 1, 0, 1, 0x80}).Cell(0, 5, 1, 0, 0xF2).Cell(0, 20, 7, 0, 0x01)
      .Cell(1, 10, 4, 0, 0xF1).Bytes();
}

// Modules that each exercise one rule of the sequencer, with the ticks at
// which the loop point is read, worked out by hand.
std::vector<Song> Songs() {
  std::vector<Song> songs;
  songs.push_back({"one pattern, jump to 0", ModuleBuilder(1).Order({0, 0x80}).Bytes(), 1, 129, 0, 64, 0, 2});
  songs.push_back({"intro pattern, loop to 1",
                   ModuleBuilder(2).Order({0, 1, 0x81}).Bytes(), 129, 257, 64, 64, 1, 2});
  songs.push_back({"break on row 9", ModuleBuilder(1).Order({0, 0x80}).Cell(0, 9, 4, 0, 0x01).Bytes(),
                   1, 21, 0, 10, 0, 2});
  songs.push_back({"break in three channels of row 9 acts once",
                   ModuleBuilder(1).Order({0, 0x80}).Cell(0, 9, 0, 0, 0x01).Cell(0, 9, 5, 0, 0x01)
                       .Cell(0, 9, 8, 0x7F, 0x01).Bytes(),
                   1, 21, 0, 10, 0, 2});
  // Speed 4 from row 1: the first pass starts at speed 2, the second at 4,
  // and only the second comes back at the same speed.
  songs.push_back({"speed belongs to the state", ModuleBuilder(1).Order({0, 0x80}).Cell(0, 1, 3, 0, 0xF3).Bytes(),
                   255, 511, 64, 64, 0, 4});
  // Entered at speed 2 first and at 4 later, but row 0 sets speed 4 anyway.
  songs.push_back({"speed set in the loop's first row",
                   ModuleBuilder(2).Order({0, 1, 0x81}).Cell(1, 0, 8, 0, 0xF3).Bytes(), 129, 385, 64, 64, 1, 4});
  songs.push_back({"highest channel's speed wins",
                   ModuleBuilder(1).Order({0, 0x80}).Cell(0, 1, 2, 0, 0xF0).Cell(0, 1, 5, 0, 0xF3).Bytes(),
                   255, 511, 64, 64, 0, 4});
  // Speed 1 from row 62: the first pass (rows 0-62 at speed 2) is the
  // intro, and the song comes back to position 0 at speed 1 for good.
  songs.push_back({"speed change late in the pattern",
                   ModuleBuilder(1).Order({0, 0x80}).Cell(0, 62, 0, 0, 0xF0).Bytes(), 1 + 62 * 2 + 2,
                   1 + 62 * 2 + 2 + 64, 64, 64, 0, 1});
  songs.push_back({"entry B1h restarts", ModuleBuilder(2).Order({0, 1, 0xB1}).Bytes(), 1, 257, 0, 128, 0, 2});
  songs.push_back({"entry FFh restarts", ModuleBuilder(2).Order({0, 1, 0xFF}).Bytes(), 1, 257, 0, 128, 0, 2});
  songs.push_back({"entry B0h goes to 48", ModuleBuilder(2).Order({0, 0xB0}).OrderAt(48, 1).OrderAt(49, 0x80).Bytes(),
                   1, 257, 0, 128, 0, 2});
  // A break at position 4 steps onto 82h at position 5: on at position 2.
  songs.push_back({"break steps onto a jump",
                   ModuleBuilder(1).Order({0, 0, 0, 0, 0, 0x82}).Cell(0, 10, 0, 0, 0x01).Bytes(), 1 + 2 * 22,
                   1 + 5 * 22, 22, 33, 2, 2});
  // Pattern 0 (speed 3 from row 5, a break on row 20: 5 x entry speed + 16 x 3
  // ticks) and pattern 1 (speed 2 from row 10: 10 x 3 + 54 x 2) each come
  // round again at another position before the jump back.
  songs.push_back({"patterns played again at other positions", RepeatedPatterns(), 1, 1 + 2 * (58 + 138), 0,
                   2 * (21 + 64), 0, 2});
  // No pattern data at all: the rows read as empty.
  songs.push_back({"patterns beyond the file", ModuleBuilder(0).Order({0, 0x80}).Bytes(), 1, 129, 0, 64, 0, 2});
  return songs;
}

TEST(SongScan, FindsTheLoopAsTheSequencerPlays) {
  for (const Song& s : Songs()) {
    const SongScan scan = ScanSong(s.module.data(), s.module.size(), 1 << 20);
    ASSERT_TRUE(scan.loops) << s.what;
    EXPECT_EQ(scan.loop_start_tick, s.loop_start) << s.what;
    EXPECT_EQ(scan.loop_end_tick, s.loop_end) << s.what;
    EXPECT_EQ(scan.intro_rows, s.intro_rows) << s.what;
    EXPECT_EQ(scan.loop_rows, s.loop_rows) << s.what;
    EXPECT_EQ(scan.loop_position, s.loop_position) << s.what;
    EXPECT_EQ(scan.loop_speed, s.loop_speed) << s.what;
    EXPECT_EQ(scan.ticks_scanned, s.loop_end - 1) << s.what;
  }
}

// Pattern starts as the real engine shows them: a tick before which the
// status says row 0 at position P, and after which it has moved on.
struct Start {
  uint64_t tick;
  uint8_t position;
  bool operator==(const Start&) const = default;
};

std::array<uint8_t, kStatusBlockSize> Status() {
  std::array<uint8_t, kStatusBlockSize> s{};
  EngineGetStatus(s.data());
  return s;
}

std::vector<Start> EngineStarts(const Bytes& module, uint64_t ticks) {
  ResetEngineState();
  platform::CountingSink sink;
  platform::SteppedMachine machine(&sink);
  EngineStart(module.data(), module.size());
  std::vector<Start> starts;
  for (uint64_t t = 1; t <= ticks; ++t) {
    const auto before = Status();
    machine.ticks.Raise(1);
    const auto after = Status();
    const uint8_t position = before[36], row = before[38];
    if (row == 0 && (after[36] != position || after[38] != 0)) starts.push_back({t, position});
  }
  EngineCall(EngineCommand::Stop);
  ResetEngineState();
  return starts;
}

TEST(SongScan, PatternStartsAndLoopMatchTheEngine) {
  for (const Song& s : Songs()) {
    const SongScan scan = ScanSong(s.module.data(), s.module.size(), 1 << 20);
    std::vector<Start> want;
    for (const PatternStart& p : scan.starts) want.push_back({p.tick, p.position});
    want.push_back({scan.loop_end_tick, scan.loop_position});
    EXPECT_EQ(EngineStarts(s.module, scan.loop_end_tick), want) << s.what;
  }
}

TEST(SongScan, RecordsWhatTheSongUsesAndTheLimitsItBreaks) {
  ModuleBuilder m(2);
  m.Order({0, 1, 0x81});
  m.Cell(0, 3, 2, 0x80, 0x85).Cell(1, 7, 2, 0x80, 17).Cell(1, 8, 8, 0x80, 127).Cell(0, 4, 0, 0x7F, 0xA3);
  m.Cell(1, 0, 0, 10, 0x13);
  SongScan scan = ScanSong(m.Bytes().data(), m.Bytes().size(), 1 << 20);
  EXPECT_EQ(scan.instruments[2], std::bitset<128>().set(2).set(5).set(17));
  EXPECT_EQ(scan.instruments[8], std::bitset<128>().set(8).set(127));
  EXPECT_EQ(scan.instruments[0], std::bitset<128>().set(0));
  EXPECT_TRUE(scan.key_offs);
  EXPECT_TRUE(scan.effects_used[0xA] && scan.effects_used[0x1]);
  EXPECT_FALSE(scan.effects_used[0xF] || scan.pattern_breaks);
  EXPECT_EQ(scan.positions_played, std::bitset<256>("011"));
  EXPECT_EQ(scan.jumps_taken, std::bitset<256>("100"));
  EXPECT_EQ(scan.patterns_played, std::bitset<256>("11"));
  EXPECT_TRUE(scan.patterns_beyond_data.none());
  EXPECT_FALSE(scan.ran_past_order_list);

  // Pattern 1 is only partly in the file; position 2 is a jump target that
  // holds a jump.
  m.Order({0, 1, 0x82}).Resize(kPatternBase + kPatternBytes + 100);
  scan = ScanSong(m.Bytes().data(), m.Bytes().size(), 1 << 20);
  EXPECT_EQ(scan.patterns_beyond_data, std::bitset<256>().set(1).set(0x82));
  EXPECT_EQ(scan.jump_entry_as_pattern, std::bitset<256>("100"));
  EXPECT_TRUE(scan.patterns_played[0x82]);

  // No jump at all: the position runs on through pattern data (all zero
  // here, so pattern 0) until it wraps at 256.
  ModuleBuilder no_jump(1);
  scan = ScanSong(no_jump.Bytes().data(), no_jump.Bytes().size(), 1 << 20);
  EXPECT_TRUE(scan.ran_past_order_list);
  EXPECT_TRUE(scan.loops);
  EXPECT_EQ(scan.loop_end_tick, 1 + 256 * 128u);

  // Too few ticks to see the repeat.
  scan = ScanSong(no_jump.Bytes().data(), no_jump.Bytes().size(), 1000);
  EXPECT_FALSE(scan.loops);
  EXPECT_EQ(scan.ticks_scanned, 1000u);
  EXPECT_EQ(scan.intro_rows, 500u);

  // A limit inside a pattern met before counts only the rows read by then:
  // position 2 starts at tick 197, rows 0-4 every 2 ticks, rows 5-12 every 3.
  const Bytes again = RepeatedPatterns();
  for (const auto& [limit, rows] : {std::pair{196u, 85u}, {197u, 86u}, {230u, 98u}, {254u, 106u}, {255u, 107u}}) {
    scan = ScanSong(again.data(), again.size(), limit);
    EXPECT_FALSE(scan.loops);
    EXPECT_EQ(scan.intro_rows, rows) << limit;
  }
}

}  // namespace
