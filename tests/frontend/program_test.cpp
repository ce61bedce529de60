/*
 * Checks the drop to a command interpreter, the dispatch of single keys, and whole runs of the
 * player. The shell tests build FrontEnd by hand, set KeyName and call DispatchKey, while a
 * console records the screen, cursor and lock flags at the moment the terminal is handed over. The
 * run tests queue steps in a Session; these execute inside RunPlayer, whenever it finds no key
 * waiting, so the checks in the lambdas happen there. Checks after RunPlayer see the state the
 * program leaves behind.
 */
#include "frontend/program.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/browser.h"
#include "frontend/screen_template.h"
#include "frontend/shell.h"
#include "frontend/state.h"
#include "platform/bios.h"
#include "platform/interrupts.h"
#include "player/player.h"
#include "tests/common/module_builder.h"
#include "tests/common/scoped_env.h"
#include "tests/common/scratch_dir.h"
#include "tests/frontend/session.h"

namespace {

const char kShellMessage[] =
    "KaLiX WoRX HSC PLaYER - DoS SHeLL - TYPE \"EXiT\" To RETuRN To THE PLaYER";

TEST(ShellCandidates, ComspecThenShellThenBinShByFullPathOnly) {
  // A null entry means the variable is unset, which counts the same as empty. "C:\COMMAND.COM" is
  // a full path, but "C:COMMAND.COM" depends on the drive's current directory and is dropped.
  // /bin/sh closes each list, so there is always something to try.
  struct Case {
    const char* comspec;
    const char* shell;
    std::vector<std::string> programs;
  } cases[] = {
      {"/bin/true", "/bin/bash", {"/bin/true", "/bin/bash", "/bin/sh"}},
      {nullptr, "/bin/bash", {"/bin/bash", "/bin/sh"}},
      {"", "/bin/bash", {"/bin/bash", "/bin/sh"}},
      {"C:\\COMMAND.COM", nullptr, {"C:\\COMMAND.COM", "/bin/sh"}},
      {"command.com", "bash", {"/bin/sh"}},  // relative to wherever the shell was left
      {"C:COMMAND.COM", "./sh", {"/bin/sh"}},
      {nullptr, nullptr, {"/bin/sh"}},
  };
  for (const Case& c : cases) {
    ScopedEnv comspec("COMSPEC", c.comspec), shell("SHELL", c.shell);
    EXPECT_EQ(ShellCandidates(), c.programs) << (c.comspec ? c.comspec : "(none)");
  }
}

// The bar starts on cell (2,3), which is entry 9 of a list of one. Enter there chooses nothing,
// and the arrows have room to move.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetConsoleBackend(&console);
    FrontEnd = {};
    FrontEnd.FileList = {"tune.hsc"};
    FrontEnd.BarColumn = 2;
    FrontEnd.BarRow = 3;
    FillGrid(0);
    CopyTemplateToScreen();
    DrawGrid();
    platform::GotoXY(30, 10);
  }
  // The console is a member of the fixture, so the platform must let go of it before it is
  // destroyed.
  void TearDown() override { platform::SetConsoleBackend(nullptr); }
  ShellWatchingConsole console;
  ScratchDir dir{ScratchDir::kCurrent};
};

TEST_F(ShellTest, ShowsTheMessageRunsTheInterpreterAndPutsEverythingBack) {
  // /bin/true ends at once, so the key press returns without input.
  ScopedEnv comspec("COMSPEC", "/bin/true");
  // Caps Lock (0x40) and Scroll Lock (0x10) on, Num Lock (0x20) off: the reverse of what the shell
  // should be given, so each of the three bits has to change.
  platform::WriteBiosByte(platform::kBiosKeyboardFlags, 0x50);
  std::string directory = std::filesystem::current_path();
  // Moves the whole process to another directory, as the check on current_path below needs; the
  // dispatch has to return to the one it started from.
  console.during_shell = [] { std::filesystem::current_path("/"); };  // cd in the shell
  uint8_t before[platform::kVideoBytes];
  std::memcpy(before, platform::VideoMemory(), sizeof before);

  FrontEnd.KeyName = "d";
  DispatchKey();

  // The recorded screen means nothing unless a hand-over took place, so the test stops here
  // without one.
  ASSERT_EQ(console.suspends(), 1) << "the interpreter ran";
  const uint8_t* shown = console.screen_at_suspend;
  std::string line1(80, ' '), line2(80, ' ');
  // Characters sit at even bytes and attributes at odd ones; the second line starts at byte 160.
  for (int x = 0; x < 80; ++x) line1[x] = static_cast<char>(shown[x * 2]), line2[x] = static_cast<char>(shown[160 + x * 2]);
  std::string message(kShellMessage);
  EXPECT_EQ(line1.substr(0, message.size()), message);
  EXPECT_EQ(line1.substr(message.size()), std::string(80 - message.size(), ' '));
  EXPECT_EQ(line2, std::string(80, ' '));
  EXPECT_EQ(shown[1], 0x0F) << "the message is white on black";
  EXPECT_TRUE(console.cursor_at_suspend);
  EXPECT_EQ(console.flags_at_suspend & 0x70, 0x20) << "Num Lock on, Caps and Scroll off";

  EXPECT_EQ(std::memcmp(before, platform::VideoMemory(), sizeof before), 0) << "the screen is back";
  EXPECT_FALSE(platform::CursorVisible());
  EXPECT_EQ(std::filesystem::current_path(), directory);
  EXPECT_FALSE(FrontEnd.ModuleChosen);
  EXPECT_FALSE(FrontEnd.QuitRequested);
}

TEST_F(ShellTest, AnInterpreterThatCannotBeStartedFallsBackToTheNext) {
  auto file = [this](const char* name, const char* text, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode is set and the file is run.
    std::ofstream(dir.Path() / name) << text;
    chmod((dir.Path() / name).c_str(), mode);
    return (dir.Path() / name).string();
  };
  // $SHELL stands in for the next on the list: it notes that it ran.
  std::string marker = file("marker.sh", "#!/bin/sh\necho ran > ran\n", 0755);
  // A working script named "true" in the current directory. If the relative COMSPEC were run after
  // all, the marker would not appear.
  file("true", "#!/bin/sh\n", 0755);
  std::string plain = file("plain", "#!/bin/sh\n", 0644);
  std::string garbage = file("garbage", "\x7f" "X\x01\x02", 0755);
  dir.MakeDirectory("folder");
  struct Case {
    std::string comspec;
    // A candidate rejected beforehand costs no hand-over. The garbage file passes the checks, so
    // the terminal goes over once for it and once more for $SHELL.
    int suspends;  // the hand-overs of the terminal D makes
  } cases[] = {
      {"/nonexistent/command.com", 1},
      {"true", 1},  // relative: not run, although the folder holds one
      {"/bin/true -c", 1},  // a name with arguments
      {(dir.Path() / "folder").string(), 1},
      {plain, 1},  // not executable
      {garbage, 2},  // executable, but no program: tried, and given up
  };
  ScopedEnv shell("SHELL", marker.c_str());
  for (const Case& c : cases) {
    ScopedEnv comspec("COMSPEC", c.comspec.c_str());
    // Removes the trace of the previous case, which would otherwise make this one pass.
    std::filesystem::remove(dir.Path() / "ran");
    uint8_t before[platform::kVideoBytes];
    std::memcpy(before, platform::VideoMemory(), sizeof before);
    // The console's count runs on through all cases, so only the difference is compared.
    int suspends = console.suspends();
    FrontEnd.KeyName = "D";  // either case
    DispatchKey();
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "ran")) << c.comspec << ": $SHELL did not run";
    EXPECT_EQ(console.suspends() - suspends, c.suspends) << c.comspec;
    EXPECT_EQ(std::memcmp(before, platform::VideoMemory(), sizeof before), 0) << c.comspec;
    EXPECT_FALSE(platform::CursorVisible());
  }
}

TEST_F(ShellTest, DispatchOrder) {
  struct Case {
    // Each key starts from the same bar and cleared flags, so a row shows the effect of that key
    // alone. Esc sets both flags, chosen and quit; Enter on a name sets only the first.
    const char* key;
    int column, row;  // bar after
    bool chosen, quit;
    int shells;
  } cases[] = {
      {"RIGHT", 3, 3, false, false, 0},
      {"DOWN", 2, 4, false, false, 0},
      {"\r", 2, 3, false, false, 0},  // cell (2,3) is empty
      {"\x1B", 2, 3, true, true, 0},
      {"d", 2, 3, false, false, 1},
      {"HOME", 2, 3, false, false, 0},
      {"q", 2, 3, false, false, 0},
      {"", 2, 3, false, false, 0},
  };
  ScopedEnv comspec("COMSPEC", "/bin/true");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int shells = console.suspends();
    FrontEnd.BarColumn = 2;
    FrontEnd.BarRow = 3;
    FrontEnd.ModuleChosen = FrontEnd.QuitRequested = false;
    FrontEnd.KeyName = c.key;
    DispatchKey();
    EXPECT_EQ(FrontEnd.BarColumn, c.column);
    EXPECT_EQ(FrontEnd.BarRow, c.row);
    EXPECT_EQ(FrontEnd.ModuleChosen, c.chosen);
    EXPECT_EQ(FrontEnd.QuitRequested, c.quit);
    EXPECT_EQ(console.suspends() - shells, c.shells);
  }
  // The same key on cell (1,1), which holds the one listed file, does choose.
  FrontEnd.BarColumn = FrontEnd.BarRow = 1;
  FrontEnd.KeyName = "\r";
  DispatchKey();
  EXPECT_TRUE(FrontEnd.ModuleChosen);
  EXPECT_FALSE(FrontEnd.QuitRequested);
  EXPECT_EQ(FrontEnd.ModuleName, "tune.hsc");
}

// Whole runs of the program.
class PlayerRun : public ::testing::Test {
 protected:
  // The names sort so that alpha is entry 1, under the bar at the start, and beta entry 2, one
  // DOWN away. Their sizes differ by 1152 bytes, so the length on the panel tells which one was
  // loaded.
  PlayerRun() {
    ModuleBuilder alpha(1), beta(2);
    alpha.Order({0, 0x80}).Cell(0, 0, 0, 49, 0);
    beta.Order({0, 1, 0x80}).Cell(0, 0, 1, 37, 0);
    dir.Write("alpha.hsc", alpha.Bytes());  // 2739 bytes
    dir.Write("beta.hsc", beta.Bytes());    // 3891 bytes
  }
  static std::string Panel() { return ScreenText(1, 4, 80); }
  static std::string PanelOf(const std::string& name, int size) {
    std::string line = ScreenTemplateLine(4);
    auto put = [&](int column, const std::string& text) { line.replace(column - 1, text.size(), text); };
    put(10, name);
    put(35, std::to_string(size) + " Bytes");
    put(59, "MS-DoS");
    return line;
  }
  static std::string ScreenTemplateLine(int line) {
    std::string s;
    for (int x = 0; x < 80; ++x) s += static_cast<char>(ScreenTemplate[((line - 1) * 80 + x) * 2]);
    return s;
  }
  static bool Playing() {
    // Playing is only as fresh as the last ReadStatus.
    ReadStatus();
    return PlayerUnit.PlayerStatus.Playing != 0;
  }
  ScratchDir dir{ScratchDir::kCurrent};
};

TEST_F(PlayerRun, PlaysTheNamedModuleSwitchesOnEnterAndEndsOnEsc) {
  // The argument has no extension; the panel shows that ALPHA.HSC was loaded for it.
  Session run({"hscplay", "alpha"});
  run.Step([] {
       EXPECT_EQ(Panel(), PanelOf("ALPHA.HSC", 2739));
       EXPECT_EQ(ScreenText(2, 18, 12), "   alpha.hsc");
       EXPECT_EQ(ScreenText(2, 19, 12), "    beta.hsc");
       EXPECT_EQ(ScreenAttr(2, 18), 0x1F);
       EXPECT_TRUE(Playing());
       EXPECT_FALSE(platform::CursorVisible());
     })
      // The first refresh shows the instruments loaded into channels 0..8.
      .WaitUntil([] { return ScreenText(19, 14, 2) == " 8"; })
      .Step([] {
        EXPECT_EQ(ScreenText(19, 6, 2), " 0");
        EXPECT_EQ(ScreenText(12, 16, 3), "  0");
      })
      .Extended(0x50)  // DOWN
      .Step([] {})     // a refresh before Enter: the bar's white is gone
      .Keys("\r")
      .Step([] {
        EXPECT_EQ(Panel(), PanelOf("BETA.HSC", 3891));
        EXPECT_EQ(ScreenAttr(10, 4), 0x07) << "after a refresh the fields are light grey";
        EXPECT_EQ(ScreenAttr(2, 19), 0x1F);
        EXPECT_EQ(ScreenText(19, 6, 2), "  ") << "a fresh template until the next refresh";
        EXPECT_EQ(ModuleSize(), 3891);
        EXPECT_TRUE(Playing());
      })
      .Keys("\x1B");
  // The script above has only been queued so far; its steps run during this call.
  EXPECT_EQ(RunPlayer(), 0);
  EXPECT_TRUE(FrontEnd.QuitRequested);
  EXPECT_FALSE(Playing()) << "stopped before the end";
  EXPECT_EQ(ModuleSize(), 0) << "and freed";
  std::string line1(kCreditLines[0]), line2(kCreditLines[1]);
  line1.resize(80, ' ');
  line2.resize(80, ' ');
  EXPECT_EQ(ScreenText(1, 1, 80), line1);
  EXPECT_EQ(ScreenText(1, 2, 80), line2);
  EXPECT_EQ(ScreenText(1, 3, 80), std::string(80, ' '));
  EXPECT_EQ(ScreenAttr(1, 1), 0x07);
  // The high four bits of an attribute hold the background.
  EXPECT_EQ(ScreenAttr(1, 3) >> 4, 0) << "cleared on black";
  EXPECT_EQ(platform::WhereY(), 3);
  EXPECT_TRUE(platform::CursorVisible());
  // Of the three lock bits only Num Lock is left on.
  EXPECT_EQ(platform::ReadBiosByte(platform::kBiosKeyboardFlags) & 0x70, 0x20);
}

TEST_F(PlayerRun, WithoutAParameterNothingPlaysAndThePanelStaysBlank) {
  Session run({"hscplay"});
  // The " 0" awaited at column 76 proves that a refresh has taken place. Without that wait, the
  // blank at column 19 could just mean that nothing was drawn yet.
  run.Step([] {
       EXPECT_EQ(Panel(), ScreenTemplateLine(4));
       EXPECT_FALSE(Playing());
       EXPECT_EQ(ScreenAttr(2, 18), 0x1F);
     })
      .WaitUntil([] { return ScreenText(76, 6, 2) == " 0"; })
      .Step([] { EXPECT_EQ(ScreenText(19, 6, 2), "  ") << "no instrument without a module"; })
      .Keys("\x1B");
  EXPECT_EQ(RunPlayer(), 0);
}

TEST_F(PlayerRun, ADotInTheDirectoryPartKeepsTheNameAsGiven) {
  // Both files exist with different sizes, so 2739 on the panel shows that "tune" was opened as
  // given and not "tune.hsc".
  dir.Write("tune", ModuleBuilder(1).Bytes());
  dir.Write("tune.hsc", ModuleBuilder(3).Bytes());
  std::filesystem::create_directory(dir.Path() / "sub");
  std::filesystem::current_path(dir.Path() / "sub");
  Session run({"hscplay", "../tune"});
  run.Step([] { EXPECT_EQ(Panel(), PanelOf("../TUNE", 2739)); }).Keys("\x1B");
  EXPECT_EQ(RunPlayer(), 0);
}

TEST_F(PlayerRun, EnterOnAModuleGoneSinceTheScanStopsTheOldOne) {
  Session run({"hscplay", "ALPHA.HSC"});
  run.Step([this] {
       EXPECT_TRUE(Playing());
       // The grid was filled before this, so it still lists the file, and Enter tries to load it.
       std::filesystem::remove(dir.Path() / "beta.hsc");
     })
      .Extended(0x50)
      .Keys("\r")
      .Step([] {
        EXPECT_FALSE(Playing());
        std::string no_song = ScreenTemplateLine(4);
        // Index 58 is column 59, where the mode goes; the name and length stay as blank as in the
        // template.
        no_song.replace(58, 6, "MS-DoS");
        EXPECT_EQ(Panel(), no_song) << "the panel no longer names the old module";
        EXPECT_EQ(ScreenAttr(2, 19), 0x1F);
        EXPECT_FALSE(FrontEnd.ModuleChosen);
      })
      .Keys("d")  // the program goes on: keys still work
      .Keys("\x1B");
  // Set after the script is queued but before RunPlayer, which is when the "d" is handled.
  ScopedEnv comspec("COMSPEC", "/bin/true");
  EXPECT_EQ(RunPlayer(), 0);
  EXPECT_EQ(run.console.suspends(), 1);
}

TEST_F(PlayerRun, EnterOnThePlayingModulePlaysItFromTheStart) {
  Session run({"hscplay", "beta"});
  run.Step([] {
       // Forty ticks of the timer interrupt carry the song past its first row, so row 0 later on
       // can only come from a new start.
       for (int k = 0; k < 40; ++k) platform::RaiseInterrupt(platform::kUserTimerInterrupt);
       ReadStatus();
       EXPECT_NE(PlayerUnit.PlayerStatus.Row, 0) << "the engine has moved on";
     })
      .Extended(0x50)
      .Keys("\r")
      .Step([] {
        ReadStatus();
        // The bar began on alpha although beta was playing, so DOWN and Enter choose beta again.
        // It is loaded anew, not left to play on.
        EXPECT_EQ(PlayerUnit.PlayerStatus.Row, 0);
        EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0xFF);
      })
      .Keys("\x1B");
  EXPECT_EQ(RunPlayer(), 0);
}

}  // namespace
