// The FLAC stage alone: a sound's samples encoded to FLAC in memory (no
// disk), by one libFLAC encoder over the whole stream (what the file output
// used before), by the writer with 1, 2, 4 and 8 threads, and the MD5 of the
// samples that the writer computes in the caller's thread.
//
// The samples: the 16-bit mono WAV named by HSC_FLAC_BENCH_WAV (e.g. ten
// minutes of a render), or else ten minutes of a synthetic signal at
// 44,100 Hz.
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "soundfile/flac_writer.h"
#include "soundfile/md5.h"

namespace {

using soundfile::FlacWriter;

struct Sound {
  std::vector<int16_t> samples;
  int rate = 44100;
};

const Sound& TheSound() {
  static const Sound sound = [] {
    Sound s;
    if (const char* path = std::getenv("HSC_FLAC_BENCH_WAV")) {
      SF_INFO info{};
      if (SNDFILE* f = sf_open(path, SFM_READ, &info); f && info.channels == 1) {
        s.samples.resize(static_cast<size_t>(info.frames));
        sf_read_short(f, s.samples.data(), info.frames);
        sf_close(f);
        s.rate = info.samplerate;
        return s;
      }
      std::fprintf(stderr, "flac_encode: cannot read %s as mono sound; using the synthetic signal\n", path);
    }
    // Notes of a few partials with decaying envelopes, a new one every
    // quarter second, and a little noise.
    const size_t n = 600 * 44100;
    s.samples.resize(n);
    uint32_t noise = 1;
    for (size_t i = 0; i < n; ++i) {
      noise = noise * 1664525 + 1013904223;
      const size_t note = i / 11025;
      const double t = static_cast<double>(i % 11025) / 44100;
      const double f = 110.0 * std::pow(2.0, static_cast<double>(note * 7 % 24) / 12);
      const double v = std::exp(-4 * t) * (std::sin(2 * M_PI * f * t) + 0.4 * std::sin(6 * M_PI * f * t));
      s.samples[i] = static_cast<int16_t>(std::lround(9000 * v) + static_cast<int32_t>(noise >> 28) - 8);
    }
    return s;
  }();
  return sound;
}

void Report(benchmark::State& state, const Sound& s) {
  const double items = static_cast<double>(s.samples.size()) * static_cast<double>(state.iterations());
  state.counters["samples/s"] = benchmark::Counter(items, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(items / s.rate, benchmark::Counter::kIsRate);
}

void BM_OneEncoder(benchmark::State& state) {
  const Sound& s = TheSound();
  std::vector<int32_t> wide(s.samples.begin(), s.samples.end());
  size_t bytes = 0;
  for (auto _ : state) {
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 1);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(s.rate));
    FLAC__stream_encoder_set_compression_level(e, 5);
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte[], size_t n, uint32_t, uint32_t, void* p) {
      *static_cast<size_t*>(p) += n;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    bytes = 0;
    FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &bytes);
    for (size_t at = 0; at < wide.size(); at += 16384) {
      const FLAC__int32* plane = wide.data() + at;
      FLAC__stream_encoder_process(e, &plane, static_cast<uint32_t>(std::min<size_t>(16384, wide.size() - at)));
    }
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  Report(state, s);
}

void BM_Writer(benchmark::State& state) {
  const Sound& s = TheSound();
  std::vector<uint8_t> out;
  out.reserve(s.samples.size());
  for (auto _ : state) {
    out.clear();
    FlacWriter::Output to;
    to.append = [&](const uint8_t* b, size_t n) {
      out.insert(out.end(), b, b + n);
      return true;
    };
    to.overwrite = [&](uint64_t at, const uint8_t* b, size_t n) {
      std::copy(b, b + n, out.begin() + static_cast<std::ptrdiff_t>(at));
      return true;
    };
    FlacWriter flac(to, 1, 16, s.rate);
    flac.SetThreads(static_cast<unsigned>(state.range(0)));
    for (size_t at = 0; at < s.samples.size(); at += 16384)
      flac.Write(s.samples.data() + at, std::min<size_t>(16384, s.samples.size() - at));
    if (!flac.Finish()) state.SkipWithError(flac.Error().c_str());
  }
  state.counters["MB"] = static_cast<double>(out.size()) / 1e6;
  Report(state, s);
}

void BM_Md5(benchmark::State& state) {
  const Sound& s = TheSound();
  for (auto _ : state) {
    soundfile::Md5 md5;
    md5.Update(reinterpret_cast<const uint8_t*>(s.samples.data()), 2 * s.samples.size());
    benchmark::DoNotOptimize(md5.Final());
  }
  Report(state, s);
}

}  // namespace

BENCHMARK(BM_OneEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Writer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
