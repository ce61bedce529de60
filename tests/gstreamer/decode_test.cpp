// hscdec against hsctool render and the library: the frames render writes
// under each property as render's option, pulled from a file or pushed
// through a queue, timed by their frames; the rates, channels and formats
// downstream asks for as the library reads them; mute as the library's;
// what the player does not load refused with an error on the bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hsc/hsc.h"
#include "tests/common/scratch_dir.h"
#include "tests/gstreamer/pipeline.h"
#include "tests/hsc/render.h"

namespace {

size_t ReadFrames(hsc_song* song, int16_t* out, size_t frames) { return hsc_read_s16(song, out, frames); }
size_t ReadFrames(hsc_song* song, float* out, size_t frames) { return hsc_read_float(song, out, frames); }

// What the library reads of a module under `set`, to its end.
template <typename Sample, typename Set>
std::vector<Sample> LibraryRead(const std::string& module, int channels, Set&& set) {
  hsc_song* song = hsc_open_file(module.c_str(), nullptr, nullptr, 0);
  EXPECT_NE(song, nullptr) << module;
  if (!song) return {};
  set(song);
  std::vector<Sample> all, piece(4096 * static_cast<size_t>(channels));
  for (size_t n; (n = ReadFrames(song, piece.data(), 4096)) > 0;)
    all.insert(all.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n * static_cast<size_t>(channels)));
  hsc_close(song);
  return all;
}

TEST(HscDec, PlaysWhatRenderWrites) {
  struct Case {
    const char* module;
    const char* upstream;  // "queue !" pushes the module instead of letting hscdec pull it
    const char* properties;
    std::vector<std::string> render;
  };
  const Case cases[] = {
      {"demos/drive.hsc", "", "", {}},
      {"demos/prism.hsc", "", "raw=true", {"--raw"}},
      {"demos/horizon.hsc", "queue !", "repeats=1", {"--loops", "2"}},
      {"demos/rubber.hsc", "", "fade=0.5 volume=-6.5", {"--fade", "0.5", "--volume", "-6.5"}},
      {"tests/e2e/fixtures/alpha.hsc", "queue !", "volume=12 raw=true", {"--volume", "12", "--raw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.upstream + " hscdec " + c.properties);
    const std::string module = SourcePath(c.module);
    Pipeline p("filesrc location=" + module + " ! " + c.upstream + " hscdec " + c.properties +
               " ! appsink name=out sync=false");
    std::vector<int16_t> samples;
    p.Drain(samples);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(samples, Rendered(module, c.render));
    EXPECT_TRUE(p.TimedByFrames(HSC_NATIVE_RATE, 1));
  }
}

// Downstream's caps: the library's rate conversion, both channels, floats.
TEST(HscDec, GivesTheRateChannelsAndFormatAskedFor) {
  struct Case {
    const char* caps;
    int rate, channels;
    bool is_float;
  };
  const Case cases[] = {{"audio/x-raw,rate=44100", 44100, 1, false},
                        {"audio/x-raw,channels=2", HSC_NATIVE_RATE, 2, false},
                        {"audio/x-raw,format=F32LE", HSC_NATIVE_RATE, 1, true},
                        {"audio/x-raw,format=F32LE,rate=8000,channels=2", 8000, 2, true}};
  const std::string module = SourcePath("demos/drive.hsc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    Pipeline p("filesrc location=" + module + " ! hscdec ! " + c.caps + " ! appsink name=out sync=false");
    auto set = [&c](hsc_song* song) {
      hsc_set_rate(song, c.rate);
      hsc_set_channels(song, c.channels);
    };
    if (c.is_float) {
      std::vector<float> samples;
      p.Drain(samples);
      EXPECT_EQ(samples, LibraryRead<float>(module, c.channels, set));
    } else {
      std::vector<int16_t> samples;
      p.Drain(samples);
      EXPECT_EQ(samples, LibraryRead<int16_t>(module, c.channels, set));
    }
    EXPECT_EQ(p.error, "");
    EXPECT_TRUE(p.TimedByFrames(c.rate, c.channels));
  }
}

TEST(HscDec, MutesAsTheLibraryDoes) {
  struct Case {
    const char* module;
    const char* mute;
    unsigned units;
  };
  const Case cases[] = {{"demos/drive.hsc", "channel-1+channel-9", HSC_UNIT_CHANNEL(1) | HSC_UNIT_CHANNEL(9)},
                        {"demos/prism.hsc", "0x1fe", 0x1FEu},
                        {"demos/rubber.hsc", "channel-4+channel-5+channel-6+channel-7+channel-8",
                         HSC_UNIT_CHANNEL(4) | HSC_UNIT_CHANNEL(5) | HSC_UNIT_CHANNEL(6) | HSC_UNIT_CHANNEL(7) |
                             HSC_UNIT_CHANNEL(8)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " mute=" + c.mute);
    const std::string module = SourcePath(c.module);
    Pipeline p("filesrc location=" + module + " ! hscdec mute=" + c.mute + " ! appsink name=out sync=false");
    std::vector<int16_t> samples;
    p.Drain(samples);
    EXPECT_EQ(p.error, "");
    const std::vector<int16_t> library = LibraryRead<int16_t>(module, 1, [&c](hsc_song* s) { hsc_set_mute(s, c.units); });
    EXPECT_EQ(samples, library);
    EXPECT_NE(library, Rendered(module, {}));
  }
}

// A property changed after the song has begun: the song goes on as it
// would have from its start under it, and the duration follows.
TEST(HscDec, TakesAPropertyChangedWhilePaused) {
  const std::string module = SourcePath("demos/drive.hsc");
  Pipeline p("filesrc location=" + module + " ! hscdec name=dec ! appsink name=out sync=false");
  ASSERT_TRUE(p.Pause());
  const std::vector<int16_t> once = Rendered(module, {}), twice = Rendered(module, {"--loops", "2"});
  gint64 duration = 0;
  ASSERT_TRUE(gst_element_query_duration(p.element, GST_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(gst_util_uint64_scale_int(once.size(), GST_SECOND, HSC_NATIVE_RATE)));
  GstElement* dec = p.Named("dec");
  g_object_set(dec, "repeats", 1, nullptr);
  gst_object_unref(dec);
  ASSERT_TRUE(gst_element_seek_simple(p.element, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
  ASSERT_TRUE(p.Pause());
  ASSERT_TRUE(gst_element_query_duration(p.element, GST_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(gst_util_uint64_scale_int(twice.size(), GST_SECOND, HSC_NATIVE_RATE)));
  std::vector<int16_t> samples;
  p.Drain(samples);
  EXPECT_EQ(samples, twice);
}

// Over 65,535 bytes is more than the player loads: hscdec's error on the
// bus, whether it pulls the file or has it pushed. Through decodebin the
// module's shape is refused, so another finder may claim it: an error all
// the same.
TEST(HscDec, RefusesAModuleTooLarge) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = FileBytes(SourcePath("demos/drive.hsc"));
  bytes.resize(65536);
  dir.Write("large.hsc", bytes);
  for (const char* route : {"hscdec", "queue ! hscdec", "decodebin"}) {
    SCOPED_TRACE(route);
    Pipeline p("filesrc location=" + dir / "large.hsc" + " ! " + route + " ! fakesink");
    EXPECT_FALSE(p.Pause());
    const std::string error = p.Error(5 * GST_SECOND);
    if (std::string(route) == "decodebin") EXPECT_NE(error, "");
    else EXPECT_EQ(error, hsc_error_text(HSC_ERROR_TOO_LARGE));
  }
}

}  // namespace
