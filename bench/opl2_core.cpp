// OPL2 core throughput: samples per second and the real-time factor (against
// the native 49,716 Hz), with every channel sounding and every feature in use,
// on the processor's best fast path, on the portable one, on one chip
// computing three of the nine channels, and in chunks between which the
// caches go cold; and on real songs' register streams (register_streams.h):
// each demo's first minute and a percussive rhythm-mode stream, as a render
// feeds its chips (BM_Stream/NAME).
//
// `opl2_core --count N KIND [portable|avx2|plain|best] [muted|units]`
// renders N samples of a workload once, without timing, and prints a
// checksum: for counting instructions (valgrind --tool=callgrind), which a
// shared machine's load does not change. KIND is nine or rhythm (muted:
// with the sum mask of the SumMask benchmarks, units: unit by unit), or a
// stream: drive, horizon, prism, rubber, percussive (its first N samples,
// five minutes at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/register_streams.h"
#include "opl2/opl2.h"

namespace {

using opl2::Chip;
using opl2::CorePath;

constexpr uint8_t kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Nine two-operator voices: all four waveforms, feedback 1-7, FM and
// additive, tremolo and vibrato (deep), key scaling, sustained and
// percussive envelopes, spread over the octaves.
void SetUpVoices(Chip& chip, bool rhythm) {
  chip.WriteRegister(0x01, 0x20);
  chip.WriteRegister(0x08, 0x40);
  for (int c = 0; c < 9; ++c) {
    const uint8_t m = kModulator[c], k = m + 3;
    chip.WriteRegister(0x20 + m, 0xF0 | (c % 4 + 1));
    chip.WriteRegister(0x20 + k, 0xC0 | ((c & 1) << 5) | 0x01);
    chip.WriteRegister(0x40 + m, 0x40 | (10 + c));
    chip.WriteRegister(0x40 + k, 0x80 | c);
    chip.WriteRegister(0x60 + m, 0xC4);
    chip.WriteRegister(0x60 + k, 0xA3);
    chip.WriteRegister(0x80 + m, 0x35);
    chip.WriteRegister(0x80 + k, 0x26);
    chip.WriteRegister(0xE0 + m, c % 4);
    chip.WriteRegister(0xE0 + k, (c + 1) % 4);
    chip.WriteRegister(0xC0 + c, ((c % 7 + 1) << 1) | (c % 3 == 0 ? 1 : 0));
  }
  chip.WriteRegister(0xBD, rhythm ? 0xE0 : 0xC0);
}

void KeyAll(Chip& chip, int note, bool rhythm) {
  for (int c = 0; c < 9; ++c) {
    const int f = 400 + 57 * c + note * 13;
    const int block = 2 + (c + note) % 5;
    chip.WriteRegister(0xB0 + c, static_cast<uint8_t>((block << 2) | (f >> 8)));
    chip.WriteRegister(0xA0 + c, static_cast<uint8_t>(f & 0xFF));
    chip.WriteRegister(0xB0 + c, static_cast<uint8_t>(0x20 | (block << 2) | (f >> 8)));
  }
  if (rhythm) {
    chip.WriteRegister(0xBD, 0xE0);
    chip.WriteRegister(0xBD, 0xFF);
  }
}

// How a workload takes its samples: the chip's output with a sum mask, or
// every unit's own sums (RenderUnitSums), the output made of their total.
struct Output {
  uint16_t sum_mask = opl2::kEveryUnit;
  bool units = false;
};

// The workload: renders in chunks of `chunk` samples; a new note every 2048
// samples, as a busy tune would.
struct Workload {
  Chip chip;
  bool rhythm;
  Output output;
  std::vector<int16_t> buffer;
  std::vector<int32_t> unit_sums, total;
  int note = 0;
  size_t since_note = 0;

  Workload(bool with_rhythm, size_t chunk, CorePath path, uint16_t mask, Output how = {})
      : rhythm(with_rhythm), output(how), buffer(chunk) {
    chip.SetPath(path);
    chip.SetChannelMask(mask);
    chip.SetSumMask(how.sum_mask);
    if (how.units) {
      unit_sums.resize(opl2::kUnitCount * chunk);
      total.resize(chunk);
    }
    SetUpVoices(chip, rhythm);
    KeyAll(chip, note, rhythm);
  }
  void Chunk() {
    if (output.units) {
      const size_t n = buffer.size();
      int32_t* to[opl2::kUnitCount];
      for (int u = 0; u < opl2::kUnitCount; ++u) to[u] = unit_sums.data() + static_cast<size_t>(u) * n;
      chip.RenderUnitSums(to, opl2::kEveryUnit, n);
      std::fill(total.begin(), total.end(), 0);
      for (int u = 0; u < opl2::kUnitCount; ++u)
        for (size_t i = 0; i < n; ++i) total[i] += to[u][i];
      Chip::SumsToOutput(total.data(), buffer.data(), n, false);
    } else {
      chip.Render(buffer.data(), buffer.size());
    }
    since_note += buffer.size();
    if (since_note >= 2048) {
      since_note = 0;
      KeyAll(chip, ++note, rhythm);
    }
  }
};

void Run(benchmark::State& state, bool rhythm, CorePath path = Chip::DefaultPath(), uint16_t mask = 0x1FF,
         Output output = {}) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  if (!Chip::PathAvailable(path)) {
    state.SkipWithError("this processor cannot run the path");
    return;
  }
  Workload w(rhythm, chunk, path, mask, output);
  for (auto _ : state) {
    w.Chunk();
    benchmark::DoNotOptimize(w.buffer.data());
  }
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(chunk);
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["realtime_x"] =
      benchmark::Counter(samples / opl2::kNativeRate, benchmark::Counter::kIsRate);
}

// As the live player calls it: a chunk every wake-up (about 1,000 samples at
// 47 wake-ups a second), the caches gone cold in between (here: 4 MB written
// over between the chunks, untimed).
void RunCold(benchmark::State& state, bool rhythm) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  Workload w(rhythm, chunk, Chip::DefaultPath(), 0x1FF);
  std::vector<uint8_t> sweep(4 << 20);
  uint8_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memset(sweep.data(), ++round, sweep.size());
    benchmark::ClobberMemory();
    state.ResumeTiming();
    w.Chunk();
    benchmark::DoNotOptimize(w.buffer.data());
  }
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(chunk);
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

// As the live player's audio thread calls it: a chunk, then the thread
// sleeps until the next device buffer (21 ms at 1024 frames and 48 kHz,
// untimed). On the development machine a chunk costs about twice as much
// after a sleep as straight after another chunk, while caches written over
// (RunCold) cost little: the price is the thread's resting, not its data.
void RunAfterSleep(benchmark::State& state, bool rhythm) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  Workload w(rhythm, chunk, Chip::DefaultPath(), 0x1FF);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(21));
    state.ResumeTiming();
    w.Chunk();
    benchmark::DoNotOptimize(w.buffer.data());
  }
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(chunk);
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}

void BM_NineVoices(benchmark::State& state) { Run(state, false); }
void BM_NineVoicesAfterSleep(benchmark::State& state) { RunAfterSleep(state, false); }
void BM_NineVoicesCold(benchmark::State& state) { RunCold(state, false); }
void BM_SixVoicesAndRhythmCold(benchmark::State& state) { RunCold(state, true); }
void BM_SixVoicesAndRhythm(benchmark::State& state) { Run(state, true); }
void BM_NineVoicesPortable(benchmark::State& state) { Run(state, false, CorePath::Portable); }
void BM_SixVoicesAndRhythmPortable(benchmark::State& state) { Run(state, true, CorePath::Portable); }
// Channels 0-2 only (as one of three threads of an offline render computes).
void BM_NineVoicesChannels0To2(benchmark::State& state) { Run(state, false, Chip::DefaultPath(), 0x007); }
// Every slot computed, channel 0 and (in rhythm mode) the snare left out of
// the sum, as a listener's mute does; and every unit's own sums at once.
constexpr Output kMuted{opl2::kEveryUnit ^ 0x001 ^ (1 << opl2::kSnareUnit), false};
constexpr Output kUnits{opl2::kEveryUnit, true};
void BM_NineVoicesSumMask(benchmark::State& state) { Run(state, false, Chip::DefaultPath(), 0x1FF, kMuted); }
void BM_SixVoicesAndRhythmSumMask(benchmark::State& state) { Run(state, true, Chip::DefaultPath(), 0x1FF, kMuted); }
void BM_NineVoicesUnitSums(benchmark::State& state) { Run(state, false, Chip::DefaultPath(), 0x1FF, kUnits); }
void BM_SixVoicesAndRhythmUnitSums(benchmark::State& state) { Run(state, true, Chip::DefaultPath(), 0x1FF, kUnits); }

const char* const kStreams[] = {"drive", "horizon", "prism", "rubber", "percussive"};

bench::RegisterStream MakeStream(const std::string& name, double seconds) {
  return name == "percussive" ? bench::PercussiveStream(seconds) : bench::DemoStream(name, seconds);
}

void RunStream(benchmark::State& state, const bench::RegisterStream* stream, CorePath path) {
  if (!Chip::PathAvailable(path)) {
    state.SkipWithError("this processor cannot run the path");
    return;
  }
  if (stream->writes.empty()) {
    state.SkipWithError("no such stream");
    return;
  }
  bench::StreamPlayer player(*stream);
  player.chip().SetPath(path);
  std::vector<int16_t> buffer(512);
  for (auto _ : state) {
    player.Render(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(buffer.size());
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["realtime_x"] = benchmark::Counter(samples / opl2::kNativeRate, benchmark::Counter::kIsRate);
}

// The first N samples of a stream, in chunks of 512. The stream is made
// kCountSeconds long whatever N, so that its making costs two counts alike.
constexpr double kCountSeconds = 300;
int64_t CountStream(const std::string& kind, long total, CorePath path) {
  const bench::RegisterStream stream = MakeStream(kind, kCountSeconds);
  bench::StreamPlayer player(stream);
  player.chip().SetPath(path);
  std::vector<int16_t> buffer(512);
  int64_t checksum = 0;
  for (long done = 0; done < total; done += 512) {
    player.Render(buffer.data(), buffer.size());
    for (int16_t v : buffer) checksum += v;
  }
  return checksum;
}

// --count N KIND [portable|avx2|plain|best] [muted|units]; false when the
// arguments are not that.
bool Count(int argc, char** argv) {
  if (argc < 4 || argc > 6 || std::strcmp(argv[1], "--count") != 0) return false;
  const long total = std::atol(argv[2]);
  const std::string kind = argv[3], name = argc > 4 ? argv[4] : "best", how = argc > 5 ? argv[5] : "";
  CorePath path = Chip::DefaultPath();
  if (name == "portable") path = CorePath::Portable;
  if (name == "avx2") path = CorePath::Avx2;
  if (name == "plain") path = CorePath::Plain;
  if (name != "best" && name != "portable" && name != "avx2" && name != "plain") return false;
  if (!how.empty() && how != "muted" && how != "units") return false;
  if (total <= 0 || !Chip::PathAvailable(path)) return false;
  if (total > kCountSeconds * opl2::kNativeRate) return false;
  if (std::find_if(std::begin(kStreams), std::end(kStreams), [&](const char* s) { return kind == s; }) !=
      std::end(kStreams)) {
    if (!how.empty()) return false;
    std::printf("%lld\n", static_cast<long long>(CountStream(kind, total, path)));
    return true;
  }
  if (kind != "nine" && kind != "rhythm") return false;
  Workload w(kind == "rhythm", 512, path, 0x1FF, how == "muted" ? kMuted : how == "units" ? kUnits : Output{});
  int64_t checksum = 0;
  for (long done = 0; done < total; done += 512) {
    w.Chunk();
    for (int16_t v : w.buffer) checksum += v;
  }
  std::printf("%lld\n", static_cast<long long>(checksum));
  return true;
}

}  // namespace

BENCHMARK(BM_NineVoices)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_SixVoicesAndRhythm)->Arg(512)->Arg(4096);
BENCHMARK(BM_NineVoicesPortable)->Arg(512);
BENCHMARK(BM_SixVoicesAndRhythmPortable)->Arg(512);
BENCHMARK(BM_NineVoicesChannels0To2)->Arg(512);
BENCHMARK(BM_NineVoicesSumMask)->Arg(512);
BENCHMARK(BM_SixVoicesAndRhythmSumMask)->Arg(512);
BENCHMARK(BM_NineVoicesUnitSums)->Arg(512);
BENCHMARK(BM_SixVoicesAndRhythmUnitSums)->Arg(512);
BENCHMARK(BM_NineVoicesCold)->Arg(1024);
BENCHMARK(BM_SixVoicesAndRhythmCold)->Arg(1024);
BENCHMARK(BM_NineVoicesAfterSleep)->Arg(1024)->Iterations(200);

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--count") == 0) {
    if (Count(argc, argv)) return 0;
    std::fprintf(stderr,
                 "usage: opl2_core --count SAMPLES nine|rhythm|drive|horizon|prism|rubber|percussive "
                 "[portable|avx2|plain|best] [muted|units]\n");
    return 2;
  }
  std::vector<bench::RegisterStream> streams;
  for (const char* name : kStreams) streams.push_back(MakeStream(name, 60));
  for (size_t i = 0; i < streams.size(); ++i) {
    const std::string name = kStreams[i];
    benchmark::RegisterBenchmark(("BM_Stream/" + name).c_str(), RunStream, &streams[i], Chip::DefaultPath());
    benchmark::RegisterBenchmark(("BM_StreamPortable/" + name).c_str(), RunStream, &streams[i], CorePath::Portable);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
