// hsctool render, run in-process through RunRender.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/machine_clock.h"
#include "soundfile/sound_writer.h"
#include "tests/audio/signal.h"
#include "tests/common/module_builder.h"
#include "tests/common/scratch_dir.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"
#include "tools/notation/notation.h"
#include "tools/vgm/vgm_file.h"

namespace {

using platform::MachineClock;

// A sine-like instrument: carrier MULT 1 at full level, modulator nearly
// silent, fast attack and release, sustained envelope.
constexpr std::array<uint8_t, 12> kSineInstrument = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0,
                                                     0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00};
// Note 49: block 4, F-number 363, so 363 * 49,715.9 / 2^16 Hz.
const double kNote49Hz = 363 * opl2::kNativeRate / 65536;

// One pattern of 64 rows at speed 2, note 49 held from row 0; the order list
// jumps back to position 0, so the loop is ticks 1 to 128.
std::vector<uint8_t> OneNoteSong() {
  ModuleBuilder m(1);
  m.Instrument(0, kSineInstrument);
  m.Order({0, 0x80});
  m.Cell(0, 0, 0, 49, 0x00);
  return m.Bytes();
}

// A VGM file that plays every channel of the chip (defined below).
std::vector<uint8_t> WholeChipVgm();

class Folder {
 public:
  Folder() {
    std::string pattern = ::testing::TempDir() + "/hsc_render_XXXXXX";
    std::vector<char> b(pattern.begin(), pattern.end());
    b.push_back('\0');
    path_ = mkdtemp(b.data());
  }
  ~Folder() {
    for (const std::string& name : Names()) std::remove((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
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
    std::ofstream(*this / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  std::string path_;
};

struct Outcome {
  int exit_code;
  std::string err;
};

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | uint64_t{Le32(b, at + 4)} << 32; }

// Renders into a pipe (the child's output path names its write end) and
// reads at most `most` bytes of what comes out; the child's exit status too.
struct Piped {
  std::string bytes;
  int status;
};

// "PIPE" names the write end; with `as_stdout` it is the child's standard
// output too, and its stderr goes to `err_file`.
Piped RenderToPipe(std::vector<std::string> args, size_t most = SIZE_MAX, bool as_stdout = false,
                   const std::string& err_file = "/dev/null") {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  for (std::string& a : args)
    if (a == "PIPE") a = "/proc/self/fd/" + std::to_string(ends[1]);
  args.insert(args.begin(), "render");
  ChildRun child(RunRender, args, err_file, [&] {
    close(ends[0]);
    if (as_stdout) dup2(ends[1], STDOUT_FILENO);
  });
  close(ends[1]);
  Piped p;
  char block[65536];
  for (ssize_t n; p.bytes.size() < most && (n = read(ends[0], block, sizeof block)) > 0;)
    p.bytes.append(block, static_cast<size_t>(n));
  close(ends[0]);
  p.status = child.Wait();
  return p;
}

Outcome Render(std::vector<std::string> args) {
  args.insert(args.begin(), "render");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  int rc = RunRender(static_cast<int>(argv.size()), argv.data());
  return {rc, ::testing::internal::GetCapturedStderr()};
}

struct Sound {
  SF_INFO info{};
  std::vector<int16_t> samples;
};

Sound Read(const std::string& path) {
  Sound s;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
  if (!f) {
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
    std::vector<std::string> args = {dir / "song.hsc", "-o", dir / c.out, "--raw"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = Render(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("loop at 0:00.1 (order 0)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("peak -18."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one summary line: " << r.err;

    Sound s = Read(dir / c.out);
    EXPECT_EQ(s.info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(s.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(s.info.samplerate, c.rate);
    const double scale = c.rate / opl2::kNativeRate;
    const size_t at_fade = static_cast<size_t>(fade_at * scale), at_faded = static_cast<size_t>(faded * scale);
    // Longer than the music by a release tail that ends well within --fade.
    ASSERT_GT(s.samples.size(), at_faded);
    EXPECT_LT(s.samples.size(), at_faded + c.rate);
    // The note sounds from tick 1 at its pitch, loud until the fade, soft at
    // its end, and the file ends in silence.
    EXPECT_NEAR(Cents(ZeroCrossingHz(s.samples, c.rate / 10, at_fade, c.rate),
                      kNote49Hz * 49716 / opl2::kNativeRate),
                0.0, 0.5);
    EXPECT_GT(PeakOf(s.samples, c.rate / 10, at_fade), 3500);
    EXPECT_LT(PeakOf(s.samples, at_faded - c.rate / 20, at_faded), 100);
    EXPECT_LE(PeakOf(s.samples, s.samples.size() - c.rate / 20), 2);
  }
}

// --tempo scales the timer's rate: the fade comes at tick 129 and ends 64
// ticks later as always, each tick 100 / tempo of its normal length, and
// the note keeps its pitch.
TEST(Render, ATempoScalesTheTicksNotThePitch) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  for (const unsigned tempo : {25u, 50u, 100u, 137u, 400u}) {
    SCOPED_TRACE(tempo);
    const Outcome r = Render({dir / "song.hsc", "-o", dir / "song.wav", "--raw", "--tempo", std::to_string(tempo)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Sound s = Read(dir / "song.wav");
    const size_t at_fade = MachineClock::TickPosition(129, tempo);
    const size_t faded = MachineClock::TickPosition(129 + 64, tempo);
    ASSERT_GT(s.samples.size(), faded);
    EXPECT_LT(s.samples.size(), faded + 49716);
    EXPECT_GT(PeakOf(s.samples, at_fade - 2000, at_fade), 3500);
    EXPECT_LT(PeakOf(s.samples, faded - 500, faded), 100);
    EXPECT_NEAR(Cents(ZeroCrossingHz(s.samples, 1000, at_fade, 49716), kNote49Hz * 49716 / opl2::kNativeRate), 0.0,
                0.5);
    // The summary's loop time follows: tick 1 at 100 / tempo of 0.055 s.
    char loop[32];
    std::snprintf(loop, sizeof loop, "loop at 0:%04.1f", 1 / (1193182.0 / 65536) * 100 / tempo);
    EXPECT_NE(r.err.find(loop), std::string::npos) << r.err;
  }
}

// The file goes through the output stage: AC-coupled unless --raw, at
// --volume; the length is the song's either way.
TEST(Render, TheOutputStageCouplesAndScalesUnlessRaw) {
  Folder dir;
  ModuleBuilder m(1);
  std::array<uint8_t, 12> half_sine = kSineInstrument;
  half_sine[9] = 0x01;  // carrier waveform 1: a DC offset in the chip's output
  m.Instrument(0, half_sine).Order({0, 0x80}).Cell(0, 0, 0, 49, 0x00);
  dir.Put("half.hsc", m.Bytes());
  const std::string song = dir / "half.hsc";
  ASSERT_EQ(Render({song, "-o", dir / "raw.wav", "--raw", "--seconds", "3"}).exit_code, 0);
  ASSERT_EQ(Render({song, "-o", dir / "ac.wav", "--seconds", "3"}).exit_code, 0);
  ASSERT_EQ(Render({song, "-o", dir / "soft.wav", "--raw", "--seconds", "3", "--volume", "-6"}).exit_code, 0);
  const Sound raw = Read(dir / "raw.wav"), ac = Read(dir / "ac.wav"), soft = Read(dir / "soft.wav");
  ASSERT_EQ(ac.samples.size(), raw.samples.size());
  ASSERT_EQ(soft.samples.size(), raw.samples.size());
  auto mean = [](const std::vector<int16_t>& s) {
    double sum = 0;
    for (size_t i = s.size() / 2; i < s.size(); ++i) sum += s[i];
    return sum / static_cast<double>(s.size() - s.size() / 2);
  };
  ASSERT_GT(mean(raw.samples), 500);
  EXPECT_LT(std::abs(mean(ac.samples)), 0.01 * mean(raw.samples));
  for (size_t i = 0; i < raw.samples.size(); i += 97)
    ASSERT_NEAR(soft.samples[i], raw.samples[i] * std::pow(10, -6 / 20.0), 0.51) << i;
  // Loud enough to clip: counted in the summary line, not an error.
  Outcome loud = Render({song, "-o", dir / "loud.wav", "--seconds", "1", "--volume", "24"});
  ASSERT_EQ(loud.exit_code, 0) << loud.err;
  EXPECT_NE(loud.err.find(" samples clipped, "), std::string::npos) << loud.err;
  EXPECT_NE(loud.err.find("0.0 dBFS"), std::string::npos) << loud.err;
}

// The file holds the chip's DAC word (10 significant bits: every sample's
// low bits below its exponent's step are 0) unless --linear asks for the sum
// of the slots, which those words truncate (at most 63 below it).
TEST(Render, TheDacWordOrWithLinearTheSum) {
  Folder dir;
  ModuleBuilder m(1);
  m.Instrument(0, kSineInstrument).Order({0, 0x80}).Cell(0, 0, 0, 49, 0x00);
  dir.Put("tone.hsc", m.Bytes());
  ASSERT_EQ(Render({dir / "tone.hsc", "-o", dir / "dac.wav", "--raw", "--seconds", "1"}).exit_code, 0);
  ASSERT_EQ(Render({dir / "tone.hsc", "-o", dir / "sum.wav", "--raw", "--seconds", "1", "--linear"}).exit_code, 0);
  const Sound dac = Read(dir / "dac.wav"), sum = Read(dir / "sum.wav");
  ASSERT_EQ(dac.samples.size(), sum.samples.size());
  ASSERT_GT(PeakOf(sum.samples), 3000);
  size_t unlike = 0;
  for (size_t i = 0; i < dac.samples.size(); ++i) {
    const int d = dac.samples[i], x = sum.samples[i];
    const int magnitude = d < 0 ? ~d : d;
    const int step = magnitude < 512 ? 1 : magnitude < 1024 ? 2 : magnitude < 2048 ? 4 : 8;  // the tone stays below 4096
    ASSERT_EQ(d % step, 0) << "sample " << i << ": " << d;
    ASSERT_TRUE(d <= x && x - d < step) << "sample " << i << ": word " << d << ", sum " << x;
    unlike += d != x;
  }
  EXPECT_GT(unlike, dac.samples.size() / 4);
}

TEST(Render, TwiceGivesTheSameSamples) {
  Folder dir;
  ModuleBuilder m(2);
  m.Instrument(0, kSineInstrument).Instrument(1, {0x01, 0x02, 0x10, 0x08, 0xF4, 0xF3, 0x36, 0x25, 0x0C, 1, 2, 0x30});
  m.Order({0, 1, 0x80});
  for (int row = 0; row < 64; row += 4) m.Cell(0, row, 0, 40 + row / 4, 0x10).Cell(1, row, 1, 30 + row / 8, 0xA3);
  m.Cell(0, 2, 2, 0, 0xF0);  // speed 1
  dir.Put("busy.hsc", m.Bytes());
  ASSERT_EQ(Render({dir / "busy.hsc", "-o", dir / "a.wav"}).exit_code, 0);
  ASSERT_EQ(Render({dir / "busy.hsc", "-o", dir / "b.wav"}).exit_code, 0);
  Sound a = Read(dir / "a.wav"), b = Read(dir / "b.wav");
  ASSERT_GT(PeakOf(a.samples), 1000);
  EXPECT_EQ(a.samples, b.samples);
}

TEST(Render, LoopsAndSecondsSetTheLength) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  ASSERT_EQ(Render({dir / "song.hsc", "-o", dir / "one.wav"}).exit_code, 0);
  ASSERT_EQ(Render({dir / "song.hsc", "-o", dir / "three.wav", "--loops", "3"}).exit_code, 0);
  // Two more passes of the 128-tick loop; the same fade and tail after them.
  EXPECT_EQ(Read(dir / "three.wav").samples.size() - Read(dir / "one.wav").samples.size(),
            MachineClock::TickPosition(1 + 3 * 128 + 64) - MachineClock::TickPosition(1 + 128 + 64));

  struct Case {
    const char* seconds;
    const char* rate;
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
    EXPECT_GT(PeakOf(s.samples, s.samples.size() - 100), 3500) << "cut, not faded";
  }
}

TEST(Render, ASongThatNeverRepeatsGetsTheStatedDefaultLength) {
  Folder dir;
  // No jump in the order list and speed 16: the position runs on through
  // all 256 values (those past 50 read the first rows of pattern 0, which
  // hold no jump entry), about four hours before it comes back.
  ModuleBuilder m(1);
  m.Instrument(0, kSineInstrument);
  m.Cell(0, 0, 0, 49, 0x00).Cell(0, 20, 0, 0, 0xFF);
  dir.Put("endless.hsc", m.Bytes());
  Outcome r = Render({dir / "endless.hsc", "-o", dir / "e.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("does not repeat within two hours; rendering 3:00.0 before the fade"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no loop"), std::string::npos) << r.err;
  size_t frames = Read(dir / "e.wav").samples.size();
  EXPECT_GE(frames, MachineClock::TickPosition(static_cast<uint64_t>(180 * 1193182.0 / 65536) + 64));
  EXPECT_LT(frames, MachineClock::TickPosition(static_cast<uint64_t>(180 * 1193182.0 / 65536) + 64) + 4 * 49716);
}

TEST(Render, ErrorsGiveOneLineExitOneAndLeaveNoFile) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  dir.Put("huge.hsc", std::vector<uint8_t>(65536, 0));
  dir.Put("chip.vgm", WholeChipVgm());
  ASSERT_EQ(mkfifo((dir / "fifo.hsc").c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::string song = dir / "song.hsc", out = dir / "out.wav";
  const Case cases[] = {
      {{song, "-o", dir / "no/such/folder.wav"}, "does not exist"},
      {{song, "-o", "/dev/full"}, "cannot write '/dev/full': No space left on device"},
      {{song, "-o", "/dev/full", "--rate", "44100"}, "No space left on device"},
      {{song, "-o", "/dev/full", "--threads", "1"}, "cannot write '/dev/full': No space left on device"},
      {{song, "-o", "/dev/full", "--threads", "3", "--rate", "44100"}, "No space left on device"},
      {{song, "-o", out, "--threads", "0"}, "--threads"},
      {{dir / "missing.hsc", "-o", out}, "cannot open"},
      {{dir.operator/(""), "-o", out}, "it is a folder"},
      {{dir / "fifo.hsc", "-o", out}, "not a regular file"},
      {{"/dev/zero", "-o", out}, "not a regular file"},
      {{dir / "huge.hsc", "-o", out}, "too large for an HSC module (65536 bytes"},
      {{song, "-o", dir / "out.mp3"}, "name it .wav or .flac"},
      {{song}, "no output file named"},
      {{"-o", out}, "no module named"},
      {{song, "-o"}, "--output needs a file name"},
      {{song, "-o", out, "--rate", "44.1k"}, "--rate needs a whole number"},
      {{song, "-o", out, "--rate", "0"}, "--rate needs a whole number"},
      {{song, "-o", out, "--loops", "-1"}, "--loops needs a whole number"},
      {{song, "-o", out, "--seconds", "0"}, "--seconds needs a number"},
      {{song, "-o", out, "--seconds", "nan"}, "--seconds needs a number"},
      {{song, "-o", out, "--seconds", "1e-300"}, "--seconds 1e-300 is shorter than one sample at 49716 Hz (1/49716 s)"},
      {{song, "-o", out, "--seconds", "0.00001"}, "--seconds 1e-05 is shorter than one sample at 49716 Hz"},
      {{song, "-o", out, "--seconds", "0.0004", "--rate", "1000"},
       "--seconds 0.0004 is shorter than one sample at 1000 Hz"},
      {{song, "-o", out, "--fade", "x"}, "--fade needs a number"},
      {{song, "-o", out, "--volume", "25"}, "--volume needs a number of dB from -60 to 24"},
      {{song, "-o", out, "--tempo", "401"}, "--tempo needs a whole number of percent from 25 to 400"},
      {{song, "-o", out, "--tempo", "24"}, "--tempo needs a whole number of percent from 25 to 400"},
      {{dir / "chip.vgm", "-o", out, "--tempo", "120"}, "--tempo sets the timer's rate of a module: a VGM file has none"},
      {{song, "-o", out, "--seconds", "2", "--loops", "2"}, "goes with neither"},
      {{song, "-o", out, "--frobnicate"}, "unknown option '--frobnicate'"},
      {{song, "-o", out, "--mute", "0"}, "--mute: '0' is no unit: channels 1 to 9"},
      {{song, "-o", out, "--mute", "1,,2"}, "--mute: '' is no unit"},
      {{song, "-o", out, "--solo", "4-2"}, "--solo: '4-2' is no unit"},
      {{song, "-o", out, "--solo", "kick"}, "--solo: 'kick' is no unit"},
      {{song, "-o", out, "--mute", "1", "--solo", "2"}, "--mute and --solo: give one"},
      {{song, "-o", out, "--mute"}, "--mute needs a list such as 2,5 or 1-3,bd"},
      {{song, song, "-o", out}, "more than one module"},
  };
  const std::set<std::string> before = dir.Names();
  for (const Case& c : cases) {
    Outcome r = Render(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.says;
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
  small.rlim_cur = 200000;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  // In one thread, and in threads with the encoder in one of its own.
  const std::vector<std::vector<std::string>> ways = {
      {"--threads", "1"}, {"--threads", "4"}, {"--threads", "4", "--rate", "44100"}};
  for (const std::vector<std::string>& way : ways) {
    std::vector<std::string> args = {dir / "song.hsc", "-o", dir / "out.wav"};
    args.insert(args.end(), way.begin(), way.end());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Outcome r = Render(args);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(r.exit_code, 1) << way.back();
    EXPECT_NE(r.err.find("cannot write '" + dir / "out.wav" + "': File too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(dir.Names(), before);
    std::ifstream in(dir / "out.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  signal(SIGXFSZ, old_handler);

  // With SIGXFSZ at its default the kernel's signal ends nothing: the write
  // fails the same way (also to a standard output on a file), and a
  // SIGXFSZ from another process ends the render as the other ending
  // signals do, with no temporary left.
  for (const std::vector<std::string>& way : ways) {
    SCOPED_TRACE(way.back());
    for (const bool to_stdout : {false, true}) {
      std::vector<std::string> args = {"render", dir / "song.hsc", "-o", to_stdout ? "-" : dir / "out.wav"};
      args.insert(args.end(), way.begin(), way.end());
      ChildRun child(RunRender, args, dir / "err.txt", [&] {
        signal(SIGXFSZ, SIG_DFL);
        if (to_stdout) dup2(open((dir / "piece").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        setrlimit(RLIMIT_FSIZE, &small);
      });
      const int status = child.Wait();
      std::ifstream err(dir / "err.txt");
      const std::string said(std::istreambuf_iterator<char>(err), {});
      std::remove((dir / "err.txt").c_str());
      std::remove((dir / "piece").c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(said, "hsctool render: cannot write " +
                          (to_stdout ? std::string("standard output") : "'" + dir / "out.wav" + "'") +
                          ": File too large\n");
      EXPECT_EQ(dir.Names(), before);
    }
  }
  ChildRun killed(RunRender, {"render", dir / "song.hsc", "-o", dir / "out.wav", "--loops", "1000"}, "/dev/null",
                  [] { signal(SIGXFSZ, SIG_DFL); });
  ASSERT_TRUE(WaitFor([&] { return dir.Names().size() > before.size(); })) << "no temporary made";
  kill(killed.Pid(), SIGXFSZ);
  const int status = killed.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(dir.Names(), before);
}

// A pipe cannot seek back to the header: the header goes first with the
// length it will have, which a render knows before it starts (a tail that
// ends on silence is measured first). What comes out is the file a render to
// disk gives.
TEST(Render, AWavToAPipeIsTheSameFileAsOnDisk) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  const std::vector<std::vector<std::string>> runs = {
      {"--seconds", "2"}, {}, {"--rate", "44100"}, {"--loops", "2", "--fade", "1"}};
  for (const auto& options : runs) {
    std::vector<std::string> args = {dir / "song.hsc", "-o", "PIPE"};
    args.insert(args.end(), options.begin(), options.end());
    const Piped piped = RenderToPipe(args);
    ASSERT_TRUE(WIFEXITED(piped.status) && WEXITSTATUS(piped.status) == 0) << piped.status;
    args[2] = dir / "disk.wav";
    ASSERT_EQ(Render(args).exit_code, 0);
    std::ifstream in(dir / "disk.wav", std::ios::binary);
    const std::string disk((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(piped.bytes.size(), 44u);
    EXPECT_EQ(piped.bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(piped.bytes, 4), piped.bytes.size() - 8);
    EXPECT_EQ(Le32(piped.bytes, 40), piped.bytes.size() - 44);
    EXPECT_TRUE(piped.bytes == disk) << "pipe " << piped.bytes.size() << " bytes, disk " << disk.size();
  }
}

std::string Contents(const std::string& path);

// -o - is standard output: WAV unless --format says FLAC, which a pipe
// cannot take; a file there gets what a render to disk writes (but WAV as
// to a pipe when it is open for appending). Refused before any work: a
// standard output that is the input or a terminal, a --format of another
// name.
TEST(Render, DashIsStandardOutput) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  const std::string song = dir / "song.hsc";
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--seconds", "2", "--rate", "44100"}}) {
    std::vector<std::string> args = {song, "-o", "-"};
    args.insert(args.end(), options.begin(), options.end());
    const Piped piped = RenderToPipe(args, SIZE_MAX, true, dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(piped.status) && WEXITSTATUS(piped.status) == 0) << Contents(dir / "err.txt");
    EXPECT_EQ(Contents(dir / "err.txt").rfind("standard output: ", 0), 0u) << Contents(dir / "err.txt");
    args[2] = dir / "disk.wav";
    ASSERT_EQ(Render(args).exit_code, 0);
    EXPECT_TRUE(piped.bytes == Contents(dir / "disk.wav")) << piped.bytes.size();
  }
  const Piped flac = RenderToPipe({song, "-o", "-", "--format", "flac"}, SIZE_MAX, true, dir / "err.txt");
  EXPECT_TRUE(WIFEXITED(flac.status) && WEXITSTATUS(flac.status) == 1);
  EXPECT_EQ(flac.bytes, "");
  const std::string said = Contents(dir / "err.txt");
  EXPECT_EQ(said.rfind("hsctool render: cannot write standard output: FLAC cannot go to a pipe", 0), 0u) << said;

  // Standard output on a file, as the shell opens it for > and >>.
  ASSERT_EQ(Render({song, "-o", dir / "disk.flac"}).exit_code, 0);
  ASSERT_EQ(Render({song, "-o", dir / "disk.wav"}).exit_code, 0);
  struct Case {
    const char* format;
    int flags;
    std::string before, after;
  };
  const Case cases[] = {{"flac", O_TRUNC, "", Contents(dir / "disk.flac")},
                        {"wav", O_TRUNC, "", Contents(dir / "disk.wav")},
                        {"wav", O_APPEND, "old", "old" + Contents(dir / "disk.wav")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    dir.Put("out", std::vector<uint8_t>(c.before.begin(), c.before.end()));
    ChildRun child(RunRender, {"render", song, "-o", "-", "--format", c.format}, dir / "err.txt", [&] {
      dup2(open((dir / "out").c_str(), O_WRONLY | c.flags), STDOUT_FILENO);
    });
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Contents(dir / "err.txt");
    EXPECT_TRUE(Contents(dir / "out") == c.after) << Contents(dir / "out").size() << " bytes";
  }
  // --format wins over the name.
  ASSERT_EQ(Render({song, "-o", dir / "named.flac", "--format", "wav", "--seconds", "1"}).exit_code, 0);
  EXPECT_EQ(Contents(dir / "named.flac").substr(0, 4), "RIFF");

  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_TRUE(grantpt(terminal) == 0 && unlockpt(terminal) == 0);
  const std::string terminal_name = ptsname(terminal);
  struct Refused {
    std::function<void()> stdout_is;
    std::vector<std::string> options;
    std::string says;
  };
  const Refused refused[] = {
      {[&] { dup2(open(song.c_str(), O_WRONLY), STDOUT_FILENO); }, {},
       "standard output is the input file; give the output another name"},
      {[&] { dup2(open(terminal_name.c_str(), O_WRONLY | O_NOCTTY), STDOUT_FILENO); }, {},
       "standard output is a terminal: send it to a file or a pipe"},
      {[&] { dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO); }, {"--format", "ogg"},
       "--format needs wav or flac, not 'ogg'"},
  };
  const std::string module = Contents(song);
  for (const Refused& r : refused) {
    std::vector<std::string> args = {"render", song, "-o", "-"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    ChildRun child(RunRender, args, dir / "err.txt", r.stdout_is);
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << r.says;
    EXPECT_EQ(Contents(dir / "err.txt"), "hsctool render: " + r.says + "\n");
  }
  close(terminal);
  EXPECT_TRUE(Contents(song) == module) << "the input is as it was";
}

// Data past 4 GiB does not fit the 32-bit sizes of RIFF: such a render is
// RF64, whose 64-bit sizes are known from the start. (Only the header is
// read here; the reader then closes the pipe.)
TEST(Render, AWavPastFourGibibytesIsRf64) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  struct Case {
    std::vector<std::string> options;
    double seconds;
    int rate;
  };
  const Case cases[] = {{{"--seconds", "43300"}, 43300, 0}, {{"--seconds", "5600", "--rate", "384000"}, 5600, 384000}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {dir / "song.hsc", "-o", "PIPE"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Piped piped = RenderToPipe(args, 80);
    ASSERT_GE(piped.bytes.size(), 80u);
    const uint64_t native = static_cast<uint64_t>(std::llround(c.seconds * opl2::kNativeRate));
    const uint64_t frames =
        c.rate ? static_cast<uint64_t>(std::llround(native * static_cast<double>(c.rate) / opl2::kNativeRate))
               : native;
    EXPECT_EQ(piped.bytes.substr(0, 4), "RF64");
    EXPECT_EQ(piped.bytes.substr(12, 4), "ds64");
    EXPECT_EQ(Le64(piped.bytes, 20), 72 + 2 * frames);  // the whole file less 8
    EXPECT_EQ(Le64(piped.bytes, 28), 2 * frames);
    EXPECT_EQ(Le64(piped.bytes, 36), frames);
    EXPECT_EQ(Le32(piped.bytes, 60), static_cast<uint32_t>(c.rate ? c.rate : 49716));  // in "fmt " at 48
    EXPECT_EQ(piped.bytes.substr(72, 4), "data");
    EXPECT_EQ(Le32(piped.bytes, 76), 0xFFFFFFFFu);
  }
}

// FLAC completes its header at the end: to a FIFO it is refused before
// anything is written.
TEST(Render, FlacToAFifoIsRefusedBeforeAnyByte) {
  Folder dir;
  dir.Put("song.hsc", OneNoteSong());
  ASSERT_EQ(mkfifo((dir / "out.flac").c_str(), 0644), 0);
  ChildRun child(RunRender, {"render", dir / "song.hsc", "-o", dir / "out.flac"}, dir / "err.txt");
  const int fd = open((dir / "out.flac").c_str(), O_RDONLY);
  char byte;
  EXPECT_EQ(read(fd, &byte, 1), 0);
  close(fd);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream in(dir / "err.txt");
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(err.rfind("hsctool render: cannot write '" + dir / "out.flac" + "': FLAC cannot go to a pipe", 0), 0u)
      << err;
}

// The player plays any file up to 65,535 bytes, bytes past the end reading
// as 0; so does render.
TEST(Render, ModulesShorterThanTheirTablesRender) {
  Folder dir;
  ModuleBuilder m(1);
  m.Instrument(0, kSineInstrument).Cell(0, 0, 0, 49, 0x00);
  std::vector<uint8_t> cut = m.Bytes();
  cut.resize(1200);  // inside the order list: the song plays pattern 0 at every position
  dir.Put("cut.hsc", cut);
  dir.Put("empty.hsc", {});
  for (const char* name : {"cut.hsc", "empty.hsc"}) {
    Outcome r = Render({dir / name, "-o", dir / "out.wav", "--seconds", "1"});
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_EQ(Read(dir / "out.wav").samples.size(), 49716u);
  }
}

// The demo tunes exported as VGM render as the tunes do: the same writes,
// each in the chip's period the card delivers it in or one later (a 44.1 kHz
// sample cannot name every period), so the same loudness every 50 ms and
// the same waveforms but for the shifts.
TEST(Render, AnExportedVgmSoundsLikeItsModule) {
  Folder dir;
  const std::string demos = std::string(HSC_SOURCE_DIR) + "/demos";
  int tunes = 0;
  for (const char* name : {"drive", "horizon", "prism", "rubber"}) {
    std::ifstream in(demos + "/" + name + ".txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint8_t> module;
    NotationError error;
    if (!ParseNotation(text, &module, &error)) continue;
    ++tunes;
    dir.Put("tune.hsc", module);
    ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "tune.hsc", "-o", dir / "tune.vgm"}).code, 0) << name;
    ASSERT_EQ(Render({dir / "tune.hsc", "-o", dir / "hsc.wav", "--raw", "--seconds", "20"}).exit_code, 0);
    const Outcome vgm = Render({dir / "tune.vgm", "-o", dir / "vgm.wav", "--raw", "--seconds", "20"});
    ASSERT_EQ(vgm.exit_code, 0) << vgm.err;
    const Sound a = Read(dir / "hsc.wav"), b = Read(dir / "vgm.wav");
    ASSERT_EQ(a.samples.size(), b.samples.size()) << name;
    constexpr size_t kBlock = 2486;  // 50 ms
    double xy = 0, xx = 0, yy = 0;
    for (size_t at = 0; at + kBlock <= a.samples.size(); at += kBlock) {
      double ea = 0, eb = 0;
      for (size_t i = at; i < at + kBlock; ++i) {
        const double x = a.samples[i], y = b.samples[i];
        ea += x * x;
        eb += y * y;
        xy += x * y;
      }
      xx += ea;
      yy += eb;
      if (ea < 1e4 * kBlock && eb < 1e4 * kBlock) continue;  // quieter than -30 dBFS
      ASSERT_NEAR(10 * std::log10(ea / eb), 0.0, 2.0) << name << " at sample " << at;
    }
    EXPECT_GT(xy / std::sqrt(xx * yy), 0.9) << name;
  }
  EXPECT_EQ(tunes, 4);
}

// A VGM plays its intro once and its loop --loops times (with --fade 0, no
// tail: exactly that long); one for another chip is refused.
TEST(Render, AVgmPlaysItsLoopLoopsTimes) {
  Folder dir;
  ModuleBuilder m(2);
  m.Instrument(0, kSineInstrument).Order({0, 1, 0x81}).Cell(0, 0, 0, 49, 0x00).Cell(1, 0, 0, 52, 0x00);
  dir.Put("song.hsc", m.Bytes());
  ASSERT_EQ(RunTool(RunVgm, {"vgm", dir / "song.hsc", "-o", dir / "song.vgm"}).code, 0);
  std::ifstream in(dir / "song.vgm", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  VgmSong song;
  std::string error;
  ASSERT_TRUE(ReadVgm(file, &song, &error)) << error;
  ASSERT_TRUE(song.loops);
  const uint64_t loop = song.total_samples - song.loop_sample;
  for (int loops : {1, 3}) {
    ASSERT_EQ(Render({dir / "song.vgm", "-o", dir / "out.wav", "--loops", std::to_string(loops), "--fade", "0"})
                  .exit_code,
              0);
    EXPECT_EQ(Read(dir / "out.wav").samples.size(), PeriodOfVgmSample(song.total_samples + (loops - 1) * loop));
  }
  std::vector<uint8_t> other = file;
  for (size_t at : {0x50, 0x51, 0x52, 0x53}) std::swap(other[at], other[at + 4]);  // the clock on the YM3526's
  dir.Put("other.vgm", other);
  const Outcome r = Render({dir / "other.vgm", "-o", dir / "other.wav"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("this VGM is for the YM3526, not the YM3812: refused"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir / "other.wav").good());
}

TEST(Render, HelpDescribesTheCommand) {
  ::testing::internal::CaptureStdout();
  Outcome r = Render({"--help"});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(out.rfind("usage: hsctool render MODULE [-o OUT.wav|OUT.flac|-] [--stems DIR]", 0), 0u) << out;
  for (const char* option : {"--rate", "--loops", "--seconds", "--fade", "--volume", "--raw", "--linear", "--threads",
                             "--mute", "--solo", "VGM"})
    EXPECT_NE(out.find(option), std::string::npos) << option;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A YM3812 VGM that uses the whole chip: nine channels of differing
// waveforms, feedback, connection, AM and VIB at both depths; then, in the
// loop, rhythm mode turned on with every drum, drums keyed and released,
// rhythm off again with channels 6-8 melodic at new pitches, and on again.
std::vector<uint8_t> WholeChipVgm() {
  std::vector<uint8_t> d;
  auto w = [&](int reg, int value) { d.insert(d.end(), {0x5A, uint8_t(reg), uint8_t(value)}); };
  auto wait = [&](int n) { d.insert(d.end(), {0x61, uint8_t(n), uint8_t(n >> 8)}); };
  w(0x01, 0x20);
  for (int c = 0; c < 9; ++c) {
    const int m = c % 3 + 8 * (c / 3);
    w(0x20 + m, (c % 2 ? 0xC0 : 0) | 0x20 | (1 + c % 3));
    w(0x23 + m, 0x21 + c % 4);
    w(0x40 + m, 0x08 + 2 * c), w(0x43 + m, 0x06);
    w(0x60 + m, 0xF3), w(0x63 + m, 0xE4 + c % 3);
    w(0x80 + m, 0x45), w(0x83 + m, 0x37);
    w(0xE0 + m, c % 4), w(0xE3 + m, (c + 1) % 4);
    w(0xC0 + c, (c % 8) << 1 | (c % 3 == 2));
    w(0xA0 + c, 0x41 + 23 * c), w(0xB0 + c, 0x20 | (2 + c % 5) << 2 | 1);
  }
  w(0xBD, 0xC0);
  wait(22050);
  const size_t loop = 0x80 + d.size();
  w(0xBD, 0xE0 | 0x1F);
  wait(11025);
  w(0xBD, 0xA0);
  wait(4410);
  w(0xBD, 0x60 | 0x0A);
  wait(11025);
  w(0xBD, 0x00);
  for (int c = 6; c < 9; ++c) w(0xA0 + c, 0x90 + 11 * c), w(0xB0 + c, 0x20 | 4 << 2 | 1);
  wait(7000);
  w(0xBD, 0x20 | 0x15);
  for (int c = 0; c < 4; ++c) w(0xB0 + c, (2 + c % 5) << 2 | 1);
  wait(9000);
  d.push_back(0x66);
  std::vector<uint8_t> b(0x80 + d.size(), 0);
  std::copy(d.begin(), d.end(), b.begin() + 0x80);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  put(0x04, static_cast<uint32_t>(b.size() - 4));
  put(0x08, 0x151);
  put(0x1C, static_cast<uint32_t>(loop - 0x1C));
  put(0x34, 0x80 - 0x34);
  put(0x50, 3579545);
  return b;
}

// Rendered in threads (channel groups on chips of their own, their sums
// mixed), every file is byte for byte the single-thread render: songs with
// their fade and a tail that ends on silence or at --fade, exact lengths,
// every output option, rhythm mode switched on and off, a VGM's loops.
TEST(Render, ThreadsGiveTheFileOfOneThread) {
  Folder dir;
  const std::string fixtures = std::string(HSC_SOURCE_DIR) + "/tests/e2e/fixtures";
  std::vector<uint8_t> drive;
  NotationError error;
  ASSERT_TRUE(ParseNotation(Contents(std::string(HSC_SOURCE_DIR) + "/demos/drive.txt"), &drive, &error));
  dir.Put("drive.hsc", drive);
  dir.Put("chip.vgm", WholeChipVgm());
  const std::string alpha = fixtures + "/alpha.hsc";
  struct Case {
    std::string in;
    const char* out;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {alpha, "alpha.wav", {"--seconds", "12"}},
      {alpha, "linear.wav", {"--seconds", "5", "--linear", "--raw"}},
      {alpha, "loud.flac", {"--seconds", "5", "--volume", "9", "--rate", "44100"}},
      {dir / "drive.hsc", "drive.wav", {"--loops", "1"}},
      {dir / "drive.hsc", "cut.flac", {"--loops", "1", "--fade", "0.3"}},
      {dir / "drive.hsc", "fast.wav", {"--loops", "1", "--tempo", "160"}},
      {dir / "chip.vgm", "chip.wav", {"--raw"}},
      {dir / "chip.vgm", "twice.wav", {"--loops", "2", "--linear", "--fade", "0.5"}},
      {dir / "chip.vgm", "chip.flac", {"--seconds", "3.3", "--rate", "44100", "--volume", "-3"}},
      {dir / "drive.hsc", "muted.wav", {"--loops", "1", "--mute", "1,3-5"}},
      {dir / "chip.vgm", "solo.wav", {"--solo", "8,tt", "--fade", "0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {c.in, "-o", dir / c.out, "--threads", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome one = Render(args);
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const std::string expected = Contents(dir / c.out);
    ASSERT_GT(PeakOf(Read(dir / c.out).samples), 2000);
    for (const char* threads : {"2", "3", "8"}) {
      args[4] = threads;
      const Outcome many = Render(args);
      ASSERT_EQ(many.exit_code, 0) << many.err;
      EXPECT_EQ(many.err.substr(0, many.err.rfind(", ")), one.err.substr(0, one.err.rfind(", "))) << threads;
      const std::string got = Contents(dir / c.out);
      ASSERT_EQ(got.size(), expected.size()) << threads << " threads";
      EXPECT_TRUE(got == expected) << threads << " threads: the files differ";
    }
  }
}

// In linear output without the coupling the samples are the units' sums as
// they are: a list muted and the same list soloed add up to the whole song,
// sample for sample, a channel taking its drums in rhythm mode with it (the
// VGM turns rhythm mode on and off). Neither part is silent.
TEST(Render, MuteAndSoloOfAListAddUpToTheWhole) {
  Folder dir;
  dir.Put("chip.vgm", WholeChipVgm());
  for (const std::string& in : {std::string(HSC_SOURCE_DIR) + "/demos/drive.hsc", dir / "chip.vgm"}) {
    const std::vector<std::string> plain = {in, "-o", dir / "part.wav", "--seconds", "8", "--linear", "--raw"};
    ASSERT_EQ(Render(plain).exit_code, 0);
    const std::vector<int16_t> whole = Read(dir / "part.wav").samples;
    for (const char* list : {"1", "2-4", "6,7", "8", "9", "1-9"}) {
      SCOPED_TRACE(in + " " + list);
      std::vector<int16_t> parts[2];
      for (int solo = 0; solo < 2; ++solo) {
        std::vector<std::string> args = plain;
        args.insert(args.end(), {solo ? "--solo" : "--mute", list});
        ASSERT_EQ(Render(args).exit_code, 0);
        parts[solo] = Read(dir / "part.wav").samples;
        ASSERT_EQ(parts[solo].size(), whole.size());
      }
      EXPECT_GT(PeakOf(parts[1]), 500);
      if (std::string(list) != "1-9") {
        EXPECT_GT(PeakOf(parts[0]), 500);
      }
      size_t differ = 0;
      for (size_t i = 0; i < whole.size(); ++i) differ += parts[0][i] + parts[1][i] != whole[i];
      EXPECT_EQ(differ, 0u);
    }
  }
}

// The stems written into a folder: file name to samples.
std::map<std::string, std::vector<int16_t>> ReadStems(const ScratchDir& dir) {
  std::map<std::string, std::vector<int16_t>> stems;
  for (const std::string& name : dir.Names()) stems[name] = Read(dir / name).samples;
  return stems;
}

const std::vector<std::string> kChannelStems = {"01", "02", "03", "04", "05", "06", "07", "08", "09"};
const std::vector<std::string> kDrumStems = {"bd", "sd", "tt", "cy", "hh"};

// --stems DIR: from one run, a file for each unit that sounds, each as long
// as the render. With --linear they add up to the linear render exactly,
// through the AC coupling too, and the mix beside them (-o) is that render
// byte for byte: every demo, and the VGM that plays the whole chip, whose
// five drums get files of their own.
TEST(Render, LinearStemsAddUpToTheLinearRender) {
  Folder dir;
  dir.Put("chip.vgm", WholeChipVgm());
  std::vector<std::string> inputs = {dir / "chip.vgm"};
  for (const char* demo : {"drive", "horizon", "prism", "rubber"})
    inputs.push_back(std::string(HSC_SOURCE_DIR) + "/demos/" + demo + ".hsc");
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    ASSERT_EQ(Render({in, "-o", dir / "whole.wav", "--linear"}).exit_code, 0);
    ScratchDir stems;
    const Outcome r = Render({in, "-o", dir / "mix.wav", "--linear", "--stems", stems.Path(), "--format", "wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Contents(dir / "mix.wav") == Contents(dir / "whole.wav")) << "the mix is not the render";
    const std::vector<int16_t> whole = Read(dir / "whole.wav").samples;
    const auto files = ReadStems(stems);
    std::vector<std::string> expected;
    for (const std::string& name : kChannelStems)
      if (in.find("chip.vgm") != std::string::npos || files.count(name + ".wav")) expected.push_back(name + ".wav");
    if (in.find("chip.vgm") != std::string::npos)
      for (const std::string& name : kDrumStems) expected.push_back(name + ".wav");
    std::vector<std::string> got;
    for (const auto& [name, samples] : files) got.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_GE(got.size(), 5u);
    std::vector<int32_t> sum(whole.size());
    for (const auto& [name, samples] : files) {
      ASSERT_EQ(samples.size(), whole.size()) << name;
      EXPECT_GT(PeakOf(samples), 100) << name;
      for (size_t i = 0; i < samples.size(); ++i) sum[i] += samples[i];
    }
    size_t differ = 0;
    for (size_t i = 0; i < whole.size(); ++i) differ += sum[i] != whole[i];
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(r.err.find(stems.Path().string() + ": " + std::to_string(got.size()) + " stems ("), std::string::npos)
        << r.err;
  }
}

// Each stem is its unit alone. Without the coupling, in linear output, a
// channel's stem and its drums' are what muting the channel takes from the
// render, a drum's what muting the drum takes. In the DAC's output, through
// the coupling, a channel's stem is the render that solos it (a song without
// rhythm mode).
TEST(Render, EachStemIsItsUnitAlone) {
  Folder dir;
  dir.Put("chip.vgm", WholeChipVgm());
  const std::vector<std::string> plain = {dir / "chip.vgm", "-o", dir / "part.wav", "--linear", "--raw", "--fade", "0"};
  ASSERT_EQ(Render(plain).exit_code, 0);
  const std::vector<int16_t> whole = Read(dir / "part.wav").samples;
  ScratchDir stems;
  std::vector<std::string> args = plain;
  args.insert(args.end(), {"--stems", stems.Path(), "--threads", "3"});
  ASSERT_EQ(Render(args).exit_code, 0);
  const auto files = ReadStems(stems);
  struct Part {
    const char* mute;
    std::vector<std::string> stems;
  };
  const Part parts[] = {{"1", {"01"}}, {"5", {"05"}}, {"7", {"07", "bd"}}, {"8", {"08", "sd", "hh"}},
                        {"9", {"09", "tt", "cy"}}, {"bd", {"bd"}}, {"sd", {"sd"}}, {"tt", {"tt"}},
                        {"cy", {"cy"}}, {"hh", {"hh"}}};
  for (const Part& p : parts) {
    SCOPED_TRACE(p.mute);
    args = plain;
    args.insert(args.end(), {"--mute", p.mute});
    ASSERT_EQ(Render(args).exit_code, 0);
    const std::vector<int16_t> without = Read(dir / "part.wav").samples;
    ASSERT_EQ(without.size(), whole.size());
    size_t differ = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
      int32_t part = 0;
      for (const std::string& name : p.stems) part += files.at(name + ".wav")[i];
      differ += part != whole[i] - without[i];
    }
    EXPECT_EQ(differ, 0u);
  }

  const std::string drive = std::string(HSC_SOURCE_DIR) + "/demos/drive.hsc";
  ScratchDir dac;
  ASSERT_EQ(Render({drive, "--seconds", "20", "--stems", dac.Path()}).exit_code, 0);
  const auto dac_files = ReadStems(dac);
  for (const std::string& name : kChannelStems) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Render({drive, "--seconds", "20", "-o", dir / "solo.wav", "--solo", name.substr(1)}).exit_code, 0);
    ASSERT_TRUE(dac_files.count(name + ".flac"));
    EXPECT_TRUE(dac_files.at(name + ".flac") == Read(dir / "solo.wav").samples);
  }
}

// The stems are the same files in one thread and in several, at another
// rate too; a unit that never sounds gets no file; --stems goes without -o
// (FLAC then, unless --format), but with neither --mute nor --solo.
TEST(Render, StemsInThreadsAndTheirOptions) {
  Folder dir;
  dir.Put("chip.vgm", WholeChipVgm());
  dir.Put("one.hsc", OneNoteSong());
  ScratchDir base;
  std::map<std::string, std::string> one;
  for (const char* threads : {"1", "2", "5"}) {
    SCOPED_TRACE(threads);
    const std::string folder = base / threads;
    const Outcome r = Render({dir / "chip.vgm", "--stems", folder, "--rate", "44100", "--threads", threads,
                              "-o", dir / std::string("mix").append(threads).append(".flac")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      files[entry.path().filename().string()] = Contents(entry.path().string());
    EXPECT_EQ(files.size(), 14u);
    EXPECT_EQ(Read(folder + "/01.flac").info.samplerate, 44100);
    EXPECT_EQ(Read(folder + "/01.flac").samples.size(), Read(dir / "mix1.flac").samples.size());
    if (one.empty()) one = files;
    EXPECT_TRUE(files == one) << "the files differ from one thread's";
    EXPECT_TRUE(Contents(dir / std::string("mix").append(threads).append(".flac")) == Contents(dir / "mix1.flac"));
  }
  ScratchDir lone;
  const Outcome r = Render({dir / "one.hsc", "--seconds", "2", "--stems", lone / "new", "--format", "wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(lone / "new/01.wav"));
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(lone / "new")) count += !entry.is_directory();
  EXPECT_EQ(count, 1u) << "only the channel that plays";

  for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{dir / "one.hsc", "--stems", lone / "s", "--mute", "2"}, "--stems writes every unit: it goes with neither"},
           {{dir / "one.hsc", "--stems", dir / "one.hsc"}, "--stems needs a folder: '" + dir / "one.hsc" + "' is none"},
           {{dir / "one.hsc", "--stems", lone / "no/such"}, "cannot make folder '" + lone / "no/such" + "'"},
           {{dir / "one.hsc"}, "no output file named (-o OUT.wav, -o OUT.flac or --stems DIR)"}}) {
    const Outcome bad = Render(args);
    EXPECT_EQ(bad.exit_code, 1) << says;
    EXPECT_NE(bad.err.find("hsctool render: " + says), std::string::npos) << bad.err;
  }
  EXPECT_FALSE(std::filesystem::exists(lone / "s")) << "a folder made for nothing stays";
}

// FLAC from the render is the file that libsndfile writes of the same
// samples (one libFLAC encoder at its defaults), in one thread and in four:
// the demo tunes at the native rate and at 44.1 kHz.
TEST(Render, FlacIsTheFileOneEncoderWritesOfTheSameSamples) {
  Folder dir;
  for (const char* demo : {"drive", "horizon", "prism", "rubber"}) {
    const std::string module = std::string(HSC_SOURCE_DIR) + "/demos/" + demo + ".hsc";
    for (const char* rate : {"49716", "44100"}) {
      std::vector<std::string> args = {module, "-o", dir / "song.wav", "--seconds", "20", "--rate", rate};
      ASSERT_EQ(Render(args).exit_code, 0);
      const Sound wav = Read(dir / "song.wav");
      ASSERT_GT(PeakOf(wav.samples), 2000) << demo;
      SF_INFO info{};
      info.samplerate = wav.info.samplerate;
      info.channels = 1;
      info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
      SNDFILE* f = sf_open((dir / "reference.flac").c_str(), SFM_WRITE, &info);
      ASSERT_TRUE(f) << sf_strerror(nullptr);
      sf_write_short(f, wav.samples.data(), static_cast<sf_count_t>(wav.samples.size()));
      sf_close(f);
      const std::string expected = Contents(dir / "reference.flac");
      args[2] = dir / "song.flac";
      for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string(demo) + " at " + rate + " Hz, " + threads + " threads");
        args.insert(args.end(), {"--threads", threads});
        const Outcome r = Render(args);
        args.resize(args.size() - 2);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string got = Contents(dir / "song.flac");
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the files differ";
      }
    }
  }
}

}  // namespace
