// Every cell of the player's screen, character and attribute, against the
// screen drawn out line by line.
#include "frontend/screen_template.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Picture characters standing for code page 437: = C4h, | B3h, { DAh, } BFh,
// ( C0h, ) D9h, ^ C2h, _ C1h, * FEh (the square), @ 12h and > 1Dh (arrows).
// Attributes: F = 0Fh white, 7 = 07h light grey, 8 = 08h dark grey.
struct Line {
  // One picture character for each of the 80 columns. The test indexes both strings by column
  // without looking at their length, so each must be exactly 80 long, trailing blanks included.
  const char* text;
  // The colour of the cell at the same position in text. Blank cells have one too: text written
  // later in the colour in force replaces it, but a cell that is left alone keeps it.
  const char* attrs;
};

const Line kScreen[25] = {
    {"=-============================================================================= ",
     "F78888888888888888888888888888888888888888888888888888888888888888888888888887FF"},  // 1
    {"           -------  K a L i X  W o R X  H S C  P L a Y e R  -------             ",
     "FFFFFFFFFFF888888888FF77888888888888888888888888888888877FFF8888888FFFFFFFFFFFFF"},  // 2
    {"=============================================================================== ",
     "F78888888888888888888888888888888888888888888888888888888888888888888888888887FF"},  // 3
    {"  SoNG :                 LeNGTH :                  MoDE :                       ",
     "FFF78888FFFFFFFFFFFFFFFFFF7888888FFFFFFFFFFFFFFFFFFF78888FFFFFFFFFFFFFFFFFFFFFFF"},  // 4
    {"{===^================^====================^==============================^====} ",
     "F787F7888888888888887F78888888888888888887F788888888888888888888888888887F7887FF"},  // 5
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "778877F78888888887FFF77F78888FFFFFFFFFFFFF7788888888888888888888888888888777777F"},  // 6
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "888888F78888888887FFF88F78888FFFFFFFFFFFFF8888888888888888888888888888888888888F"},  // 7
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "888888F78888888887FFF88F78888FFFFFFFFFFFFF8888888888888888888888888888888888888F"},  // 8
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "888888F78888888887FFF88F78888FFFFFFFFFFFFF8888888888888888888888888888888888888F"},  // 9
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "888888F78888888887FFF88F78888FFFFFFFFFFFFF8888888888888888888888888888888888888F"},  // 10
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "888888F78888888887FFF88F78888FFFFFFFFFFFFF8888888888888888888888888888888888888F"},  // 11
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "888888F78888888887FFF88F78888FFFFFFFFFFFFF8888888888888888888888888888888888888F"},  // 12
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "888888F78888888887FFF88F78888FFFFFFFFFFFFF8888888888888888888888888888888888888F"},  // 13
    {"| * | iNSTRuMeNT #   | NoTE :             | **************************** |    | ",
     "778877F78888888887FFF77F78888FFFFFFFFFFFFF7788888888888888888888888888888777777F"},  // 14
    {"(===_================_====================_==============================_====) ",
     "F787F7888888888888887F78888888888888888887F788888888888888888888888888887F7887FF"},  // 15
    {"  PaTTeRN [  0]      TRaCK [  0]             PoSiTioN [  0]                     ",
     "FFF788888888878FFFFFFF7888888878FFFFFFFFFFFFFF7888888888878FFFFFFFFFFFFFFFFFFFFF"},  // 16
    {"=============================================================================== ",
     "F78888888888888888888888888888888888888888888888888888888888888888888888888887FF"},  // 17
    {"                                                                                ",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // 18
    {"                                                                                ",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // 19
    {"                                                                                ",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // 20
    {"                                                                                ",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // 21
    {"                                                                                ",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // 22
    {"                                                                                ",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},  // 23
    {"=============================================================================== ",
     "F78888888888888888888888888888888888888888888888888888888888888888888888888887FF"},  // 24
    {"[ENTER] PLaYS MoDULE  [@>] MoVE LiGHTBAR  [ESC] QUiT THE PLaYER  [D] DRoP 2 DoS ",
     "8FFFFF88777777777777778FF887777777777777778FFF88777777777777777778F887777777777F"},  // 25
};

uint8_t Glyph(char picture) {
  // Static, so the map is built on the first call and not again for each of the 2000 cells.
  static const std::map<char, uint8_t> glyphs = {
      {'=', 0xC4}, {'|', 0xB3}, {'{', 0xDA}, {'}', 0xBF}, {'(', 0xC0}, {')', 0xD9},
      {'^', 0xC2}, {'_', 0xC1}, {'*', 0xFE}, {'@', 0x12}, {'>', 0x1D}};
  auto it = glyphs.find(picture);
  return it == glyphs.end() ? static_cast<uint8_t>(picture) : it->second;
}

// Whatever is neither F nor 7 counts as 08h, so a mistyped letter in an attrs string is taken for
// dark grey and shows up as a mismatch only where the template has another colour.
uint8_t Attribute(char picture) { return picture == 'F' ? 0x0F : picture == '7' ? 0x07 : 0x08; }

TEST(ScreenTemplate, EveryCellMatchesTheScreen) {
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      size_t at = ((line - 1) * 80 + column - 1) * 2;
      const Line& expected = kScreen[line - 1];
      // EXPECT rather than ASSERT, so one wrong cell doesn't hide the others: a shifted line is
      // reported in full, with the place of each cell.
      EXPECT_EQ(ScreenTemplate[at], Glyph(expected.text[column - 1]))
          << "character at line " << line << ", column " << column;
      EXPECT_EQ(ScreenTemplate[at + 1], Attribute(expected.attrs[column - 1]))
          << "attribute at line " << line << ", column " << column;
    }
  }
}

TEST(ScreenTemplate, CopyFillsVideoMemoryWhole) {
  // AAh is neither a character nor an attribute of the expected screen, so a byte that the copy
  // misses can't match by chance.
  std::fill_n(platform::VideoMemory(), platform::kVideoBytes, 0xAA);
  CopyTemplateToScreen();
  // This form of std::equal takes its length from the template alone, so video memory must be at
  // least that long.
  EXPECT_TRUE(std::equal(ScreenTemplate.begin(), ScreenTemplate.end(), platform::VideoMemory()));
}

}  // namespace
