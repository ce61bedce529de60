#include "frontend/panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/browser.h"
#include "frontend/screen_template.h"
#include "frontend/state.h"
#include "player/player.h"
#include "support/text.h"
#include "tests/common/module_builder.h"
#include "tests/common/scratch_dir.h"
#include "tests/frontend/session.h"

namespace {

// Kinds 0 to 3 have names of their own; 4 and 255 stand for the rest, which share one.
TEST(Panel, SystemNames) {
  struct Case {
    int kind;
    const char* name;
  } cases[] = {{0, "MS-DoS"},          {1, "oS/2 (MTaSK)"}, {2, "WiNDoWS (MTaSK)"},
               {3, "DeSQVieW (MTaSK)"}, {4, "uNKNoWN!"},     {255, "uNKNoWN!"}};
  for (const Case& c : cases) EXPECT_EQ(SystemNameFor(c.kind), c.name) << c.kind;
}

class LoadAndShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrontEnd = {};
    // The panel prints this name on each load, so it must be set after the reset and before
    // LoadAndShow.
    FrontEnd.SystemName = "MS-DoS";
    FrontEnd.BarColumn = FrontEnd.BarRow = 1;
    FrontEnd.FileList = {"tune.hsc"};
    FillGrid(0);
    dir.Write("tune.hsc", ModuleBuilder(1).Bytes());
    std::filesystem::create_directory(dir.Path() / "a-folder-with-a-much-longer-name");
    dir.Write("a-folder-with-a-much-longer-name/tune.hsc", ModuleBuilder(2).Bytes());
    CopyTemplateToScreen();
  }
  // Stopping comes first, so that the player is not left running on a module that has been freed.
  void TearDown() override {
    StopModule();
    FreeModule();
  }
  ScratchDir dir{ScratchDir::kCurrent};
};

TEST_F(LoadAndShowTest, PaintsTheScreenFillsThePanelAndPlays) {
  platform::GotoXY(19, 6);
  platform::Write("99");  // a stale channel field
  platform::TextColor(14);  // the fields take the colour in force
  // The file on disk is tune.hsc: the lookup ignores case, and the panel shows the name in
  // capitals.
  LoadAndShow("Tune.hsc");
  EXPECT_EQ(FrontEnd.ModuleName, "TUNE.HSC");
  EXPECT_FALSE(FrontEnd.ModuleChosen);
  EXPECT_EQ(ScreenText(1, 4, 80),
            "  SoNG : TUNE.HSC        LeNGTH : 2739 Bytes       MoDE : MS-DoS                ");
  // First and last columns of the three values: the name at 10 to 17, the length at 35 to 44, the
  // mode at 59 to 64.
  for (int x : {10, 17, 35, 44, 59, 64}) EXPECT_EQ(ScreenAttr(x, 4), 0x0E) << x;
  EXPECT_EQ(ScreenAttr(18, 4), 0x0F) << "template attribute after the name";
  EXPECT_EQ(ScreenText(19, 6, 2), "  ") << "the template was copied over the old screen";
  EXPECT_EQ(ScreenText(2, 18, 12), "    tune.hsc");
  EXPECT_EQ(ScreenAttr(2, 18), 0x1F) << "the grid and its bar are drawn";
  // PlayerStatus is refreshed by this call, so it has to come before the check.
  ReadStatus();
  EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0xFF);
}

TEST_F(LoadAndShowTest, ANameLongerThanItsFieldIsCutAsTheGridCutsIt) {
  std::string folder(60, 'x');
  std::filesystem::create_directory(dir.Path() / folder);
  dir.Write(folder + "/t.hsc", ModuleBuilder(1).Bytes());
  dir.Write(std::string(196, 'n') + ".hsc", ModuleBuilder(1).Bytes());
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"tune.hsc", "TUNE.HSC"},
      {"a-folder-with-a-much-longer-name/tune.hsc", "A-FOLDER-WI~"},
      {folder + "/t.hsc", "XXXXXXXXXXX~"},
      {std::string(196, 'n') + ".hsc", "NNNNNNNNNNN~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyTemplateToScreen();
    LoadAndShow(c.name);
    EXPECT_EQ(FrontEnd.ModuleName, UpperCase(c.name)) << "the whole name is kept";
    std::string line4 = ScreenText(1, 4, 80);
    std::string expected = "  SoNG : " + c.shown;
    // The label takes 9 columns and the name at most 12; blanks fill the rest up to "LeNGTH" at
    // column 26.
    expected.resize(25, ' ');
    EXPECT_EQ(line4.substr(0, 25), expected);
    EXPECT_EQ(line4.substr(25, 8), "LeNGTH :");
    EXPECT_EQ(line4.substr(51, 14), "MoDE : MS-DoS ");
    // The lines below keep the template's frame and labels.
    for (int line = 5; line <= 6; ++line) {
      std::string frame;
      for (int x = 0; x < 80; ++x) frame += static_cast<char>(ScreenTemplate[((line - 1) * 80 + x) * 2]);
      EXPECT_EQ(ScreenText(1, line, 80), frame) << "line " << line;
    }
    StopModule();
    FreeModule();
  }
}

// Only ASCII letters are raised to capitals, so the two bytes of an accented letter survive and
// still convert to the small letter's glyph.
TEST_F(LoadAndShowTest, TheNameShowsEveryByteAsAGlyph) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"cr\rname.hsc", "CR\rNAME.HSC"},
      {"z\n\n\n\nz.hsc", "Z\n\n\n\nZ.HSC"},
      {"na\xc3\xafve-\xc3\xbc.hsc", "NA\x8bVE-\x81.HSC"},
  };
  for (const Case& c : cases) {
    dir.Write(c.name, ModuleBuilder(1).Bytes());
    LoadAndShow(c.name);
    EXPECT_EQ(FrontEnd.ModuleName, UpperCase(c.name)) << "the bytes, upper-cased where ASCII";
    // Nine columns of label, the name, and one blank after it make the extra 10.
    EXPECT_EQ(ScreenText(1, 4, static_cast<int>(c.shown.size()) + 10), "  SoNG : " + c.shown + " ") << c.name;
    EXPECT_EQ(ScreenText(26, 4, 19), "LeNGTH : 2739 Bytes") << c.name;
    EXPECT_EQ(ScreenText(1, 5, 1), "\xDA") << c.name << ": the box stays where it is";
  }
}

TEST_F(LoadAndShowTest, AFailedLoadTakesTheSongOffThePanel) {
  // What the main loop does: the old module stops and is freed, then the
  // load fails. Nothing plays, so the panel names no song; the rest of the
  // screen stays as it was.
  dir.Write("toolarge.hsc", 65536);
  // Four ways to fail: no such file, a folder, a file one byte over the 65,535 limit, and an empty
  // name.
  for (const char* name : {"missing.hsc", "a-folder-with-a-much-longer-name", "toolarge.hsc", ""}) {
    SCOPED_TRACE(name);
    // A good load first puts a name and a length on the panel, so there is something to take off.
    LoadAndShow("tune.hsc");
    StopModule();
    FreeModule();
    FrontEnd.ModuleName = name;
    FrontEnd.ModuleChosen = true;
    uint8_t before[platform::kVideoBytes];
    std::memcpy(before, platform::VideoMemory(), sizeof before);
    LoadAndShow(name);
    EXPECT_EQ(ScreenText(1, 4, 51), "  SoNG :                 LeNGTH :                  ");
    EXPECT_EQ(ScreenText(52, 4, 14), "MoDE : MS-DoS ");
    for (int column = 1; column <= 51; ++column)
      EXPECT_EQ(ScreenAttr(column, 4), ScreenTemplate[(3 * 80 + column - 1) * 2 + 1]) << column;
    std::memcpy(platform::VideoMemory() + 3 * 160, before + 3 * 160, 160);
    EXPECT_EQ(std::memcmp(before, platform::VideoMemory(), sizeof before), 0) << "only line 4 changed";
    EXPECT_EQ(FrontEnd.ModuleName, name);
    // A successful load clears this flag; a failed one leaves it and the name for the caller.
    EXPECT_TRUE(FrontEnd.ModuleChosen);
    EXPECT_EQ(ModuleSize(), 0);
  }
}

}  // namespace
