/*
 * Checks the line of song fields on the player's screen and the system name shown in it. The
 * fixture writes a small module into the scratch folder and a larger one under a long-named
 * subfolder, then puts a fresh template in video memory. Its tests call LoadAndShow and read the
 * outcome back from the screen cells and the shared FrontEnd state. The loaded module and its
 * playback are global too, so teardown stops and then frees whatever a test loaded.
 */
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

TEST(Panel, SystemNames) {
  // Kinds 0 to 3 have names of their own; 4, the first past them, and 255, the highest a byte
  // holds, both fall back to the unknown name.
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
    FrontEnd.SystemName = "MS-DoS";
    FrontEnd.BarColumn = FrontEnd.BarRow = 1;
    FrontEnd.FileList[1] = "tune.hsc";
    FillGrid(0);
    dir.Write("tune.hsc", ModuleBuilder(1).Bytes());
    std::filesystem::create_directory(dir.Path() / "a-folder-with-a-much-longer-name");
    dir.Write("a-folder-with-a-much-longer-name/tune.hsc", ModuleBuilder(2).Bytes());
    CopyTemplateToScreen();
  }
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
  LoadAndShow("Tune.hsc");
  EXPECT_EQ(FrontEnd.ModuleName, "TUNE.HSC");
  EXPECT_FALSE(FrontEnd.ModuleChosen);
  EXPECT_EQ(ScreenText(1, 4, 80),
            "  SoNG : TUNE.HSC        LeNGTH : 2739 Bytes       MoDE : MS-DoS                ");
  // The first and last cell of each field: TUNE.HSC covers columns 10 to 17, the size 35 to 44,
  // the system name 59 to 64.
  for (int x : {10, 17, 35, 44, 59, 64}) EXPECT_EQ(ScreenAttr(x, 4), 0x0E) << x;
  EXPECT_EQ(ScreenAttr(18, 4), 0x0F) << "template attribute after the name";
  EXPECT_EQ(ScreenText(19, 6, 2), "  ") << "the template was copied over the old screen";
  EXPECT_EQ(ScreenText(2, 18, 12), "    tune.hsc");
  EXPECT_EQ(ScreenAttr(2, 18), 0x1F) << "the grid and its bar are drawn";
  // PlayerStatus is a snapshot, so it has to be refreshed before Playing is read.
  ReadStatus();
  EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0xFF);
}

TEST_F(LoadAndShowTest, ALongNameRunsOnAndTheSizeOverwritesIt) {
  std::string name = "a-folder-with-a-much-longer-name/tune.hsc";
  LoadAndShow(name);
  std::string upper = UpperCase(name);
  EXPECT_EQ(ScreenText(10, 4, 25), upper.substr(0, 25));
  EXPECT_EQ(ScreenText(35, 4, 10), "3891 Bytes");
  // The 41 characters cover columns 10 to 50. The size then takes columns 35 to 44, which leaves
  // characters 35 to 40 of the name at columns 45 to 50.
  ASSERT_EQ(upper.size(), 41u);
  EXPECT_EQ(ScreenText(45, 4, 6), upper.substr(35, 6)) << "the name's tail after the size";
  EXPECT_EQ(ScreenText(51, 4, 1), " ");
}

TEST_F(LoadAndShowTest, ANameWiderThanTheLineGoesOnOverTheBox) {
  std::string folder(60, 'x');
  std::filesystem::create_directory(dir.Path() / folder);
  dir.Write(folder + "/t.hsc", ModuleBuilder(1).Bytes());
  std::string name = folder + "/t.hsc";  // 66 characters from column 10: 71 fit
  name.insert(0, "./././");              // 72: one goes on at line 5
  LoadAndShow(name);
  EXPECT_EQ(ScreenText(80, 4, 1), "S");
  EXPECT_EQ(ScreenText(1, 5, 2), "C\xC4");
}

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
    // The extra 10 cells are the nine of the label and one blank after the name. A two-byte UTF-8
    // letter fills a single cell.
    EXPECT_EQ(ScreenText(1, 4, static_cast<int>(c.shown.size()) + 10), "  SoNG : " + c.shown + " ") << c.name;
    EXPECT_EQ(ScreenText(26, 4, 19), "LeNGTH : 2739 Bytes") << c.name;
    EXPECT_EQ(ScreenText(1, 5, 1), "\xDA") << c.name << ": the box stays where it is";
  }
}

TEST_F(LoadAndShowTest, AFailedLoadChangesNothing) {
  FrontEnd.ModuleName = "OLD.HSC";
  FrontEnd.ModuleChosen = true;
  uint8_t before[platform::kVideoBytes];
  std::memcpy(before, platform::VideoMemory(), sizeof before);
  // Three ways to fail: no such file, a folder instead of a file, and an empty name.
  for (const char* name : {"missing.hsc", "a-folder-with-a-much-longer-name", ""}) {
    LoadAndShow(name);
    EXPECT_EQ(std::memcmp(before, platform::VideoMemory(), sizeof before), 0) << name;
    EXPECT_EQ(FrontEnd.ModuleName, "OLD.HSC");
    EXPECT_TRUE(FrontEnd.ModuleChosen);
    EXPECT_EQ(ModuleSize(), 0);
  }
}

}  // namespace
