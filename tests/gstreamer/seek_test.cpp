// A seek in a pipeline lands on the frame render writes at that time: the
// first frame at or after it, whether hscdec pulls the file or has it
// pushed; a seek with a stop ends there, one from the end counts from the
// duration; the duration and seeking queries say what render's file holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hsc/hsc.h"
#include "tests/gstreamer/pipeline.h"
#include "tests/hsc/render.h"

namespace {

using Samples = std::vector<int16_t>;

// Both bounds are clamped to the length, so a range past the end comes out empty instead of
// running off the vector. `from` must not exceed `to`; clamping keeps that order.
Samples Slice(const Samples& s, uint64_t from, uint64_t to) {
  from = std::min<uint64_t>(from, s.size());
  to = std::min<uint64_t>(to, s.size());
  return Samples(s.begin() + static_cast<ptrdiff_t>(from), s.begin() + static_cast<ptrdiff_t>(to));
}

// The first frame whose time is `t` or later.
uint64_t FrameAt(GstClockTime t) { return gst_util_uint64_scale_int_ceil(t, HSC_NATIVE_RATE, GST_SECOND); }

TEST(HscDecSeek, LandsOnRendersFrame) {
  const std::string module = SourcePath("demos/drive.hsc");
  // The options have to agree with the pipeline's: `--raw` here goes with `raw=true` on hscdec
  // below, or the samples compared would not be of the same rendering.
  const Samples render = Rendered(module, {"--raw"});
  const GstClockTime end = gst_util_uint64_scale_int(render.size(), GST_SECOND, HSC_NATIVE_RATE);
  // On a frame, between two, a nanosecond after one, past the loop point,
  // the last frame, past the end.
  const GstClockTime times[] = {0,
                                10 * GST_SECOND,
                                12'345'678'901,
                                gst_util_uint64_scale_int(1'000'000, GST_SECOND, HSC_NATIVE_RATE) + 1,
                                80 * GST_SECOND,
                                gst_util_uint64_scale_int(render.size() - 1, GST_SECOND, HSC_NATIVE_RATE),
                                end + GST_SECOND};
  // With nothing in between, hscdec can pull from filesrc; a queue's source pad only pushes, so
  // the second round takes the other path.
  for (const char* upstream : {"", "queue !"}) {
    for (const GstClockTime t : times) {
      SCOPED_TRACE(std::string(upstream) + " seek to " + std::to_string(t) + " ns");
      // Each seek gets a pipeline of its own, so the buffers recorded are of that seek alone.
      // `sync=false` lets the sink take buffers without waiting for the clock.
      Pipeline p("filesrc location=" + module + " ! " + upstream + " hscdec raw=true ! appsink name=out sync=false");
      ASSERT_TRUE(p.Pause());
      // The seek is made once prerolled, and its flush throws away the buffer the sink already
      // holds. Otherwise the first sample pulled would be frame 0's.
      ASSERT_TRUE(gst_element_seek_simple(p.element, GST_FORMAT_TIME,
                                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                          static_cast<gint64>(t)));
      Samples samples;
      p.Drain(samples);
      EXPECT_EQ(p.error, "");
      // A frame's time is rounded down to the nanosecond and FrameAt rounds up, so a frame's own
      // time gives that frame back. One nanosecond after frame 1,000,000's rounded time gives
      // 1,000,001.
      const uint64_t frame = FrameAt(t);
      EXPECT_EQ(samples, Slice(render, frame, render.size()));
      // Past the end the slice is empty and no buffer came, so there is no front buffer to look
      // at.
      if (frame >= render.size()) continue;
      ASSERT_FALSE(p.buffers.empty());
      EXPECT_EQ(p.buffers.front().frame, frame);
      EXPECT_GE(p.buffers.front().pts, t);
      EXPECT_TRUE(p.TimedByFrames(HSC_NATIVE_RATE, 1));
    }
  }
}

TEST(HscDecSeek, EndsAtTheStopAsked) {
  const std::string module = SourcePath("demos/prism.hsc");
  const Samples render = Rendered(module, {});
  Pipeline p("filesrc location=" + module + " ! hscdec ! appsink name=out sync=false");
  ASSERT_TRUE(p.Pause());
  // Both times round up and the stop is exclusive. At 49,716 Hz, 5 s and 7 ns starts at frame
  // 248,581, and 6.5 s is exactly frame 323,154, so the last one expected is 323,153.
  const gint64 start = 5 * GST_SECOND + 7, stop = 6'500'000'000;
  ASSERT_TRUE(gst_element_seek(p.element, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, start,
                               GST_SEEK_TYPE_SET, stop));
  Samples samples;
  p.Drain(samples);
  EXPECT_EQ(samples, Slice(render, FrameAt(start), FrameAt(stop)));
}

TEST(HscDecSeek, CountsFromTheEnd) {
  const std::string module = SourcePath("demos/rubber.hsc");
  const Samples render = Rendered(module, {});
  const GstClockTime end = gst_util_uint64_scale_int(render.size(), GST_SECOND, HSC_NATIVE_RATE);
  Pipeline p("filesrc location=" + module + " ! hscdec ! appsink name=out sync=false");
  ASSERT_TRUE(p.Pause());
  // The offset is negative because it is added to the duration; the stop, of type NONE, is left as
  // it was.
  ASSERT_TRUE(gst_element_seek(p.element, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_END,
                               -2 * GST_SECOND, GST_SEEK_TYPE_NONE, -1));
  Samples samples;
  p.Drain(samples);
  EXPECT_EQ(samples, Slice(render, FrameAt(end - 2 * GST_SECOND), render.size()));
}

TEST(HscDecSeek, QueriesSayWhatRenderWrites) {
  const std::string module = SourcePath("demos/horizon.hsc");
  const Samples render = Rendered(module, {});
  Pipeline p("filesrc location=" + module + " ! hscdec ! appsink name=out sync=false");
  ASSERT_TRUE(p.Pause());
  const gint64 end = static_cast<gint64>(gst_util_uint64_scale_int(render.size(), GST_SECOND, HSC_NATIVE_RATE));
  gint64 duration = 0, frames = 0;
  ASSERT_TRUE(gst_element_query_duration(p.element, GST_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, end);
  // Frames are asked for at the sink's pad, whose peer queries go to the pad linked upstream of
  // it. In the default format raw audio counts frames, and with one channel that is render's count
  // of samples.
  GstElement* out = p.Named("out");
  GstPad* pad = gst_element_get_static_pad(out, "sink");
  EXPECT_TRUE(gst_pad_peer_query_duration(pad, GST_FORMAT_DEFAULT, &frames));
  EXPECT_EQ(frames, static_cast<gint64>(render.size()));
  GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
  ASSERT_TRUE(gst_pad_peer_query(pad, seeking));
  gboolean seekable = FALSE;
  gint64 from = -1, to = -1;
  gst_query_parse_seeking(seeking, nullptr, &seekable, &from, &to);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, end);
  // The query, the pad and the element are each a reference this test holds, so each is given
  // back.
  gst_query_unref(seeking);
  gst_object_unref(pad);
  gst_object_unref(out);
}

}  // namespace
