// What the player meets on a real disk: a module that changes between the
// directory scan and Enter, a folder that cannot be read, and a command-line
// path longer than a DOS text. The program runs against the headless console
// with ticks raised by hand.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "frontend/program.h"
#include "frontend/state.h"
#include "platform/interrupts.h"
#include "player/player.h"
#include "tests/common/module_builder.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/sysfs_file.h"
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
    bool loads;  // an empty file loads, holding nothing to play
  };
  std::vector<Case> cases = {
      {"a folder", [](const fs::path& p) { fs::remove(p), fs::create_directory(p); }, false},
      {"a pipe", [](const fs::path& p) { fs::remove(p), mkfifo(p.c_str(), 0644); }, false},
      {"a link to nothing", [](const fs::path& p) { fs::remove(p), fs::create_symlink("gone.hsc", p); }, false},
      {"a link to itself", [](const fs::path& p) { fs::remove(p), fs::create_symlink(p.filename(), p); }, false},
      {"65,536 bytes", [this](const fs::path& p) { dir.Write(p.filename(), 65536); }, false},
      {"empty", [this](const fs::path& p) { dir.Write(p.filename(), 0); }, true},
      {"unreadable", [](const fs::path& p) { chmod(p.c_str(), 0); }, false},
  };
  // A file whose read ends before its size holds what was read; one whose
  // read fails is refused. Links into /sys stand for both where it has them.
  for (auto [kind, what, loads] : {std::tuple{SysfsRead::kShort, "a file in /sys that reads short", true},
                                   std::tuple{SysfsRead::kFails, "a file in /sys whose read fails", false}}) {
    const std::string target = SysfsFile(kind);
    if (target.empty()) {
      std::cout << "[ NOTE     ] this system has no " << what << "\n";
      continue;
    }
    cases.push_back({what, [target](const fs::path& p) { fs::remove(p), fs::create_symlink(target, p); }, loads});
  }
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
          const bool holds = PlayerUnit.SongSize != 0;
          EXPECT_EQ(Playing(), holds) << "the old module stopped; what was read plays";
          EXPECT_FALSE(FrontEnd.ModuleChosen) << "the key loop goes on";
          if (c.loads) {
            EXPECT_EQ(PanelName(), "BETA.HSC    ");
            EXPECT_EQ(PanelLength().substr(0, 1 + std::to_string(PlayerUnit.SongSize).size()),
                      std::to_string(PlayerUnit.SongSize) + " ");
          } else {
            EXPECT_EQ(PlayerUnit.SongSize, 0) << "nothing is held";
            EXPECT_EQ(PanelName(), std::string(12, ' ')) << "the panel no longer names the old module";
            EXPECT_EQ(PanelLength(), std::string(10, ' '));
            EXPECT_EQ(ScreenText(52, 4, 13), "MoDE : MS-DoS");
          }
          Ticks(10);
          EXPECT_EQ(Playing(), holds);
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

TEST_F(PlayerFaults, AModuleRewrittenWhileItLoadsGivesWhatWasThere) {
  // Another program writes beta.hsc over and over (emptied, then written
  // whole) while the player loads it: the file can shrink between the size
  // and the read. Each load holds a start of the module, and the next goes on.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const std::string path = dir / "beta.hsc";
    while (!done) {
      int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) continue;
      for (size_t at = 0; at < beta_.size();) {
        ssize_t n = write(fd, beta_.data() + at, std::min<size_t>(512, beta_.size() - at));
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fd);
    }
  });
  int short_loads = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(LoadModule("beta.hsc"));
    ASSERT_LE(PlayerUnit.SongSize, beta_.size());
    if (PlayerUnit.SongSize > 0 && PlayerUnit.SongSize < beta_.size()) ++short_loads;
    ASSERT_TRUE(std::equal(PlayerUnit.ModulePointer, PlayerUnit.ModulePointer + PlayerUnit.SongSize, beta_.begin()));
    FreeModule();
    ASSERT_EQ(platform::dos::MaxAvail(), platform::dos::kHeapBytes);
  }
  done = true;
  writer.join();
  EXPECT_GT(short_loads, 0) << "the writer never caught a load half-way";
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
    EXPECT_TRUE(FrontEnd.FileList.empty()) << "nothing was listed";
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
