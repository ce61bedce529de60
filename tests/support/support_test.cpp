/*
 * Checks the helpers under the player: upper-casing, the file-exists test, key names, cursor
 * shapes and the environment kind. Most are run over tables of input and expected result. For the
 * keys, a fixture makes a headless console the platform's backend, so bytes pushed into it come
 * back as names from ReadKeyName. Helpers that act on platform state are also judged by what they
 * leave there, such as a pending I/O result or unread keys.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "support/cursor.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/text.h"
#include "tests/common/headless_console.h"
#include "tests/common/scratch_dir.h"

namespace {

TEST(UpperCase, ChangesOnlyLowerCaseAsciiLetters) {
  // The last literal is split after \xFF because the letter a would otherwise be read as one more
  // hex digit; its three high bytes must come back unchanged.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"tune.hsc", "TUNE.HSC"},
      {"", ""},
      {"Mixed-Case_09!", "MIXED-CASE_09!"},
      {"az`{@[", "AZ`{@["},  // the codes around a..z stay
      {"\x84\xE1\xFF" "a", "\x84\xE1\xFF" "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

TEST(FileExists, OpensWithoutWritingAndRefusesWhatIsNoFile) {
  // The table uses bare names, so the scratch folder has to be the current one.
  ScratchDir dir{ScratchDir::kCurrent};
  dir.Write("empty.hsc", 0);
  dir.Write("tune.hsc", 2739);
  dir.Write("locked.hsc", 100);
  dir.MakeReadOnly("locked.hsc");
  dir.MakeDirectory("folder.hsc");
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"", false},
      {"missing.hsc", false},
      {"nodir/tune.hsc", false},
      {"folder.hsc", false},
      {"empty.hsc", true},
      {"tune.hsc", true},
      {"locked.hsc", true},
      {"TUNE.HSC", true},  // found case-blind
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.name), c.exists) << '"' << c.name << '"';
    EXPECT_EQ(platform::dos::IOResult(), 0) << "an I/O result left pending by " << c.name;
  }
}

// chmod does not stop root from opening for writing; a sysfs attribute of
// mode 0444 does, so a read-write open would fail on it even then.
TEST(FileExists, TrueForAFileNobodyMayWrite) {
  const char* name = "/sys/kernel/uevent_seqnum";
  // The probe must fail to open for writing yet be readable; if either does not hold, the file
  // proves nothing and the test is skipped.
  int fd = open(name, O_RDWR);
  if (fd >= 0) close(fd);
  if (fd >= 0 || access(name, R_OK) != 0) GTEST_SKIP() << "no file here refuses writing to everyone";
  EXPECT_TRUE(FileExists(name));
  EXPECT_EQ(platform::dos::IOResult(), 0);
}

class KeyNames : public ::testing::Test {
 protected:
  // As the player runs: Ctrl-Break does not end the program.
  KeyNames() {
    platform::SetConsoleBackend(&keys);
    // With the check off, byte 3 arrives as a character, which the {3} case below relies on.
    platform::SetCheckBreak(false);
  }
  // This body runs before the member keys is destroyed, so the platform is not left with a dead
  // console.
  ~KeyNames() override { platform::SetConsoleBackend(nullptr); }
  platform::HeadlessConsole keys;
};

TEST_F(KeyNames, OrdinaryKeysGiveTheirCharacterExtendedKeysTheirName) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string name;
  } cases[] = {
      {{'d'}, "d"},
      {{'D'}, "D"},
      {{13}, "\r"},
      {{27}, "\x1B"},
      {{3}, "\x03"},  // Ctrl-C / Ctrl-Break is an ordinary character
      {{0xE1}, "\xE1"},
      {{0, 0x48}, "UP"},
      {{0, 0x50}, "DOWN"},
      {{0, 0x4B}, "LEFT"},
      {{0, 0x4D}, "RIGHT"},
      {{0, 0x47}, "HOME"},
      {{0, 0x4F}, "END"},
      {{0, 0x49}, "PGUP"},
      {{0, 0x51}, "PGDN"},
      {{0, 0x3B}, ""},  // F1
      {{0, 0x52}, ""},  // Insert
      {{0, 0x53}, ""},  // Delete
      {{0, 0x20}, ""},  // Alt+D
      {{0, 0x01}, ""},  // Alt+Esc
  };
  for (const Case& c : cases) {
    // Built by length, not from a C string, so the 0 that starts an extended key is pushed too.
    for (uint8_t b : c.bytes) keys.PushKeys(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(ReadKeyName(), c.name) << "first byte " << int(c.bytes[0]);
    EXPECT_EQ(keys.PendingKeys(), 0u) << "the whole key is consumed";
    EXPECT_FALSE(platform::KeyPressed());
  }
}

// An empty name can mean that no key waits or that an extended key has no name.
TEST_F(KeyNames, NoKeyGivesTheEmptyNameAndTwoKeysComeOneByOne) {
  EXPECT_EQ(ReadKeyName(), "");
  keys.PushExtended(0x50);
  keys.PushKeys("x");
  EXPECT_EQ(ReadKeyName(), "DOWN");
  EXPECT_EQ(ReadKeyName(), "x");
  EXPECT_EQ(ReadKeyName(), "");
}

TEST(Cursor, HiddenAndNormalShapes) {
  HiddenCursor();
  EXPECT_EQ(platform::BiosCursorShape(), 0x1400);
  EXPECT_FALSE(platform::CursorVisible());
  NormalCursor();
  EXPECT_EQ(platform::BiosCursorShape(), 0x0607);
  EXPECT_TRUE(platform::CursorVisible());
}

TEST(DetectEnvironment, ThisPlatformAnswersAsPlainDos) {
  // Starts from a value other than 0, so the 0 below has to come from DetectEnvironment.
  EnvironmentKind = 2;
  DetectEnvironment();
  EXPECT_EQ(EnvironmentKind, 0);
}

}  // namespace
