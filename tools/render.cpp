// hsctool render: plays a module on the virtual PC in chip time, as fast as
// the CPU allows, and writes what the OPL2 makes to a WAV or FLAC file.
//
// The song never ends by itself, so its length comes from the song scan: the
// intro, then --loops passes of the loop, then FadeOut and the 64 ticks the
// fade needs to reach full attenuation at the chip. After that no more ticks
// are raised (the sequencer starts no new note), every channel is keyed off
// through the card, and the release rings out until the output has been
// silent for a tenth of a second or --fade seconds have passed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/audio/file_output.h"
#include "platform/audio/machine_clock.h"
#include "platform/interrupts.h"
#include "platform/opl2/opl2.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/song_scan.h"

namespace {

using platform::MachineClock;
using platform::audio::FileFormat;
using platform::audio::FileOutput;

constexpr double kDefaultFadeSeconds = 3.0;
constexpr int kFadeTicks = 64;
// How far the loop is looked for, and what a song that never repeats gets.
constexpr uint64_t kScanTicks = static_cast<uint64_t>(3600 * kTicksPerSecond) + 1;
constexpr double kNoLoopSeconds = 180.0;
// The release tail ends after this much output at or below the silence level.
constexpr double kSilentSeconds = 0.1;
constexpr int kSilenceLevel = 2;
constexpr size_t kBlock = 4096;

const char kUsage[] =
    "usage: hsctool render MODULE -o OUT.wav|OUT.flac [--rate HZ] [--seconds S | --loops N] [--fade SECONDS]\n"
    "\n"
    "Renders MODULE to a WAV (16-bit PCM) or FLAC file, by the extension of OUT.\n"
    "  -o OUT         the file to write; it appears only once complete\n"
    "  --rate HZ      sample rate of the file (default: the chip's own 49716 Hz)\n"
    "  --loops N      play the song N times through its loop, then fade out (default 1)\n"
    "  --seconds S    render exactly S seconds instead, with no fade\n"
    "  --fade SECONDS longest release tail after the fade-out (default 3)\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "hsctool render: %s\n", what.c_str());
  return 1;
}

bool ParseNumber(const char* text, double low, double high, double* value) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno || end == text || *end || !std::isfinite(v) || v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParseInteger(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  *value = v;
  return true;
}

struct Options {
  std::string module, out;
  FileFormat format = FileFormat::Wav;
  long rate = 0;
  long loops = 1;
  double seconds = 0;
  double fade = kDefaultFadeSeconds;
  bool loops_given = false, seconds_given = false, fade_given = false;
};

// Returns an error text, or empty when the options are good.
std::string ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char** v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "-o" || a == "--output") {
      if (!value(&v)) return "-o needs a file name";
      o->out = v;
    } else if (a == "--rate") {
      if (!value(&v) || !ParseInteger(v, 1000, 384000, &o->rate)) return "--rate needs a whole number of Hz from 1000 to 384000";
    } else if (a == "--loops") {
      if (!value(&v) || !ParseInteger(v, 1, 1000, &o->loops)) return "--loops needs a whole number from 1 to 1000";
      o->loops_given = true;
    } else if (a == "--seconds") {
      if (!value(&v) || !ParseNumber(v, 0.001, 86400, &o->seconds)) return "--seconds needs a number of seconds above 0 and up to 86400";
      o->seconds_given = true;
    } else if (a == "--fade") {
      if (!value(&v) || !ParseNumber(v, 0, 3600, &o->fade)) return "--fade needs a number of seconds from 0 to 3600";
      o->fade_given = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "' (try 'hsctool render --help')";
    } else if (o->module.empty()) {
      o->module = a;
    } else {
      return "more than one module named ('" + o->module + "' and '" + a + "')";
    }
  }
  if (o->module.empty()) return "no module named (try 'hsctool render --help')";
  if (o->out.empty()) return "no output file named (-o OUT.wav or -o OUT.flac)";
  // A device (or FIFO) named without an extension is given WAV.
  struct stat st;
  if (!platform::audio::FormatFromName(o->out, &o->format) &&
      !(stat(o->out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
    return "cannot tell the format of '" + o->out + "': name it .wav or .flac";
  if (o->seconds_given && (o->loops_given || o->fade_given))
    return "--seconds renders an exact length: it goes with neither --loops nor --fade";
  return "";
}

// Reads the whole module; returns an error text, or empty.
std::string ReadModule(const std::string& path, std::vector<uint8_t>* data) {
  // Non-blocking, so that a FIFO named as the module is refused, not waited on.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot read '" + path + "': " + std::strerror(errno);
  struct stat st;
  std::string error;
  if (fstat(fd, &st) != 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "cannot read '" + path + "': " + (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
  } else if (st.st_size > static_cast<off_t>(kLargestModule)) {
    error = "'" + path + "' is too large for an HSC module (" + std::to_string(st.st_size) +
            " bytes; at most 65535)";
  } else if (st.st_size < static_cast<off_t>(kPatternOffset)) {
    error = "'" + path + "' is too short for an HSC module (" + std::to_string(st.st_size) +
            " bytes; at least 1587)";
  } else {
    data->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data->size()) {
      ssize_t r = read(fd, data->data() + got, data->size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        error = "cannot read '" + path + "': " + (r < 0 ? std::strerror(errno) : "it got shorter while read");
        break;
      }
      got += static_cast<size_t>(r);
    }
  }
  close(fd);
  return error;
}

std::string Clock(double seconds) {
  long tenths = std::lround(seconds * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// A bar on stderr, redrawn at most ten times a second, when it is a terminal.
class Progress {
 public:
  explicit Progress(uint64_t total) : total_(total), on_(isatty(STDERR_FILENO)), start_(Now()) {}
  void Show(uint64_t done) {
    if (!on_) return;
    double now = Now();
    if (now - last_ < 0.1) return;
    last_ = now;
    double part = total_ ? std::min(1.0, static_cast<double>(done) / total_) : 1.0;
    constexpr int kWidth = 40;
    int filled = static_cast<int>(part * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3d%% %s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), static_cast<int>(part * 100),
                 Clock(now - start_).c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
    shown_ = false;
  }
  double Elapsed() const { return Now() - start_; }

 private:
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  uint64_t total_;
  bool on_;
  double start_, last_ = -1;
  bool shown_ = false;
};

// Everything one render needs, wired as the player wires it: the chip behind
// the AdLib card at 388h, the engine's handler on 1Ch raised by the clock.
struct Machine {
  platform::opl2::Chip chip;
  MachineClock clock{&chip};
  platform::VirtualPc pc{platform::SteadyClock(), &chip};
};

// Key-off for every channel through the card, keeping block and F-number so
// each note releases at its pitch; rhythm keys off as well.
void ReleaseAll(platform::VirtualPc& pc) {
  platform::InterruptLock lock;
  auto write = [](uint8_t reg, uint8_t value) {
    platform::PortOut(0x388, reg);
    platform::PortOut(0x389, value);
  };
  for (uint8_t c = 0; c < 9; ++c) write(0xB0 + c, pc.Card().ShadowRegister(0xB0 + c) & 0xDF);
  write(0xBD, pc.Card().ShadowRegister(0xBD) & 0xE0);
}

}  // namespace

int RunRender(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  Options o;
  if (std::string e = ParseOptions(argc, argv, &o); !e.empty()) return Fail(e);

  std::vector<uint8_t> module;
  if (std::string e = ReadModule(o.module, &module); !e.empty()) return Fail(e);

  // How many native samples of music, before the release tail.
  const SongScan scan = ScanSong(module.data(), module.size(), kScanTicks);
  uint64_t fade_tick = 0;  // FadeOut is issued just before this tick
  uint64_t music_samples;
  if (o.seconds_given) {
    music_samples = static_cast<uint64_t>(std::llround(o.seconds * platform::opl2::kNativeRate));
  } else {
    if (scan.loops) {
      fade_tick = scan.loop_start_tick + o.loops * (scan.loop_end_tick - scan.loop_start_tick);
    } else {
      fade_tick = static_cast<uint64_t>(kNoLoopSeconds * kTicksPerSecond);
      std::fprintf(stderr, "hsctool render: the song does not repeat within an hour; rendering %s before the fade\n",
                   Clock(kNoLoopSeconds).c_str());
    }
    music_samples = MachineClock::TickPosition(fade_tick + kFadeTicks);
  }

  OutputFile target(o.out);
  if (!target.Ok()) return Fail(target.Error());
  FileOutput file(target.Fd(), o.format, static_cast<int>(o.rate));
  if (!file.Ok()) {
    target.Fail(file.Error());
    return Fail(target.Error());
  }

  auto machine = std::make_unique<Machine>();
  EngineArgs start;
  start.module = module.data();
  start.module_length = static_cast<uint32_t>(module.size());
  EngineCall(EngineCommand::Start, start);

  Progress progress(music_samples);
  std::vector<int16_t> block(kBlock);
  auto render_until = [&](uint64_t sample) {
    while (file.Ok() && machine->clock.SamplesRun() < sample) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, sample - machine->clock.SamplesRun()));
      machine->clock.Run(block.data(), n);
      file.Write(block.data(), n);
      progress.Show(machine->clock.SamplesRun());
    }
  };
  if (fade_tick) {
    render_until(MachineClock::TickPosition(fade_tick));
    EngineCall(EngineCommand::FadeOut);
  }
  render_until(music_samples);

  uint64_t tail = 0;
  if (!o.seconds_given) {
    ReleaseAll(machine->pc);
    const uint64_t longest = static_cast<uint64_t>(std::llround(o.fade * platform::opl2::kNativeRate));
    const uint64_t silent_enough = static_cast<uint64_t>(kSilentSeconds * platform::opl2::kNativeRate);
    uint64_t silent = 0;
    while (file.Ok() && tail < longest && silent < silent_enough) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, longest - tail));
      {
        platform::InterruptLock lock;
        machine->chip.Render(block.data(), n);
      }
      file.Write(block.data(), n);
      for (size_t i = 0; i < n; ++i) silent = std::abs(block[i]) <= kSilenceLevel ? silent + 1 : 0;
      tail += n;
    }
  }
  EngineCall(EngineCommand::Stop);
  machine.reset();
  progress.Clear();

  if (!file.Finish()) target.Fail(file.Error());
  if (!target.Commit()) return Fail(target.Error());

  const double seconds = static_cast<double>(file.FramesWritten()) / file.Rate();
  const double wall = progress.Elapsed();
  std::string loop = "no loop";
  if (scan.loops && !o.seconds_given)
    loop = "loop at " + Clock(TickSeconds(scan.loop_start_tick)) + " (order " +
           std::to_string(scan.loop_position) + "), played " + std::to_string(o.loops) + "x";
  else if (scan.loops)
    loop = "loop at " + Clock(TickSeconds(scan.loop_start_tick)) + " (order " +
           std::to_string(scan.loop_position) + ")";
  char peak[32];
  if (file.Peak() == 0)
    std::snprintf(peak, sizeof peak, "silent");
  else
    std::snprintf(peak, sizeof peak, "peak %.1f dBFS", 20 * std::log10(file.Peak() / 32768.0));
  std::fprintf(stderr, "%s: %s at %d Hz, %s, %s, %.0fx real time\n", o.out.c_str(), Clock(seconds).c_str(),
               file.Rate(), loop.c_str(), peak, wall > 0 ? seconds / wall : 0.0);
  return 0;
}
