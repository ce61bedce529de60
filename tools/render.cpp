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
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/printable.h"
#include "tools/read_file.h"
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

const char kAbout[] =
    "Renders MODULE to a WAV (16-bit PCM) or FLAC file, by the extension of OUT.\n"
    "The file appears only once complete. A WAV whose data passes 4 GiB is RF64;\n"
    "a WAV can go to a pipe, with its true length in the header.\n";

struct RenderOptions {
  std::vector<std::string> files;
  std::string out;
  FileFormat format = FileFormat::Wav;
  long rate = 0;
  long loops = 1;
  double seconds = 0;
  double fade = kDefaultFadeSeconds;
  bool loops_given = false, seconds_given = false, fade_given = false;
};

// Returns -1 when the options are good, else the exit code.
int ParseOptions(CommandLine& cl, int argc, char** argv, RenderOptions* o) {
  cl.Files(&o->files, "module", 1, 1);
  cl.Text("-o,--output", &o->out, "OUT", "a file name", "the file to write: OUT.wav or OUT.flac");
  cl.Integer("--rate", &o->rate, 1000, 384000, "HZ", "a whole number of Hz from 1000 to 384000",
             "sample rate of the file (default: the chip's own 49716 Hz)");
  cl.Integer("--loops", &o->loops, 1, 1000, "N", "a whole number from 1 to 1000",
             "play the song N times through its loop, then fade out (default 1)");
  cl.Number("--seconds", &o->seconds, 0, 86400, true, "S", "a number of seconds above 0 and up to 86400",
            "render exactly S seconds instead, with no fade");
  cl.Number("--fade", &o->fade, 0, 3600, false, "SECONDS", "a number of seconds from 0 to 3600",
            "longest release tail after the fade-out (default 3)");
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  o->loops_given = cl.Given("--loops");
  o->seconds_given = cl.Given("--seconds");
  o->fade_given = cl.Given("--fade");
  if (o->out.empty()) return cl.Fail("no output file named (-o OUT.wav or -o OUT.flac)");
  // A device (or FIFO) named without an extension is given WAV.
  struct stat st;
  if (!platform::audio::FormatFromName(o->out, &o->format) &&
      !(stat(o->out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
    return cl.Fail("cannot tell the format of '" + o->out + "': name it .wav or .flac");
  if (o->seconds_given && (o->loops_given || o->fade_given))
    return cl.Fail("--seconds renders an exact length: it goes with neither --loops nor --fade");
  return -1;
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

// How long a render lasts: the music up to the fade (or exactly --seconds),
// then, unless --seconds, the release tail of at most --fade seconds.
struct Plan {
  uint64_t fade_tick = 0;  // FadeOut is issued just before this tick (0: none)
  uint64_t music_samples = 0;
  bool tail = false;
  uint64_t longest_tail = 0;
};

Plan MakePlan(const RenderOptions& o, const SongScan& scan) {
  Plan p;
  if (o.seconds_given) {
    p.music_samples = static_cast<uint64_t>(std::llround(o.seconds * platform::opl2::kNativeRate));
    return p;
  }
  p.fade_tick = scan.loops ? scan.loop_start_tick + o.loops * (scan.loop_end_tick - scan.loop_start_tick)
                           : static_cast<uint64_t>(kNoLoopSeconds * kTicksPerSecond);
  p.music_samples = MachineClock::TickPosition(p.fade_tick + kFadeTicks);
  p.tail = true;
  p.longest_tail = static_cast<uint64_t>(std::llround(o.fade * platform::opl2::kNativeRate));
  return p;
}

// Plays the module by the plan and hands each block of native samples to
// `file` (none: the samples are only counted). Returns how many there were.
uint64_t Play(const InputFile& module, const Plan& plan, FileOutput* file, Progress* progress) {
  auto machine = std::make_unique<Machine>();
  EngineArgs start;
  start.module = module.bytes.data();
  start.module_length = static_cast<uint32_t>(module.bytes.size());
  EngineCall(EngineCommand::Start, start);

  std::vector<int16_t> block(kBlock);
  const auto ok = [&] { return !file || file->Ok(); };
  auto render_until = [&](uint64_t sample) {
    while (ok() && machine->clock.SamplesRun() < sample) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, sample - machine->clock.SamplesRun()));
      machine->clock.Run(block.data(), n);
      if (file) file->Write(block.data(), n);
      if (progress) progress->Show(machine->clock.SamplesRun());
    }
  };
  if (plan.fade_tick) {
    render_until(MachineClock::TickPosition(plan.fade_tick));
    EngineCall(EngineCommand::FadeOut);
  }
  render_until(plan.music_samples);

  uint64_t tail = 0;
  if (plan.tail) {
    ReleaseAll(machine->pc);
    const uint64_t silent_enough = static_cast<uint64_t>(kSilentSeconds * platform::opl2::kNativeRate);
    uint64_t silent = 0;
    while (ok() && tail < plan.longest_tail && silent < silent_enough) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, plan.longest_tail - tail));
      {
        platform::InterruptLock lock;
        machine->chip.Render(block.data(), n);
      }
      if (file) file->Write(block.data(), n);
      for (size_t i = 0; i < n; ++i) silent = std::abs(block[i]) <= kSilenceLevel ? silent + 1 : 0;
      tail += n;
    }
  }
  EngineCall(EngineCommand::Stop);
  return plan.music_samples + tail;
}

}  // namespace

int RunRender(int argc, char** argv) {
  CommandLine cl("render", "render MODULE -o OUT.wav|OUT.flac [--rate HZ] [--seconds S | --loops N] [--fade SECONDS]",
                 kAbout);
  RenderOptions o;
  if (const int code = ParseOptions(cl, argc, argv, &o); code >= 0) return code;

  InputFile module;
  std::string error;
  if (!LoadModuleFile(o.files[0], &module, &error)) return cl.Fail(error);

  const SongScan scan = ScanSong(module.bytes.data(), module.bytes.size(), kScanTicks);
  const Plan plan = MakePlan(o, scan);
  if (!scan.loops && !o.seconds_given)
    std::fprintf(stderr, "hsctool render: the song does not repeat within an hour; rendering %s before the fade\n",
                 Clock(kNoLoopSeconds).c_str());

  OutputFile target(o.out, {module.id});
  if (!target.Ok()) return cl.Fail(target.Error());
  // A WAV header gives the length before the data: a file can be told it at
  // the end, a pipe needs it now, so a tail that ends on silence is measured
  // by a first run that writes nothing.
  uint64_t frames = FileOutput::FramesFor(plan.music_samples + plan.longest_tail, static_cast<int>(o.rate));
  if (!target.Seekable() && plan.tail && o.format == FileFormat::Wav)
    frames = FileOutput::FramesFor(Play(module, plan, nullptr, nullptr), static_cast<int>(o.rate));
  FileOutput file(target.Fd(), o.format, static_cast<int>(o.rate), frames);
  if (!file.Ok()) {
    target.Fail(file.Error());
    return cl.Fail(target.Error());
  }

  Progress progress(plan.music_samples);
  Play(module, plan, &file, &progress);
  progress.Clear();

  if (!file.Finish()) target.Fail(file.Error());
  if (!target.Commit()) return cl.Fail(target.Error());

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
  std::fprintf(stderr, "%s: %s at %d Hz, %s%s, %s, %.0fx real time\n", Printable(o.out).c_str(),
               Clock(seconds).c_str(), file.Rate(), file.Rf64() ? "RF64, " : "", loop.c_str(), peak,
               wall > 0 ? seconds / wall : 0.0);
  return 0;
}
