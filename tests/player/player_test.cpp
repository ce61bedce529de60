/*
 * Tests the player unit from outside: loading a module file into the DOS heap, starting and
 * stopping it, reading its status, and the banner at startup. The calls work on the one global
 * PlayerUnit, so a test reads results from its fields after the call. PlayerStatus is a copy that
 * ReadStatus refreshes, so it has to be called before a check on it. A test that loads a module
 * frees it again, because others compare the free heap with its full size. The status test has to
 * stay first, as it needs an engine that was never started.
 */
#include "player/player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos/dos.h"
#include "player/banner.h"
#include "tests/common/module_builder.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/sysfs_file.h"

namespace {

// Views the whole status block as raw bytes, so that one comparison covers every field.
std::vector<uint8_t> Status() {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&PlayerUnit.PlayerStatus);
  return std::vector<uint8_t>(p, p + sizeof PlayerUnit.PlayerStatus);
}

// Spells out a byte block as runs of a count and a value: {{2, 0}, {1, 0xFF}} gives 00 00 FF.
std::vector<uint8_t> Bytes(std::initializer_list<std::pair<int, uint8_t>> runs) {
  std::vector<uint8_t> v;
  for (auto [count, value] : runs) v.insert(v.end(), count, value);
  return v;
}

// Runs first in this program: the engine has not been started yet.
TEST(ReadStatus, BeforeAnyStartCopiesTheInitialStatus) {
  // The 55h filling occurs nowhere in the expected status, so a byte that ReadStatus failed to
  // write would show. The runs expected below add up to 40 bytes, which also fixes the size of the
  // block.
  std::fill_n(reinterpret_cast<uint8_t*>(&PlayerUnit.PlayerStatus), sizeof PlayerUnit.PlayerStatus, 0x55);
  ReadStatus();
  EXPECT_EQ(Status(), Bytes({{9, 0}, {18, 0xFF}, {9, 0}, {4, 0}}));
}

TEST(LoadModule, TakesWhatCanBeReadAndRefusesTheRest) {
  ScratchDir dir{ScratchDir::kCurrent};
  ModuleBuilder one_pattern(1);
  dir.Write("tune.hsc", one_pattern.Bytes());
  dir.Write("empty.hsc", 0);
  dir.Write("largest.hsc", 65535);
  dir.Write("toolarge.hsc", 65536);
  dir.Write("locked.hsc", 3000);
  dir.MakeReadOnly("locked.hsc");
  dir.MakeDirectory("folder.hsc");
  dir.Write("a-rather-long-module-name.hsc", 1000);
  struct Case {
    // A size of 0 stands both for an empty file that loads and for a file that is refused, so
    // loads is needed to tell them apart.
    const char* name;
    bool loads;
    int32_t size;
  } cases[] = {
      {"tune.hsc", true, 2739},
      {"TUNE.HSC", true, 2739},
      {"empty.hsc", true, 0},
      {"largest.hsc", true, 65535},
      {"toolarge.hsc", false, 0},
      {"locked.hsc", true, 3000},
      {"a-rather-long-module-name.hsc", true, 1000},
      {"folder.hsc", false, 0},
      {"missing.hsc", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadModule(c.name), c.loads);
    EXPECT_EQ(ModuleSize(), c.size);
    if (c.size > 0) {
      ASSERT_NE(PlayerUnit.ModulePointer, nullptr);
      // An upper bound, not an exact figure: the heap may give up more than the module's size, but
      // not less.
      EXPECT_LE(platform::dos::MaxAvail(), platform::dos::kHeapBytes - c.size);
    }
    // Holds after a refusal too: LoadModule must use up the I/O error itself and leave none for
    // the caller's next check. FreeModule then runs in the refused cases as well, where it has no
    // module to release and must do no harm.
    EXPECT_EQ(platform::dos::IOResult(), 0);
    FreeModule();
    EXPECT_EQ(ModuleSize(), 0);
    EXPECT_EQ(platform::dos::MaxAvail(), platform::dos::kHeapBytes) << "block released";
  }
}

TEST(LoadModule, HoldsTheFileUnchanged) {
  ScratchDir dir{ScratchDir::kCurrent};
  ModuleBuilder m(2);
  // The cell set is the last channel of the last row in the second pattern, so data lost or
  // shifted at the end of the file would show in the comparison.
  m.Instrument(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).Order({0, 1, 0x80}).Cell(1, 63, 8, 0x7F, 0x01);
  dir.Write("song.hsc", m.Bytes());
  ASSERT_TRUE(LoadModule("song.hsc"));
  ASSERT_EQ(ModuleSize(), static_cast<int32_t>(m.Bytes().size()));
  EXPECT_EQ(std::vector<uint8_t>(PlayerUnit.ModulePointer, PlayerUnit.ModulePointer + PlayerUnit.SongSize), m.Bytes());
  FreeModule();
}

TEST(LoadModule, AFileThatReadsShortHoldsWhatWasRead) {
  const std::string target = SysfsFile(SysfsRead::kShort);
  if (target.empty()) GTEST_SKIP() << "no file in /sys that reads short";
  ScratchDir dir{ScratchDir::kCurrent};
  std::filesystem::create_symlink(target, dir / "weird.hsc");
  std::ifstream in(target, std::ios::binary);
  // Reading to the end of the stream gives the bytes that really arrive, whatever size the file
  // reports; LoadModule must hold exactly these.
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(LoadModule("weird.hsc"));
  EXPECT_EQ(platform::dos::IOResult(), 0);
  ASSERT_EQ(ModuleSize(), static_cast<int32_t>(bytes.size())) << target;
  EXPECT_EQ(std::vector<uint8_t>(PlayerUnit.ModulePointer, PlayerUnit.ModulePointer + PlayerUnit.SongSize), bytes);
  FreeModule();
  EXPECT_EQ(platform::dos::MaxAvail(), platform::dos::kHeapBytes) << "the block's unread end went back too";
}

TEST(LoadModule, AReadThatFailsRefusesTheFile) {
  const std::string target = SysfsFile(SysfsRead::kFails);
  if (target.empty()) GTEST_SKIP() << "no file in /sys whose read fails";
  ScratchDir dir{ScratchDir::kCurrent};
  std::filesystem::create_symlink(target, dir / "eio.hsc");
  EXPECT_FALSE(LoadModule("eio.hsc")) << target;
  EXPECT_EQ(platform::dos::IOResult(), 0);
  EXPECT_EQ(ModuleSize(), 0);
  EXPECT_EQ(PlayerUnit.ModulePointer, nullptr);
  // The whole heap must be free without a call to FreeModule, so a block taken before the read
  // failed has to be given back by LoadModule itself.
  EXPECT_EQ(platform::dos::MaxAvail(), platform::dos::kHeapBytes);
}

TEST(StartModule, PlaysTheHeldModuleAndStopEndsIt) {
  ScratchDir dir{ScratchDir::kCurrent};
  dir.Write("tune.hsc", ModuleBuilder(1).Bytes());
  dir.Write("empty.hsc", 0);

  StartModule();  // nothing held
  ReadStatus();
  EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0);

  ASSERT_TRUE(LoadModule("empty.hsc"));
  StartModule();  // an empty file holds nothing to play
  ReadStatus();
  EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0);
  FreeModule();

  ASSERT_TRUE(LoadModule("tune.hsc"));
  StartModule();
  ReadStatus();
  EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0xFF);
  // Right after the start, with no tick raised by the test, channel k is expected to hold
  // instrument k; after the stop the same nine fields read FFh, as they do before any start.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(PlayerUnit.PlayerStatus.ChannelInstrument[k], k);
  EXPECT_EQ(std::vector<uint8_t>(PlayerUnit.PlayerStatus.MeterLevel, PlayerUnit.PlayerStatus.MeterLevel + 9),
            std::vector<uint8_t>(9, 0xFF));

  StopModule();
  ReadStatus();
  EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0);
  EXPECT_EQ(std::vector<uint8_t>(PlayerUnit.PlayerStatus.ChannelInstrument, PlayerUnit.PlayerStatus.ChannelInstrument + 9),
            std::vector<uint8_t>(9, 0xFF));
  StopModule();  // when idle: nothing
  ReadStatus();
  EXPECT_EQ(PlayerUnit.PlayerStatus.Playing, 0);
  FreeModule();
}

TEST(PlayerUnitStartup, BannerOnlyWhenTheLastParameterIsExactlySlashHash) {
  struct Case {
    std::vector<std::string> args;
    bool banner;
  } cases[] = {
      {{"hscplay", "/#"}, true},
      {{"hscplay", "tune", "/#"}, true},
      {{"hscplay"}, false},
      {{"hscplay", "/#", "tune"}, false},
      {{"hscplay", "/#x"}, false},
      {{"hscplay", "/"}, false},
      {{"hscplay", "tune"}, false},
  };
  EXPECT_EQ(UnitBanner.size(), 20u);
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The pointers lead into the strings of c.args, which outlive the call below. The cast is
    // needed because argv holds plain char pointers.
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    platform::dos::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    platform::TextColor(7);
    platform::ClrScr();
    PlayerUnitStartup();
    std::string line1;
    // A text cell takes two bytes, the character first and then its colour, so column 1 lies at
    // offset 0 and column 80 at 158.
    for (int col = 1; col <= 80; ++col) line1 += static_cast<char>(platform::VideoMemory()[(col - 1) * 2]);
    std::string expected = c.banner ? "- " + std::string(UnitBanner) : "";
    // Padding to the full 80 columns makes the comparison check the rest of the line as well: the
    // banner takes 2 + 20 characters and 58 blanks must follow. With no banner the whole line must
    // be blank.
    expected.resize(80, ' ');
    EXPECT_EQ(line1, expected) << c.args.back();
    EXPECT_EQ(platform::WhereY(), c.banner ? 2 : 1);
  }
}

}  // namespace
