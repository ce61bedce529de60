/*
 * Checks a file writer that collects its output in a temporary and puts it at the target only on
 * Commit. The tests on ordinary files work in a scratch folder, and compare both the target's
 * bytes and the folder's whole listing, so that a leftover temporary shows as an extra name. A
 * refused target is known from construction on, and a failure sticks: later writes and the commit
 * return false. Devices take another path, with no temporary at all. The signal test runs its
 * writer in a forked child and judges it by exit status and listing.
 */
#include "soundfile/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(AtomicFile, AppearsWholeOnCommitAndLeavesNoTemporary) {
  ScratchDir dir;
  {
    soundfile::AtomicFile out(dir / "song.vgm");
    ASSERT_TRUE(out.Ok()) << out.Error();
    // A rename replaces its target in one step only within one file system, hence the target's own
    // folder.
    EXPECT_EQ(std::filesystem::path(out.TempPath()).parent_path(), dir.Path());
    ASSERT_TRUE(out.Write("abc", 3));
    EXPECT_FALSE(dir.Exists("song.vgm"));  // nothing at the target until the commit
    ASSERT_TRUE(out.Write("de", 2));
    ASSERT_TRUE(out.Commit()) << out.Error();
  }
  EXPECT_EQ(dir.Read("song.vgm"), Bytes({'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.vgm"});
}

TEST(AtomicFile, WithoutCommitOrAfterAFailureTheTargetIsUntouched) {
  ScratchDir dir;
  dir.Write("song.vgm", std::string("old"));
  {
    // Closing this scope without a commit makes the destructor drop "new".
    soundfile::AtomicFile out(dir / "song.vgm");
    ASSERT_TRUE(out.Write("new", 3));
  }
  EXPECT_EQ(dir.Read("song.vgm"), Bytes({'o', 'l', 'd'}));
  {
    soundfile::AtomicFile out(dir / "song.vgm");
    ASSERT_TRUE(out.Write("new", 3));
    out.Fail("the encoder gave up");
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.Error(), "cannot write '" + (dir / "song.vgm") + "': the encoder gave up");
    EXPECT_FALSE(out.Write("more", 4));
  }
  EXPECT_EQ(dir.Read("song.vgm"), Bytes({'o', 'l', 'd'}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.vgm"});
}

TEST(AtomicFile, ReplacingAFileKeepsItsPermissions) {
  ScratchDir dir;
  dir.Write("song.vgm", std::string("old"));
  // 0640 is neither the 0644 usual under umask 022 nor mkstemp's 0600, so finding it afterwards
  // means it was carried over from the old file.
  chmod((dir / "song.vgm").c_str(), 0640);
  soundfile::AtomicFile out(dir / "song.vgm");
  ASSERT_TRUE(out.Write("new", 3) && out.Commit());
  struct stat st;
  ASSERT_EQ(stat((dir / "song.vgm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, ALinkKeepsPointingAtTheNewContent) {
  ScratchDir dir;
  dir.Write("real.vgm", std::string("old"));
  std::filesystem::create_symlink(dir / "real.vgm", dir / "link.vgm");
  // Renaming onto the link's own path would replace the link and leave real.vgm old.
  soundfile::AtomicFile out(dir / "link.vgm");
  ASSERT_TRUE(out.Write("new", 3) && out.Commit()) << out.Error();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.vgm"));
  EXPECT_EQ(dir.Read("real.vgm"), Bytes({'n', 'e', 'w'}));
}

TEST(AtomicFile, TargetsThatCannotBeWrittenGiveAnError) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string target, says;
  };
  const Case cases[] = {
      {dir / "missing/song.vgm", "folder '" + (dir / "missing") + "' does not exist"},
      {dir / "folder", "it is a folder"},
      {"", "no output file named"},
  };
  for (const Case& c : cases) {
    soundfile::AtomicFile out(c.target);
    EXPECT_FALSE(out.Ok()) << c.target;
    EXPECT_NE(out.Error().find(c.says), std::string::npos) << out.Error();
    EXPECT_FALSE(out.Write("x", 1));
    EXPECT_FALSE(out.Commit());
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"folder"});
}

// A device is written in place: /dev/full reports its error, /dev/null stays
// a device.
TEST(AtomicFile, DevicesAreWrittenDirectly) {
  {
    soundfile::AtomicFile out("/dev/full");
    ASSERT_TRUE(out.Ok()) << out.Error();
    EXPECT_TRUE(out.Direct());
    EXPECT_TRUE(out.TempPath().empty());
    const std::vector<char> block(1 << 16, 'x');
    // The full device may be noticed at the write or, if bytes are buffered, at the commit; either
    // will do, but not success in both.
    const bool wrote = out.Write(block.data(), block.size());
    EXPECT_FALSE(wrote && out.Commit());
    EXPECT_NE(out.Error().find("No space left"), std::string::npos) << out.Error();
  }
  {
    soundfile::AtomicFile out("/dev/null");
    ASSERT_TRUE(out.Write("x", 1) && out.Commit()) << out.Error();
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

// A name longer than the folder takes fails at once, not at the rename after
// the work: no temporary is made.
TEST(AtomicFile, ANameTooLongIsRefusedBeforeAnyWrite) {
  ScratchDir dir;
  const long most = pathconf(dir.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(most, 0);
  const std::string longest(static_cast<size_t>(most), 'x');
  // Both names are one byte over the limit: with a limit of 255, 255 + 1 and 251 + 4 + 1.
  for (const std::string& name : {longest + "y", longest.substr(4) + ".wav" + "z"}) {
    soundfile::AtomicFile out(dir / name);
    EXPECT_FALSE(out.Ok());
    EXPECT_EQ(out.Error(), "cannot write '" + dir / name + "': File name too long");
    EXPECT_EQ(out.TempPath(), "");
    EXPECT_TRUE(dir.Names().empty());
  }
  // A name of exactly the limit must work, which rules out a temporary named as the target plus a
  // suffix.
  soundfile::AtomicFile fits(dir / longest);
  ASSERT_TRUE(fits.Ok()) << fits.Error();
  ASSERT_TRUE(fits.Write("a", 1) && fits.Commit()) << fits.Error();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{longest});
}

volatile sig_atomic_t g_alarms = 0;
extern "C" void CountAlarm(int) { g_alarms = g_alarms + 1; }

// A signal the program handles itself (a fuzzer's SIGALRM) stays its own
// while a temporary is open: it is counted, and the file is still written.
TEST(AtomicFile, ASignalWithAHandlerOfItsOwnKeepsIt) {
  ScratchDir dir;
  const pid_t child = fork();
  if (child == 0) {
    // Installed before the file is opened, so that the writer meets an existing handler. Under
    // SIGALRM's default action the raise would kill the child, and WIFEXITED would be false.
    signal(SIGALRM, CountAlarm);
    soundfile::AtomicFile out(dir / "song.vgm");
    raise(SIGALRM);
    const bool ok = g_alarms == 1 && out.Write("abc", 3) && out.Commit();
    // _exit skips destructors and exit handlers, so the child does not tear down its copies of the
    // parent's objects, dir among them.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.vgm"});
}

}  // namespace
