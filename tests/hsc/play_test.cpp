// A song read through the library against hsctool render: the same frames
// at the chip's rate and at others, as long as render's file, after any
// seek, under each setting, in mono and stereo, 16-bit and float.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hsc/hsc.h"
#include "tests/hsc/render.h"

namespace {

using Samples = std::vector<int16_t>;

struct Open {
  explicit Open(const std::string& path) : song(hsc_open_file(path.c_str(), nullptr, nullptr, 0)) {
    EXPECT_NE(song, nullptr) << path;
  }
  ~Open() { hsc_close(song); }
  hsc_song* song;
};

// The rest of the song in pieces of changing sizes.
Samples ReadAll(hsc_song* song, size_t channels = 1) {
  Samples all;
  for (size_t piece = 1;; piece = piece * 13 % 9001 + 1) {
    Samples got(piece * channels);
    const size_t n = hsc_read_s16(song, got.data(), piece);
    if (!n) break;
    all.insert(all.end(), got.begin(), got.begin() + static_cast<ptrdiff_t>(n * channels));
  }
  return all;
}

Samples From(const Samples& s, uint64_t at, size_t n = SIZE_MAX) {
  at = std::min<uint64_t>(at, s.size());
  return Samples(s.begin() + static_cast<ptrdiff_t>(at),
                 s.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(s.size(), at + std::min<uint64_t>(n, s.size()))));
}

// At the chip's rate and through the rate conversion, at rates that meet
// the chip's grid every 14.4 s (44.1, 48 kHz) and every 72 s (44,101 Hz),
// raw and with the card's coupling: the frames render writes, as many, and
// the duration says so before the first read.
TEST(HscPlay, ReadsWhatRenderWrites) {
  struct Case {
    const char* module;
    int rate;
    bool raw;
  };
  const Case cases[] = {{"demos/drive.hsc", HSC_NATIVE_RATE, true},   {"demos/prism.hsc", HSC_NATIVE_RATE, false},
                        {"demos/horizon.hsc", 44100, false},           {"tests/e2e/fixtures/alpha.hsc", 48000, true},
                        {"tests/e2e/fixtures/beta.hsc", 44101, false}, {"demos/rubber.hsc", 8000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " at " + std::to_string(c.rate));
    std::vector<std::string> options = {"--rate", std::to_string(c.rate)};
    if (c.rate == HSC_NATIVE_RATE) options.clear();
    if (c.raw) options.push_back("--raw");
    const Samples rendered = Rendered(SourcePath(c.module), options);
    Open s(SourcePath(c.module));
    ASSERT_EQ(hsc_set_rate(s.song, c.rate), HSC_OK);
    ASSERT_EQ(hsc_set_raw(s.song, c.raw), HSC_OK);
    EXPECT_EQ(hsc_rate(s.song), c.rate);
    EXPECT_EQ(hsc_duration(s.song), static_cast<int64_t>(rendered.size()));
    EXPECT_EQ(hsc_position(s.song), 0);
    const Samples read = ReadAll(s.song);
    EXPECT_EQ(read.size(), rendered.size());
    EXPECT_TRUE(read == rendered);
    EXPECT_EQ(hsc_position(s.song), static_cast<int64_t>(rendered.size()));
  }
}

// Exact lengths that end the song about the points where the conversion's
// chunks meet (every 715,909 samples at 44.1 kHz, each chunk's stream
// running 16,384 samples into the next one and fed 131,072 past that):
// render's frames, however the end falls.
TEST(HscPlay, AnEndAboutTheChunksMeetingIsRendersEnd) {
  const std::string module = SourcePath("tests/e2e/fixtures/alpha.hsc");
  for (const uint64_t samples : {715909u, 715910u, 715909u + 16384u, 715909u + 16384u + 131072u - 1u,
                                 715909u + 16384u + 131072u + 1u, 2u * 715909u + 100u}) {
    SCOPED_TRACE(samples);
    const double seconds = samples / (3579545.0 / 72);
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", seconds);
    const Samples rendered = Rendered(module, {"--seconds", text, "--rate", "44100", "--raw"});
    Open s(module);
    hsc_set_raw(s.song, 1);
    ASSERT_EQ(hsc_set_length(s.song, std::atof(text)), HSC_OK);
    ASSERT_EQ(hsc_set_rate(s.song, 44100), HSC_OK);
    EXPECT_EQ(hsc_duration(s.song), static_cast<int64_t>(rendered.size()));
    EXPECT_TRUE(ReadAll(s.song) == rendered);
  }
}

// A seek lands on the frame exactly, forward and back, within a chunk of the
// conversion and across them, into the tail, past the end (to the end).
TEST(HscPlay, ASeekLandsOnTheFrameRenderHasThere) {
  const std::string module = SourcePath("demos/horizon.hsc");
  for (const int rate : {HSC_NATIVE_RATE, 44100, 44101}) {
    SCOPED_TRACE(rate);
    const Samples rendered =
        Rendered(module, rate == HSC_NATIVE_RATE ? std::vector<std::string>{} : std::vector<std::string>{"--rate", std::to_string(rate)});
    const int64_t end = static_cast<int64_t>(rendered.size());
    Open s(module);
    ASSERT_EQ(hsc_set_rate(s.song, rate), HSC_OK);
    for (const int64_t frame : {int64_t{1234567}, int64_t{7}, int64_t{650000}, int64_t{649999}, end - 20000,
                                int64_t{0}, end / 2, end - 1, end, end + 100000}) {
      SCOPED_TRACE(frame);
      ASSERT_EQ(hsc_seek(s.song, frame), HSC_OK);
      EXPECT_EQ(hsc_position(s.song), std::min(frame, end));
      Samples got(30000);
      got.resize(hsc_read_s16(s.song, got.data(), got.size()));
      EXPECT_TRUE(got == From(rendered, static_cast<uint64_t>(frame), 30000));
    }
  }
}

// The settings, each against render's option for it: repeats (--loops N+1),
// fade, an exact length, volume, linear, tempo; and a change of repeats in
// the middle of the song, before the fade and in it, goes on as the new
// count plays from the start.
TEST(HscPlay, SettingsAreRendersOptions) {
  const std::string module = SourcePath("tests/e2e/fixtures/beta.hsc");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int repeats, tempo;
    double fade, length, volume;
    bool linear;
  };
  const Case cases[] = {
      {"repeats 2, fade 1", {"--loops", "3", "--fade", "1"}, 2, 100, 1, 0, 0, false},
      {"length", {"--seconds", "12.5"}, 0, 100, 3, 12.5, 0, false},
      {"volume", {"--volume", "7.5"}, 0, 100, 3, 0, 7.5, false},
      {"linear", {"--linear"}, 0, 100, 3, 0, 0, true},
      {"tempo", {"--tempo", "140"}, 0, 140, 3, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Samples rendered = Rendered(module, c.options);
    Open s(module);
    EXPECT_EQ(hsc_set_repeats(s.song, c.repeats), HSC_OK);
    EXPECT_EQ(hsc_set_fade(s.song, c.fade), HSC_OK);
    EXPECT_EQ(hsc_set_length(s.song, c.length), HSC_OK);
    EXPECT_EQ(hsc_set_volume(s.song, c.volume), HSC_OK);
    EXPECT_EQ(hsc_set_linear(s.song, c.linear), HSC_OK);
    EXPECT_EQ(hsc_set_tempo(s.song, c.tempo), HSC_OK);
    EXPECT_EQ(hsc_duration(s.song), static_cast<int64_t>(rendered.size()));
    EXPECT_TRUE(ReadAll(s.song) == rendered);
  }
  const Samples three = Rendered(module, {"--loops", "3"}), once = Rendered(module, {});
  for (const int64_t at : {int64_t{300000}, static_cast<int64_t>(once.size()) - 200000}) {
    for (const int rate : {HSC_NATIVE_RATE, 48000}) {
      SCOPED_TRACE(std::to_string(at) + " at " + std::to_string(rate));
      Open s(module);
      hsc_set_rate(s.song, rate);
      const int64_t frame = rate == HSC_NATIVE_RATE ? at : at * 48000 / 49716;
      Samples first(static_cast<size_t>(frame));
      ASSERT_EQ(hsc_read_s16(s.song, first.data(), first.size()), first.size());
      ASSERT_EQ(hsc_set_repeats(s.song, 2), HSC_OK);
      EXPECT_EQ(hsc_position(s.song), frame);
      const Samples expected = rate == HSC_NATIVE_RATE ? three : Rendered(module, {"--loops", "3", "--rate", "48000"});
      EXPECT_TRUE(ReadAll(s.song) == From(expected, static_cast<uint64_t>(frame)));
    }
  }
}

// Mute leaves units out of the sum: in the chip's linear output (its sum,
// clamped only past 16 bits, which these songs never reach) what two
// songs muting complementary units give adds up to the whole; muting every
// unit is silence; and a unit muted all along comes back exactly as it
// sounds in the song never muted (it was computed all the same), also
// through the conversion.
TEST(HscPlay, MuteLeavesUnitsOutAndBringsThemBackSeamlessly) {
  for (const char* name : {"tests/e2e/fixtures/alpha.hsc", "demos/drive.hsc"}) {
    SCOPED_TRACE(name);
    const std::string module = SourcePath(name);
    const unsigned first = HSC_UNIT_CHANNEL(1) | HSC_UNIT_CHANNEL(3) | HSC_UNIT_CHANNEL(8) | HSC_UNIT_SNARE;
    std::vector<Samples> parts;
    for (const unsigned muted : {0u, first, HSC_UNITS_ALL & ~first, HSC_UNITS_ALL}) {
      Open s(module);
      hsc_set_raw(s.song, 1);
      hsc_set_linear(s.song, 1);
      ASSERT_EQ(hsc_set_mute(s.song, muted), HSC_OK);
      parts.emplace_back(400000);
      ASSERT_EQ(hsc_read_s16(s.song, parts.back().data(), 400000), 400000u);
    }
    int peak = 0;
    for (size_t i = 0; i < 400000; ++i) {
      ASSERT_EQ(parts[1][i] + parts[2][i], parts[0][i]) << i;
      ASSERT_EQ(parts[3][i], 0) << i;
      peak = std::max(peak, std::abs(static_cast<int>(parts[0][i])));
    }
    EXPECT_LT(peak, 32767) << "clamped: the parts would not add up";
    EXPECT_NE(parts[1], parts[0]);
    for (const int rate : {HSC_NATIVE_RATE, 44100}) {
      SCOPED_TRACE(rate);
      Open whole(module), muted(module);
      for (hsc_song* song : {whole.song, muted.song}) {
        hsc_set_rate(song, rate);
        hsc_set_raw(song, 1);
      }
      hsc_set_mute(muted.song, HSC_UNIT_CHANNEL(2) | HSC_UNIT_CHANNEL(5));
      Samples a(300000), b(300000);
      hsc_read_s16(whole.song, a.data(), a.size());
      hsc_read_s16(muted.song, b.data(), b.size());
      EXPECT_NE(a, b);
      ASSERT_EQ(hsc_set_mute(muted.song, 0), HSC_OK);
      EXPECT_EQ(hsc_position(muted.song), 300000);
      hsc_read_s16(whole.song, a.data(), a.size());
      hsc_read_s16(muted.song, b.data(), b.size());
      EXPECT_TRUE(a == b);
    }
  }
}

// Stereo carries the chip's one channel twice; float is the 16-bit sample
// over 32,768.
TEST(HscPlay, StereoAndFloat) {
  const std::string module = SourcePath("demos/drive.hsc");
  Open mono(module), stereo(module), floats(module);
  ASSERT_EQ(hsc_set_channels(stereo.song, 2), HSC_OK);
  ASSERT_EQ(hsc_set_channels(floats.song, 2), HSC_OK);
  EXPECT_EQ(hsc_channels(stereo.song), 2);
  Samples m(50000), st(100000);
  std::vector<float> f(100000);
  ASSERT_EQ(hsc_read_s16(mono.song, m.data(), 50000), 50000u);
  ASSERT_EQ(hsc_read_s16(stereo.song, st.data(), 50000), 50000u);
  ASSERT_EQ(hsc_read_float(floats.song, f.data(), 50000), 50000u);
  for (size_t i = 0; i < 50000; ++i) {
    ASSERT_EQ(st[2 * i], m[i]) << i;
    ASSERT_EQ(st[2 * i + 1], m[i]) << i;
    ASSERT_EQ(f[2 * i], m[i] / 32768.0f) << i;
    ASSERT_EQ(f[2 * i + 1], m[i] / 32768.0f) << i;
  }
}

// For ever: no duration, and the song goes on past where it would have
// ended.
TEST(HscPlay, ForEverHasNoEnd) {
  const std::string module = SourcePath("tests/e2e/fixtures/beta.hsc");
  const Samples endless = Rendered(module, {"--seconds", "120"});
  Open s(module);
  ASSERT_EQ(hsc_set_repeats(s.song, -1), HSC_OK);
  EXPECT_EQ(hsc_duration(s.song), -1);
  Samples got(endless.size());
  ASSERT_EQ(hsc_read_s16(s.song, got.data(), got.size()), got.size());
  EXPECT_TRUE(got == endless);
  ASSERT_EQ(hsc_seek(s.song, 100 * 49716), HSC_OK);
  EXPECT_EQ(hsc_read_s16(s.song, got.data(), 1000), 1000u);
}

}  // namespace
