// info, vgm and render follow a song the same distance for its loop (the
// scan's two hours), so they give one answer on whether it loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/song_scan.h"
#include "tests/common/module_builder.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                  uint32_t(b[at + 3]) << 24
                            : 0;
}

// A song that runs past its order list: the bytes there are pattern 0's
// first twelve rows, all 0, so positions 1-255 play pattern 0 and the song
// wraps round to position 0, which plays pattern 1. Pattern 1 plays `head`,
// stretches of rows each at a speed set in its first row (so position 0's
// state never depends on the speed it is entered at), then a row that sets
// speed 16 and breaks; pattern 0 lasts `body_rows` rows at 16. The song is
// back at position 0, its loop read again, on tick 1 + the head's ticks + 16
// + 255 x body_rows x 16.
struct Stretch {
  int rows, speed;
};
Bytes PastTheOrderList(std::initializer_list<Stretch> head, int body_rows) {
  ModuleBuilder m(2);
  m.Order({1});
  int row = 0;
  for (const Stretch& s : head) {
    m.Cell(1, row, 0, 0, static_cast<uint8_t>(0xF0 | (s.speed - 1)));
    row += s.rows;
  }
  m.Cell(1, row, 0, 0, 0xFF).Cell(1, row, 1, 0, 0x01);
  if (body_rows < kRows) m.Cell(0, body_rows - 1, 0, 0, 0x01);
  return m.Bytes();
}

// A song in its order list that takes long to come round: position 0 sets
// speed 16 for good, positions 1-48 play pattern 0 (no speed of its own),
// position 49 sets speed 15 in its last row, and the jump at 50 goes back to
// position 1. The second pass plays at 15, the third is the second again:
// the loop runs from tick 1 + 1024 + 48 x 1024 + 1023 = 51,200 to 51,200 +
// 49 x 960 = 98,240 (an hour and a half).
Bytes SlowWithinTheOrderList() {
  ModuleBuilder m(3);
  m.Order({1}).OrderAt(49, 2).OrderAt(50, 0x81);
  m.Cell(1, 0, 0, 0, 0xFF);
  m.Cell(2, 63, 0, 0, 0xFE);
  return m.Bytes();
}

TEST(ScanLimit, InfoVgmAndRenderAgreeWhetherASongLoops) {
  struct Case {
    const char* what;
    Bytes module;
    uint64_t loop_end;  // the tick that reads the loop's first row again
    bool loops;         // found within the scan
  };
  constexpr uint64_t kAtTheLimit = 1 + 510 + 16 + 255 * 32 * 16;
  static_assert(kAtTheLimit == kScanTicks, "the two songs around the limit are built for it");
  const Case cases[] = {
      {"slow, within its order list", SlowWithinTheOrderList(), 98240, true},
      {"back on the last tick followed", PastTheOrderList({{34, 15}}, 32), kAtTheLimit, true},
      {"back one tick later", PastTheOrderList({{34, 15}, {1, 1}}, 32), kAtTheLimit + 1, false},
      {"back after four hours", PastTheOrderList({{34, 15}}, kRows), 1 + 510 + 16 + 255 * 64 * 16, false},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool loops = c.loops;
    ASSERT_EQ(ScanSong(c.module.data(), c.module.size(), 1 << 20).loop_end_tick, c.loop_end) << "the song as built";
    dir.Write("song.hsc", c.module);

    const RunResult info = RunTool(RunInfo, {"info", dir / "song.hsc", "--json"});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find(loops ? "\"loops\":true" : "\"loops\":false"), std::string::npos) << info.out;
    if (loops) EXPECT_NE(info.out.find(",\"end_tick\":" + std::to_string(c.loop_end) + "}"), std::string::npos);

    const RunResult vgm = RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "song.vgm"});
    ASSERT_EQ(vgm.code, 0) << vgm.err;
    const Bytes file = dir.Read("song.vgm");
    EXPECT_EQ(Le32(file, 0x1C) != 0, loops) << "loop offset";
    // The song to its loop point and one pass, or the two hours followed.
    EXPECT_LE(Le32(file, 0x18), 7201u * 44100) << "total samples";
    EXPECT_NE(vgm.err.find(loops ? "s to the loop point" : "s with no loop point"), std::string::npos) << vgm.err;

    const RunResult cut = RunTool(RunRender, {"render", dir / "song.hsc", "-o", dir / "cut.wav", "--seconds", "1"});
    ASSERT_EQ(cut.code, 0) << cut.err;
    EXPECT_NE(cut.err.find(loops ? ", loop at " : ", no loop,"), std::string::npos) << cut.err;
    if (!loops) {
      const RunResult whole = RunTool(RunRender, {"render", dir / "song.hsc", "-o", dir / "whole.wav"});
      ASSERT_EQ(whole.code, 0) << whole.err;
      EXPECT_NE(whole.err.find("does not repeat within two hours"), std::string::npos) << whole.err;
    }
  }
}

}  // namespace
