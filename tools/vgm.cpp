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
// Timing: Start's writes (the chip reset and the nine instrument loads) come
// at sample 0, tick k's writes at the 44.1 kHz sample nearest to its exact
// time k * 65,536 / 1,193,182 s. Each wait is the difference of two such
// absolute positions, so rounding never adds up over a long song.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/pc.h"
#include "platform/recording_sink.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/read_file.h"
#include "tools/song_scan.h"

namespace {

constexpr uint32_t kYm3812Clock = 3579545;
constexpr uint64_t kVgmRate = 44100;
constexpr size_t kHeaderBytes = 0x80;
// Every pattern start has one of 256 x 256 states, a pattern at most 64 x 16 ticks.
constexpr uint64_t kScanTicks = 256ull * 256 * 64 * 16 + 1;
constexpr int kMostLoops = 1000;

constexpr const char* kVgmUsage =
    "usage: hsctool vgm MODULE -o OUT.vgm [--loops N]\n"
    "Writes the module's OPL2 register writes as a VGM 1.51 file for the YM3812:\n"
    "the song up to its loop point, then N passes of the loop (default 1). The\n"
    "file's loop point is the start of the last pass, so VGM players loop it.\n";

// 44.1 kHz sample of tick k: k * 65536 * 44100 / 1193182, rounded to nearest.
uint64_t TickSample(uint64_t tick) {
  const unsigned __int128 t = static_cast<unsigned __int128>(tick) * 65536 * kVgmRate;
  return static_cast<uint64_t>((t + 1193182 / 2) / 1193182);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Wait(std::vector<uint8_t>& out, uint64_t samples) {
  while (samples > 0) {
    if (samples <= 16) {
      out.push_back(static_cast<uint8_t>(0x70 + samples - 1));
      return;
    }
    if (samples == 735 || samples == 882) {
      out.push_back(samples == 735 ? 0x62 : 0x63);
      return;
    }
    const uint64_t n = samples > 65535 ? 65535 : samples;
    out.push_back(0x61);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    samples -= n;
  }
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

int VgmFail(const std::string& message) {
  std::fprintf(stderr, "hsctool vgm: %s\n", message.c_str());
  return 1;
}

}  // namespace

int RunVgm(int argc, char** argv) {
  std::string input, output;
  long loops = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kVgmUsage, stdout);
      return 0;
    }
    if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) return VgmFail("'-o' needs a file name");
      output = argv[++i];
    } else if (arg == "--loops") {
      if (i + 1 >= argc) return VgmFail("'--loops' needs a number");
      const std::string n = argv[++i];
      char* end = nullptr;
      loops = std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end || loops < 1 || loops > kMostLoops)
        return VgmFail("'--loops' takes a number 1-" + std::to_string(kMostLoops) + ", not '" + n + "'");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return VgmFail("unknown option '" + arg + "' (try 'hsctool vgm --help')");
    } else if (input.empty()) {
      input = arg;
    } else {
      return VgmFail("more than one module ('" + input + "', '" + arg + "')");
    }
  }
  if (input.empty()) return VgmFail("no module named (try 'hsctool vgm --help')");
  if (output.empty()) return VgmFail("no output file: give '-o OUT.vgm'");

  std::vector<uint8_t> module;
  std::string error;
  if (!ReadWholeFile(input, kLargestModule, &module, &error)) return VgmFail(error);
  const SongScan scan = ScanSong(module.data(), module.size(), kScanTicks);
  // The last tick whose writes are in the file is end_tick - 1.
  uint64_t loop_tick = 0, end_tick = scan.ticks_scanned + 1;
  if (scan.loops) {
    const uint64_t length = scan.loop_end_tick - scan.loop_start_tick;
    loop_tick = scan.loop_start_tick + length * static_cast<uint64_t>(loops - 1);
    end_tick = loop_tick + length;
  }

  OutputFile out(output);  // before the work, so a bad target fails at once
  if (!out.Ok()) return VgmFail(out.Error());

  std::vector<uint8_t> vgm(kHeaderBytes, 0);
  size_t loop_offset = 0;
  {
    platform::FakeClock clock;
    platform::RecordingSink sink;
    platform::VirtualPc pc(clock, &sink);
    platform::ManualTickSource ticks;
    EngineArgs start;
    start.module = module.data();
    start.module_length = static_cast<uint32_t>(module.size());
    EngineCall(EngineCommand::Start, start);
    uint64_t at = 0;  // 44.1 kHz sample of the data written so far
    for (uint64_t tick = 0; tick < end_tick; ++tick) {
      if (tick > 0) {
        sink.Clear();
        ticks.Raise(1);
        const uint64_t when = TickSample(tick);
        if (!sink.writes.empty() || tick == loop_tick) {
          Wait(vgm, when - at);
          at = when;
        }
      }
      if (tick == loop_tick && scan.loops) loop_offset = vgm.size();
      for (const platform::RegisterWrite& w : sink.writes) {
        vgm.push_back(0x5A);
        vgm.push_back(w.reg);
        vgm.push_back(w.value);
      }
    }
    Wait(vgm, TickSample(end_tick) - at);
    vgm.push_back(0x66);
    EngineCall(EngineCommand::Stop);
  }

  const size_t gd3_offset = vgm.size();
  const std::vector<uint8_t> gd3 = Gd3(Title(input));
  vgm.insert(vgm.end(), gd3.begin(), gd3.end());

  vgm[0] = 'V', vgm[1] = 'g', vgm[2] = 'm', vgm[3] = ' ';
  Put32(vgm, 0x04, static_cast<uint32_t>(vgm.size() - 0x04));
  Put32(vgm, 0x08, 0x151);
  Put32(vgm, 0x14, static_cast<uint32_t>(gd3_offset - 0x14));
  Put32(vgm, 0x18, static_cast<uint32_t>(TickSample(end_tick)));
  if (scan.loops) {
    Put32(vgm, 0x1C, static_cast<uint32_t>(loop_offset - 0x1C));
    Put32(vgm, 0x20, static_cast<uint32_t>(TickSample(end_tick) - TickSample(loop_tick)));
  }
  Put32(vgm, 0x34, static_cast<uint32_t>(kHeaderBytes - 0x34));
  Put32(vgm, 0x50, kYm3812Clock);

  if (!out.Write(vgm.data(), vgm.size()) || !out.Commit()) return VgmFail(out.Error());
  std::printf("%s: %.2f s to the loop point, loop %.2f s, %ld pass%s written\n", output.c_str(),
              TickSeconds(scan.loops ? scan.loop_start_tick - 1 : scan.ticks_scanned),
              scan.loops ? TickSeconds(scan.loop_end_tick - scan.loop_start_tick) : 0.0, loops,
              loops == 1 ? "" : "es");
  return 0;
}
