// What mute and stems cost a render: the demo drive.hsc (its loop once, the
// fade, the tail: 85.4 s) played as render plays it in one thread (a
// module player, its chip behind the recorded writes, then the output
// stage), with every unit heard and with a sum mask that leaves channels 1
// and 5 out; and the same song's stems (song/stem_render.h: one chip giving
// every unit's own sums, fourteen stages and the mix), into no file.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "bench/song_through_stage.h"
#include "song/module_player.h"
#include "song/song_player.h"
#include "song/song_scan.h"
#include "song/stem_render.h"

namespace {

const std::string kModule = std::string(HSC_SOURCE_DIR) + "/demos/drive.hsc";

std::shared_ptr<const std::vector<uint8_t>> Module() {
  std::ifstream in(kModule, std::ios::binary);
  return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

void Render(benchmark::State& state, uint16_t heard) {
  const auto module = Module();
  const SongPlan plan = PlanLoops(ScanSong(module->data(), module->size()), 1, 3);
  uint64_t samples = 0;
  for (auto _ : state) {
    ModulePlayer player(module, plan, false, heard);
    samples += bench::PlayThroughStage(player);
  }
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

void RenderEveryUnit(benchmark::State& state) { Render(state, opl2::kEveryUnit); }
BENCHMARK(RenderEveryUnit)->Unit(benchmark::kMillisecond)->UseRealTime();

void RenderWithSumMask(benchmark::State& state) { Render(state, opl2::kEveryUnit & ~0x11u); }
BENCHMARK(RenderWithSumMask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The player records its writes ahead of the stems' chip, as render --stems
// has it; linear (range 1) or the DAC's output.
void Stems(benchmark::State& state) {
  const auto module = Module();
  const SongPlan song_plan = PlanLoops(ScanSong(module->data(), module->size()), 1, 3);
  StemPlan plan;
  plan.linear = state.range(0) != 0;
  plan.tail = song_plan.tail;
  plan.longest_tail = song_plan.longest_tail;
  soundfile::SoundWriter* const none[opl2::kUnitCount] = {};
  uint64_t samples = 0;
  for (auto _ : state) {
    std::vector<TimedWrite> pending;
    SongPlayer player(*module, song_plan, &pending);
    const WriteSource source = [&](size_t n, std::vector<TimedWrite>* into) {
      into->insert(into->end(), pending.begin(), pending.end());
      pending.clear();
      player.RecordWrites(into);
      size_t made = 0;
      while (made < n && !player.Ended()) made += player.Play(nullptr, n - made);
      player.RecordWrites(&pending);
      return made;
    };
    samples += RenderStems(source, plan, none, nullptr, nullptr).samples;
  }
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(Stems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
