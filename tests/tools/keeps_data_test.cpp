// What the commands that write files must never do: destroy data. Each
// refusal is one line "hsctool COMMAND: ...", exit code 1, and every file in
// the folder as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/common/module_builder.h"
#include "tests/robustness/permissions.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Every entry of a folder: a link as "-> destination", a file as its bytes.
std::map<std::string, std::string> Snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir.Path())) {
    const std::string name = e.path().filename();
    if (fs::is_symlink(e.symlink_status())) {
      all[name] = "-> " + fs::read_symlink(e.path()).string();
    } else {
      const Bytes b = dir.Read(name);
      all[name] = std::string(b.begin(), b.end());
    }
  }
  return all;
}

struct Command {
  const char* name;
  int (*run)(int, char**);
};
constexpr Command kCommands[] = {{"compose", RunCompose}, {"decompose", RunDecompose}, {"vgm", RunVgm},
                                 {"render", RunRender}, {"info", RunInfo}, {"regdump", RunRegdump}};

int (*RunOf(const std::string& name))(int, char**) {
  for (const Command& c : kCommands)
    if (name == c.name) return c.run;
  return nullptr;
}

void ExpectRefused(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& says) {
  const auto before = Snapshot(dir);
  const RunResult r = RunTool(RunOf(args[0]), args);
  EXPECT_EQ(r.code, 1) << args[0] << " " << args.back() << ": " << r.err;
  EXPECT_EQ(r.err.rfind("hsctool " + args[0] + ": ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(dir), before) << args[0] << " -o " << args.back();
}

Bytes Song() { return ModuleBuilder(1).Order({0, 0x80}).Cell(0, 0, 0, 49, 0x00).Bytes(); }

TEST(KeepsData, AnOutputThatIsTheInputIsRefused) {
  ScratchDir dir;
  dir.Write("song.txt", std::string("order 0 >0\npattern 0\n00 | C-4\n"));
  dir.Write("song.hsc", Song());
  fs::create_symlink("song.hsc", dir.Path() / "link.wav");
  fs::create_hard_link(dir.Path() / "song.hsc", dir.Path() / "hard.vgm");
  const std::vector<std::vector<std::string>> runs = {
      {"compose", dir / "song.txt", "-o", dir / "song.txt"},
      {"compose", dir / "song.txt", "-o", dir.Path().string() + "/./song.txt"},
      {"vgm", dir / "song.hsc", "-o", dir / "song.hsc"},
      {"vgm", dir / "song.hsc", "-o", dir / "hard.vgm"},
      {"decompose", dir / "song.hsc", "-o", dir / "song.hsc"},
      {"render", dir / "song.hsc", "-o", dir / "link.wav"},
      {"render", dir / "song.hsc", "-o", dir / "link.wav", "--seconds", "1"},
  };
  for (const auto& args : runs) ExpectRefused(dir, args, "is the input file");
}

// As cp refuses it: the user's own file of mode 444 is not replaced, by
// root neither (its override of permissions is set aside for the test).
TEST(KeepsData, AWriteProtectedTargetIsRefused) {
  ScratchDir dir;
  dir.Write("song.txt", std::string("order 0 >0\npattern 0\n00 | C-4\n"));
  dir.Write("song.hsc", Song());
  for (const char* name : {"out.hsc", "out.txt", "out.vgm", "out.wav"}) {
    dir.Write(name, std::string("keep me"));
    chmod((dir / name).c_str(), 0444);
  }
  NoOverride as_the_user;
  const std::vector<std::vector<std::string>> runs = {
      {"compose", dir / "song.txt", "-o", dir / "out.hsc"},
      {"decompose", dir / "song.hsc", "-o", dir / "out.txt"},
      {"vgm", dir / "song.hsc", "-o", dir / "out.vgm"},
      {"render", dir / "song.hsc", "-o", dir / "out.wav", "--seconds", "1"},
  };
  for (const auto& args : runs) ExpectRefused(dir, args, "write-protected");
}

// Root replacing another user's file leaves it that user's, with its mode.
TEST(KeepsData, RootKeepsTheOwnerGroupAndModeOfAReplacedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  dir.Write("out.vgm", std::string("old"));
  ASSERT_EQ(chown((dir / "out.vgm").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod((dir / "out.vgm").c_str(), 0604), 0);
  const RunResult r = RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "out.vgm"});
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((dir / "out.vgm").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.Read("out.vgm").size() > 0x80, true);
}

// A link whose destination does not exist yet is written through, as a live
// one is: the link stays, the file appears where it points.
TEST(KeepsData, ADanglingLinkIsWrittenAtItsDestination) {
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  fs::create_directory(dir.Path() / "sub");
  fs::create_symlink("sub/real.vgm", dir.Path() / "link.vgm");
  fs::create_symlink("../sub/deep.txt", dir.Path() / "sub/link.txt");
  fs::create_symlink("link.vgm", dir.Path() / "chain.vgm");
  struct Case {
    std::vector<std::string> args;
    std::string link, destination;
  };
  const Case cases[] = {
      {{"vgm", dir / "song.hsc", "-o", dir / "link.vgm"}, "link.vgm", "sub/real.vgm"},
      {{"decompose", dir / "song.hsc", "-o", dir / "sub/link.txt"}, "sub/link.txt", "sub/deep.txt"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunTool(RunOf(c.args[0]), c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.Path() / c.link)) << c.link;
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / c.destination)) << c.destination;
    EXPECT_FALSE(dir.Read(c.destination).empty());
  }
  // Through two links, the second one now live.
  const Bytes first = dir.Read("sub/real.vgm");
  fs::remove(dir.Path() / "sub/real.vgm");
  const RunResult r = RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "chain.vgm", "--loops", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "chain.vgm"));
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.vgm"));
  EXPECT_GT(dir.Read("sub/real.vgm").size(), first.size());
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"chain.vgm", "link.vgm", "song.hsc", "sub"}));
}

// The temporary's name does not grow with the target's: a name of 255
// bytes, the most a folder entry holds, can be written.
TEST(KeepsData, TargetNamesUpToTheLongestWork) {
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  for (size_t length : {248, 251, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".vgm";
    const RunResult r = RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / name});
    EXPECT_EQ(r.code, 0) << length << ": " << r.err;
    EXPECT_TRUE(dir.Exists(name)) << length;
  }
  EXPECT_EQ(dir.Names().size(), 4u);
}

// SIGINT, SIGTERM and SIGHUP in the middle of a long render or VGM export:
// the temporary goes (every one of a render with its stems: the mix and one
// for each of the chip's 14 units), and the program ends by the signal as it
// would have.
TEST(KeepsData, AnInterruptedRunLeavesNoTemporary) {
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  // Speed 16: one pass of the loop is 1024 ticks, so 1000 passes take a while.
  dir.Write("slow.hsc", ModuleBuilder(1).Order({0, 0x80}).Cell(0, 0, 0, 49, 0xFF).Bytes());
  const auto before = dir.Names();
  struct Case {
    std::vector<std::string> args;
    int signal;
    size_t temporaries = 1;
  };
  const Case cases[] = {
      {{"render", dir / "song.hsc", "-o", dir / "long.wav", "--seconds", "86400"}, SIGINT},
      {{"render", dir / "song.hsc", "-o", dir / "long.flac", "--seconds", "86400"}, SIGTERM},
      {{"render", dir / "song.hsc", "-o", dir / "long.wav", "--seconds", "86400"}, SIGHUP},
      {{"vgm", dir / "slow.hsc", "-o", dir / "long.vgm", "--loops", "1000"}, SIGTERM},
      {{"render", dir / "song.hsc", "-o", dir / "long.wav", "--stems", dir.Path(), "--seconds", "86400"}, SIGTERM, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[3] + ", signal " + std::to_string(c.signal));
    ChildRun child(RunOf(c.args[0]), c.args, "/dev/null");
    ASSERT_TRUE(WaitFor([&] { return dir.Names().size() >= before.size() + c.temporaries; }))
        << "not every temporary appeared";
    kill(child.Pid(), c.signal);
    const int status = child.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(dir.Names(), before);
  }
}

// A signal the caller had ignored (nohup) stays ignored.
TEST(KeepsData, AnIgnoredHangUpStaysIgnored) {
  ScratchDir dir;
  dir.Write("song.hsc", Song());
  ChildRun child(RunRender, {"render", dir / "song.hsc", "-o", dir / "out.wav", "--seconds", "600"}, "/dev/null",
                 [] { signal(SIGHUP, SIG_IGN); });
  ASSERT_TRUE(WaitFor([&] { return dir.Names().size() > 1; }));
  kill(child.Pid(), SIGHUP);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.wav", "song.hsc"}));
}

}  // namespace
