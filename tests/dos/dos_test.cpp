/*
 * Checks the DOS-style layer from the outside: file search and reading, directories, running
 * programs, name conversion, the heap, the command line and program end. Tests that touch files
 * run in a fresh scratch directory, which the fixture makes current and later removes. The pending
 * I/O code, the heap and the console backend outlive a single call, so tests read the code, free
 * their blocks and take the backend away again. Whatever ends the program runs in a child process
 * through EXPECT_EXIT, where exit status and stderr are compared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/program_end.h"
#include "tests/common/headless_console.h"

namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;

// A scratch directory that is the current directory while the test runs.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/dos_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    // Drops a code left pending by an earlier test; while one is pending, file calls do nothing.
    dos::IOResult();
  }
  void TearDown() override {
    // Leaves the scratch directory before deleting it, so that the process does not stay in a
    // removed directory.
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }
  // Replaces a file of the same name. The temporary stream closes at the end of the statement, so
  // the bytes are there for the next call.
  void File(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  void Dir(const std::string& name) { fs::create_directories(dir_ / name); }

  fs::path saved_, dir_;
};

// Runs a search to its end and returns the names in the order found. It expects the final code to
// be 18, no more files, so a search in a missing directory (code 3) has to call FindFirst
// directly.
std::vector<std::string> Search(const std::string& pattern, uint8_t attr, std::vector<uint8_t>* attrs = nullptr,
                                int* error = nullptr) {
  std::vector<std::string> names;
  dos::SearchRec rec;
  int e = dos::FindFirst(pattern, attr, rec);
  if (error) *error = e;
  while (e == 0) {
    names.push_back(rec.name);
    if (attrs) attrs->push_back(rec.attr);
    e = dos::FindNext(rec);
  }
  EXPECT_EQ(e, 18);
  return names;
}

TEST_F(InScratchDir, FindMatchesCaseBlindSortsAndFiltersByAttribute) {
  for (const char* name : {"b.hsc", "A.HSC", "c.Hsc", "X.HSC", "x.hsc", "_last.hsc", "notes.txt", "a.hsc.bak",
                           "a_module_with_a_long_name.hsc", ".hidden.hsc"})
    File(name, "data");
  File("locked.hsc", "12345");
  chmod((dir_ / "locked.hsc").c_str(), 0444);
  Dir("songs.hsc");
  mkfifo((dir_ / "pipe.hsc").c_str(), 0600);
  symlink("gone", (dir_ / "dangling.hsc").c_str());

  std::vector<uint8_t> attrs;
  EXPECT_EQ(Search("*.HSC", 0x3F, &attrs),
            (std::vector<std::string>{".hidden.hsc", "A.HSC", "a_module_with_a_long_name.hsc", "b.hsc", "c.Hsc",
                                      "locked.hsc", "songs.hsc", "X.HSC", "x.hsc", "_last.hsc"}));
  // The DOS attribute bits are 0x01 read-only, 0x02 hidden, 0x10 directory and 0x20 archive: the
  // hidden file gives 0x20 + 0x02 = 0x22, the locked one 0x20 + 0x01 = 0x21, the directory 0x10
  // alone.
  EXPECT_EQ(attrs, (std::vector<uint8_t>{0x22, 0x20, 0x20, 0x20, 0x20, 0x21, 0x10, 0x20, 0x20, 0x20}));

  // Without the hidden and directory bits those entries stay out.
  EXPECT_EQ(Search("*.hsc", 0x00), (std::vector<std::string>{"A.HSC", "a_module_with_a_long_name.hsc", "b.hsc",
                                                             "c.Hsc", "locked.hsc", "X.HSC", "x.hsc", "_last.hsc"}));
  EXPECT_EQ(Search("?.hsc", 0x3F), (std::vector<std::string>{"A.HSC", "b.hsc", "c.Hsc", "X.HSC", "x.hsc"}));
  EXPECT_EQ(Search("*.HSC.*", 0x3F), (std::vector<std::string>{"a.hsc.bak"}));
  EXPECT_EQ(Search("NOTES.*", 0x3F), (std::vector<std::string>{"notes.txt"}));
  // Without wildcards the whole name has to match; songs.hsc is not found by its stem.
  EXPECT_EQ(Search("songs", 0x3F), std::vector<std::string>{});
  Dir("plain");
  // As in DOS, ".*" also matches a name that has no dot at all.
  EXPECT_EQ(Search("PLAIN.*", 0x10), (std::vector<std::string>{"plain"}));

  dos::SearchRec rec;
  EXPECT_EQ(dos::FindFirst("locked.hsc", 0x3F, rec), 0);
  EXPECT_EQ(rec.size, 5u);
}

TEST_F(InScratchDir, FindReportsNoMatchAndMissingDirectory) {
  File("tune.txt", "x");
  dos::SearchRec rec;
  // Two different failures: 18 when the directory exists but nothing matches, 3 when the directory
  // itself is missing.
  EXPECT_EQ(dos::FindFirst("*.HSC", 0x3F, rec), 18);
  EXPECT_EQ(dos::FindFirst("nowhere\\*.HSC", 0x3F, rec), 3);
  Dir("Sub");
  File("Sub/deep.hsc", "x");
  EXPECT_EQ(Search("SUB\\*.HSC", 0x3F), (std::vector<std::string>{"deep.hsc"}));
  // The directory part is matched case-blind too, here "sub" for "Sub", in an absolute path with
  // forward slashes.
  EXPECT_EQ(Search((dir_ / "sub/*.hsc").string(), 0x3F), (std::vector<std::string>{"deep.hsc"}));
}

TEST_F(InScratchDir, OpenIsReadOnlyCaseBlindAndRefusesWhatIsNoRegularFile) {
  File("tune.hsc", std::string(300, 'a'));
  File("locked.hsc", "ro");
  chmod((dir_ / "locked.hsc").c_str(), 0444);
  Dir("Songs/Old");
  File("Songs/Old/Deep.HSC", "deep");
  Dir("folder.hsc");
  mkfifo((dir_ / "pipe.hsc").c_str(), 0600);
  // Drive C: stands for the root of the file system, so the absolute name is "C:" plus the path
  // with its slashes turned round.
  std::string absolute = "C:" + (dir_ / "tune.hsc").string();
  for (char& ch : absolute)
    if (ch == '/') ch = '\\';

  // The results are DOS codes: 2 file not found, 3 path not found, 5 access denied. A regular file
  // used as a directory and an unknown drive both count as 3.
  struct Case {
    std::string name;
    int result;
  } cases[] = {
      {"tune.hsc", 0},
      {"TUNE.HSC", 0},
      {"songs\\old\\deep.hsc", 0},
      {"SONGS/OLD/DEEP.HSC", 0},
      {absolute, 0},
      {"locked.hsc", 0},
      {"missing.hsc", 2},
      {"nodir\\tune.hsc", 3},
      {"tune.hsc\\x", 3},
      {"D:\\tune.hsc", 3},
      {"folder.hsc", 5},
      {"pipe.hsc", 5},  // and the open does not wait for a writer
  };
  for (const Case& c : cases) {
    dos::File f;
    dos::Reset(f, c.name, 1);
    EXPECT_EQ(dos::IOResult(), c.result) << c.name;
    // The descriptor is valid exactly when the open succeeded; after a failure it is negative.
    EXPECT_EQ(f.fd >= 0, c.result == 0) << c.name;
    if (f.fd >= 0) {
      // Read-only, so that a file that may not be written opens too (a test
      // running as root could not see that from the file's mode bits).
      EXPECT_EQ(fcntl(f.fd, F_GETFL) & O_ACCMODE, O_RDONLY) << c.name;
      dos::Close(f);
      EXPECT_EQ(dos::IOResult(), 0) << c.name;
    }
  }
}

TEST_F(InScratchDir, SizeAndBlockReadInRecords) {
  std::string bytes;
  // Since 7 is odd, the byte values repeat only after 256 steps, so data read from a slightly
  // wrong offset would show.
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  File("data.bin", bytes);
  dos::File f;
  dos::Reset(f, "data.bin", 128);
  // 1000 / 128 is 7.8, and only whole records count, so 7 records or 896 bytes can be read.
  EXPECT_EQ(dos::FileSize(f), 7);
  std::vector<char> buffer(1000);
  dos::BlockRead(f, buffer.data(), 7);
  EXPECT_EQ(dos::IOResult(), 0);
  EXPECT_EQ(std::string(buffer.data(), 896), bytes.substr(0, 896));
  // One more record would run past the end: a short read is an error.
  dos::BlockRead(f, buffer.data(), 1);
  // Reading the code here also clears it; left pending, it would keep the Close below from doing
  // anything.
  EXPECT_EQ(dos::IOResult(), 100);
  dos::Close(f);
  EXPECT_EQ(dos::IOResult(), 0);

  dos::Reset(f, "data.bin", 1);
  EXPECT_EQ(dos::FileSize(f), 1000);
  dos::BlockRead(f, buffer.data(), 1000);
  EXPECT_EQ(std::string(buffer.data(), 1000), bytes);
  dos::Close(f);
  EXPECT_EQ(dos::IOResult(), 0);
}

TEST_F(InScratchDir, BlockReadWithACountStopsAtTheEndWithoutAnError) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  struct Case {
    // In the last case 8 records of 128 bytes ask for 1024 bytes and 1000 are there: 7 records are
    // counted, yet the 104 bytes after them also land in the buffer.
    int record_size;
    int32_t asked;
    size_t cut_to;  // the file's length when the read runs
    int32_t records_read;
  } cases[] = {
      {1, 1000, 1000, 1000},
      {1, 1000, 300, 300},  // shrank since its size was taken
      {1, 1000, 0, 0},
      {128, 8, 1000, 7},    // the partial last record is not counted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.record_size << "-byte records, " << c.cut_to << " bytes left");
    File("data.bin", bytes);
    dos::File f;
    dos::Reset(f, "data.bin", c.record_size);
    ASSERT_EQ(dos::IOResult(), 0);
    // The file is cut after Reset, so the read meets an end that was not there when the file was
    // opened.
    fs::resize_file(dir_ / "data.bin", c.cut_to);
    std::vector<char> buffer(1024, '\xAA');
    // Starts at a value no read reports, so a count that was never written would show, even in the
    // case that expects 0.
    int32_t records_read = -1;
    dos::BlockRead(f, buffer.data(), c.asked, &records_read);
    EXPECT_EQ(dos::IOResult(), 0);
    EXPECT_EQ(records_read, c.records_read);
    EXPECT_EQ(std::string(buffer.data(), c.cut_to), bytes.substr(0, c.cut_to));
    dos::Close(f);
    EXPECT_EQ(dos::IOResult(), 0);
  }
}

TEST_F(InScratchDir, IOResultIsClearedByReadingAndAPendingErrorStopsFileWork) {
  File("tune.hsc", "abc");
  dos::File f;
  // Closing a file that was never opened gives 103, file not open, and so does asking for its
  // size.
  dos::Close(f);
  EXPECT_EQ(dos::IOResult(), 103);
  EXPECT_EQ(dos::IOResult(), 0);
  dos::FileSize(f);
  EXPECT_EQ(dos::IOResult(), 103);

  // A failed open leaves its code pending: the close that follows does
  // nothing, and so does a later open until the code is read.
  dos::Reset(f, "missing.hsc", 128);
  dos::Close(f);
  dos::Reset(f, "tune.hsc", 128);
  EXPECT_EQ(f.fd, -1);
  // Still the code of the first failure; neither the Close nor the second Reset replaced it.
  EXPECT_EQ(dos::IOResult(), 2);
  dos::Reset(f, "tune.hsc", 128);
  EXPECT_EQ(dos::IOResult(), 0);
  dos::Close(f);
  dos::Close(f);
  EXPECT_EQ(dos::IOResult(), 103);
}

TEST_F(InScratchDir, EmptyNameIsStandardInputAndCloseLeavesItOpen) {
  dos::File f;
  dos::Reset(f, "", 128);
  EXPECT_EQ(dos::IOResult(), 0);
  EXPECT_TRUE(f.is_standard_input);
  dos::Close(f);
  EXPECT_EQ(dos::IOResult(), 0);
  // F_GETFD fails with -1 on a closed descriptor, so this shows that descriptor 0 survived the
  // Close.
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
}

TEST_F(InScratchDir, CurrentDirectoryRoundTrip) {
  Dir("Music/Old");
  std::string here = dos::GetCurrentDirectory();
  std::string expected = "C:" + dir_.string();
  for (char& ch : expected)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(here, expected);

  EXPECT_EQ(dos::SetCurrentDirectory("music\\OLD"), 0);
  EXPECT_EQ(fs::current_path(), dir_ / "Music/Old");
  // The path comes back in the spelling on disk, not as it was typed in the call above.
  EXPECT_EQ(dos::GetCurrentDirectory(), expected + "\\Music\\Old");
  EXPECT_EQ(dos::SetCurrentDirectory("C:\\"), 0);
  EXPECT_EQ(fs::current_path(), fs::path("/"));
  // The root keeps its backslash, while other directories are returned without one at the end.
  EXPECT_EQ(dos::GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(dos::SetCurrentDirectory(here), 0);
  EXPECT_EQ(fs::current_path(), dir_);

  EXPECT_EQ(dos::SetCurrentDirectory("gone"), 3);
  // An unknown drive gives 15, invalid drive, here, whereas Reset answers 3 for it.
  EXPECT_EQ(dos::SetCurrentDirectory("D:\\"), 15);
  File("plain", "x");
  EXPECT_EQ(dos::SetCurrentDirectory("plain"), 3);
  // None of the three failed changes moved the process.
  EXPECT_EQ(fs::current_path(), dir_);
}

TEST_F(InScratchDir, ARemovedCurrentDirectoryIsNotTradedForTheRoot) {
  // The shell saves the directory and sets it back afterwards; a directory
  // removed meanwhile must not send the player to C:\.
  Dir("doomed");
  fs::current_path(dir_ / "doomed");
  fs::remove(dir_ / "doomed");
  std::string saved = dos::GetCurrentDirectory();
  EXPECT_EQ(dos::SetCurrentDirectory(saved), 0);
  char buffer[4096];
  // getcwd still fails, which shows that the process stayed in the removed directory while setting
  // the saved name reported success.
  EXPECT_EQ(getcwd(buffer, sizeof buffer), nullptr) << buffer;
}

TEST_F(InScratchDir, ExecRunsWithoutAShellAndHandsTheTerminalOver) {
  platform::HeadlessConsole backend;
  platform::SetConsoleBackend(&backend);
  // The codes tell a missing directory (3) from a missing file in an existing one (2).
  EXPECT_EQ(dos::Exec("/no/such/program", ""), 3);
  EXPECT_EQ(dos::Exec(dir_.string() + "/missing", ""), 2);
  File("data", "x");
  EXPECT_EQ(dos::Exec("data", ""), 5);  // not executable
  // The three failures above are found before the terminal is given up, so the console was never
  // suspended; the successful run below suspends and resumes it once.
  EXPECT_EQ(backend.suspends(), 0);

  // The tail is split at blanks into arguments: no shell sees ";".
  EXPECT_EQ(dos::Exec("/usr/bin/touch", "one;two  three"), 0);
  EXPECT_TRUE(fs::exists(dir_ / "one;two"));
  EXPECT_TRUE(fs::exists(dir_ / "three"));
  EXPECT_EQ(backend.suspends(), 1);
  EXPECT_EQ(backend.resumes(), 1);
  // The backend lives on this test's stack, so it has to be unset before the test returns.
  platform::SetConsoleBackend(nullptr);
}

TEST_F(InScratchDir, ExecIgnoresInterruptsInThePlayerWhileTheChildRuns) {
  // $PPID is the process that called Exec, so the script sends both signals to the test program
  // itself.
  File("interrupt.sh", "#!/bin/sh\nkill -INT $PPID\nkill -QUIT $PPID\n");
  chmod((dir_ / "interrupt.sh").c_str(), 0755);
  // Were SIGINT not ignored, the test program would end here.
  EXPECT_EQ(dos::Exec("interrupt.sh", ""), 0);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  // Ignoring lasts only as long as the child; afterwards SIGINT has its default action again.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Names come in as UTF-8 and leave as code page 437: the two bytes C3 AF become 8B. A valid
// character the page lacks becomes one "?", however many bytes it had, while bytes that are not
// valid UTF-8 pass through unchanged, one by one.
TEST(ScreenName, OneCodePage437CharacterPerCharacterOfTheName) {
  struct Case {
    const char* name;
    std::string in, shown;
  } cases[] = {
      {"ASCII", "tune.hsc", "tune.hsc"},
      {"control bytes stay, as their glyphs", "z\n\r\a\b\x1b\x7f.hsc", "z\n\r\a\b\x1b\x7f.hsc"},
      {"letters code page 437 has", "na\xc3\xafve-\xc3\xbc \xc3\x9c\xc3\xa9\xc3\xb1\xc3\x9f",
       "na\x8bve-\x81 \x9a\x82\xa4\xe1"},
      {"box, block and symbol glyphs", "\xe2\x94\x80\xe2\x96\x91\xe2\x98\xba\xe2\x99\xaa\xc2\xa0",
       "\xc4\xb0\x01\x0d\xff"},
      {"characters it lacks", "\xe2\x82\xac\xf0\x9f\x8e\xb5\xc3\x80x", "???x"},
      {"Latin-1 bytes", "bad\xe9.hsc", "bad\xe9.hsc"},
      {"a cut sequence", "\xc3", "\xc3"},
      {"a lead byte before ASCII", "\xe2\x82z", "\xe2\x82z"},
      {"a stray continuation byte", "\xa9\xc3\xa9", "\xa9\x82"},
      {"overlong slash", "\xc0\xaf", "\xc0\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::ScreenName(c.in), c.shown) << c.name;
}

TEST(Heap, BudgetFirstFitAndMaxAvail) {
  // The figures hold only if the heap is empty here, so each heap test has to free what it takes.
  EXPECT_EQ(dos::MaxAvail(), 80000u);
  void* a = dos::GetMem(65535);
  ASSERT_NE(a, nullptr);
  // Sizes are rounded up to units of 8 bytes, so 65535 takes 65536 and leaves 14464, too little
  // for the 20000 asked for next.
  EXPECT_EQ(dos::MaxAvail(), 80000u - 65536u);
  EXPECT_EQ(dos::GetMem(20000), nullptr);
  dos::FreeMem(a, 65535);
  EXPECT_EQ(dos::MaxAvail(), 80000u);
  EXPECT_EQ(dos::GetMem(80001), nullptr);

  // Freed space in the middle is a hole of its own until its neighbour goes.
  void* b = dos::GetMem(30000);
  void* c = dos::GetMem(30000);
  ASSERT_NE(c, nullptr);
  dos::FreeMem(b, 30000);
  // MaxAvail is the largest single hole, not the sum: the freed 30000 at the front and the 20000
  // after c are apart. Freeing c joins all three pieces.
  EXPECT_EQ(dos::MaxAvail(), 30000u);
  dos::FreeMem(c, 30000);
  EXPECT_EQ(dos::MaxAvail(), 80000u);

  void* whole = dos::GetMem(80000);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(dos::MaxAvail(), 0u);
  // A request for nothing gets a pointer that is not null even when the heap is full, so null
  // always means lack of space in these tests.
  EXPECT_NE(dos::GetMem(0), nullptr);
  dos::FreeMem(whole, 80000);
  EXPECT_EQ(dos::MaxAvail(), 80000u);
}

TEST(Heap, ShrinkMemGivesTheEndOfABlockBack) {
  struct Case {
    size_t bytes, kept, free_after;
  } cases[] = {
      {1000, 300, 80000 - 304},
      {1000, 1000, 80000 - 1000},
      {1000, 997, 80000 - 1000},  // the same 8-byte units
      {1000, 0, 80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " to " << c.kept);
    auto* block = static_cast<uint8_t*>(dos::GetMem(c.bytes));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < c.bytes; ++i) block[i] = static_cast<uint8_t>(i);
    dos::ShrinkMem(block, c.bytes, c.kept);
    EXPECT_EQ(dos::MaxAvail(), c.free_after);
    for (size_t i = 0; i < c.kept; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(i)) << "kept in place";
    // After shrinking, the block is freed with its new size, not the one it was allocated with.
    // For a kept size of 0 this call has nothing left to release and must not fail.
    dos::FreeMem(block, c.kept);
    EXPECT_EQ(dos::MaxAvail(), 80000u);
  }
}

TEST(Heap, FreeingWhatWasNotAllocatedIsARunTimeError) {
  int outside = 0;
  // 204 is Turbo Pascal's invalid pointer operation. The statement runs in a child process, so
  // this program's heap stays as it was.
  EXPECT_EXIT(dos::FreeMem(&outside, 4), ::testing::ExitedWithCode(204), "Runtime error 204 at ");
  EXPECT_EXIT(
      {
        void* p = dos::GetMem(100);
        dos::FreeMem(p, 100);
        dos::FreeMem(p, 100);
      },
      ::testing::ExitedWithCode(204), "Runtime error 204 at ");
}

TEST(CommandLine, ParametersAndMissingOnes) {
  char prog[] = "hscplay", one[] = "tune", two[] = "/#";
  char* argv[] = {prog, one, two};
  dos::SetCommandLine(3, argv);
  // The count leaves out the program name, which is parameter 0; numbers outside the range,
  // negative ones too, give an empty string.
  EXPECT_EQ(dos::ParamCount(), 2);
  EXPECT_EQ(dos::ParamStr(0), "hscplay");
  EXPECT_EQ(dos::ParamStr(2), "/#");
  EXPECT_EQ(dos::ParamStr(3), "");
  EXPECT_EQ(dos::ParamStr(-1), "");
  // The count given decides, not the array: argv still holds three entries, but no parameter is
  // left.
  dos::SetCommandLine(1, argv);
  EXPECT_EQ(dos::ParamCount(), 0);
}

TEST(Environment, NamesAreUpperCased) {
  setenv("HSC_TEST_VARIABLE", "value", 1);
  EXPECT_EQ(dos::GetEnv("hsc_test_variable"), "value");
  unsetenv("HSC_TEST_VARIABLE");
  EXPECT_EQ(dos::GetEnv("HSC_TEST_VARIABLE"), "");
}

// The handlers write to stderr because that is the stream EXPECT_EXIT matches.
void SayFirst() { fputs("first handler\n", stderr); }
void SaySecond() { fputs("second handler\n", stderr); }

// The handlers are added inside the child, so none stays registered in the test program. The "$"
// in the pattern also shows that Halt prints no message of its own.
TEST(Exit, HaltRunsTheHandlersLastFirstAndExitsWithTheCode) {
  EXPECT_EXIT(
      {
        platform::AddExitHandler(SayFirst);
        platform::AddExitHandler(SaySecond);
        platform::Halt(3);
      },
      ::testing::ExitedWithCode(3), "second handler\nfirst handler\n$");
}

TEST(Exit, RunErrorReportsAfterTheHandlers) {
  EXPECT_EXIT(
      {
        platform::AddExitHandler(SayFirst);
        platform::RunError(100);
      },
      ::testing::ExitedWithCode(100), "first handler\nRuntime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$");
  // The message pads the code to three digits, while the exit status is the plain number 2.
  EXPECT_EXIT(platform::RunError(2), ::testing::ExitedWithCode(2), "^Runtime error 002 at ");
}

// std::exit stands in for the return from main, which ends a program the same way, so the handlers
// run without a call to Halt.
TEST(Exit, HandlersAlsoRunWhenMainReturns) {
  EXPECT_EXIT(
      {
        platform::AddExitHandler(SayFirst);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^first handler\n$");
}

}  // namespace
