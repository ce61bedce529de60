// hsctool render, run in-process through RunRender.
#include <dirent.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/machine_clock.h"
#include "platform/opl2/opl2.h"
#include "tests/audio/signal.h"
#include "tests/common/module_builder.h"
#include "tools/commands.h"

namespace {

using platform::MachineClock;

// A sine-like instrument: carrier MULT 1 at full level, modulator nearly
// silent, fast attack and release, sustained envelope.
constexpr std::array<uint8_t, 12> kSineInstrument = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0,
                                                     0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00};
// Note 49: block 4, F-number 363, so 363 * 49,715.9 / 2^16 Hz.
const double kNote49Hz = 363 * platform::opl2::kNativeRate / 65536;

// One pattern of 64 rows at speed 2, note 49 held from row 0; the order list
// jumps back to position 0, so the loop is ticks 1 to 128.
std::vector<uint8_t> OneNoteSong() {
  // The one pattern lasts 64 rows × 2 ticks = 128 ticks, which is where the 128 and 129 in the
  // length checks come from; changing the speed or the order list here breaks them.
  ModuleBuilder m(1);
  m.Instrument(0, kSineInstrument);
  m.Order({0, 0x80});
  m.Cell(0, 0, 0, 49, 0x00);
  return m.Bytes();
}

// Owns a fresh folder for one test. Cleanup is not recursive: rmdir removes only an empty folder,
// so tests put files and fifos in it but no subfolders.
class Folder {
 public:
  Folder() {
    std::string pattern = ::testing::TempDir() + "/hsc_render_XXXXXX";
    // mkdtemp overwrites the six X's in place, so it gets a writable copy with its own terminating
    // zero.
    std::vector<char> b(pattern.begin(), pattern.end());
    b.push_back('\0');
    path_ = mkdtemp(b.data());
  }
  ~Folder() {
    // Names() hands back a finished set, so nothing is deleted while the folder is being read.
    // Removing an entry needs rights on the folder, not on the file, so a mode 0 file goes too.
    for (const std::string& name : Names()) std::remove((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  // A plain join: an empty name gives the folder's own path with a slash at the end, which the
  // error cases use as a module name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Hidden entries count as well, so a leftover temporary shows up whatever its name. A set makes
  // two listings comparable whatever order readdir gives.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a render opens it.
    std::ofstream(*this / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  std::string path_;
};

struct Outcome {
  int exit_code;
  std::string err;
};

// Takes its arguments by value because it puts the command name in front and hands out writable
// pointers into the strings. That insertion has to come before argv is filled, since it moves the
// strings.
Outcome Render(std::vector<std::string> args) {
  args.insert(args.begin(), "render");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  // Runs inside the test process, so whatever it leaves behind in globals is still there for the
  // next render. argc alone marks the end of argv; no null pointer follows the last argument.
  int rc = RunRender(static_cast<int>(argv.size()), argv.data());
  return {rc, ::testing::internal::GetCapturedStderr()};
}

// samples is sized by frames, not by frames times channels, so this reads mono files only.
struct Sound {
  // libsndfile wants the format field zero before it opens a file for reading, hence the braces.
  SF_INFO info{};
  std::vector<int16_t> samples;
};

Sound Read(const std::string& path) {
  Sound s;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
  if (!f) {
    // ADD_FAILURE marks the test failed but lets it go on, so the caller gets an empty Sound. With
    // no handle to ask, sf_strerror(nullptr) reports why the open failed.
    ADD_FAILURE() << "cannot read back " << path << ": " << sf_strerror(nullptr);
    return s;
  }
  s.samples.resize(static_cast<size_t>(s.info.frames));
  sf_read_short(f, s.samples.data(), s.info.frames);
  sf_close(f);
  return s;
}

TEST(Render, WavAndFlacHoldTheSongLoopFadeAndTail) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  struct Case {
    const char* out;
    std::vector<std::string> options;
    int major, rate;
  };
  const Case cases[] = {
      {"song.wav", {}, SF_FORMAT_WAV, 49716},
      {"song.flac", {}, SF_FORMAT_FLAC, 49716},
      {"song48.wav", {"--rate", "48000"}, SF_FORMAT_WAV, 48000},
      {"song44.flac", {"--rate", "44100"}, SF_FORMAT_FLAC, 44100},
  };
  // FadeOut comes before tick 129, where the loop would start again; the
  // fade needs 64 ticks; then the release tail.
  const uint64_t fade_at = MachineClock::TickPosition(129);
  const uint64_t faded = MachineClock::TickPosition(129 + 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {dir / "song.hsc", "-o", dir / c.out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = Render(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The loop starts at tick 1, and at 1193182 / 65536 = 18.2 ticks a second that is 0.055 s,
    // shown as 0.1.
    EXPECT_NE(r.err.find("loop at 0:00.1 (order 0)"), std::string::npos) << r.err;
    // Read as decibels below 32768, -18.0 to -18.9 is a peak of roughly 4,125 down to 3,700, in
    // line with the floor of 3,500 checked below.
    EXPECT_NE(r.err.find("peak -18."), std::string::npos) << r.err;
    // The first newline being the last character means there is exactly one. An empty text would
    // pass too, as npos equals size() - 1 then, but the two searches above rule that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one summary line: " << r.err;

    Sound s = Read(dir / c.out);
    EXPECT_EQ(s.info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(s.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(s.info.samplerate, c.rate);
    // Tick positions count samples at the chip's rate; this turns them into frames of the output
    // file, about 0.966 for 48,000 Hz.
    const double scale = c.rate / platform::opl2::kNativeRate;
    const size_t at_fade = static_cast<size_t>(fade_at * scale), at_faded = static_cast<size_t>(faded * scale);
    // Longer than the music by a release tail that ends well within --fade.
    ASSERT_GT(s.samples.size(), at_faded);
    EXPECT_LT(s.samples.size(), at_faded + c.rate);
    // The note sounds from tick 1 at its pitch, loud until the fade, soft at
    // its end, and the file ends in silence.
    EXPECT_NEAR(Cents(ZeroCrossingFrequency(s.samples, c.rate, c.rate / 10, at_fade), kNote49Hz * 49716 /
                                                                                           platform::opl2::kNativeRate),
                0.0, 0.5);
    // Starting a tenth of a second in skips the silence before tick 1 at 0.055 s and the attack.
    EXPECT_GT(PeakOf(s.samples, c.rate / 10, at_fade), 3500);
    EXPECT_LT(PeakOf(s.samples, at_faded - c.rate / 20, at_faded), 100);
    EXPECT_LE(PeakOf(s.samples, s.samples.size() - c.rate / 20), 2);
  }
}

TEST(Render, TwiceGivesTheSameSamples) {
  Folder dir;
  ModuleBuilder m(2);
  m.Instrument(0, kSineInstrument).Instrument(1, {0x01, 0x02, 0x10, 0x08, 0xF4, 0xF3, 0x36, 0x25, 0x0C, 1, 2, 0x30});
  m.Order({0, 1, 0x80});
  // Channel 0 climbs from note 40 to 55, one step every four rows; channel 1 goes from 30 to 37
  // and plays each note twice.
  for (int row = 0; row < 64; row += 4) m.Cell(0, row, 0, 40 + row / 4, 0x10).Cell(1, row, 1, 30 + row / 8, 0xA3);
  m.Cell(0, 2, 2, 0, 0xF0);  // speed 1
  dir.Put("busy.hsc", m.Bytes());
  ASSERT_EQ(Render({dir / "busy.hsc", "-o", dir / "a.wav"}).exit_code, 0);
  ASSERT_EQ(Render({dir / "busy.hsc", "-o", dir / "b.wav"}).exit_code, 0);
  Sound a = Read(dir / "a.wav"), b = Read(dir / "b.wav");
  // Two silent or unreadable files would also compare equal, so there has to be sound first.
  ASSERT_GT(PeakOf(a.samples), 1000);
  EXPECT_EQ(a.samples, b.samples);
}

TEST(Render, LoopsAndSecondsSetTheLength) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  ASSERT_EQ(Render({dir / "song.hsc", "-o", dir / "one.wav"}).exit_code, 0);
  // Without --rate nothing is resampled, so the difference in length can be checked to the exact
  // sample.
  ASSERT_EQ(Render({dir / "song.hsc", "-o", dir / "three.wav", "--loops", "3"}).exit_code, 0);
  // Two more passes of the 128-tick loop; the same fade and tail after them.
  EXPECT_EQ(Read(dir / "three.wav").samples.size() - Read(dir / "one.wav").samples.size(),
            MachineClock::TickPosition(1 + 3 * 128 + 64) - MachineClock::TickPosition(1 + 128 + 64));

  struct Case {
    const char* seconds;
    const char* rate;
    // Seconds times rate: 2.5 × 48,000 = 120,000, and with no rate given 0.75 × 49,716 = 37,287.
    size_t frames;
  };
  const Case cases[] = {{"2.5", "48000", 120000}, {"1", "44100", 44100}, {"0.75", nullptr, 37287}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {dir / "song.hsc", "-o", dir / "s.flac", "--seconds", c.seconds};
    if (c.rate) args.insert(args.end(), {"--rate", c.rate});
    Outcome r = Render(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Sound s = Read(dir / "s.flac");
    EXPECT_EQ(s.samples.size(), c.frames) << c.seconds << " s";
    // The note is about 275 Hz, some 180 samples a period at most, so the last 100 cover more than
    // half a period and must contain a crest or a trough.
    EXPECT_GT(PeakOf(s.samples, s.samples.size() - 100), 3500) << "cut, not faded";
  }
}

TEST(Render, ASongThatNeverRepeatsGetsTheStatedDefaultLength) {
  Folder dir;
  // No jump in the order list and speed 16: the position runs on through
  // all 256 values (those past 50 read the first rows of pattern 0, which
  // hold no jump entry), more than an hour before it comes back.
  ModuleBuilder m(1);
  m.Instrument(0, kSineInstrument);
  // At speed 16 a position lasts 64 × 16 = 1,024 ticks, about 56 s, so 256 positions take around
  // four hours.
  m.Cell(0, 0, 0, 49, 0x00).Cell(0, 20, 0, 0, 0xFF);
  dir.Put("endless.hsc", m.Bytes());
  Outcome r = Render({dir / "endless.hsc", "-o", dir / "e.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("does not repeat within an hour; rendering 3:00.0 before the fade"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no loop"), std::string::npos) << r.err;
  size_t frames = Read(dir / "e.wav").samples.size();
  // 180 s is 3,277 whole ticks; the 64 ticks of fade make 3,341. The upper bound leaves four more
  // seconds for the release tail.
  EXPECT_GE(frames, MachineClock::TickPosition(static_cast<uint64_t>(180 * 1193182.0 / 65536) + 64));
  EXPECT_LT(frames, MachineClock::TickPosition(static_cast<uint64_t>(180 * 1193182.0 / 65536) + 64) + 4 * 49716);
}

TEST(Render, ErrorsGiveOneLineExitOneAndLeaveNoFile) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  dir.Put("short.hsc", std::vector<uint8_t>(1000, 0));
  dir.Put("huge.hsc", std::vector<uint8_t>(65536, 0));
  // Opening a fifo to read normally blocks until a writer comes, so a render that did not turn it
  // away would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo.hsc").c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::string song = dir / "song.hsc", out = dir / "out.wav";
  // Every write to /dev/full fails with "no space left"; it appears twice so that both the native
  // and the resampled output meet the error. "nan" is there because number parsers such as strtod
  // accept it.
  const Case cases[] = {
      {{song, "-o", dir / "no/such/folder.wav"}, "does not exist"},
      {{song, "-o", "/dev/full"}, "cannot write '/dev/full': No space left on device"},
      {{song, "-o", "/dev/full", "--rate", "44100"}, "No space left on device"},
      {{dir / "missing.hsc", "-o", out}, "cannot read"},
      {{dir.operator/(""), "-o", out}, "it is a folder"},
      {{dir / "fifo.hsc", "-o", out}, "not a regular file"},
      {{"/dev/zero", "-o", out}, "not a regular file"},
      {{dir / "short.hsc", "-o", out}, "too short for an HSC module (1000 bytes"},
      {{dir / "huge.hsc", "-o", out}, "too large for an HSC module (65536 bytes"},
      {{song, "-o", dir / "out.mp3"}, "name it .wav or .flac"},
      {{song}, "no output file named"},
      {{"-o", out}, "no module named"},
      {{song, "-o"}, "-o needs a file name"},
      {{song, "-o", out, "--rate", "44.1k"}, "--rate needs a whole number"},
      {{song, "-o", out, "--rate", "0"}, "--rate needs a whole number"},
      {{song, "-o", out, "--loops", "-1"}, "--loops needs a whole number"},
      {{song, "-o", out, "--seconds", "0"}, "--seconds needs a number"},
      {{song, "-o", out, "--seconds", "nan"}, "--seconds needs a number"},
      {{song, "-o", out, "--fade", "x"}, "--fade needs a number"},
      {{song, "-o", out, "--seconds", "2", "--loops", "2"}, "goes with neither"},
      {{song, "-o", out, "--frobnicate"}, "unknown option '--frobnicate'"},
      {{song, song, "-o", out}, "more than one module"},
  };
  // Taken once all inputs exist, so any difference after a render is a file that the render left
  // or removed.
  const std::set<std::string> before = dir.Names();
  for (const Case& c : cases) {
    Outcome r = Render(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.says;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("hsctool render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(dir.Names(), before) << c.says;
  }
  // Permissions stop only a user who is not root.
  if (geteuid() != 0) {
    dir.Put("locked.hsc", OneNoteSong());
    chmod((dir / "locked.hsc").c_str(), 0);
    Outcome r = Render({dir / "locked.hsc", "-o", out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot read '" + dir / "locked.hsc" + "': Permission denied"), std::string::npos) << r.err;
    // locked.hsc was added after the listing was taken, so only the output's name is checked here.
    EXPECT_EQ(dir.Names().count("out.wav"), 0u);
  }
}

// A write that fails half-way into a regular file (the file size limit stands
// in for a full disk): the old target stays as it was and no temporary is
// left beside it.
TEST(Render, AFailedWriteKeepsTheOldTargetAndLeavesNoTemporary) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  dir.Put("out.wav", {'o', 'l', 'd'});
  const std::set<std::string> before = dir.Names();
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit drops, so it can be raised again without privileges. 200,000 bytes hold
  // about two seconds of 16-bit mono, while the whole render runs past ten, so the write fails
  // part-way.
  small.rlim_cur = 200000;
  // Going over the limit raises SIGXFSZ, which ends the process by default; with it ignored, the
  // write fails with "File too large" instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Outcome r = Render({dir / "song.hsc", "-o", dir / "out.wav"});
  // The limit and the handler hold for the whole process, so both are put back before any check
  // can fail or another test writes a file.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot write '" + dir / "out.wav" + "': File too large"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), before);
  std::ifstream in(dir / "out.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST(Render, HelpDescribesTheCommand) {
  ::testing::internal::CaptureStdout();
  // Render captures stderr while the test captures stdout; they are separate streams, so the two
  // captures can overlap.
  Outcome r = Render({"--help"});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(out.rfind("usage: hsctool render MODULE -o OUT.wav|OUT.flac", 0), 0u) << out;
  for (const char* option : {"--rate", "--loops", "--seconds", "--fade"})
    EXPECT_NE(out.find(option), std::string::npos) << option;
}

}  // namespace
