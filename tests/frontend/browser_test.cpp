/*
 * Drives the six-by-six file grid and checks both the shared FrontEnd state and the text screen
 * that is drawn from it. Most tests fill FrontEnd.FileList, draw with ShowGrid, put a key name in
 * FrontEnd.KeyName and call NavigateGrid or ChooseUnderBar. The last test has ScanDirectory build
 * the list from real files instead. FrontEnd and the screen outlive a test, so each test calls
 * FillList to reset the state before it looks at the grid.
 */
#include "frontend/browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/screen_template.h"
#include "frontend/state.h"
#include "tests/common/scratch_dir.h"
#include "tests/frontend/session.h"

namespace {

// Entry 1 is N001.HSC; past 999 the digits grow (N1000.HSC).
std::string NameOf(int entry) {
  std::string digits = std::to_string(entry);
  // Entry 7 has one digit and gets two zeros, N007.HSC. The size is unsigned, so without the check
  // four digits would make 3 - 4 wrap to a huge count.
  return "N" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + ".HSC";
}

// Resets the whole of FrontEnd, not just the list, so a test must set its own names, bar or key
// after this call.
void FillList(int names) {
  FrontEnd = {};
  for (int k = 1; k <= names; ++k) FrontEnd.FileList.push_back(NameOf(k));
}

// The template covers the whole screen, so it has to be copied before DrawGrid or it would wipe
// the cells. FillGrid goes first because DrawGrid shows what the page holds.
void ShowGrid(int page, int column, int row) {
  FrontEnd.PageIndex = page;
  FrontEnd.BarColumn = column;
  FrontEnd.BarRow = row;
  FillGrid(page);
  CopyTemplateToScreen();
  DrawGrid();
}

// The whole grid on screen: cell (c, r) at column 13c - 11, line r + 17 shows
// FileList entry 6p + 6(c - 1) + r right-aligned in 12 columns, light grey on
// black, and the bar cell white on blue.
void ExpectGrid(int page, int bar_column, int bar_row, int names) {
  for (int c = 1; c <= 6; ++c) {
    for (int r = 1; r <= 6; ++r) {
      int entry = 6 * page + 6 * (c - 1) + r;
      std::string expected = Padded(entry <= names ? NameOf(entry) : "", 12);
      int x = 13 * c - 11, y = r + 17;
      EXPECT_EQ(ScreenText(x, y, 12), expected) << "cell " << c << "," << r;
      uint8_t attr = (c == bar_column && r == bar_row) ? 0x1F : 0x07;
      // A failed ASSERT leaves only this helper; the calling test goes on.
      for (int k = 0; k < 12; ++k) ASSERT_EQ(ScreenAttr(x + k, y), attr) << "cell " << c << "," << r;
      // Cells start 13 columns apart but are 12 wide. The column between keeps its own attribute,
      // which shows that neither the bar nor a cell's colour spills over.
      EXPECT_EQ(ScreenAttr(x + 12, y), 0x0F) << "the gap after cell " << c << "," << r;
    }
  }
}

TEST(Grid, CellsRunDownTheColumnsAndShowNamesRightAligned) {
  FillList(7);
  FrontEnd.FileList[1] = "TEN_CH.HSC";  // 10 characters: starts in the cell's third column
  ShowGrid(0, 1, 1);
  EXPECT_EQ(ScreenText(2, 18, 12), "    N001.HSC");
  EXPECT_EQ(ScreenText(2, 19, 12), "  TEN_CH.HSC");
  EXPECT_EQ(ScreenText(2, 23, 12), "    N006.HSC");
  EXPECT_EQ(ScreenText(15, 18, 12), "    N007.HSC");
  EXPECT_EQ(ScreenText(15, 19, 12), std::string(12, ' '));
  EXPECT_EQ(ScreenAttr(2, 18), 0x1F);
  EXPECT_EQ(ScreenAttr(2, 19), 0x07);
  // GridNames is indexed by column, then row, both counted from 1.
  EXPECT_EQ(FrontEnd.GridNames[2][1], "N007.HSC");
}

// Twelve characters fill a cell exactly. From thirteen on, the first eleven are kept and "~" takes
// the twelfth place, while GridNames keeps the full name for loading.
TEST(Grid, LongNamesShowCutButStayWhole) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"TWELVE_C.HSC", "TWELVE_C.HSC"},
      {"thirteen.hsc1", "thirteen.hs~"},
      {"a-very-long-module-name.hsc", "a-very-long~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellText(c.name), c.shown);
    FillList(0);
    FrontEnd.FileList = {c.name};
    ShowGrid(0, 1, 1);
    EXPECT_EQ(ScreenText(2, 18, 12), c.shown);
    EXPECT_EQ(ScreenText(14, 18, 1), " ") << "a long name stays inside its cell";
    EXPECT_EQ(FrontEnd.GridNames[1][1], c.name);
  }
}

// Width is counted in characters after conversion, not in bytes: the fourth name has 13 bytes but
// 11 characters, so one blank pads it. Nine two-byte letters plus ".hsc" make 13 characters and
// are cut. A byte that is not valid UTF-8 passes through as it is, and a character that code page
// 437 lacks becomes "?".
TEST(Grid, EveryByteOfANameIsAGlyphAndCellsCountCharacters) {
  struct Case {
    std::string name, shown;  // shown in code page 437
  } cases[] = {
      {"z\n\n\n\nz.hsc", "  z\n\n\n\nz.hsc"},
      {"cr\rname.hsc", " cr\rname.hsc"},
      {"b\ae\bl.hsc", "   b\ae\bl.hsc"},
      {"na\xc3\xafve-\xc3\xbc.hsc", " na\x8bve-\x81.hsc"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.hsc", " \x82\x82\x82\x82\x82\x82\x82.hsc"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.hsc",
       "\x82\x82\x82\x82\x82\x82\x82\x82\x82.h~"},
      {"bad\xe9.hsc", "    bad\xe9.hsc"},
      {"\xe2\x82\xacuro.hsc", "    ?uro.hsc"},
  };
  for (const Case& c : cases) {
    FillList(7);
    FrontEnd.FileList[6] = c.name;  // column 2, row 1
    ShowGrid(0, 1, 1);
    EXPECT_EQ(ScreenText(15, 18, 12), c.shown) << c.name;
    EXPECT_EQ(FrontEnd.GridNames[2][1], c.name) << "the name to load keeps its bytes";
    // Nothing else moved: the cells around it, the frame above and below.
    EXPECT_EQ(ScreenText(2, 18, 12), "    N001.HSC") << c.name;
    EXPECT_EQ(ScreenText(15, 19, 12), std::string(12, ' ')) << c.name;
    EXPECT_EQ(ScreenText(27, 18, 2), "  ") << c.name;
    for (int line : {1, 17, 24, 25}) {
      std::string frame;
      for (int x = 0; x < 80; ++x) frame += static_cast<char>(ScreenTemplate[((line - 1) * 80 + x) * 2]);
      EXPECT_EQ(ScreenText(1, line, 80), frame) << c.name << " line " << line;
    }
  }
}

TEST(Grid, NoNamesGiveBlankCellsAndABlueBar) {
  FillList(0);
  ShowGrid(0, 1, 1);
  ExpectGrid(0, 1, 1, 0);
}

TEST(Navigation, TheTenTestsMoveTheBarAndScrollTheView) {
  // The last page is (names + 5) / 6 - 6, but at least 40. With 276 names that is 46 - 6 = 40;
  // with 277 it is 47 - 6 = 41, so RIGHT can scroll once more.
  struct Case {
    const char* key;
    int names;
    int page, column, row;       // before
    int to_page, to_column, to_row;  // after
  } cases[] = {
      // 1..10, in the order they are tested
      {"RIGHT", 40, 0, 1, 1, 0, 2, 1},
      {"RIGHT", 40, 0, 6, 3, 1, 6, 3},
      {"LEFT", 40, 1, 1, 2, 0, 1, 2},
      {"LEFT", 40, 0, 3, 2, 0, 2, 2},
      {"DOWN", 40, 0, 2, 3, 0, 2, 4},
      {"DOWN", 40, 0, 2, 6, 0, 3, 1},
      {"DOWN", 40, 0, 6, 6, 1, 6, 1},
      {"UP", 40, 0, 2, 4, 0, 2, 3},
      {"UP", 40, 0, 3, 1, 0, 2, 6},
      {"UP", 40, 1, 1, 1, 0, 1, 6},
      // One key acts once: no second test takes the new position.
      {"RIGHT", 40, 0, 5, 2, 0, 6, 2},
      {"LEFT", 40, 1, 2, 2, 1, 1, 2},
      {"DOWN", 40, 0, 6, 5, 0, 6, 6},
      {"DOWN", 40, 0, 5, 6, 0, 6, 1},
      {"UP", 40, 0, 1, 2, 0, 1, 1},
      {"UP", 40, 0, 2, 1, 0, 1, 6},
      // Edges of the view: PageIndex 0, and 40 or the page whose last
      // column holds the last name, whichever is further.
      {"LEFT", 40, 0, 1, 4, 0, 1, 4},
      {"UP", 40, 0, 1, 1, 0, 1, 1},
      {"RIGHT", 40, 40, 6, 2, 40, 6, 2},
      {"DOWN", 40, 40, 6, 6, 40, 6, 6},
      {"RIGHT", 288, 39, 6, 6, 40, 6, 6},
      {"DOWN", 288, 39, 6, 6, 40, 6, 1},
      {"LEFT", 288, 40, 1, 1, 39, 1, 1},
      {"RIGHT", 276, 40, 6, 2, 40, 6, 2},
      {"RIGHT", 277, 40, 6, 2, 41, 6, 2},
      {"RIGHT", 277, 41, 6, 2, 41, 6, 2},
      {"RIGHT", 288, 41, 6, 2, 42, 6, 2},
      {"DOWN", 300, 43, 6, 6, 44, 6, 1},
      {"DOWN", 300, 44, 6, 6, 44, 6, 6},
      {"RIGHT", 300, 44, 6, 6, 44, 6, 6},
      {"RIGHT", 10000, 1660, 6, 4, 1661, 6, 4},
      {"RIGHT", 10000, 1661, 6, 4, 1661, 6, 4},
      {"LEFT", 10000, 1661, 1, 4, 1660, 1, 4},
      // Empty cells take the bar, and the view scrolls into empty columns.
      {"DOWN", 7, 0, 1, 6, 0, 2, 1},
      {"DOWN", 7, 0, 2, 1, 0, 2, 2},
      {"RIGHT", 7, 0, 6, 1, 1, 6, 1},
      {"RIGHT", 0, 20, 6, 1, 21, 6, 1},
      // Keys the browser leaves alone.
      {"HOME", 40, 1, 3, 3, 1, 3, 3},
      {"END", 40, 1, 3, 3, 1, 3, 3},
      {"PGUP", 40, 1, 3, 3, 1, 3, 3},
      {"PGDN", 40, 1, 3, 3, 1, 3, 3},
      {"right", 40, 1, 3, 3, 1, 3, 3},
      {"", 40, 1, 3, 3, 1, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " from page " << c.page << ", cell " << c.column
                                    << "," << c.row << " with " << c.names << " names");
    FillList(c.names);
    ShowGrid(c.page, c.column, c.row);
    FrontEnd.KeyName = c.key;
    NavigateGrid();
    EXPECT_EQ(FrontEnd.PageIndex, c.to_page);
    EXPECT_EQ(FrontEnd.BarColumn, c.to_column);
    EXPECT_EQ(FrontEnd.BarRow, c.to_row);
    // A key that moves something is used up and its name cleared, so that no later test sees it.
    // One that is stopped at an edge, or is not a navigation key, keeps its name.
    bool acted = c.to_page != c.page || c.to_column != c.column || c.to_row != c.row;
    EXPECT_EQ(FrontEnd.KeyName, acted ? "" : c.key);
    // Checks all 36 cells, so a bar left behind at the old position fails too.
    ExpectGrid(c.to_page, c.to_column, c.to_row, c.names);
  }
}

TEST(Navigation, UpAndDownWalkTheListOneEntryAtATime) {
  FillList(60);
  ShowGrid(0, 1, 1);
  // Inverts the grid's layout: page 3, column 6, row 3 is 18 + 30 + 3 = entry 51.
  auto entry = [] { return 6 * FrontEnd.PageIndex + 6 * (FrontEnd.BarColumn - 1) + FrontEnd.BarRow; };
  for (int k = 1; k <= 50; ++k) {
    EXPECT_EQ(entry(), k);
    FrontEnd.KeyName = "DOWN";
    NavigateGrid();
  }
  // Fifty DOWN presses from entry 1 end on entry 51, so the way back starts there. The view then
  // scrolls only once the bar has climbed to the first column.
  for (int k = 51; k > 1; --k) {
    EXPECT_EQ(entry(), k);
    FrontEnd.KeyName = "UP";
    NavigateGrid();
  }
  EXPECT_EQ(FrontEnd.PageIndex, 0);
  ExpectGrid(0, 1, 1, 60);
}

TEST(Navigation, EveryNameComesIntoViewAndCanBeChosen) {
  // 276 and 277 lie on either side of the point where the last page first passes 40.
  for (int names : {276, 277, 300, 10000}) {
    SCOPED_TRACE(testing::Message() << names << " names");
    FillList(names);
    ShowGrid(0, 1, 1);
    for (int k = 1; k < names; ++k) {
      FrontEnd.KeyName = "DOWN";
      NavigateGrid();
    }
    FrontEnd.KeyName = "\r";
    ChooseUnderBar();
    EXPECT_EQ(FrontEnd.ModuleName, NameOf(names));
    EXPECT_EQ(ScreenText(13 * FrontEnd.BarColumn - 11, FrontEnd.BarRow + 17, 12), Padded(NameOf(names), 12));
    // Past the last name the view scrolls no further than its last page.
    FrontEnd.KeyName = "RIGHT";
    NavigateGrid();
    FrontEnd.KeyName = "DOWN";
    NavigateGrid();
    // For 300 names this is max(40, 50 - 6) = 44.
    EXPECT_EQ(FrontEnd.PageIndex, std::max(40, (names + 5) / 6 - 6));
  }
}

TEST(Enter, ChoosesANameButNotAnEmptyCell) {
  FillList(7);
  FrontEnd.FileList[6] = "a-long-module-name.hsc";
  ShowGrid(0, 2, 1);
  FrontEnd.KeyName = "\r";
  ChooseUnderBar();
  EXPECT_TRUE(FrontEnd.ModuleChosen);
  EXPECT_EQ(FrontEnd.ModuleName, "a-long-module-name.hsc");

  // ShowGrid touches neither field, so both are reset by hand. Entry 8 does not exist, so Enter on
  // cell (2,2) must leave them alone.
  FrontEnd.ModuleChosen = false;
  FrontEnd.ModuleName = "KEPT";
  ShowGrid(0, 2, 2);
  FrontEnd.KeyName = "\r";
  ChooseUnderBar();
  EXPECT_FALSE(FrontEnd.ModuleChosen);
  EXPECT_EQ(FrontEnd.ModuleName, "KEPT");
}

TEST(ScanDirectory, ListsEveryModuleFileByNameAndNoFolder) {
  ScratchDir dir{ScratchDir::kCurrent};
  dir.Write("b.hsc", 10);
  dir.Write("A.HSC", 10);
  dir.Write(".hidden.hsc", 10);
  dir.Write("notes.txt", 10);
  dir.MakeDirectory("dir.hsc");
  dir.MakeDirectory("C.HSC");
  FillList(0);
  ScanDirectory();
  // The order is by byte value: "." before "A" before "b". The extension matches in either case.
  EXPECT_EQ(FrontEnd.FileList, (std::vector<std::string>{".hidden.hsc", "A.HSC", "b.hsc"}));
  // ShowGrid was not called here, so the scan itself must have refilled the grid.
  EXPECT_EQ(FrontEnd.GridNames[1][3], "b.hsc");
  EXPECT_EQ(FrontEnd.GridNames[1][4], "");

  ScratchDir many{ScratchDir::kCurrent};
  std::vector<std::string> names;
  for (int k = 1; k <= 10000; ++k) {
    std::string digits = std::to_string(k);
    // Five digits make byte order equal numeric order: m00002 sorts before m00010.
    names.push_back("m" + std::string(5 - digits.size(), '0') + digits + ".hsc");
    many.Write(names.back(), 0);
  }
  FillList(0);
  ScanDirectory();
  EXPECT_EQ(FrontEnd.FileList, names);
  EXPECT_EQ(FrontEnd.GridNames[6][6], names[35]);
}

}  // namespace
