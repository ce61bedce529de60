#include "soundfile/chunked_resampler.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/audio/resampler.h"
#include "soundfile/sound_writer.h"
#include "tests/audio/signal.h"

namespace {

using soundfile::ChunkedResampler;
using soundfile::SoundWriter;
using platform::audio::Resampler;
using opl2::kNativeRate;

// Something like music for the filter: two tones, a sweep from 50 Hz to
// 5 kHz and back every 10 s, and noise, near -6 dBFS at the peaks.
std::vector<int16_t> Music(size_t n) {
  std::vector<int16_t> s(n);
  uint32_t noise = 12345;
  double sweep = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kNativeRate;
    const double u = std::fmod(t, 10.0) / 5.0;  // 0..2
    sweep += 2 * M_PI * 50 * std::pow(100.0, u < 1 ? u : 2 - u) / kNativeRate;
    noise = noise * 1664525u + 1013904223u;
    s[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440 * t) + 6000 * std::sin(2 * M_PI * 3150 * t) +
                                            7000 * std::sin(sweep) + static_cast<int>(noise >> 23) - 256));
  }
  return s;
}

// The chunked conversion of in, fed in pieces of `piece` samples.
std::vector<int16_t> Chunked(const std::vector<int16_t>& in, int rate, unsigned threads, size_t piece) {
  ChunkedResampler r(rate);
  EXPECT_TRUE(r.Ok()) << r.Error();
  r.SetThreads(threads);
  std::vector<int16_t> out;
  auto sink = [&](const int16_t* s, size_t n) {
    out.insert(out.end(), s, s + n);
    return true;
  };
  for (size_t at = 0; at < in.size(); at += piece)
    EXPECT_TRUE(r.Write(in.data() + at, std::min(piece, in.size() - at), sink));
  EXPECT_TRUE(r.Finish(soundfile::SoundWriter::FramesFor(in.size(), rate), sink));
  EXPECT_TRUE(r.Ok()) << r.Error();
  return out;
}

// One libsoxr stream over all of in, drained, cut or filled with silence to
// the file's length: the rate conversion as files had it before chunks.
std::vector<int16_t> OneStream(const std::vector<int16_t>& in, int rate) {
  Resampler r(kNativeRate, rate);
  const uint64_t frames = soundfile::SoundWriter::FramesFor(in.size(), rate);
  std::vector<int16_t> out;
  int16_t buffer[4096];
  for (size_t at = 0; at < in.size();) {
    size_t used = 0;
    const size_t n = r.Process(in.data() + at, in.size() - at, &used, buffer, std::size(buffer));
    out.insert(out.end(), buffer, buffer + n);
    at += used;
  }
  while (out.size() < frames) {
    const size_t n = r.Drain(buffer, std::size(buffer));
    if (!n) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  out.resize(frames, 0);
  return out;
}

// The lengths where chunks meet: inside the first chunk, at a chunk's end,
// where the second stream's outputs take over (a run-in past it), where the
// first stream is fed all it takes before the song ends, and in the third.
std::vector<size_t> Lengths(int rate) {
  const size_t c = ChunkedResampler::ChunkInput(rate), run_in = ChunkedResampler::kRunIn,
               ahead = run_in + ChunkedResampler::kLookahead;
  return {0, 1, 1000, c - 1, c, c + 1, c + run_in - 1, c + run_in + 1, c + ahead - 1, c + ahead,
          2 * c + ahead + 777};
}

TEST(ChunkedResampler, ChunksMeetWhereTheGridsMeet) {
  EXPECT_EQ(ChunkedResampler::ChunkInput(44100), 715909u);
  EXPECT_EQ(ChunkedResampler::ChunkOutput(44100), 635040u);
  EXPECT_EQ(ChunkedResampler::ChunkOutput(48000), 691200u);
  EXPECT_EQ(ChunkedResampler::ChunkInput(44101), 3579545u);
  EXPECT_EQ(ChunkedResampler::ChunkOutput(44101), 72u * 44101);
  for (int rate : {1000, 22050, 44100, 44101, 48000, 96000, 384000})
    EXPECT_NEAR(ChunkedResampler::ChunkOutput(rate) / static_cast<double>(ChunkedResampler::ChunkInput(rate)),
                rate / kNativeRate, 1e-15);
}

// The samples depend on neither the number of threads nor how the input
// comes in, for lengths around the chunks' ends, and the output is as long
// as a file of that many samples.
TEST(ChunkedResampler, AnyThreadCountGivesTheSameSamples) {
  for (int rate : {44100, 48000, 22050, 96000, 44101}) {
    const std::vector<size_t> lengths = Lengths(rate);
    const std::vector<int16_t> music = Music(lengths.back());
    for (size_t n : lengths) {
      SCOPED_TRACE(testing::Message() << n << " samples to " << rate << " Hz");
      const std::vector<int16_t> in(music.begin(), music.begin() + n);
      const std::vector<int16_t> one = Chunked(in, rate, 1, 16384);
      EXPECT_EQ(one.size(), soundfile::SoundWriter::FramesFor(n, rate));
      EXPECT_EQ(Chunked(in, rate, 2, 4096), one);
      EXPECT_EQ(Chunked(in, rate, 3, 100003), one);
      EXPECT_EQ(Chunked(in, rate, 8, 16384), one);
    }
  }
  // The rates furthest from the chip's, where the filter reaches furthest
  // in input samples (1 kHz) or the outputs are many (384 kHz).
  for (int rate : {1000, 384000}) {
    SCOPED_TRACE(rate);
    const std::vector<int16_t> in = Music(Lengths(rate).back());
    const std::vector<int16_t> one = Chunked(in, rate, 1, 16384);
    EXPECT_EQ(one.size(), soundfile::SoundWriter::FramesFor(in.size(), rate));
    EXPECT_EQ(Chunked(in, rate, 3, 4096), one);
  }
}

size_t FirstChunk(int rate) {
  return ChunkedResampler::ChunkOutput(rate) +
         ChunkedResampler::kRunIn * ChunkedResampler::ChunkOutput(rate) / ChunkedResampler::ChunkInput(rate);
}

// Against one stream over the whole input: the first chunk is that stream's
// start, sample for sample, and where the second chunk's stream takes over
// rare samples differ, by 1. Further on the one stream's drift from the grid
// (see below) shows: of this music's second chunk, 4.8 % of the samples
// differ by 1 at 44.1 kHz, 1.1 % at 48 kHz, 15 % at 96 kHz and 26 % at
// 44,101 Hz; of the busy fixture's, 0.4 % at 44.1 kHz.
TEST(ChunkedResampler, GivesTheSamplesOfOneStreamButForRounding) {
  for (int rate : {44100, 48000, 22050, 96000, 44101}) {
    std::vector<size_t> lengths = Lengths(rate);
    lengths.pop_back();
    const std::vector<int16_t> music = Music(lengths.back());
    for (size_t n : lengths) {
      SCOPED_TRACE(testing::Message() << n << " samples to " << rate << " Hz");
      const std::vector<int16_t> in(music.begin(), music.begin() + n);
      const std::vector<int16_t> chunked = Chunked(in, rate, 4, 16384), one = OneStream(in, rate);
      ASSERT_EQ(chunked.size(), one.size());
      size_t differ = 0;
      int most = 0;
      for (size_t i = 0; i < one.size(); ++i) {
        const int d = std::abs(chunked[i] - one[i]);
        if (i < FirstChunk(rate)) {
          ASSERT_EQ(d, 0) << "at " << i;
        }
        differ += d != 0;
        most = std::max(most, d);
      }
      EXPECT_LE(most, 1);
      // Just past the seam the one stream's drift has not shown yet.
      if (n <= ChunkedResampler::ChunkInput(rate) + ChunkedResampler::kRunIn + 1) {
        EXPECT_LE(differ, 3u);
      }
    }
  }
}

// One stream moves its position in fixed point and drifts from the exact
// grid (by about 1e-3 input samples in ten minutes at 44.1 kHz); every chunk
// starts on the grid again. Against the exact samples of a loud 5 kHz tone,
// each chunk's error is that of the first, at the seams too; the one
// stream's grows from 0.42 to 8.8 (RMS) over ten minutes at 44.1 kHz.
TEST(ChunkedResampler, EveryChunkIsOnTheGrid) {
  for (int rate : {44100, 48000, 96000, 44101}) {
    SCOPED_TRACE(rate);
    const size_t chunk = ChunkedResampler::ChunkOutput(rate), chunks = rate % 5 ? 3 : 5;
    const double hz = 5000, amplitude = 20000;
    const std::vector<int16_t> in =
        Sine(hz, kNativeRate, ChunkedResampler::ChunkInput(rate) * chunks, amplitude);
    const std::vector<int16_t> out = Chunked(in, rate, 4, 16384);
    auto error = [&](size_t i) { return out[i] - amplitude * std::sin(2 * M_PI * hz * i / rate); };
    // The first chunk, away from the song's start and the first seam.
    double sum = 0, worst_first = 0;
    for (size_t i = 2000; i < chunk - 2000; ++i) {
      sum += error(i) * error(i);
      worst_first = std::max(worst_first, std::abs(error(i)));
    }
    const double rms_first = std::sqrt(sum / (chunk - 4000));
    EXPECT_LT(rms_first, 1.0);
    for (size_t k = 1; k + 1 < chunks; ++k) {
      SCOPED_TRACE(testing::Message() << "chunk " << k);
      double sum_k = 0, worst = 0;
      for (size_t i = k * chunk - 2000; i < (k + 1) * chunk - 2000; ++i) {
        sum_k += error(i) * error(i);
        worst = std::max(worst, std::abs(error(i)));
      }
      EXPECT_LT(std::sqrt(sum_k / chunk), rms_first * 1.02);
      EXPECT_LE(worst, worst_first + 0.5);
    }
  }
}

// A sink that refuses stops the conversion, in the caller's thread and in
// threads.
TEST(ChunkedResampler, ASinkThatFailsStopsIt) {
  const std::vector<int16_t> in = Music(3 * ChunkedResampler::ChunkInput(44100));
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ChunkedResampler r(44100);
    r.SetThreads(threads);
    int calls = 0;
    auto sink = [&](const int16_t*, size_t) {
      ++calls;
      return false;
    };
    bool ok = true;
    for (size_t at = 0; ok && at < in.size(); at += 16384) ok = r.Write(in.data() + at, std::min<size_t>(16384, in.size() - at), sink);
    if (ok) ok = r.Finish(soundfile::SoundWriter::FramesFor(in.size(), 44100), sink);
    EXPECT_FALSE(ok);
    EXPECT_EQ(calls, 1);
  }
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

// A file written with its rate converted in threads, its samples encoded in
// a thread of their own, is that of one thread: WAV and FLAC, over chunks.
TEST(ChunkedResampler, FilesAreTheSameForAnyThreadCount) {
  const std::vector<int16_t> music = Music(2 * ChunkedResampler::ChunkInput(48000) + 54321);
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  for (auto format : {soundfile::FileFormat::Wav, soundfile::FileFormat::Flac}) {
    std::vector<uint8_t> first;
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const std::string path = dir + "/hsc_chunked_" + std::to_string(getpid()) + ".out";
      const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      soundfile::SoundWriter out(fd, format, 48000);
      out.SetThreads(threads);
      if (threads > 1) out.EncodeInThread();
      for (size_t at = 0; at < music.size(); at += 16384)
        ASSERT_TRUE(out.Write(music.data() + at, std::min<size_t>(16384, music.size() - at)));
      ASSERT_TRUE(out.Finish()) << out.Error();
      close(fd);
      EXPECT_EQ(out.FramesWritten(), soundfile::SoundWriter::FramesFor(music.size(), 48000));
      const std::vector<uint8_t> bytes = FileBytes(path);
      unlink(path.c_str());
      if (first.empty()) first = bytes;
      else EXPECT_TRUE(bytes == first) << "the files differ";
      EXPECT_GT(bytes.size(), 1000000u);
    }
  }
}

}  // namespace
