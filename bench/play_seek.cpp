// How long a seek of hsctool play takes: the song replayed at render speed
// from its start to 1 and to 10 minutes (the fixture alpha.hsc, nine FM
// voices, for ever so that it never fades), through the output stage, as a
// key press does it; and a 5 s step forward from where it plays.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/opl2/opl2.h"
#include "tools/play_session.h"

namespace {

const std::string kModule = std::string(HSC_SOURCE_DIR) + "/tests/e2e/fixtures/alpha.hsc";

PlaySettings Forever() {
  PlaySettings s;
  s.forever = true;
  return s;
}

void SeekFromStart(benchmark::State& state) {
  PlaySession session({kModule}, Forever());
  if (!session.Begin()) state.SkipWithError("cannot load alpha.hsc");
  const uint64_t target = static_cast<uint64_t>(state.range(0) * platform::opl2::kNativeRate);
  for (auto _ : state) {
    state.PauseTiming();
    session.SeekTo(0);
    state.ResumeTiming();
    session.SeekTo(target);
  }
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(SeekFromStart)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

void SeekForward5(benchmark::State& state) {
  PlaySession session({kModule}, Forever());
  if (!session.Begin()) state.SkipWithError("cannot load alpha.hsc");
  session.SeekTo(static_cast<uint64_t>(60 * platform::opl2::kNativeRate));
  for (auto _ : state) session.Act(PlayKey::Forward5);
}
BENCHMARK(SeekForward5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
