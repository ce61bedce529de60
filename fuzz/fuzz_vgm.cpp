// hsctool vgm on arbitrary bytes: the first byte gives --loops (1-64), the
// rest is the module. A module it accepts gives a VGM file whose
// header agrees with its data: the end-of-file, GD3, data and loop offsets
// point where they say, the command stream holds only YM3812 writes and
// waits up to its end mark, and its waits add up to the total and loop
// sample counts. A refused module leaves one error line and no file. A song
// that would be converted but runs longer than kMostTicks is left out: it
// takes the same paths as a short one, only slower.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/seeds.h"
#include "fuzz/tool_run.h"
#include "opl2/opl2.h"
#include "song/song_scan.h"
#include "tools/commands.h"

namespace {

constexpr uint64_t kMostTicks = 200;

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t Get32(const std::string& v, size_t at) {
  Check(at + 4 <= v.size());
  return static_cast<uint8_t>(v[at]) | static_cast<uint8_t>(v[at + 1]) << 8 |
         static_cast<uint8_t>(v[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(v[at + 3])) << 24;
}

void CheckVgm(const std::string& v) {
  Check(v.size() >= 0x80 && v.compare(0, 4, "Vgm ") == 0);
  Check(Get32(v, 0x04) + 4 == v.size());
  Check(Get32(v, 0x08) == 0x151 && Get32(v, 0x50) == opl2::kMasterClock);
  const size_t data = 0x34 + Get32(v, 0x34);
  const size_t gd3 = 0x14 + Get32(v, 0x14);
  Check(data == 0x80 && gd3 > data && gd3 + 12 <= v.size() && v.compare(gd3, 4, "Gd3 ") == 0);
  const uint32_t loop_field = Get32(v, 0x1C);
  const size_t loop = loop_field ? 0x1C + loop_field : 0;
  uint64_t samples = 0, loop_samples = 0;
  bool loop_seen = false;
  size_t at = data;
  for (;;) {
    Check(at < gd3);
    if (at == loop) loop_seen = true;
    const uint8_t op = static_cast<uint8_t>(v[at]);
    uint64_t wait = 0;
    if (op == 0x66) break;
    if (op == 0x5A) at += 3;
    else if (op == 0x61) wait = static_cast<uint8_t>(v[at + 1]) | static_cast<uint8_t>(v[at + 2]) << 8, at += 3;
    else if (op == 0x62) wait = 735, at += 1;
    else if (op == 0x63) wait = 882, at += 1;
    else if (op >= 0x70 && op <= 0x7F) wait = (op & 0x0F) + 1, at += 1;
    else Check(false);
    samples += wait;
    if (loop_seen) loop_samples += wait;
  }
  Check(at + 1 == gd3);
  Check(samples == Get32(v, 0x18));
  Check(loop == 0 ? Get32(v, 0x20) == 0 : loop_seen && loop_samples == Get32(v, 0x20));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds([](const std::vector<uint8_t>& m) { return std::string(1, '\0') + AsBytes(m); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const int loops = 1 + data[0] % 64;
  const SongScan scan = ScanSong(data + 1, size - 1);
  const uint64_t ticks = scan.loops ? scan.loop_start_tick + loops * (scan.loop_end_tick - scan.loop_start_tick)
                                    : scan.ticks_scanned;
  // Samples of a 44.1 kHz file that long; past 32 bits it is refused at once.
  const unsigned __int128 samples = static_cast<unsigned __int128>(ticks) * 65536 * 44100 / 1193182;
  if (ticks > kMostTicks && samples <= 0xFFFFFFFFu) return -1;
  const std::string in = WriteFuzzFile("module.hsc", data + 1, size - 1);
  const std::string out = FuzzFolder() + "/song.vgm";
  std::remove(out.c_str());
  const ToolRun r = RunTool(RunVgm, {"vgm", in, "-o", out, "--loops", std::to_string(loops)});
  std::string vgm;
  const bool written = ReadFuzzFile(out, &vgm);
  if (r.exit_code == 0) {
    Check(written);
    CheckVgm(vgm);
  } else {
    Check(!written && OneErrorLine(r.err, "vgm"));
  }
  return 0;
}
