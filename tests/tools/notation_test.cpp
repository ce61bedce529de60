/*
 * Exercises the text notation for HSC modules in both directions: ParseNotation turns text into
 * module bytes, WriteNotation turns bytes into text. Two helpers carry most of the tests: Compose
 * parses text that must be valid, and ExpectRoundTrip writes a module out, parses it back and
 * compares byte for byte. Other tests pin the exact bytes for given text, the line, column and
 * wording of errors, and the behaviour on damaged text. The compose and decompose commands are run
 * through RunTool in a scratch folder, where exit code, error text and the files left behind are
 * checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/common/module_builder.h"
#include "tests/common/random_bytes.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"
#include "tools/notation/notation.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A function that returns a value cannot use ASSERT, so a parse error is recorded with its
// position and the text, and the test goes on with whatever the parser left in the module.
Bytes Compose(const std::string& text) {
  Bytes module;
  NotationError error;
  EXPECT_TRUE(ParseNotation(text, &module, &error))
      << error.line << ":" << error.column << ": " << error.message << "\n" << text;
  return module;
}

// Lengths are compared before bytes, so the loop cannot read past the end of a shorter result. A
// failed ASSERT leaves only this helper: a caller that loops over modules still tries the next
// one.
void ExpectRoundTrip(const Bytes& module, const std::string& what) {
  const std::string text = WriteNotation(module.data(), module.size(), what);
  Bytes back;
  NotationError error;
  ASSERT_TRUE(ParseNotation(text, &back, &error))
      << what << ": " << error.line << ":" << error.column << ": " << error.message;
  ASSERT_EQ(back.size(), module.size()) << what;
  for (size_t i = 0; i < module.size(); ++i)
    ASSERT_EQ(back[i], module[i]) << what << ": byte " << i << " differs";
}

TEST(Notation, RoundTripKeepsEveryByteOfBuiltModules) {
  struct Case {
    const char* what;
    Bytes module;
  };
  // Fills the whole instrument table, 128 times 12 bytes, with ones. A bit the text cannot express
  // would come back as 0 and show as a differing byte.
  ModuleBuilder all_bits(2);
  for (int i = 0; i < 128; ++i)
    all_bits.Instrument(i, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ModuleBuilder order_kinds(1);
  // Values climb by 5 from 3: pattern numbers up to 123 at position 24, then bytes with the high
  // bit set from 0x80 at position 25 up to 243 at position 48.
  for (int pos = 0; pos < 51; ++pos) order_kinds.OrderAt(pos, static_cast<uint8_t>(pos * 5 + 3));
  order_kinds.OrderAt(49, 0xFF).OrderAt(50, 0xFF);  // trailing restarts are left out of the text
  ModuleBuilder empty_middle(3);
  // Pattern 1 gets no cell and is not in the order list, yet it must keep its 1,152 bytes or
  // pattern 2 would move. The second cell is the very last one of pattern 2.
  empty_middle.Order({0, 2, 0x80}).Cell(0, 0, 0, 49, 0x00).Cell(2, 63, 8, 0x7F, 0x01);
  ModuleBuilder empty_last(3);
  // Only pattern 0 has a cell. Patterns 1 and 2 are all zero, so the text has to record in some
  // other way than by rows that the module holds three patterns.
  empty_last.Cell(0, 5, 4, 0x80, 0x85);
  ModuleBuilder largest(55);
  largest.Cell(54, 63, 8, 96, 0xFF);
  // The sizes aim at the borders of the layout: instruments end at 1,536, the order list at 1,587,
  // and a pattern takes 1,152 bytes. So 65,535 bytes are 55 whole patterns and 588 bytes of the
  // next, and 17 bytes of pattern data stop after the first byte of the ninth cell. The numbers
  // after the sizes differ so that each module gets its own random bytes.
  const Case cases[] = {
      {"one empty pattern", ModuleBuilder(1).Bytes()},
      {"no pattern at all", ModuleBuilder(0).Bytes()},
      {"every instrument bit set", all_bits.Bytes()},
      {"order entries of every kind", order_kinds.Bytes()},
      {"empty pattern between played ones", empty_middle.Bytes()},
      {"empty last pattern", empty_last.Bytes()},
      {"55 patterns", largest.Bytes()},
      {"largest file: partial pattern 55", RandomBytes(65535, 1)},
      {"partial pattern of one byte", RandomBytes(kPatternBase + kPatternBytes + 1, 2)},
      {"partial pattern ending inside a cell", RandomBytes(kPatternBase + 17, 3)},
      {"partial pattern one byte short", RandomBytes(kPatternBase + 2 * kPatternBytes - 1, 4)},
      {"empty file", Bytes{}},
      {"only part of the instrument table", RandomBytes(100, 5)},
      {"instruments and part of the order list", RandomBytes(1550, 6)},
      {"one byte short of the order list's end", RandomBytes(1586, 7)},
      {"random one pattern", RandomBytes(kPatternBase + kPatternBytes, 8)},
      {"random seven patterns", RandomBytes(kPatternBase + 7 * kPatternBytes, 9)},
      {"random 30 patterns", RandomBytes(kPatternBase + 30 * kPatternBytes, 10)},
  };
  for (const Case& c : cases) ExpectRoundTrip(c.module, c.what);
}

// Every note byte with every second byte, 256 cells per module.
TEST(Notation, RoundTripKeepsEveryCellValue) {
  for (int note = 0; note < 256; ++note) {
    ModuleBuilder m(1);
    // Nine cells to a row: second byte 255 lands in row 28, channel index 3, so all 256 cells fit
    // into one pattern.
    for (int second = 0; second < 256; ++second)
      m.Cell(0, second / 9, second % 9, static_cast<uint8_t>(note), static_cast<uint8_t>(second));
    ExpectRoundTrip(m.Bytes(), "note byte " + std::to_string(note));
  }
}

TEST(Notation, CellsComposeToTheirBytes) {
  struct Case {
    const char* cell;
    uint8_t note, second;
  };
  // A note's byte is 1 + 12 * octave + semitone: C#4 is 1 + 48 + 1 = 50, and B-7 is 96, the
  // highest named note here, so 0x61 has to be written n61. Effects counted from 1 are stored one
  // lower (up16 is 0x1F, spd1 is 0xF0), and levels are stored in steps of 4 (car20 is 0xA5, as 20
  // / 4 = 5).
  const Case cases[] = {
      {"", 0x00, 0x00},        {"--- ...", 0x00, 0x00}, {"C-0", 0x01, 0x00},
      {"C#4", 50, 0x00},       {"Db4", 50, 0x00},       {"c#4", 50, 0x00},
      {"A-2", 34, 0x00},       {"B-7", 96, 0x00},       {"Bb7", 95, 0x00},
      {"off", 0x7F, 0x00},     {"off brk", 0x7F, 0x01},
      {"ins 5", 0x80, 0x05},   {"ins 133", 0x80, 0x85}, {"ins $7F", 0x80, 0x7F},
      {"n61", 0x61, 0x00},     {"nFF x80", 0xFF, 0x80}, {"brk", 0x00, 0x01},
      {"up1", 0x00, 0x10},     {"D-3 up16", 39, 0x1F},  {"dn3", 0x00, 0x22},
      {"car20", 0x00, 0xA5},   {"mod60", 0x00, 0xBF},   {"lev0", 0x00, 0xC0},
      {"spd1", 0x00, 0xF0},    {"SPD16", 0x00, 0xFF},   {"x35", 0x00, 0x35},
      {"--- x00", 0x00, 0x00}, {"G-4 xEE", 56, 0xEE},
  };
  for (const Case& c : cases) {
    // The empty first cell puts the tested one on the second channel, index 1, of row 7. An offset
    // mistaken in row or channel then misses the expected place.
    const Bytes m = Compose(std::string("order 0\npattern 0\n07 | | ") + c.cell + " |\n");
    const size_t at = ModuleBuilder::CellOffset(0, 7, 1);
    EXPECT_EQ(m[at], c.note) << c.cell;
    EXPECT_EQ(m[at + 1], c.second) << c.cell;
    // Every other pattern byte must stay 0, which catches a cell that spills into its neighbours.
    for (size_t i = kPatternBase; i < m.size(); ++i)
      if (i != at && i != at + 1) {
        ASSERT_EQ(m[i], 0) << c.cell << ": byte " << i;
      }
  }
}

TEST(Notation, RowsAndChannelsLandWhereTheyBelong) {
  // Rows stand out of order, the order list comes after the pattern, and CR LF and LF line ends
  // are mixed: none of this may change the result.
  const Bytes m = Compose(
      "; comments and blank lines are ignored\r\n"
      "\n"
      "pattern 1   ; the module then holds patterns 0 and 1\r\n"
      "63 | | | | | | | | | G-1   ; channel 9\n"
      "00|C-1|D-1\n"
      "order 1 0 >0\n");
  ModuleBuilder want(2);
  want.Order({1, 0, 0x80});
  // Positions the text does not list are filled with 0xFF, the restart byte.
  for (int pos = 3; pos < 51; ++pos) want.OrderAt(pos, 0xFF);
  want.Cell(1, 63, 8, 20, 0).Cell(1, 0, 0, 13, 0).Cell(1, 0, 1, 15, 0);
  EXPECT_EQ(m, want.Bytes());
}

TEST(Notation, OrderEntriesComposeToTheirBytes) {
  const Bytes m = Compose("order 3 >2 > 48 restart\norder >49 127 >127\n");
  // A jump is 0x80 plus its target, so >2 is 0x82 and >49 is 0xB1; >127 gives 0xFF, the same byte
  // as restart. The second order line continues at position 4 where the first one stopped.
  const Bytes want = {3, 0x82, 0xB0, 0xFF, 0xB1, 127, 0xFF};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m[kOrderBase + i], want[i]) << "position " << i;
  for (size_t i = want.size(); i < 51; ++i) EXPECT_EQ(m[kOrderBase + i], 0xFF) << "position " << i;
  // With no pattern in the text the module ends right after the order list.
  EXPECT_EQ(m.size(), kPatternBase);
}

TEST(Notation, InstrumentFieldsFillTheirBits) {
  const Bytes m = Compose(
      "instrument 2 feedback=7 connection=add finetune=5 tunelow=10 c0high=15\n"
      "  carrier multiple=15 tremolo=1 ksl=2 level=33 attack=12 decay=3 sustain=9 release=1 wave=3\n"
      "  modulator vibrato=1 hold=1 ksr=1 multiple=1 level=63 ksl=3 attack=$F release=0x0F wave=255\n"
      "instrument 127\n"
      "  connection=fm feedback=1\n");
  const Bytes instrument2(m.begin() + 24, m.begin() + 36);
  // Carrier and modulator bytes alternate, carrier first. Byte 0 is tremolo 0x80 + multiple 15 =
  // 0x8F; byte 2 is ksl 2 << 6 plus level 33 = 0xA1. Byte 8 packs c0high 15 << 4, feedback 7 << 1
  // and connection add 1 into 0xFF; byte 11 is finetune 5 << 4 plus tunelow 10 = 0x5A.
  const Bytes want2 = {0x8F, 0x71, 0xA1, 0xFF, 0xC3, 0xF0, 0x91, 0x0F, 0xFF, 0x03, 0xFF, 0x5A};
  EXPECT_EQ(instrument2, want2);
  EXPECT_EQ(m[127 * 12 + 8], 0x02);
  // Outside instrument 2 only byte 8 of instrument 127 may be set: feedback 1 << 1 with fm as 0
  // gives 0x02. Fields left out are 0.
  for (size_t i = 0; i < kOrderBase; ++i)
    if (i < 24 || i >= 36) {
      ASSERT_EQ(m[i], i == 127 * 12 + 8 ? 0x02 : 0) << "byte " << i;
    }
}

// A closing bar may end the ninth cell.
TEST(Notation, AClosingBarMayFollowTheNinthCell) {
  // Nine bars open the nine cells and the tenth only closes the last. E-4 is 1 + 48 + 4 = 53, and
  // spd3 is stored as 0xF2.
  const Bytes m = Compose("pattern 0\n00 | | | | | | | | | E-4 spd3 |\n");
  EXPECT_EQ(m[ModuleBuilder::CellOffset(0, 0, 8)], 53);
  EXPECT_EQ(m[ModuleBuilder::CellOffset(0, 0, 8) + 1], 0xF2);
}

// Tokens echoed in a message are cut short and show control bytes, so a
// damaged file cannot fill or drive the terminal, and a NUL cuts nothing.
TEST(Notation, MessagesShowTokensShortAndEscaped) {
  struct Case {
    std::string text, says;
  };
  // The string with the NUL needs its length, 12, spelled out, since a plain literal would stop at
  // the NUL. The token of 500 letters is cut to 40 and marked with dots.
  const Case cases[] = {
      {"tempo\x1b[2J 6\n", "found 'tempo\\x1b[2J'"},
      {std::string("order 0 x\0y\n", 12), "found 'x\\x00y'"},
      {"order " + std::string(500, 'w') + "\n", "found '" + std::string(40, 'w') + "...'"},
  };
  for (const Case& c : cases) {
    Bytes module;
    NotationError error;
    ASSERT_FALSE(ParseNotation(c.text, &module, &error));
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    EXPECT_LT(error.message.size(), 200u);
  }
  ScratchDir dir;
  // The file name itself holds control bytes, and the command must escape it in the message just
  // as it does the token.
  dir.Write("bad\x1b]0;name\x07.txt", std::string("order 0 x\0y\n", 12));
  const RunResult r = RunTool(RunCompose, {"compose", dir / "bad\x1b]0;name\x07.txt", "-o", dir / "x.hsc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "hsctool compose: " + dir / "bad\\x1b]0;name\\x07.txt" +
                       ":1:9: expected a pattern number, a jump '>N' or 'restart', found 'x\\x00y'\n");
}

TEST(Notation, SizeCutsOrPadsTheFile) {
  // One pattern makes 1,587 + 1,152 = 2,739 bytes, so size 2000 cuts it and size 5000 pads it.
  // Pattern 55 would end at 66,099 bytes, beyond the limit of 65,535, and is accepted only because
  // the size cuts it.
  EXPECT_EQ(Compose("size 2000\npattern 0\n10 | C-4\n").size(), 2000u);
  EXPECT_EQ(Compose("size 5000\npattern 0\n").size(), 5000u);
  EXPECT_EQ(Compose("size 100\ninstrument 0\n carrier multiple=1\n").size(), 100u);
  EXPECT_EQ(Compose("size 65535\npattern 55\n").size(), 65535u);
  EXPECT_EQ(Compose("").size(), kPatternBase);
}

TEST(Notation, MistakesNameLineColumnAndWhatWasExpected) {
  struct Case {
    const char* text;
    int line, column;
    const char* says;
  };
  // Columns count from 1 and point at the offending token; where something is missing at the end
  // of a line, they point one past its last character, as column 12 for the 11 characters of
  // 'order 0 1 >'. For a row too long it is the tenth bar, column 26 in all three cases. Row 40
  // starts at 1,587 + 40 * 18 = 2,307, hence beyond size 2000.
  const Case cases[] = {
      {"instrument 0\n  carrier attack=16\n", 2, 18, "expected a value for 'attack' of 0-15, found '16'"},
      {"instrument 3\n carrier atack=3\n", 2, 10, "expected an operator field"},
      {"instrument 3\n carrier level 3\n", 2, 16, "expected '=' after 'level'"},
      {"instrument 3\n carrier level=3 level=4\n", 2, 18, "'level' is given twice"},
      {"instrument 3 connection=am\n", 1, 25, "expected 'fm' or 'add'"},
      {"instrument 128\n", 1, 12, "expected an instrument number 0-127"},
      {"instrument 1\ninstrument 1\n", 2, 12, "already given on line 1"},
      {"carrier level=3\n", 1, 1, "belongs under an 'instrument N' line"},
      {"order 0 1 >\n", 1, 12, "expected a jump target position"},
      {"order 0 128\n", 1, 9, "expected a pattern number 0-127"},
      {"order 0 jump\n", 1, 9, "expected a pattern number, a jump '>N' or 'restart'"},
      {"pattern 0\n00 | C-4 up0\n", 2, 10, "expected up1-up16, found 'up0'"},
      {"pattern 0\n00 | car18\n", 2, 6, "expected a level 0-60 in steps of 4"},
      {"pattern 0\n00 | H-4\n", 2, 6, "expected a note (C-4, C#4, Db4, off, ---), 'ins N' or an effect"},
      {"pattern 0\n00 | C-4 D-4\n", 2, 10, "expected an effect"},
      {"pattern 0\n00 | C-4 brk spd2\n", 2, 14, "expected '|' or the end of the line"},
      {"pattern 0\n00 | ins\n", 2, 9, "expected an instrument number 0-127 after 'ins'"},
      {"pattern 0\n00 C-4\n", 2, 4, "expected '|' after the row number"},
      {"pattern 0\n64 | C-4\n", 2, 1, "expected a row number 0-63"},
      {"pattern 1\n08 | C-4\n08 | D-4\n", 3, 1, "row 8 of pattern 1 is already given on line 2"},
      {"pattern 0\n00 | C-4 | | | | | | | | | D-4\n", 2, 26, "a row has 9 channels"},
      // An empty tenth cell does not end the row: what follows would be lost.
      {"pattern 0\n00 | C-4 | | | | | | | | | | E-4 spd3\n", 2, 26, "a row has 9 channels"},
      {"pattern 0\n00 | | | | | | | | | C-4 | |\n", 2, 26, "a row has 9 channels"},
      {"08 | C-4\n", 1, 1, "a row belongs under a 'pattern N' line"},
      {"pattern 56\n", 1, 9, "expected a pattern number 0-55"},
      {"pattern 0\npattern 0\n", 2, 9, "pattern 0 is already given on line 1"},
      {"pattern 55\n", 1, 9, "a module holds at most 65,535 bytes"},
      {"size 2000\npattern 0\n40 | C-4\n", 3, 6, "beyond the file's 'size 2000'"},
      {"size 70000\n", 1, 6, "expected a file size of 0-65535"},
      {"tempo 6\n", 1, 1, "expected 'instrument', 'order', 'pattern', 'size'"},
  };
  // Checks are EXPECT, so one wrong message does not hide the results of the cases after it.
  for (const Case& c : cases) {
    Bytes module;
    NotationError error;
    EXPECT_FALSE(ParseNotation(c.text, &module, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text << error.message;
    EXPECT_EQ(error.column, c.column) << c.text << error.message;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << "\ngot: " << error.message;
  }
}

// The worked example of docs/notation.md composes, and means what the text
// around it says.
TEST(Notation, DocumentedExampleComposes) {
  std::ifstream in(std::string(HSC_SOURCE_DIR) + "/docs/notation.md");
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t heading = doc.find("## A worked example");
  ASSERT_NE(heading, std::string::npos);
  // Skips the opening fence with its line break, 4 characters; the example then runs up to the
  // next fence.
  const size_t start = doc.find("```\n", heading) + 4;
  const std::string example = doc.substr(start, doc.find("```", start) - start);
  const Bytes m = Compose(example);
  EXPECT_EQ(m.size(), kPatternBase + 2 * kPatternBytes);
  // Compares the whole byte, so feedback and the upper four bits must be 0 as well.
  EXPECT_EQ(m[12 + 8], 0x01);                      // instrument 1 is additive
  EXPECT_EQ(m[12 + 11] >> 4, 2);                   // with fine tune 2
  EXPECT_EQ(m[kOrderBase + 3], 0x81);                    // position 3 jumps to 1
  const size_t c = ModuleBuilder::CellOffset(0, 31, 1);
  EXPECT_EQ(m[c + 1], 0x01);                       // the break ending pattern 0
  // A note byte of 0x80 marks an instrument change, here in row 8 on the first channel.
  EXPECT_EQ(m[ModuleBuilder::CellOffset(1, 8, 0)], 0x80);
}

TEST(Compose, WritesTheModuleOrNothing) {
  ScratchDir dir;
  dir.Write("good.txt", std::string("order 0 >0\npattern 0\n00 | C-4 spd3\n"));
  RunResult r = RunTool(RunCompose, {"compose", dir / "good.txt", "-o", dir / "good.hsc"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The file must hold exactly what the parser gives for the same text in memory.
  EXPECT_EQ(dir.Read("good.hsc"), Compose("order 0 >0\npattern 0\n00 | C-4 spd3\n"));

  dir.Write("bad.txt", std::string("order 0\npattern 0\n00 | C-4 spd0\n"));
  r = RunTool(RunCompose, {"compose", dir / "bad.txt", "-o", dir / "bad.hsc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "hsctool compose: " + dir / "bad.txt" + ":3:10: expected spd1-spd16, found 'spd0'\n");
  EXPECT_FALSE(dir.Exists("bad.hsc"));

  // A failed compose leaves an existing output as it was.
  dir.Write("bad.hsc", std::string("old"));
  r = RunTool(RunCompose, {"compose", dir / "bad.txt", "-o", dir / "bad.hsc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(dir.Read("bad.hsc"), Bytes({'o', 'l', 'd'}));
  // The full listing also shows that neither the failed runs nor the good one left a temporary
  // file behind.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.hsc", "bad.txt", "good.hsc", "good.txt"}));
}

TEST(Compose, CommandLineMistakesGiveOneLineAndExitCode1) {
  ScratchDir dir;
  dir.Write("song.txt", std::string("pattern 0\n"));
  // In turn: no input, no output option, an option without its value, an unknown option, a missing
  // input, a folder as input, and an output folder that does not exist.
  const std::vector<std::vector<std::string>> runs = {
      {"compose"},
      {"compose", dir / "song.txt"},
      {"compose", dir / "song.txt", "-o"},
      {"compose", dir / "song.txt", "-o", dir / "x.hsc", "--speed"},
      {"compose", dir / "missing.txt", "-o", dir / "x.hsc"},
      {"compose", dir.Path().string(), "-o", dir / "x.hsc"},
      {"compose", dir / "song.txt", "-o", dir / "no/such/folder.hsc"},
  };
  for (const auto& args : runs) {
    const RunResult r = RunTool(RunCompose, args);
    EXPECT_EQ(r.code, 1) << args.back();
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("hsctool compose: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.txt"});
}

TEST(Decompose, WritesTextThatComposesBack) {
  ScratchDir dir;
  // Three whole patterns and 500 bytes of a fourth, so the commands too must carry a partial
  // pattern through the text.
  const Bytes module = RandomBytes(kPatternBase + 3 * kPatternBytes + 500, 11);
  dir.Write("song.hsc", module);
  RunResult r = RunTool(RunDecompose, {"decompose", dir / "song.hsc", "-o", dir / "song.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunTool(RunCompose, {"compose", dir / "song.txt", "-o", dir / "again.hsc"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.Read("again.hsc"), module);

  // Without -o the text goes to standard output, the same bytes as in the file.
  r = RunTool(RunDecompose, {"decompose", dir / "song.hsc"});
  ASSERT_EQ(r.code, 0);
  const Bytes text = dir.Read("song.txt");
  EXPECT_EQ(r.out, std::string(text.begin(), text.end()));

  // One byte more than the 65,535 a module may have.
  dir.Write("big.hsc", Bytes(65536, 0));
  r = RunTool(RunDecompose, {"decompose", dir / "big.hsc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("65536 bytes"), std::string::npos) << r.err;
}

// Text damaged at random (characters dropped, doubled or replaced) composes
// or gives an error that points into the text; it never crashes or reads
// out of bounds (this matters most under the sanitizer build).
TEST(Notation, DamagedTextGivesAModuleOrAnErrorInsideIt) {
  // Uses an instrument, an order list with a jump, notes, an instrument change, a break and raw
  // values, so that the edits hit many kinds of token.
  ModuleBuilder m(2);
  m.Instrument(3, {0x21, 0x31, 0x4F, 0x10, 0xF1, 0xE2, 0x33, 0x44, 0x0B, 1, 2, 0x50});
  m.Order({0, 1, 0x80}).Cell(0, 0, 0, 49, 0xF3).Cell(0, 1, 1, 0x80, 3).Cell(1, 9, 8, 0x7F, 0x01);
  m.Cell(1, 10, 4, 0x66, 0x35).Cell(1, 11, 2, 12, 0xC7);
  const std::string text = WriteNotation(m.Bytes().data(), m.Bytes().size(), "damaged");
  const std::string alphabet = " |=;>#-.\n\t0123456789abcdefxnABCDEFG$";
  // A fixed seed makes each run try the same 2,000 texts, so a failure can be repeated.
  std::mt19937 gen(99);
  for (int round = 0; round < 2000; ++round) {
    std::string t = text;
    const int edits = 1 + static_cast<int>(gen() % 4);
    for (int e = 0; e < edits; ++e) {
      // At most 4 edits remove at most 5 characters each, far fewer than the text has, so the
      // length is not 0 here and the remainder is defined.
      const size_t at = gen() % t.size();
      switch (gen() % 3) {
        case 0: t.erase(at, 1 + gen() % 5); break;
        case 1: t.insert(at, 1, alphabet[gen() % alphabet.size()]); break;
        default: t[at] = alphabet[gen() % alphabet.size()]; break;
      }
    }
    Bytes module;
    NotationError error;
    if (ParseNotation(t, &module, &error)) {
      EXPECT_LE(module.size(), 65535u);
      continue;
    }
    // One more than the line breaks, because an error may lie on a last line that has no break at
    // its end.
    const int lines = 1 + static_cast<int>(std::count(t.begin(), t.end(), '\n'));
    ASSERT_GE(error.line, 1);
    ASSERT_LE(error.line, lines);
    ASSERT_GE(error.column, 1);
    ASSERT_FALSE(error.message.empty());
  }
}

// The shipped demo sources compose, and their modules survive a round trip.
TEST(Notation, DemoSourcesComposeAndRoundTrip) {
  const std::filesystem::path demos = std::filesystem::path(HSC_SOURCE_DIR) / "demos";
  if (!std::filesystem::is_directory(demos)) GTEST_SKIP() << "no demos folder";
  for (const auto& entry : std::filesystem::directory_iterator(demos)) {
    if (entry.path().extension() != ".txt") continue;
    // Read as binary, so the parser sees the line ends as they are in the file.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Bytes module = Compose(text);
    ExpectRoundTrip(module, entry.path().filename());
  }
}

}  // namespace
