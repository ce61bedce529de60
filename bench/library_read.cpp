// libhsc's cost: a song read through the library against the song player as
// render plays it (the chip behind the card, in one thread), for the same
// samples of the demo drive.hsc (its loop once, the fade, the tail: 85.4 s);
// the same at 44.1 kHz; songs read side by side in threads; and what a song
// holds in memory, opened and read a little, and once its length is known
// (the song played through by a twin, its checkpoints kept), and what one
// checkpoint holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hsc/hsc.h"
#include "bench/song_through_stage.h"
#include "song/song_player.h"
#include "song/song_scan.h"

namespace {

const std::string kModule = std::string(HSC_SOURCE_DIR) + "/demos/drive.hsc";
constexpr size_t kBlock = 4096;

std::vector<uint8_t> Module() {
  std::ifstream in(kModule, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The samples of one song read through the library at `rate`.
uint64_t ReadSong(const std::vector<uint8_t>& module, int rate) {
  hsc_song* song = hsc_open_memory(module.data(), module.size(), nullptr, nullptr, 0);
  hsc_set_rate(song, rate);
  std::vector<int16_t> block(kBlock);
  uint64_t total = 0;
  for (size_t n; (n = hsc_read_s16(song, block.data(), kBlock)) > 0;) total += n;
  hsc_close(song);
  return total;
}

void SongPlayerRender(benchmark::State& state) {
  const std::vector<uint8_t> module = Module();
  const SongPlan plan = PlanLoops(ScanSong(module.data(), module.size()), 1, 3);
  uint64_t samples = 0;
  for (auto _ : state) {
    SongPlayer player(module, plan);
    samples += bench::PlayThroughStage(player);
  }
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(SongPlayerRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void LibraryRead(benchmark::State& state) {
  const std::vector<uint8_t> module = Module();
  uint64_t samples = 0;
  for (auto _ : state) samples += ReadSong(module, static_cast<int>(state.range(0)));
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(LibraryRead)->Arg(HSC_NATIVE_RATE)->Arg(44100)->Unit(benchmark::kMillisecond)->UseRealTime();

// N songs at once, each in a thread of its own: the time for all of them.
void LibraryReadInThreads(benchmark::State& state) {
  const std::vector<uint8_t> module = Module();
  const int threads = static_cast<int>(state.range(0));
  uint64_t samples = 0;
  for (auto _ : state) {
    std::vector<std::thread> running;
    std::vector<uint64_t> counts(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
      running.emplace_back([&, t] { counts[static_cast<size_t>(t)] = ReadSong(module, HSC_NATIVE_RATE); });
    for (std::thread& t : running) t.join();
    for (const uint64_t c : counts) samples += c;
  }
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(LibraryReadInThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap bytes a song holds: 16 songs opened and read 10 s each, at the chip's
// rate and at 44.1 kHz; then with the length asked for.
void HandleMemory(benchmark::State& state) {
  const std::vector<uint8_t> module = Module();
  constexpr int kSongs = 16;
  const int rate = static_cast<int>(state.range(0));
  double opened = 0, measured = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    std::vector<hsc_song*> songs;
    std::vector<int16_t> block(kBlock);
    for (int i = 0; i < kSongs; ++i) {
      songs.push_back(hsc_open_memory(module.data(), module.size(), nullptr, nullptr, 0));
      hsc_set_rate(songs.back(), rate);
      for (int64_t read = 0; read < 10 * rate;) read += static_cast<int64_t>(hsc_read_s16(songs.back(), block.data(), kBlock));
    }
    opened = static_cast<double>(HeapInUse() - before) / kSongs;
    for (hsc_song* s : songs) hsc_duration(s);
    measured = static_cast<double>(HeapInUse() - before) / kSongs;
    for (hsc_song* s : songs) hsc_close(s);
  }
  state.counters["bytes_a_song"] = opened;
  state.counters["bytes_with_length"] = measured;
}
BENCHMARK(HandleMemory)->Arg(HSC_NATIVE_RATE)->Arg(44100)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a checkpoint holds: a song played for ever for an hour keeps 360 of
// them (one every 10 s).
void CheckpointMemory(benchmark::State& state) {
  const std::vector<uint8_t> module = Module();
  double each = 0;
  for (auto _ : state) {
    hsc_song* song = hsc_open_memory(module.data(), module.size(), nullptr, nullptr, 0);
    hsc_set_repeats(song, -1);
    std::vector<int16_t> block(1 << 16);
    hsc_read_s16(song, block.data(), block.size());
    const size_t before = HeapInUse();
    for (int64_t read = 0; read < 3600 * HSC_NATIVE_RATE;)
      read += static_cast<int64_t>(hsc_read_s16(song, block.data(), block.size()));
    each = static_cast<double>(HeapInUse() - before) / 359;
    hsc_close(song);
  }
  state.counters["bytes_a_checkpoint"] = each;
}
BENCHMARK(CheckpointMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
