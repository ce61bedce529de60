// What the player meets on a real disk: a module that changes between the
// directory scan and Enter, a folder that cannot be read, and a command-line
// path longer than a DOS text. The program runs against the headless console
// with ticks raised by hand.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "frontend/program.h"
#include "frontend/state.h"
#include "platform/interrupts.h"
#include "player/player.h"
#include "tests/common/module_builder.h"
#include "tests/common/scratch_dir.h"
#include "tests/frontend/session.h"
#include "tests/robustness/permissions.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kDown = 0x50, kUp = 0x48;
constexpr size_t kAlphaBytes = 2739, kBetaBytes = 3891;

bool Playing() {
  ReadStatus();
  return PlayerUnit.PlayerStatus.Playing != 0;
}

void Ticks(int n) {
  for (int i = 0; i < n; ++i) platform::RaiseInterrupt(platform::kUserTimerInterrupt);
}

// The SoNG and LeNGTH fields of the panel.
std::string PanelName() { return ScreenText(10, 4, 12); }
std::string PanelLength() { return ScreenText(35, 4, 10); }
std::string Length(size_t bytes) { return std::to_string(bytes) + " Bytes"; }

class PlayerFaults : public ::testing::Test {
 protected:
  PlayerFaults() {
    ModuleBuilder alpha(1), beta(2);
    alpha.Order({0, 0x80}).Cell(0, 0, 0, 49, 0);
    beta.Order({0, 1, 0x80}).Cell(0, 0, 1, 37, 0);
    alpha_ = alpha.Bytes();
    beta_ = beta.Bytes();
    dir.Write("alpha.hsc", alpha_);
    dir.Write("beta.hsc", beta_);
  }
  std::vector<uint8_t> alpha_, beta_;
  ScratchDir dir{ScratchDir::kCurrent};
};

TEST_F(PlayerFaults, AModuleChangedSinceTheScanStopsTheOldOneAndTheKeysGoOn) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool loads;  // an empty file loads, holding nothing
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); }, false},
      {"a pipe", [](const fs::path& p) { fs::remove(p), mkfifo(p.c_str(), 0644); }, false},
      {"a link to nothing", [](const fs::path& p) { fs::remove(p), fs::create_symlink("gone.hsc", p); }, false},
      {"a link to itself", [](const fs::path& p) { fs::remove(p), fs::create_symlink(p.filename(), p); }, false},
      {"65,536 bytes", [this](const fs::path& p) { dir.Write(p.filename(), 65536); }, false},
      {"empty", [this](const fs::path& p) { dir.Write(p.filename(), 0); }, true},
      {"unreadable", [](const fs::path& p) { chmod(p.c_str(), 0); }, false},
  };
  NoOverride permissions_hold;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.Path() / "beta.hsc");
    dir.Write("beta.hsc", beta_);
    Session run({"hscplay", "alpha"});
    run.Step([&] {
         ASSERT_TRUE(Playing());
         Ticks(10);
         c.make(dir.Path() / "beta.hsc");
       })
        .Extended(kDown)
        .Keys("\r")
        .Step([&] {
          EXPECT_FALSE(Playing()) << "the old module stopped and nothing new plays";
          EXPECT_FALSE(FrontEnd.ModuleChosen) << "the key loop goes on";
          if (!c.loads) {
            EXPECT_EQ(PlayerUnit.SongSize, 0) << "nothing is held";
            EXPECT_EQ(PanelName(), "ALPHA.HSC   ") << "the panel keeps the old module";
            EXPECT_EQ(PanelLength(), Length(kAlphaBytes));
          }
          Ticks(10);
          EXPECT_FALSE(Playing());
        })
        .Extended(kUp)
        .Keys("\r")
        .Step([&] {
          EXPECT_TRUE(Playing()) << "a good module plays again";
          EXPECT_EQ(PanelLength(), Length(kAlphaBytes));
        })
        .Keys("\x1B");
    EXPECT_EQ(RunPlayer(), 0);
  }
}

TEST_F(PlayerFaults, AFolderThatCannotBeReadGivesAnEmptyGrid) {
  // The current folder removed under the player (its scan finds nothing),
  // and, where permissions hold, a folder without read permission.
  fs::create_directory(dir.Path() / "gone");
  fs::create_directory(dir.Path() / "locked");
  dir.Write("locked/tune.hsc", alpha_);
  struct Case {
    const char* what;
    const char* folder;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"removed", "gone", [this] { fs::remove(dir.Path() / "gone"); }},
      {"no read permission", "locked", [this] { chmod((dir.Path() / "locked").c_str(), 0311); }},
  };
  NoOverride permissions_hold;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::current_path(dir.Path() / c.folder);
    c.make();
    Session run({"hscplay"});
    run.Step([] {
         for (int line = 18; line <= 23; ++line) {
           const std::string cells = ScreenText(1, line, 80);
           EXPECT_EQ(cells.find(".hsc"), std::string::npos) << "line " << line << ": " << cells;
         }
         EXPECT_FALSE(Playing());
       })
        .Keys("\r")  // on an empty cell: nothing
        .Extended(kDown)
        .Step([] { EXPECT_FALSE(FrontEnd.ModuleChosen); })
        .Keys("\x1B");
    EXPECT_EQ(RunPlayer(), 0);
    EXPECT_EQ(FrontEnd.FileList[1], "") << "nothing was listed";
    fs::current_path(dir.Path());
  }
  fs::current_path(dir.Path());
  chmod((dir.Path() / "locked").c_str(), 0755);
}

TEST_F(PlayerFaults, ACommandLinePathOver255CharactersIsNeverCutToNameAnotherFile) {
  // beta lies at the long path; alpha at every name the path would become if
  // it were cut to 255 characters (before or after .HSC is appended).
  const std::string folder(120, 'd');
  fs::create_directory(dir.Path() / folder);
  struct Case {
    const char* what;
    std::string arg;     // as typed
    std::string target;  // the whole name, as the player opens it
  };
  const std::string dotted = folder + "/" + std::string(140, 'x') + ".hsc";
  const std::string plain = folder + "/" + std::string(140, 'y');
  const Case cases[] = {
      {"with a dot", dotted, dotted},
      {"without a dot: .HSC appended", plain, plain + ".HSC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.arg.size(), 255u);
    dir.Write(c.target, beta_);
    for (const std::string& cut : {c.arg.substr(0, 255), c.arg.substr(0, 255) + ".HSC", c.target.substr(0, 255)})
      if (cut != c.target) dir.Write(cut, alpha_);
    Session run({"hscplay", c.arg});
    run.Step([] {
         const std::string length = PanelLength();
         EXPECT_NE(length, Length(kAlphaBytes)) << "a cut name opened another file";
         if (Playing()) {
           EXPECT_EQ(length, Length(kBetaBytes)) << "loaded whole";
         }
       })
        .Keys("\x1B");
    EXPECT_EQ(RunPlayer(), 0);
  }
}

}  // namespace
