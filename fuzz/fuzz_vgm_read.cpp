// The VGM reader and player (the VGM input of render, play and info) on
// arbitrary bytes, as a file or as a gzip stream of them. A file it refuses
// gives one line; one it takes has its warnings one line each, its writes in
// time order and its loop inside the song, and plays (two passes of its loop, at most 20,000 samples of the
// chip, then at most 2,000 of tail) without a fault. Seeds: the seed modules
// exported by hsctool vgm.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "fuzz/tool_run.h"
#include "tests/common/gzip.h"
#include "tools/commands.h"
#include "tools/vgm/vgm_file.h"
#include "tools/vgm/vgm_player.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string AsVgm(const std::vector<uint8_t>& module) {
  const std::string in = WriteFuzzFile("seed.hsc", module.data(), module.size());
  const std::string out = FuzzFolder() + "/seed.vgm";
  std::string vgm;
  if (RunTool(RunVgm, {"vgm", in, "-o", out}).exit_code == 0) ReadFuzzFile(out, &vgm);
  return vgm;
}

void Try(const std::vector<uint8_t>& bytes) {
  VgmSong song;
  std::string error;
  if (!ReadVgm(bytes, &song, &error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos);
    return;
  }
  for (const std::string& w : song.warnings) Check(!w.empty() && w.find('\n') == std::string::npos);
  for (size_t i = 1; i < song.writes.size(); ++i) Check(song.writes[i - 1].sample <= song.writes[i].sample);
  Check(song.loop_write <= song.writes.size() && song.loop_sample <= song.total_samples);
  Check(!song.loops || song.loop_sample < song.total_samples);
  VgmPlan plan;
  plan.passes = 2;
  plan.longest_tail = 2000;
  VgmPlayer player(song, plan);
  std::vector<int16_t> out(4096);
  uint64_t played = 0;
  while (!player.Ended() && played < 20000 + 2000) played += player.Play(out.data(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds(AsVgm);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  Try(bytes);
  if (size > 0 && size < 4096) Try(Gzip(bytes, 1));
  return 0;
}
