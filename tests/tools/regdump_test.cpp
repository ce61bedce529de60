// hsctool regdump: its exact output and its errors.
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "tests/common/module_builder.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"

namespace {

// Runs the regdump command in-process on a small one-note song and compares its text output with
// exact expected lines. The fixture writes the song to a scratch folder before each test, and its
// Run helper returns exit code, stdout and stderr. The tests then split stdout into lines and pick
// out the writes of one tick, or the status lines, to check order, counts and values. Bad
// arguments and unreadable files are checked for their exact message, with nothing on stdout.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps the lines that begin with the tick number and a space, in printed order. The space stops
// "1" from matching "12 ..." or "129 ...", and status lines never match because they begin with
// "S".
std::vector<std::string> OfTick(const std::vector<std::string>& lines, const std::string& tick) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind(tick + " ", 0) == 0) out.push_back(l);
  return out;
}

// Forty status bytes: four groups of nine, one byte per channel, then four more. Channel 0's 31
// equals the last B0h value written in tick 1. Byte 36 is the order position and byte 38 the row,
// here already 1 because tick 1 read row 0 and moved on.
const std::string kStatusAfterTick1 =
    "S 1 "
    "310000000000000000" "000102030405060708" "0EFFFFFFFFFFFFFFFF" "FF0000000000000000" "000001FF";

class Regdump : public ::testing::Test {
 protected:
  Regdump() {
    ModuleBuilder m;
    // The bytes do not go out in this order: the start writes byte 8 to C0h first, then bytes 0
    // and 1 to 23h and 20h, and the levels 45h and 06h last, to 43h and 40h.
    m.Instrument(0, {0x01, 0x02, 0x45, 0x06, 0xF1, 0xF2, 0x33, 0x34, 0x01, 0x00, 0x00, 0x00});
    m.Cell(0, 0, 0, 49, 0x00);  // row 0: note 49 on channel 0
    m.Cell(0, 1, 0, 0x7F, 0x00);  // row 1: key off
    dir.Write("song.hsc", m.Bytes());
  }
  // Takes the arguments without the command name and puts "regdump" in front, where argv[0]
  // belongs.
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "regdump");
    return RunTool(RunRegdump, args);
  }
  ScratchDir dir;
};

TEST_F(Regdump, PrintsTheStartTheTicksAndTheStatusInTheExactFormat) {
  RunResult r = Run({dir / "song.hsc", "--ticks", "3", "--status", "--stop"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);
  // Ticks are decimal without leading zeros, register and value two upper-case hex digits each.
  const std::regex write("(0|[1-9][0-9]*) [0-9A-F]{2} [0-9A-F]{2}");
  const std::regex status("S (0|[1-9][0-9]*) [0-9A-F]{80}");
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, write) || std::regex_match(l, status)) << l;

  std::vector<std::string> start = OfTick(lines, "0");
  // 195 reset writes, 3 global ones, then 12 for each of the 9 channels: 306. This must be an
  // ASSERT, since the slice below reads up to element 210.
  ASSERT_EQ(start.size(), 195u + 3 + 9 * 12);
  EXPECT_EQ(start[0], "0 01 40");
  EXPECT_EQ(start[3], "0 20 00");
  // Elements 3 to 194 are 192 writes, as many as there are registers from 20h to DFh.
  EXPECT_EQ(start[194], "0 DF 00");
  EXPECT_EQ(std::vector<std::string>(start.begin() + 195, start.begin() + 210),
            (std::vector<std::string>{"0 01 20", "0 08 40", "0 BD 00", "0 B0 00", "0 C0 01", "0 23 01", "0 20 02",
                                      "0 63 F1", "0 60 F2", "0 83 33", "0 80 34", "0 E3 00", "0 E0 00", "0 43 45",
                                      "0 40 06"}));
  // The status after the start, then tick 1: the note's key-off at once, then
  // the flush of channels 8 down to 0 (channel 0 last, additive: both levels scaled).
  auto s0 = std::find(lines.begin(), lines.end(),
                      "S 0 000000000000000000000102030405060708FFFFFFFFFFFFFFFFFF000000000000000000000000FF");
  ASSERT_NE(s0, lines.end());
  // The 306 start writes come before the first status line.
  EXPECT_EQ(s0 - lines.begin(), 306);
  std::vector<std::string> tick1 = OfTick(lines, "1");
  ASSERT_EQ(tick1.size(), 1u + 9 * 4);
  EXPECT_EQ(tick1[0], "1 B0 00");
  EXPECT_EQ(tick1[1], "1 A8 00");
  EXPECT_EQ(std::vector<std::string>(tick1.end() - 4, tick1.end()),
            (std::vector<std::string>{"1 A0 6B", "1 B0 31", "1 43 C5", "1 40 06"}));
  // Skips the status after the start and tick 1's 37 writes.
  EXPECT_EQ(lines[(s0 - lines.begin()) + 1 + 37], kStatusAfterTick1);
  // At speed 2 rows are read on ticks 1, 3, 5 and so on, so tick 2 writes nothing.
  EXPECT_TRUE(OfTick(lines, "2").empty());
  // Row 1's key off repeats the pitch with the key-on bit cleared: 31h without 20h is 11h.
  EXPECT_EQ(OfTick(lines, "3"), (std::vector<std::string>{"3 A0 6B", "3 B0 11"}));
  // Stop: the chip reset carries tick 4, then the last status.
  std::vector<std::string> stop = OfTick(lines, "4");
  ASSERT_EQ(stop.size(), 195u);
  EXPECT_EQ(stop[0], "4 01 40");
  EXPECT_EQ(lines.back(), "S 4 000000000000000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000000000000000000200");
}

TEST_F(Regdump, StatusLinesFollowEachTickAndNothingFollowsWithoutStop) {
  RunResult r = Run({dir / "song.hsc", "--ticks=3", "--status"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> statuses;
  for (const std::string& l : Lines(r.out))
    if (l[0] == 'S') statuses.push_back(l);
  // Channel 0's byte in the third group drops by one per tick, 0E, 0D, 0C. The row stays 1 through
  // tick 2 and becomes 2 at tick 3, while the first byte keeps 31 even though tick 3 wrote 11h to
  // B0h.
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "S 0 "
                          "000000000000000000" "000102030405060708" "FFFFFFFFFFFFFFFFFF" "000000000000000000" "000000FF",
                          kStatusAfterTick1,
                          "S 2 "
                          "310000000000000000" "000102030405060708" "0DFFFFFFFFFFFFFFFF" "000000000000000000" "000001FF",
                          "S 3 "
                          "310000000000000000" "000102030405060708" "0CFFFFFFFFFFFFFFFF" "000000000000000000" "000002FF",
                      }));
  EXPECT_EQ(Lines(r.out).back(), statuses.back());
}

TEST_F(Regdump, DefaultsToTwoHundredTicksAndZeroTicksIsTheStartAlone) {
  RunResult r = Run({dir / "song.hsc", "--status"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(lines.back().substr(0, 6), "S 200 ");
  EXPECT_EQ(OfTick(lines, "129").front(), "129 B0 00");  // the pattern again: 64 rows, 128 ticks

  // The option comes before the module here, so the order of arguments must not matter.
  r = Run({"--ticks", "0", dir / "song.hsc"});
  ASSERT_EQ(r.code, 0) << r.err;
  lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 306u);
  EXPECT_EQ(OfTick(lines, "0").size(), 306u);
}

TEST_F(Regdump, FadeOutGoesInJustBeforeTheGivenTick) {
  RunResult plain = Run({dir / "song.hsc", "--ticks", "4"});
  RunResult faded = Run({dir / "song.hsc", "--ticks", "4", "--fade-at", "2"});
  ASSERT_EQ(faded.code, 0) << faded.err;
  EXPECT_EQ(OfTick(Lines(faded.out), "2"), OfTick(Lines(plain.out), "2"));  // level 1 is set at its end
  std::vector<std::string> tick3 = OfTick(Lines(faded.out), "3");
  // Nine channels with two levels each make the eighteen.
  ASSERT_EQ(tick3.size(), 2u + 18);  // the key-off pair and all eighteen levels
  // One fade step adds 1 to each of channel 0's levels: C5h becomes C6h and 06h becomes 07h.
  EXPECT_EQ(std::vector<std::string>(tick3.end() - 4, tick3.end()),
            (std::vector<std::string>{"3 A0 6B", "3 B0 11", "3 43 C6", "3 40 07"}));
  // Tick 4 reads no row, so the fade's level writes stand alone.
  EXPECT_EQ(OfTick(Lines(faded.out), "4").size(), 18u);
}

TEST_F(Regdump, ErrorsAreOneLineOnStderrAndExitOne) {
  // One byte over the limit, and below it a file of exactly the largest accepted size, to pin both
  // sides of the boundary.
  dir.Write("big.hsc", std::vector<uint8_t>(65536, 0));
  dir.Write("largest.hsc", std::vector<uint8_t>(65535, 0));
  std::filesystem::create_directory(dir.Path() / "folder.hsc");
  ASSERT_EQ(mkfifo((dir / "pipe.hsc").c_str(), 0600), 0);  // opening it must not wait for a writer
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{dir / "missing.hsc"}, "cannot open '" + dir / "missing.hsc" + "': No such file or directory"},
      {{dir / "folder.hsc"}, "cannot read '" + dir / "folder.hsc" + "': it is a folder"},
      {{dir / "pipe.hsc"}, "cannot read '" + dir / "pipe.hsc" + "': not a regular file"},
      {{dir / "big.hsc"}, "'" + dir / "big.hsc" + "' is too large for an HSC module (65536 bytes; at most 65535)"},
      {{}, "no module named (try 'hsctool regdump --help')"},
      {{dir / "song.hsc", dir / "song.hsc"}, "more than one module named ('" + dir / "song.hsc" + "', '" +
                                                 dir / "song.hsc" + "')"},
      {{dir / "song.hsc", "--ticks"}, "--ticks needs a whole number from 0 to 1000000000"},
      {{dir / "song.hsc", "--ticks", "ten"}, "--ticks needs a whole number from 0 to 1000000000, not 'ten'"},
      {{dir / "song.hsc", "--ticks=-5"}, "--ticks needs a whole number from 0 to 1000000000, not '-5'"},
      {{dir / "song.hsc", "--ticks", "99999999999999999999"},
       "--ticks needs a whole number from 0 to 1000000000, not '99999999999999999999'"},
      {{dir / "song.hsc", "--fade-at", "0"}, "--fade-at needs a tick number from 1 to 1000000000, not '0'"},
      {{dir / "song.hsc", "--fade-at="}, "--fade-at needs a tick number from 1 to 1000000000"},
      {{dir / "song.hsc", "--loud"}, "unknown option '--loud' (try 'hsctool regdump --help')"},
      {{dir / "song.hsc", "-t", "3"}, "unknown option '-t' (try 'hsctool regdump --help')"},
      {{dir / "song.hsc", "--status=yes"}, "--status takes no value"},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // Comparing the whole of stderr also proves that a single line was printed.
    EXPECT_EQ(r.err, "hsctool regdump: " + c.message + "\n");
  }
  RunResult largest = Run({dir / "largest.hsc", "--ticks", "1"});
  EXPECT_EQ(largest.code, 0) << largest.err;
}

TEST_F(Regdump, HelpGoesToStdout) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.code, 0);
  // Only the first line of the help is pinned; the text after it may change freely.
  EXPECT_EQ(r.out.rfind("usage: hsctool regdump MODULE [--ticks N] [--status] [--fade-at F] [--stop]\n", 0), 0u);
  EXPECT_EQ(r.err, "");
}

}  // namespace
