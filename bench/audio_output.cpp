// Cost of the audio path with a busy module playing (speed 1, all nine
// channels, a note on every row, fine tune on every channel, so registers
// change on every tick):
//   - MachineClock: engine ticks plus the OPL2 core, in buffers of 64 and
//     4096 samples (real-time factor against 49,716 Hz);
//   - Resampler: 49,716 -> 48,000 Hz through libsoxr, the live (low-delay)
//     and the files' filters;
//   - FileRate: ten minutes of the busy song converted to 44.1 kHz with the
//     files' filter, by one libsoxr stream (threads 0) and in chunks by 1, 2,
//     4 and 8 threads (wall time);
//   - SdlDisk: the whole SDL output path (callback, clock, engine, chip,
//     resampler) on SDL's disk driver writing to /dev/null with no delay, so
//     it runs as fast as it can;
//   - SdlRealTimeCpu: the same output paced in real time for five seconds:
//     the process's CPU time over wall time, in % of one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "opl2/opl2.h"
#include "platform/audio/output.h"
#include "platform/audio/resampler.h"
#include "platform/machine_clock.h"
#include "platform/machines.h"
#include "soundfile/chunked_resampler.h"
#include "soundfile/sound_writer.h"
#include "tests/common/module_builder.h"

namespace {

using platform::MachineClock;

std::vector<uint8_t> BusySong() {
  ModuleBuilder m(4);
  for (int i = 0; i < 9; ++i)
    m.Instrument(i, {static_cast<uint8_t>(0x21 + (i % 4)), static_cast<uint8_t>(0xE1 - i), static_cast<uint8_t>(i),
                     static_cast<uint8_t>(0x10 + i), 0xF4, 0xC3, 0x46, 0x35, static_cast<uint8_t>(i * 2 + (i & 1)),
                     static_cast<uint8_t>(i % 4), static_cast<uint8_t>((i + 1) % 4), 0x50});
  m.Order({0, 1, 2, 3, 0x80});
  for (int p = 0; p < 4; ++p)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < 9; ++c)
        m.Cell(p, row, c, static_cast<uint8_t>(13 + (row * 5 + c * 7 + p * 3) % 72),
               row == 0 && c == 0 ? 0xF0 : static_cast<uint8_t>((row + c) % 3 == 0 ? 0x12 : 0x00));
  return m.Bytes();
}

// The live machine, the engine playing the busy song.
struct Machine : platform::LiveMachine {
  std::vector<uint8_t> song = BusySong();
  Machine() { EngineStart(song.data(), song.size()); }
  ~Machine() { EngineCall(EngineCommand::Stop); }
};

void MachineClockRun(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  Machine m;
  std::vector<int16_t> buffer(chunk);
  for (auto _ : state) {
    m.clock.Run(buffer.data(), chunk);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * chunk));
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations() * chunk) /
                                                        opl2::kNativeRate,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(MachineClockRun)->Arg(64)->Arg(4096);

void Resampler(benchmark::State& state) {
  const bool low_delay = state.range(0) != 0;
  Machine m;
  std::vector<int16_t> in(4096), out(8192);
  m.clock.Run(in.data(), in.size());
  platform::audio::Resampler r(opl2::kNativeRate, 48000, low_delay);
  for (auto _ : state) {
    size_t used = 0;
    benchmark::DoNotOptimize(r.Process(in.data(), in.size(), &used, out.data(), out.size()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations() * in.size()) /
                                                        opl2::kNativeRate,
                                                    benchmark::Counter::kIsRate);
  state.SetLabel(low_delay ? "live filter" : "files' filter");
}
BENCHMARK(Resampler)->Arg(1)->Arg(0);

void FileRate(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  constexpr int kRate = 44100;
  static const std::vector<int16_t> in = [] {
    Machine m;
    std::vector<int16_t> s(static_cast<size_t>(600 * opl2::kNativeRate));
    m.clock.Run(s.data(), s.size());
    return s;
  }();
  const uint64_t frames = soundfile::SoundWriter::FramesFor(in.size(), kRate);
  constexpr size_t kPiece = 16384;  // as the render writes
  uint64_t made = 0;
  for (auto _ : state) {
    made = 0;
    if (threads == 0) {
      platform::audio::Resampler r(opl2::kNativeRate, kRate);
      std::vector<int16_t> out(8192);
      for (size_t at = 0; at < in.size();) {
        size_t used = 0;
        made += r.Process(in.data() + at, std::min(kPiece, in.size() - at), &used, out.data(), out.size());
        at += used;
      }
      for (size_t n; made < frames && (n = r.Drain(out.data(), out.size()));) made += n;
    } else {
      soundfile::ChunkedResampler r(kRate);
      r.SetThreads(threads);
      auto sink = [&](const int16_t* s, size_t n) {
        benchmark::DoNotOptimize(s);
        made += n;
        return true;
      };
      for (size_t at = 0; at < in.size(); at += kPiece) r.Write(in.data() + at, std::min(kPiece, in.size() - at), sink);
      r.Finish(frames, sink);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations() * in.size()) /
                                                        opl2::kNativeRate,
                                                    benchmark::Counter::kIsRate);
  state.SetLabel(threads ? std::to_string(threads) + " threads, chunks" : "one stream");
}
BENCHMARK(FileRate)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void SdlDisk(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  Machine m;
  std::string why;
  auto out = platform::audio::OpenSdlOutput(m.clock, &why);
  if (!out) {
    state.SkipWithError(why.c_str());
    return;
  }
  const uint64_t start = m.clock.SamplesRun();
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t ran = m.clock.SamplesRun() - start;
  out->Stop();
  state.SetItemsProcessed(static_cast<int64_t>(ran));
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(ran) / opl2::kNativeRate, benchmark::Counter::kIsRate);
  state.SetLabel(out->Describe());
}
BENCHMARK(SdlDisk)->UseRealTime()->Iterations(20);

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void SdlRealTimeCpu(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  unsetenv("SDL_DISKAUDIODELAY");  // one buffer's time per buffer: real time
  Machine m;
  std::string why;
  auto out = platform::audio::OpenSdlOutput(m.clock, &why);
  if (!out) {
    state.SkipWithError(why.c_str());
    return;
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    cpu += CpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  out->Stop();
  state.counters["cpu_percent_of_core"] = 100 * cpu / wall;
  state.counters["underruns"] = static_cast<double>(out->Underruns());
  state.SetLabel(out->Describe());
}
BENCHMARK(SdlRealTimeCpu)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
