// The page's "save as WAV": a module rendered as hsctool render renders it by
// default, in a worker of the page's own: the song player's plan of one pass
// through the loop, the fade and a release tail of at most 3 s, at the
// chip's own rate, through the output stage with the page's settings. The
// worker calls hsc_render_begin with the module's bytes, then
// hsc_render_run until it gives no more samples, and writes the WAV file.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/output_stage.h"
#include "song/song_player.h"
#include "song/song_scan.h"

namespace {

// hsctool render's defaults (--loops 1, --fade 3).
constexpr uint64_t kLoops = 1;
constexpr double kFadeSeconds = 3.0;

struct Render {
  Render(const std::vector<uint8_t>& module, const platform::OutputSettings& settings)
      : plan(PlanLoops(ScanSong(module.data(), module.size()), kLoops, kFadeSeconds)),
        player(module, plan),
        stage(settings) {}
  SongPlan plan;
  SongPlayer player;
  platform::OutputStage stage;
};

std::unique_ptr<Render> render;

}  // namespace

// Starts a render of the module (size bytes), the chip's own samples when
// raw, at volume_db. Returns the most samples it makes (music and the
// longest tail).
extern "C" EMSCRIPTEN_KEEPALIVE double hsc_render_begin(const uint8_t* module, int size, int raw, double volume_db) {
  render.reset();  // one song player at a time
  platform::OutputSettings settings;
  settings.ac_coupling = raw == 0;
  settings.volume_db = volume_db;
  render = std::make_unique<Render>(std::vector<uint8_t>(module, module + size), settings);
  return static_cast<double>(render->plan.music_samples + render->plan.longest_tail);
}

// Up to n samples into out; fewer only at the song's end (0 after it).
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_render_run(int16_t* out, int n) {
  if (!render || render->player.Ended()) return 0;
  const size_t made = render->player.Play(out, static_cast<size_t>(n));
  render->stage.Process(out, made);
  return static_cast<int>(made);
}
