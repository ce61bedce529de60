// The FLAC writer's frames are encoded in chunks by encoders of their own
// and put in order: the stream must be byte for byte what one libFLAC
// encoder writes at the same settings.
#include "soundfile/flac_writer.h"

#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "soundfile/md5.h"

namespace {

using soundfile::FlacWriter;
using soundfile::Md5;

// Sound that moves through what a frame's encoder chooses between: silence
// (constant subframes), tones and chords (prediction), noise (large
// residuals), and for two channels stretches where they are equal, opposite
// or unrelated (the stereo decorrelation chosen frame by frame).
std::vector<std::vector<int32_t>> Music(size_t n, int channels, int bits) {
  std::vector<std::vector<int32_t>> out(static_cast<size_t>(channels), std::vector<int32_t>(n));
  const double full = std::ldexp(1.0, bits - 1) - 1;
  uint32_t noise = 12345;
  for (size_t i = 0; i < n; ++i) {
    noise = noise * 1664525 + 1013904223;
    const double r = static_cast<int32_t>(noise) / 2147483648.0;
    const size_t part = (i / 3000) % 6;
    const double t = static_cast<double>(i);
    double a = 0;
    if (part == 1) a = 0.5 * std::sin(t * 0.031);
    if (part == 2) a = 0.3 * std::sin(t * 0.011) + 0.2 * std::sin(t * 0.173) + 0.01 * r;
    if (part == 3) a = 0.6 * r;
    if (part == 4) a = (i / 40) % 2 ? 0.99 : -0.99;
    if (part == 5) a = 0.4 * std::sin(t * 0.002 * (1 + static_cast<double>(i % 7000) / 7000));
    const int32_t v = static_cast<int32_t>(std::lround(a * full));
    out[0][i] = v;
    for (int ch = 1; ch < channels; ++ch) {
      const size_t mode = (i / 5000) % 3;
      out[ch][i] = mode == 0 ? v : mode == 1 ? -v : static_cast<int32_t>(std::lround(0.3 * std::sin(t * 0.05) * full));
    }
  }
  return out;
}

// One libFLAC encoder, as a plain stream writer would set it up: compression
// level 5, the block size left to libFLAC, its header completed at the end
// through seeks.
struct Memory {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

std::vector<uint8_t> OneEncoder(const std::vector<std::vector<int32_t>>& s, size_t n, int bits, int rate) {
  Memory m;
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(e, static_cast<uint32_t>(s.size()));
  FLAC__stream_encoder_set_bits_per_sample(e, static_cast<uint32_t>(bits));
  FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(rate));
  FLAC__stream_encoder_set_compression_level(e, 5);
  auto write = [](const FLAC__StreamEncoder*, const FLAC__byte b[], size_t n, uint32_t, uint32_t, void* p) {
    Memory& m = *static_cast<Memory*>(p);
    if (m.bytes.size() < m.at + n) m.bytes.resize(m.at + n);
    std::memcpy(m.bytes.data() + m.at, b, n);
    m.at += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  auto seek = [](const FLAC__StreamEncoder*, FLAC__uint64 to, void* p) {
    static_cast<Memory*>(p)->at = static_cast<size_t>(to);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  };
  auto tell = [](const FLAC__StreamEncoder*, FLAC__uint64* to, void* p) {
    *to = static_cast<Memory*>(p)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  };
  EXPECT_EQ(FLAC__stream_encoder_init_stream(e, write, seek, tell, nullptr, &m), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  std::vector<const FLAC__int32*> planes(s.size());
  for (size_t at = 0, piece = 1000; at < n; at += piece) {
    for (size_t ch = 0; ch < s.size(); ++ch) planes[ch] = s[ch].data() + at;
    EXPECT_TRUE(FLAC__stream_encoder_process(e, planes.data(), static_cast<uint32_t>(std::min(piece, n - at))));
  }
  EXPECT_TRUE(FLAC__stream_encoder_finish(e));
  FLAC__stream_encoder_delete(e);
  return m.bytes;
}

struct Written {
  std::vector<uint8_t> bytes;
  bool ok = false;
  std::string error;
};

// The writer, given the samples in pieces of uneven size.
Written Ours(const std::vector<std::vector<int32_t>>& s, size_t n, int bits, int rate, unsigned threads,
             size_t chunk_blocks = FlacWriter::kChunkBlocks, size_t fail_after = SIZE_MAX) {
  Written w;
  FlacWriter::Output to;
  to.append = [&](const uint8_t* b, size_t k) {
    if (w.bytes.size() + k > fail_after) return false;
    w.bytes.insert(w.bytes.end(), b, b + k);
    return true;
  };
  to.overwrite = [&](uint64_t at, const uint8_t* b, size_t k) {
    if (at + k > w.bytes.size()) return false;
    std::memcpy(w.bytes.data() + at, b, k);
    return true;
  };
  FlacWriter flac(to, static_cast<int>(s.size()), bits, rate, chunk_blocks);
  flac.SetThreads(threads);
  bool ok = flac.Ok();
  std::vector<int16_t> mono;
  const bool as_mono = s.size() == 1 && bits == 16;
  if (as_mono) mono.assign(s[0].begin(), s[0].begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<const int32_t*> planes(s.size());
  for (size_t at = 0, piece = 1; ok && at < n; at += piece, piece = piece * 7 % 9001 + 1) {
    piece = std::min(piece, n - at);
    if (as_mono) {
      ok = flac.Write(mono.data() + at, piece);
    } else {
      for (size_t ch = 0; ch < s.size(); ++ch) planes[ch] = s[ch].data() + at;
      ok = flac.Write(planes.data(), piece);
    }
  }
  w.ok = flac.Finish() && ok;
  w.error = flac.Error();
  return w;
}

// Lengths about the block and chunk edges, and past 128 frames, where a
// frame's number takes two bytes.
TEST(FlacWriter, EveryThreadCountWritesTheStreamOfOneEncoder) {
  constexpr size_t kBlock = FlacWriter::kBlock, kChunk = FlacWriter::kChunkBlocks * kBlock;
  const size_t lengths[] = {0,          1,          kBlock - 1, kBlock,         kBlock + 1,
                            kChunk - 1, kChunk,     kChunk + 1, 3 * kChunk + 77, 2 * kChunk + kBlock};
  struct Layout {
    int channels, bits, rate;
  };
  const Layout layouts[] = {{1, 16, 44100}, {2, 24, 49716}};
  for (const Layout& l : layouts) {
    const std::vector<std::vector<int32_t>> s = Music(3 * kChunk + 77, l.channels, l.bits);
    for (size_t n : lengths) {
      SCOPED_TRACE(std::to_string(l.channels) + " x " + std::to_string(l.bits) + " bits, " + std::to_string(n) +
                   " samples");
      const std::vector<uint8_t> expected = OneEncoder(s, n, l.bits, l.rate);
      ASSERT_GT(expected.size(), 80u);
      for (unsigned threads : {1u, 2u, 3u, 8u}) {
        const Written got = Ours(s, n, l.bits, l.rate, threads);
        ASSERT_TRUE(got.ok) << got.error;
        ASSERT_EQ(got.bytes.size(), expected.size()) << threads << " threads";
        EXPECT_TRUE(got.bytes == expected) << threads << " threads: the streams differ";
      }
    }
  }
}

// Frame numbers from 2,048 take three bytes; small chunks put many of their
// edges on the way there.
TEST(FlacWriter, FrameNumbersPastTwoThousandAndFortyEight) {
  const size_t n = 2100 * FlacWriter::kBlock + 5;
  const std::vector<std::vector<int32_t>> s = Music(n, 1, 16);
  const std::vector<uint8_t> expected = OneEncoder(s, n, 16, 49716);
  for (size_t chunk_blocks : {size_t{1}, size_t{7}}) {
    const Written got = Ours(s, n, 16, 49716, 8, chunk_blocks);
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_TRUE(got.bytes == expected) << chunk_blocks << " blocks a chunk: the streams differ";
  }
}

// A failed write stops the writer with an error, whatever the thread count,
// and it stays failed.
TEST(FlacWriter, AFailedWriteIsAnError) {
  const size_t n = 5 * FlacWriter::kChunkBlocks * FlacWriter::kBlock;
  const std::vector<std::vector<int32_t>> s = Music(n, 1, 16);
  for (size_t fail_after : {size_t{10}, size_t{200'000}}) {
    for (unsigned threads : {1u, 4u}) {
      const Written got = Ours(s, n, 16, 44100, threads, FlacWriter::kChunkBlocks, fail_after);
      EXPECT_FALSE(got.ok) << threads << " threads, failing after " << fail_after;
      EXPECT_EQ(got.error, "the write failed");
      EXPECT_LE(got.bytes.size(), fail_after);
    }
  }
}

// The digest of the samples in the header: RFC 1321's examples, and the
// same digest whatever pieces the bytes come in.
TEST(FlacWriter, Md5GivesTheKnownDigests) {
  auto hex = [](const std::array<uint8_t, 16>& d) {
    std::string s;
    for (uint8_t b : d) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
    return s;
  };
  struct Case {
    std::string text, digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}, size_t{1000}}) {
      Md5 md5;
      for (size_t at = 0; at < c.text.size(); at += piece)
        md5.Update(reinterpret_cast<const uint8_t*>(c.text.data()) + at, std::min(piece, c.text.size() - at));
      EXPECT_EQ(hex(md5.Final()), c.digest) << '"' << c.text << "\" in pieces of " << piece;
    }
  }
}

}  // namespace
