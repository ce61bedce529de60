// GStreamer for the plugin's tests: the plugin from the build folder,
// pipelines (gst-launch lines whose sink is an appsink named "out") run to
// their end with every buffer the sink takes, and the bus's error.
#pragma once
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The plugin of this build, found in a registry of the build's own. The
// registry is scanned without GStreamer's scanner program: a sanitizer
// build's plugin cannot be loaded by it, as it is built without them.
//
// Scanning every plugin makes more than 2,048 quarks, and GLib grows its
// quark table by a new block, never freeing the first one (readers take the
// table without a lock), which the leak checker reports at exit. So a
// registry that does not exist yet is written by a child that leaves by
// _exit, before any leak check, and this process only reads it.
inline void StartGstreamer() {
  static const bool started = [] {
    const char* build = std::getenv("HSC_BUILD_DIR");
    if (!build) ADD_FAILURE() << "HSC_BUILD_DIR is not set: no plugin to load";
    const std::string plugins = std::string(build ? build : ".") + "/gstreamer";
    const std::string registry = plugins + "/registry.bin";
    setenv("GST_PLUGIN_PATH", plugins.c_str(), 1);
    setenv("GST_REGISTRY", registry.c_str(), 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    struct stat info;
    if (stat(registry.c_str(), &info) != 0) {
      const pid_t child = fork();
      if (child == 0) {
        gst_init(nullptr, nullptr);
        _exit(0);
      }
      int status = 0;
      if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the registry could not be written in a child process";
    }
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)started;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Pipeline {
  explicit Pipeline(const std::string& description) {
    StartGstreamer();
    GError* error = nullptr;
    element = gst_parse_launch(description.c_str(), &error);
    if (error) {
      ADD_FAILURE() << description << ": " << error->message;
      g_error_free(error);
    }
  }
  ~Pipeline() {
    if (!element) return;
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  GstElement* Named(const char* name) const { return gst_bin_get_by_name(GST_BIN(element), name); }

  // Paused and prerolled; false on an error (see Error).
  bool Pause() {
    gst_element_set_state(element, GST_STATE_PAUSED);
    return gst_element_get_state(element, nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
  }

  // The first error on the bus, "" when none came (within `wait`: an
  // element's error reaches the bus after the state change has failed).
  std::string Error(GstClockTime wait = 0) {
    GstBus* bus = gst_element_get_bus(element);
    std::string text;
    for (GstMessage* m; (m = gst_bus_timed_pop_filtered(bus, text.empty() ? wait : 0, GST_MESSAGE_ERROR));) {
      GError* error = nullptr;
      gst_message_parse_error(m, &error, nullptr);
      if (text.empty()) text = error->message;
      g_error_free(error);
      gst_message_unref(m);
    }
    gst_object_unref(bus);
    return text;
  }

  // Plays to the end of stream or an error, the buffers' samples (of type
  // Sample) appended to `samples`, and of each buffer its timestamp, its
  // first frame (the buffer's offset) and its count of samples.
  template <typename Sample>
  void Drain(std::vector<Sample>& samples) {
    GstElement* sink = Named("out");
    ASSERT_NE(sink, nullptr) << "the pipeline has no appsink named out";
    gst_element_set_state(element, GST_STATE_PLAYING);
    for (int idle = 0; idle < 300;) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
      if (!sample) {
        if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
        if (!(error = Error()).empty()) break;
        ++idle;
        continue;
      }
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      gst_buffer_map(buffer, &map, GST_MAP_READ);
      const size_t at = samples.size(), count = map.size / sizeof(Sample);
      samples.resize(at + count);
      std::memcpy(samples.data() + at, map.data, count * sizeof(Sample));
      gst_buffer_unmap(buffer, &map);
      buffers.push_back({GST_BUFFER_PTS(buffer), GST_BUFFER_OFFSET(buffer), count});
      gst_sample_unref(sample);
    }
    gst_object_unref(sink);
    if (error.empty()) error = Error();
  }

  // Whether each buffer's timestamp is its first frame's time at `rate`
  // (rounded down to the nanosecond), and each starts where the last ended.
  bool TimedByFrames(int rate, int channels) const {
    for (size_t i = 0; i < buffers.size(); ++i) {
      if (buffers[i].pts != gst_util_uint64_scale_int(buffers[i].frame, GST_SECOND, rate)) return false;
      if (i && buffers[i].frame != buffers[i - 1].frame + buffers[i - 1].samples / static_cast<size_t>(channels))
        return false;
    }
    return true;
  }

  struct Buffer {
    GstClockTime pts;
    guint64 frame;
    size_t samples;
  };
  GstElement* element = nullptr;
  std::vector<Buffer> buffers;
  std::string error;
};
