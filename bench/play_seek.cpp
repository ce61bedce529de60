// How long a seek of hsctool play takes (the fixture alpha.hsc, nine FM
// voices, for ever so that it never fades), through the output stage, as a
// key press does it: the song replayed at render speed from its start to 1
// and to 10 minutes the first time (no checkpoint yet); 60 s back from 10:07.5
// once it has played there (from the checkpoint before); 5 s forward.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "tools/play_session.h"

namespace {

const std::string kModule = std::string(HSC_SOURCE_DIR) + "/tests/e2e/fixtures/alpha.hsc";

PlaySettings Forever() {
  PlaySettings s;
  s.forever = true;
  return s;
}

void SeekFromStart(benchmark::State& state) {
  const uint64_t target = static_cast<uint64_t>(state.range(0) * opl2::kNativeRate);
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto session = std::make_unique<PlaySession>(std::vector<std::string>{kModule}, Forever());
      if (!session->Begin()) state.SkipWithError("cannot load alpha.hsc");
      state.ResumeTiming();
      session->SeekTo(target);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(SeekFromStart)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

void SeekBack60(benchmark::State& state) {
  PlaySession session({kModule}, Forever());
  if (!session.Begin()) state.SkipWithError("cannot load alpha.hsc");
  // 10:07.5: 60 s back lands 7.5 s after a checkpoint, 2.5 s before the next.
  const uint64_t ten_minutes = static_cast<uint64_t>(607.5 * opl2::kNativeRate);
  session.SeekTo(ten_minutes);
  for (auto _ : state) {
    state.PauseTiming();
    session.SeekTo(ten_minutes);
    state.ResumeTiming();
    session.Act(PlayKey::Back60);
  }
}
BENCHMARK(SeekBack60)->Unit(benchmark::kMillisecond)->UseRealTime();

void SeekForward5(benchmark::State& state) {
  PlaySession session({kModule}, Forever());
  if (!session.Begin()) state.SkipWithError("cannot load alpha.hsc");
  session.SeekTo(static_cast<uint64_t>(60 * opl2::kNativeRate));
  for (auto _ : state) session.Act(PlayKey::Forward5);
}
BENCHMARK(SeekForward5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
