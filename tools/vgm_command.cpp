// hsctool vgm MODULE -o OUT.vgm [--loops N]: the register writes of a module,
// as the real engine makes them, in a VGM 1.51 file for the YM3812.
//
// VGM layout used here (all numbers little-endian, offsets relative to the
// field that holds them): 00h "Vgm ", 04h end-of-file offset, 08h version
// 151h, 14h GD3 offset, 18h total samples, 1Ch loop offset, 20h loop samples,
// 34h data offset (4Ch: data at 80h), 50h YM3812 clock 3,579,545 Hz. The data
// is 5Ah reg value (a YM3812 write), 61h nnnn (wait n samples), 62h (735),
// 63h (882), 7nh (n+1), 66h (end). Samples are at 44,100 Hz.
//
// Timing: each write at the time the card delivers it to the chip. Start's
// writes (the chip reset and the nine instrument loads) are made at the
// chip's sample 0, tick k's before the sample the machine clock raises it
// at; the bus takes one every two of the chip's sample periods, so write i
// of a tick lands in period T + 2i. A period goes to the first 44.1 kHz
// sample that a reader maps back to it or later (tools/vgm/vgm_file.h), so the
// writes of a tick stay one or two VGM samples apart and a player that
// applies a sample's writes at once still sees a key-off before the key-on
// after it. Each wait is the difference of two absolute positions, so
// rounding never adds up over a long song.
//
// Every size and offset in the header is 32 bits: a file whose samples or
// bytes would not fit is refused before anything is written. The command
// stream goes to the file as the engine makes it; a first run of the engine
// that writes nothing measures it, so the header comes first, whole, and a
// pipe gets the same file as a disk.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/machine_clock.h"
#include "platform/machines.h"
#include "platform/opl_sink.h"
#include "platform/recording_sink.h"
#include "song/song_scan.h"
#include "soundfile/atomic_file.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/printable.h"
#include "tools/read_file.h"
#include "tools/vgm/vgm_file.h"

namespace {

constexpr uint32_t kYm3812Clock = 3579545;
constexpr size_t kHeaderBytes = 0x80;
// Every pattern start has one of 256 x 256 states, a pattern at most 64 x 16 ticks.
constexpr uint64_t kScanTicks = 256ull * 256 * 64 * 16 + 1;
constexpr int kMostLoops = 1000;

constexpr const char* kAbout =
    "Writes the module's OPL2 register writes as a VGM 1.51 file for the YM3812:\n"
    "the song up to its loop point, then N passes of the loop (default 1). The\n"
    "file's loop point is the start of the last pass, so VGM players loop it.\n";
constexpr uint64_t kMost32 = 0xFFFFFFFFull;

struct VgmOptions {
  std::vector<std::string> files;
  std::string out;
  long loops = 1;
};

// The 44.1 kHz sample at which tick k is raised.
uint64_t TickSample(uint64_t tick) { return VgmSampleOfPeriod(platform::MachineClock::TickPosition(tick)); }

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The command stream, written to the file a block at a time (or, with no
// file, only counted).
class Stream {
 public:
  explicit Stream(soundfile::AtomicFile* file) : file_(file) {}
  void Byte(uint8_t b) {
    block_.push_back(b);
    if (block_.size() >= 1 << 16) Flush();
  }
  void Wait(uint64_t samples) {
    while (samples > 0) {
      if (samples <= 16) return Byte(static_cast<uint8_t>(0x70 + samples - 1));
      if (samples == 735 || samples == 882) return Byte(samples == 735 ? 0x62 : 0x63);
      const uint64_t n = samples > 65535 ? 65535 : samples;
      Byte(0x61);
      Byte(static_cast<uint8_t>(n));
      Byte(static_cast<uint8_t>(n >> 8));
      samples -= n;
    }
  }
  void Flush() {
    if (file_) file_->Write(block_.data(), block_.size());
    written_ += block_.size();
    block_.clear();
  }
  uint64_t Size() const { return written_ + block_.size(); }
  bool Ok() const { return !file_ || file_->Ok(); }

 private:
  soundfile::AtomicFile* file_;
  std::vector<uint8_t> block_;
  uint64_t written_ = 0;
};

// Where the song's stretch in the file begins and ends.
struct Span {
  uint64_t loop_tick = 0, end_tick = 0;  // the last tick in the file is end_tick - 1
  bool loops = false;
};

// Plays the module from Start through tick end_tick - 1 and writes its
// writes and waits, then the end mark; returns the stream's size and where
// the loop point fell in it (both from the start of the data).
struct StreamSize {
  uint64_t bytes = 0, loop_at = 0;
};

StreamSize PlayInto(const InputFile& module, const Span& span, Stream& out) {
  StreamSize size;
  ResetEngineState();
  platform::RecordingSink sink;
  platform::SteppedMachine machine(&sink);
  EngineStart(module.bytes.data(), module.bytes.size());
  uint64_t at = 0;        // 44.1 kHz sample of the data written so far
  uint64_t bus_free = 0;  // the chip's first period in which the bus is free again
  for (uint64_t tick = 0; tick < span.end_tick && out.Ok(); ++tick) {
    if (tick > 0) {
      sink.Clear();
      machine.ticks.Raise(1);
    }
    const uint64_t raised = tick ? platform::MachineClock::TickPosition(tick) : 0;
    if (tick == span.loop_tick && span.loops) {
      const uint64_t when = TickSample(tick);
      out.Wait(when - at);
      at = when;
      size.loop_at = out.Size();
    }
    for (const platform::RegisterWrite& w : sink.writes) {
      const uint64_t when = VgmSampleOfPeriod(opl2::BusPeriod(raised, &bus_free));
      out.Wait(when - at);
      at = when;
      out.Byte(0x5A);
      out.Byte(w.reg);
      out.Byte(w.value);
    }
  }
  out.Wait(TickSample(span.end_tick) - at);
  out.Byte(0x66);
  out.Flush();
  EngineCall(EngineCommand::Stop);
  size.bytes = out.Size();
  return size;
}

// UTF-8 to UTF-16LE with a closing 0; bytes that are not UTF-8 become U+FFFD.
void AppendUtf16(std::vector<uint8_t>& out, const std::string& text) {
  auto unit = [&out](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool good = extra >= 0;
    for (int k = 1; good && k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) good = false;
      else cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    if (!good || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      unit(0xFFFD);
      ++i;
      continue;
    }
    i += 1 + extra;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  unit(0);
}

std::vector<uint8_t> Gd3(const std::string& title) {
  const std::string fields[11] = {title, "", "", "", "PC (AdLib, YM3812)", "", "", "", "", "hscplay",
                                  "converted from an HSC module"};
  std::vector<uint8_t> body;
  for (const std::string& f : fields) AppendUtf16(body, f);
  std::vector<uint8_t> out = {'G', 'd', '3', ' '};
  Append32(out, 0x100);
  Append32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::string Title(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

int RunVgm(int argc, char** argv) {
  CommandLine cl("vgm", "vgm MODULE -o OUT.vgm [--loops N]", kAbout);
  VgmOptions o;
  cl.Files(&o.files, "module", 1, 1);
  cl.Text("-o,--output", &o.out, "OUT", "a file name", "the file to write; it appears only once complete");
  cl.Integer("--loops", &o.loops, 1, kMostLoops, "N", "a whole number from 1 to " + std::to_string(kMostLoops),
             "passes of the loop written (default 1)");
  if (const int code = cl.Parse(argc, argv); code >= 0) return code;
  if (o.out.empty()) return cl.Fail("no output file named (-o OUT.vgm)");

  InputFile module;
  std::string error;
  if (!LoadModuleFile(o.files[0], &module, &error)) return cl.Fail(error);
  const SongScan scan = ScanSong(module.bytes.data(), module.bytes.size(), kScanTicks);
  Span span;
  span.end_tick = scan.ticks_scanned + 1;
  span.loops = scan.loops;
  if (scan.loops) {
    const uint64_t length = scan.loop_end_tick - scan.loop_start_tick;
    span.loop_tick = scan.loop_start_tick + length * static_cast<uint64_t>(o.loops - 1);
    span.end_tick = span.loop_tick + length;
  }
  const uint64_t total_samples = TickSample(span.end_tick);
  if (total_samples > kMost32)
    return cl.Fail("the song with " + std::to_string(o.loops) + " pass" + (o.loops == 1 ? "" : "es") +
                   " lasts " + std::to_string(total_samples) + " samples; a VGM file counts at most " +
                   std::to_string(kMost32) + " (27 hours)");

  soundfile::AtomicFile out(o.out, {module.id});  // before the work, so a bad target fails at once
  if (!out.Ok()) return cl.Fail(out.Error());

  Stream counter(nullptr);
  const StreamSize measured = PlayInto(module, span, counter);
  const std::vector<uint8_t> gd3 = Gd3(Title(o.files[0]));
  const uint64_t gd3_at = kHeaderBytes + measured.bytes;
  const uint64_t file_size = gd3_at + gd3.size();
  if (file_size - 4 > kMost32)
    return cl.Fail("the VGM file would be " + std::to_string(file_size) + " bytes; its offsets reach at most " +
                   std::to_string(kMost32));

  std::vector<uint8_t> header(kHeaderBytes, 0);
  header[0] = 'V', header[1] = 'g', header[2] = 'm', header[3] = ' ';
  Put32(header, 0x04, static_cast<uint32_t>(file_size - 0x04));
  Put32(header, 0x08, 0x151);
  Put32(header, 0x14, static_cast<uint32_t>(gd3_at - 0x14));
  Put32(header, 0x18, static_cast<uint32_t>(total_samples));
  if (scan.loops) {
    Put32(header, 0x1C, static_cast<uint32_t>(kHeaderBytes + measured.loop_at - 0x1C));
    Put32(header, 0x20, static_cast<uint32_t>(total_samples - TickSample(span.loop_tick)));
  }
  Put32(header, 0x34, static_cast<uint32_t>(kHeaderBytes - 0x34));
  Put32(header, 0x50, kYm3812Clock);
  out.Write(header.data(), header.size());
  Stream stream(&out);
  const StreamSize written = PlayInto(module, span, stream);
  if (out.Ok() && (written.bytes != measured.bytes || written.loop_at != measured.loop_at))
    out.Fail("the second run of the song differed from the first");
  out.Write(gd3.data(), gd3.size());
  if (!out.Commit()) return cl.Fail(out.Error());
  // The summary goes to stderr: stdout may be the file itself (-o /dev/stdout).
  std::fprintf(stderr, "%s: %.2f s to the loop point, loop %.2f s, %ld pass%s written\n", Printable(o.out).c_str(),
               TickSeconds(scan.loops ? scan.loop_start_tick - 1 : scan.ticks_scanned),
               scan.loops ? TickSeconds(scan.loop_end_tick - scan.loop_start_tick) : 0.0, o.loops,
               o.loops == 1 ? "" : "es");
  return 0;
}
