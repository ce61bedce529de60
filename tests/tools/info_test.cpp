/*
 * Checks what the info command prints about modules, as text and as JSON. Modules are built in
 * memory, written to a scratch folder and passed to the command's function in the same process.
 * The expected pieces are mostly looked up as substrings, so other output around them may change,
 * while counts of warnings and lines catch anything extra. Further tests cover file names with odd
 * bytes and inputs that must be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/module_builder.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites the same song.hsc on each call, so one scratch folder serves a whole table of
// modules.
RunResult Info(const ScratchDir& dir, const Bytes& module, bool json) {
  dir.Write("song.hsc", module);
  std::vector<std::string> args = {"info", dir / "song.hsc"};
  if (json) args.push_back("--json");
  return RunTool(RunInfo, args);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each match, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each broken limit gets its warning, and info still succeeds.
TEST(Info, WarnsOfEachBrokenLimit) {
  struct Case {
    const char* what;
    Bytes module;
    std::vector<std::string> warnings;  // one text per warning expected
  };
  // The sizes follow from 1587 bytes before the first pattern and 1152 per pattern: 60 patterns
  // give 1587 + 69120 = 70707. An order entry of 80h or more is a jump to the position in its low
  // bits, but where a pattern number is expected it is read as one, so 81h becomes pattern 129 and
  // 80h pattern 128.
  const Case cases[] = {
      {"well formed", ModuleBuilder(2).Order({0, 1, 0x80}).Bytes(), {}},
      {"shorter than the order list", ModuleBuilder(0).Resize(1000).Bytes(),
       {"the file is 1000 bytes, shorter than the 1587 bytes", "pattern 0 is played but lies beyond",
        "no jump at or before order position 50"}},
      {"empty file", Bytes{},
       {"the file is 0 bytes", "pattern 0 is played but lies beyond", "no jump at or before order position 50"}},
      {"pattern beyond the file", ModuleBuilder(2).Order({0, 1, 7, 0x80}).Bytes(),
       {"pattern 7 is played but lies beyond the file's data; the file holds patterns 0-1"}},
      {"partial pattern played", ModuleBuilder(1).Order({0, 1, 0x80}).Resize(kPatternBase + kPatternBytes + 90).Bytes(),
       {"pattern 1 is played but is only partly in the file (90 of 1152 bytes)"}},
      {"jump at position 0", ModuleBuilder(1).Order({0x81, 0, 0x80}).Bytes(),
       {"order position 0 holds 81h, a jump, but position 0 is read as a pattern number",
        "pattern 129 is played but lies beyond"}},
      {"jump onto a jump", ModuleBuilder(1).Order({0, 0x82, 0x80, 0x80}).Bytes(),
       {"order position 2 holds 80h, a jump, but a jump's target is read as a pattern number",
        "pattern 128 is played but lies beyond"}},
      {"no jump", ModuleBuilder(1).Bytes(), {"no jump at or before order position 50"}},
      {"larger than the player loads", ModuleBuilder(60).Order({59, 0x80}).Bytes(),
       {"the file is 70707 bytes; the player loads at most 65535"}},
      {"far larger", ModuleBuilder(1).Order({0, 0x80}).Resize(3 << 20).Bytes(),
       {"the file is 3145728 bytes; the player loads at most 65535"}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const RunResult text = Info(dir, c.module, false);
    EXPECT_EQ(text.code, 0) << c.what << text.err;
    // The count makes sure that no warning appears beyond the listed ones; the loop below then
    // looks for each of those by its start.
    EXPECT_EQ(Count(text.out, "warning: "), c.warnings.size()) << c.what << "\n" << text.out;
    for (const std::string& w : c.warnings) EXPECT_NE(text.out.find("warning: " + w), std::string::npos) << c.what << "\n" << text.out;
    if (c.warnings.empty()) {
      EXPECT_NE(text.out.find("no warnings"), std::string::npos) << text.out;
    }

    const RunResult json = Info(dir, c.module, true);
    EXPECT_EQ(json.code, 0) << c.what;
    if (c.warnings.empty()) {
      EXPECT_NE(json.out.find("\"warnings\":[]"), std::string::npos) << json.out;
    }
    // In the JSON only the presence of each text is checked. The number of warnings is held by the
    // text run above.
    for (const std::string& w : c.warnings) EXPECT_NE(json.out.find(w), std::string::npos) << c.what;
  }
}

TEST(Info, ShowsPatternsOrderLengthsAndInstruments) {
  // Intro: pattern 0 at speed 2 (64 rows, 128 ticks); loop: pattern 1 at
  // speed 3 with a break after row 19 (20 rows, 60 ticks), twice through
  // positions 1 and 2, and instrument 9 on channel 4 from pattern 1.
  ModuleBuilder m(2);
  // Pattern 1 sets speed 3 in its first row and breaks after row 19, so one pass takes 20 rows of
  // 3 ticks. Entry 81h jumps back to position 1, which makes the loop two passes: 40 rows and 120
  // ticks.
  m.Order({0, 1, 1, 0x81}).Cell(1, 0, 0, 13, 0xF2).Cell(1, 19, 6, 0, 0x01).Cell(1, 5, 3, 0x80, 9);
  // Adds the start of a third pattern. A row takes 1152 / 64 = 18 bytes, so 40 bytes hold rows 0
  // and 1 whole and 4 bytes of row 2. The file grows from 3891 to 3931 bytes.
  m.Resize(m.Bytes().size() + 40);
  ScratchDir dir;
  const RunResult text = Info(dir, m.Bytes(), false);
  ASSERT_EQ(text.code, 0);
  // The times agree with about 18.2 ticks a second: 128 ticks are 7.03 s and 120 ticks 6.59 s.
  // Channels count from 1 here but from 0 in the builder, so the cell on channel 3 shows up under
  // channel 4, whose instrument 3 is joined by 9.
  const std::vector<std::string> lines = {
      ": 3931 bytes, an HSC module\n",
      "patterns held: 2 whole (0-1), and pattern 2 partial (40 of 1152 bytes: rows 0-1 whole)\n",
      "order list (positions 0-3; the song never reaches the others):\n"
      "    0: pattern 0\n    1: pattern 1\n    2: pattern 1\n    3: jump to position 1\n",
      "patterns played: 0, 1\n",
      "play order: 0 | 1 1 | (loop)\n",
      "to loop point: 64 rows, 128 ticks, 7.03 s\n",
      "loop: 40 rows, 120 ticks, 6.59 s (from order position 1 at speed 3; tick 129, heard 7.09 s after the start)\n",
      "  channel 4: 3, 9\n",
      "  channel 1: 0\n",
  };
  for (const std::string& l : lines) EXPECT_NE(text.out.find(l), std::string::npos) << l << "\n" << text.out;

  const RunResult json = Info(dir, m.Bytes(), true);
  // The loop's end tick is its start plus its length, 129 + 120 = 249. The outer index of the
  // instrument lists is the channel, counted from 0.
  const std::vector<std::string> fields = {
      "\"size\":3931,\"format\":\"hsc\",",
      "\"patterns\":{\"whole\":2,\"partial\":true,\"partial_bytes\":40}",
      "{\"position\":3,\"entry\":129,\"kind\":\"jump\",\"target\":1,\"played\":false,\"jump_taken\":true}",
      "\"patterns_played\":[0,1]",
      "\"to_loop\":{\"rows\":64,\"ticks\":128,\"seconds\":7.03}",
      "\"loop\":{\"rows\":40,\"ticks\":120,\"seconds\":6.59,\"position\":1,\"speed\":3,\"start_tick\":129,\"start_seconds\":7.09,\"end_tick\":249}",
      "\"instruments\":[[0],[1],[2],[3,9],[4],[5],[6],[7],[8]]",
  };
  for (const std::string& f : fields) EXPECT_NE(json.out.find(f), std::string::npos) << f << "\n" << json.out;
  EXPECT_EQ(json.out.front(), '{');
  // The output must be one object closed by a single newline.
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
}

// A file name is bytes, not always UTF-8, and may hold control bytes: the
// JSON stays valid (such bytes become U+FFFD, controls \u escapes), the text
// and the error lines show them as \xNN.
TEST(Info, FileNamesOfAnyBytesAreShownSafely) {
  ScratchDir dir;
  // Holds both good and broken UTF-8: e9 before a space and the last c3 before a dot are
  // incomplete sequences, while c3 a9 is a whole character and must come through unchanged. The
  // escape bytes are the control characters.
  const std::string name = "caf\xe9 \x1b[31mred\x1b[0m \xc3\xa9t\xc3.hsc";
  dir.Write(name, ModuleBuilder(1).Order({0, 0x80}).Bytes());
  const RunResult json = RunTool(RunInfo, {"info", dir / name, "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const std::string want = "\"file\":\"" + dir / "" + "caf\\ufffd \\u001b[31mred\\u001b[0m \xc3\xa9t\\ufffd.hsc\"";
  EXPECT_NE(json.out.find(want), std::string::npos) << json.out.substr(0, 200);
  // Taken as unsigned char, since bytes above 7f could otherwise be negative and fail the
  // comparison. Only a newline is allowed below 20h.
  for (unsigned char c : json.out) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);

  const RunResult text = RunTool(RunInfo, {"info", dir / name});
  ASSERT_EQ(text.code, 0);
  EXPECT_EQ(text.out.rfind(dir / "" + "caf\\xe9 \\x1b[31mred\\x1b[0m \xc3\xa9t\\xc3.hsc: ", 0), 0u) << text.out;

  // The name itself contains a newline, which must be shown as \x0a for the error to stay on one
  // line.
  const RunResult missing = RunTool(RunInfo, {"info", dir / "gone\x1b[2J\n.hsc"});
  EXPECT_EQ(missing.err, "hsctool info: cannot open '" + dir / "gone\\x1b[2J\\x0a.hsc" +
                             "': No such file or directory\n");
}

TEST(Info, UnreadableInputsAndBadOptionsFail) {
  ScratchDir dir;
  dir.Write("song.hsc", ModuleBuilder(1).Bytes());
  // In order: no file named, a file that does not exist, a folder, an unknown option, and two
  // files. The module itself lacks a jump, but that is only a warning, so the last two runs must
  // fail by their arguments.
  const std::vector<std::vector<std::string>> runs = {
      {"info"},
      {"info", dir / "missing.hsc"},
      {"info", dir.Path().string()},
      {"info", dir / "song.hsc", "--xml"},
      {"info", dir / "song.hsc", dir / "song.hsc"},
  };
  for (const auto& args : runs) {
    const RunResult r = RunTool(RunInfo, args);
    EXPECT_EQ(r.code, 1) << args.back();
    EXPECT_EQ(r.err.rfind("hsctool info: ", 0), 0u) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  }
}

}  // namespace
