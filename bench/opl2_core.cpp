// OPL2 core throughput: samples per second and the real-time factor (against
// the native 49,716 Hz), with every channel sounding and every feature in use.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/opl2/opl2.h"

namespace {

using platform::opl2::Chip;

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

// Renders in chunks of `chunk` samples; a new note every 2048 samples, as a
// busy tune would.
void Run(benchmark::State& state, bool rhythm) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  Chip chip;
  SetUpVoices(chip, rhythm);
  std::vector<int16_t> buffer(chunk);
  int note = 0;
  size_t since_note = 0;
  KeyAll(chip, note, rhythm);
  for (auto _ : state) {
    chip.Render(buffer.data(), chunk);
    benchmark::DoNotOptimize(buffer.data());
    since_note += chunk;
    if (since_note >= 2048) {
      since_note = 0;
      KeyAll(chip, ++note, rhythm);
    }
  }
  const double samples = static_cast<double>(state.iterations()) * static_cast<double>(chunk);
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["realtime_x"] =
      benchmark::Counter(samples / platform::opl2::kNativeRate, benchmark::Counter::kIsRate);
}

void BM_NineVoices(benchmark::State& state) { Run(state, false); }
void BM_SixVoicesAndRhythm(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_NineVoices)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_SixVoicesAndRhythm)->Arg(512)->Arg(4096);
BENCHMARK_MAIN();
