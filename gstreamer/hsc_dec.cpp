// hscdec. A module is at most 65,535 bytes and plays only whole, so it is
// read first: pulled where upstream gives ranges (a file), else gathered
// from upstream's buffers up to its end of stream. A task on the source pad
// then opens it with libhsc and reads the song in buffers of kChunkFrames.
//
// Output: what downstream takes of 16-bit or float samples, 1 or 2 channels
// (the chip is mono: both carry the same sample), 1000 to 384,000 Hz; where
// it takes anything, the chip's own 49,716 Hz mono 16-bit, unconverted
// (libhsc converts other rates as hsctool render --rate does). Timestamps
// count frames at the negotiated rate, so at 49,716 Hz frame n is at
// n / 49,716 s, as a render's WAV has it. A seek to time t goes to the
// first frame at or after t, exactly (hsc_seek replays the song to it).
//
// Threads: the properties are set under the object lock and taken by the
// task before its next buffer; the song itself is touched only by the task,
// or by a seek holding the source pad's stream lock (the task waits); the
// queries read the duration and position the task keeps under the object
// lock.
#include "gstreamer/hsc_dec.h"

#include <gst/audio/audio.h>

#include "hsc/hsc.h"

GST_DEBUG_CATEGORY_STATIC(hsc_dec_debug);
#define GST_CAT_DEFAULT hsc_dec_debug

struct _GstHscDec {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;

  // The properties (object lock), and whether the song has them yet.
  int repeats;
  double fade;
  double volume;
  gboolean raw;
  guint mute;
  gboolean settings_changed;

  // The task's (or a seek's, with the stream lock).
  gboolean pull;            // upstream gives ranges: the task pulls the module
  GByteArray* bytes;        // the module as read
  gboolean bytes_complete;  // all of it (upstream's end of stream, in push mode)
  hsc_song* song;
  gboolean started;  // stream-start pushed
  gboolean negotiated;
  gboolean is_float;
  GstSegment segment;
  gboolean segment_pending;  // to push before the next buffer
  gboolean seek_pending;     // the song to go to segment.position first
  gboolean discont;
  guint32 seqnum;

  // For the queries (object lock).
  int rate;          // 0 until negotiated
  int64_t duration;  // frames at the rate; -1 unknown or for ever
  int64_t position;  // frames at the rate
  gboolean opened;
  gboolean seekable;  // the whole module is in, or upstream gives ranges
};

G_DEFINE_TYPE(GstHscDec, gst_hsc_dec, GST_TYPE_ELEMENT)

namespace {

constexpr size_t kChunkFrames = 2048;
constexpr guint64 kLargestModule = 65535;
constexpr int kDefaultRepeats = 0;
constexpr double kDefaultFade = 3, kDefaultVolume = 0;
// An error this element has already posted on the bus.
constexpr GstFlowReturn kPosted = GST_FLOW_CUSTOM_ERROR;

enum Property { kPropertyRepeats = 1, kPropertyFade, kPropertyVolume, kPropertyRaw, kPropertyMute };

#define HSC_DEC_FORMATS "{ " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(F32) " }"
GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-hsc"));
// The rates and channels libhsc reads (hsc/hsc.h).
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) " HSC_DEC_FORMATS ", layout = (string) interleaved, "
                    "rate = (int) [ 1000, 384000 ], channels = (int) [ 1, 2 ]"));

// The channels the mute property takes: libhsc's units of the chip's nine
// melodic channels. Its drums (hsc/hsc.h) are left out: the engine never
// turns the chip's rhythm mode on.
GType ChannelsType() {
  static gsize type = 0;
  static const GFlagsValue channels[] = {
      {HSC_UNIT_CHANNEL(1), "Channel 1", "channel-1"}, {HSC_UNIT_CHANNEL(2), "Channel 2", "channel-2"},
      {HSC_UNIT_CHANNEL(3), "Channel 3", "channel-3"}, {HSC_UNIT_CHANNEL(4), "Channel 4", "channel-4"},
      {HSC_UNIT_CHANNEL(5), "Channel 5", "channel-5"}, {HSC_UNIT_CHANNEL(6), "Channel 6", "channel-6"},
      {HSC_UNIT_CHANNEL(7), "Channel 7", "channel-7"}, {HSC_UNIT_CHANNEL(8), "Channel 8", "channel-8"},
      {HSC_UNIT_CHANNEL(9), "Channel 9", "channel-9"}, {0, nullptr, nullptr}};
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_flags_register_static("GstHscChannels", channels));
  return type;
}

void Fail(GstHscDec* self, const char* text, const char* detail) {
  GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", text), ("%s", detail));
}

// Back to the state of a new element, the properties kept.
void Reset(GstHscDec* self) {
  if (self->song) hsc_close(self->song);
  self->song = nullptr;
  g_byte_array_set_size(self->bytes, 0);
  self->bytes_complete = FALSE;
  self->started = self->negotiated = self->seek_pending = FALSE;
  self->segment_pending = self->discont = TRUE;
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  self->seqnum = gst_util_seqnum_next();
  GST_OBJECT_LOCK(self);
  self->settings_changed = TRUE;
  self->rate = 0;
  self->duration = -1;
  self->position = 0;
  self->opened = self->seekable = FALSE;
  GST_OBJECT_UNLOCK(self);
}

void SetSeekable(GstHscDec* self) {
  GST_OBJECT_LOCK(self);
  self->seekable = TRUE;
  GST_OBJECT_UNLOCK(self);
}

// The module from upstream's ranges, to its end or one byte past the
// largest module.
GstFlowReturn PullModule(GstHscDec* self) {
  while (self->bytes->len <= kLargestModule) {
    GstBuffer* buffer = nullptr;
    const GstFlowReturn ret =
        gst_pad_pull_range(self->sinkpad, self->bytes->len, kLargestModule + 1 - self->bytes->len, &buffer);
    if (ret == GST_FLOW_EOS) break;
    if (ret != GST_FLOW_OK) return ret;
    GstMapInfo map;
    const bool empty = !gst_buffer_map(buffer, &map, GST_MAP_READ) || map.size == 0;
    if (!empty) {
      g_byte_array_append(self->bytes, map.data, map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
    if (empty) break;
  }
  self->bytes_complete = TRUE;
  return GST_FLOW_OK;
}

bool OpenSong(GstHscDec* self) {
  if (self->bytes->len > kLargestModule) {
    Fail(self, hsc_error_text(HSC_ERROR_TOO_LARGE), "the stream holds more than 65535 bytes");
    return false;
  }
  int error = HSC_OK;
  char message[256];
  self->song = hsc_open_memory(self->bytes->data, self->bytes->len, &error, message, sizeof message);
  if (!self->song) {
    Fail(self, message, hsc_error_text(error));
    return false;
  }
  for (int i = 0; i < hsc_warning_count(self->song); ++i)
    GST_WARNING_OBJECT(self, "%s", hsc_warning_message(self->song, i));
  g_byte_array_set_size(self->bytes, 0);
  GST_OBJECT_LOCK(self);
  self->opened = TRUE;
  GST_OBJECT_UNLOCK(self);
  return true;
}

void PushStreamStart(GstHscDec* self) {
  gchar* id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), nullptr);
  GstEvent* event = gst_event_new_stream_start(id);
  g_free(id);
  guint group = 0;
  GstEvent* upstream = gst_pad_get_sticky_event(self->sinkpad, GST_EVENT_STREAM_START, 0);
  if (!upstream || !gst_event_parse_group_id(upstream, &group)) group = gst_util_group_id_next();
  if (upstream) gst_event_unref(upstream);
  gst_event_set_group_id(event, group);
  gst_pad_push_event(self->srcpad, event);
  self->started = TRUE;
}

// The caps downstream takes nearest the chip's own; the song set to them.
bool Negotiate(GstHscDec* self) {
  GstCaps* templ = gst_pad_get_pad_template_caps(self->srcpad);
  GstCaps* caps = gst_pad_peer_query_caps(self->srcpad, templ);
  gst_caps_unref(templ);
  if (gst_caps_is_empty(caps)) {
    gst_caps_unref(caps);
    return false;
  }
  caps = gst_caps_make_writable(gst_caps_truncate(caps));
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(s, "rate", HSC_NATIVE_RATE);
  gst_structure_fixate_field_nearest_int(s, "channels", 1);
  gst_structure_fixate_field_string(s, "format", GST_AUDIO_NE(S16));
  caps = gst_caps_fixate(caps);
  GstAudioInfo info;
  bool ok = gst_audio_info_from_caps(&info, caps);
  if (ok && (hsc_set_rate(self->song, GST_AUDIO_INFO_RATE(&info)) != HSC_OK ||
             hsc_set_channels(self->song, GST_AUDIO_INFO_CHANNELS(&info)) != HSC_OK)) {
    GST_ERROR_OBJECT(self, "%s", hsc_error_message(self->song));
    ok = false;
  }
  GstCaps* current = gst_pad_get_current_caps(self->srcpad);
  if (ok && !(current && gst_caps_is_equal(current, caps))) ok = gst_pad_set_caps(self->srcpad, caps);
  if (current) gst_caps_unref(current);
  gst_caps_unref(caps);
  if (!ok) return false;
  self->is_float = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32;
  self->negotiated = TRUE;
  GST_OBJECT_LOCK(self);
  self->rate = GST_AUDIO_INFO_RATE(&info);
  GST_OBJECT_UNLOCK(self);
  return true;
}

// The properties set since the song last took them; false, posted, when
// the song refuses one.
bool TakeSettings(GstHscDec* self, bool* changed) {
  GST_OBJECT_LOCK(self);
  *changed = self->settings_changed;
  const int repeats = self->repeats;
  const double fade = self->fade, volume = self->volume;
  const int raw = self->raw;
  const guint mute = self->mute;
  self->settings_changed = FALSE;
  GST_OBJECT_UNLOCK(self);
  if (!*changed) return true;
  hsc_song* song = self->song;
  if (hsc_set_repeats(song, repeats) != HSC_OK || hsc_set_fade(song, fade) != HSC_OK ||
      hsc_set_volume(song, volume) != HSC_OK || hsc_set_raw(song, raw) != HSC_OK ||
      hsc_set_mute(song, mute) != HSC_OK) {
    Fail(self, "the song cannot take the element's settings", hsc_error_message(song));
    return false;
  }
  return true;
}

void RefreshDuration(GstHscDec* self) {
  const int64_t duration = hsc_duration(self->song);
  GST_OBJECT_LOCK(self);
  self->duration = duration;
  GST_OBJECT_UNLOCK(self);
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
}

void PushSegment(GstHscDec* self) {
  GstEvent* event = gst_event_new_segment(&self->segment);
  gst_event_set_seqnum(event, self->seqnum);
  gst_pad_push_event(self->srcpad, event);
}

// The format has no title or author; the tags say what the stream is.
void PushTags(GstHscDec* self) {
  GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "HSC module (Yamaha OPL2 FM)", nullptr);
  gst_tag_list_set_scope(tags, GST_TAG_SCOPE_STREAM);
  gst_pad_push_event(self->srcpad, gst_event_new_tag(tags));
}

// One buffer of the song, or why there is none.
GstFlowReturn Step(GstHscDec* self) {
  bool fresh = false;
  if (!self->song) {
    if (self->pull) {
      const GstFlowReturn ret = PullModule(self);
      if (ret != GST_FLOW_OK) return ret;
    }
    PushStreamStart(self);
    if (!OpenSong(self)) return kPosted;
    fresh = true;
  }
  const int old_rate = self->negotiated ? hsc_rate(self->song) : 0;
  if ((!self->negotiated || gst_pad_check_reconfigure(self->srcpad)) && !Negotiate(self)) {
    gst_pad_mark_reconfigure(self->srcpad);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  bool changed = false;
  if (!TakeSettings(self, &changed)) return kPosted;
  const int rate = hsc_rate(self->song), channels = hsc_channels(self->song);
  if (fresh || changed || rate != old_rate) RefreshDuration(self);
  if (self->seek_pending) {
    const guint64 frame = gst_util_uint64_scale_int_ceil(self->segment.position, rate, GST_SECOND);
    if (hsc_seek(self->song, static_cast<int64_t>(frame)) != HSC_OK) {
      Fail(self, "the song cannot go to the time sought", hsc_error_message(self->song));
      return kPosted;
    }
    self->seek_pending = FALSE;
  }
  if (self->segment_pending) {
    PushSegment(self);
    self->segment_pending = FALSE;
  }
  if (fresh) PushTags(self);

  const guint64 position = static_cast<guint64>(hsc_position(self->song));
  guint64 frames = kChunkFrames;
  if (GST_CLOCK_TIME_IS_VALID(self->segment.stop)) {
    const guint64 stop = gst_util_uint64_scale_int_ceil(self->segment.stop, rate, GST_SECOND);
    if (position >= stop) return GST_FLOW_EOS;
    frames = MIN(frames, stop - position);
  }
  const gsize frame_bytes = static_cast<gsize>(channels) * (self->is_float ? sizeof(float) : sizeof(int16_t));
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frames * frame_bytes, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  const size_t got = self->is_float ? hsc_read_float(self->song, reinterpret_cast<float*>(map.data), frames)
                                    : hsc_read_s16(self->song, reinterpret_cast<int16_t*>(map.data), frames);
  gst_buffer_unmap(buffer, &map);
  if (got == 0) {
    gst_buffer_unref(buffer);
    if (*hsc_error_message(self->song)) {
      Fail(self, "the song cannot be read", hsc_error_message(self->song));
      return kPosted;
    }
    return GST_FLOW_EOS;
  }
  gst_buffer_set_size(buffer, got * frame_bytes);
  const GstClockTime start = gst_util_uint64_scale_int(position, GST_SECOND, rate);
  const GstClockTime end = gst_util_uint64_scale_int(position + got, GST_SECOND, rate);
  GST_BUFFER_PTS(buffer) = start;
  GST_BUFFER_DURATION(buffer) = end - start;
  GST_BUFFER_OFFSET(buffer) = position;
  GST_BUFFER_OFFSET_END(buffer) = position + got;
  if (self->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  }
  self->segment.position = end;
  GST_OBJECT_LOCK(self);
  self->position = static_cast<int64_t>(position + got);
  GST_OBJECT_UNLOCK(self);
  return gst_pad_push(self->srcpad, buffer);
}

void EndSegment(GstHscDec* self) {
  GstEvent* event;
  if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
    const gint64 stop = static_cast<gint64>(self->segment.position);
    GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop);
    gst_message_set_seqnum(message, self->seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
    event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
  } else {
    event = gst_event_new_eos();
  }
  gst_event_set_seqnum(event, self->seqnum);
  gst_pad_push_event(self->srcpad, event);
}

void Loop(gpointer pad) {
  GstHscDec* self = GST_HSC_DEC(GST_PAD_PARENT(GST_PAD(pad)));
  const GstFlowReturn ret = Step(self);
  if (ret == GST_FLOW_OK) return;
  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
  gst_pad_pause_task(self->srcpad);
  if (ret == GST_FLOW_EOS) {
    EndSegment(self);
  } else if (ret != GST_FLOW_FLUSHING) {
    if (ret != kPosted) GST_ELEMENT_FLOW_ERROR(self, ret);
    // Downstream waits for the end only once it has had a segment.
    if (!self->segment_pending) {
      GstEvent* eos = gst_event_new_eos();
      gst_event_set_seqnum(eos, self->seqnum);
      gst_pad_push_event(self->srcpad, eos);
    }
  }
}

gboolean StartTask(GstHscDec* self) { return gst_pad_start_task(self->srcpad, Loop, self->srcpad, nullptr); }

// A count of frames as the format asked for: time or frames.
bool Answer(GstFormat format, int64_t frames, int rate, gint64* out) {
  if (frames < 0 || rate == 0) return false;
  if (format == GST_FORMAT_TIME) *out = static_cast<gint64>(gst_util_uint64_scale_int(frames, GST_SECOND, rate));
  else if (format == GST_FORMAT_DEFAULT) *out = frames;
  else return false;
  return true;
}

gboolean Seek(GstHscDec* self, GstEvent* event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != GST_FORMAT_TIME || rate <= 0) {
    GST_DEBUG_OBJECT(self, "only forward seeks in time");
    return FALSE;
  }
  GST_OBJECT_LOCK(self);
  const gboolean seekable = self->seekable;
  // A seek from the end counts from the song's duration.
  gint64 duration = -1;
  if (!Answer(GST_FORMAT_TIME, self->duration, self->rate, &duration)) duration = -1;
  GST_OBJECT_UNLOCK(self);
  if (!seekable) {
    GST_DEBUG_OBJECT(self, "no seek before the whole module is in");
    return FALSE;
  }
  GstSegment trial;
  gst_segment_init(&trial, GST_FORMAT_TIME);
  trial.duration = static_cast<guint64>(duration);
  gboolean update;
  if (!gst_segment_do_seek(&trial, rate, format, flags, start_type, start, stop_type, stop, &update)) {
    GST_DEBUG_OBJECT(self, "a seek to no time of the song");
    return FALSE;
  }
  const guint32 seqnum = gst_event_get_seqnum(event);
  const bool flush = flags & GST_SEEK_FLAG_FLUSH;
  if (flush) {
    GstEvent* flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    gst_pad_push_event(self->srcpad, flush_start);
  } else {
    gst_pad_pause_task(self->srcpad);
  }
  GST_PAD_STREAM_LOCK(self->srcpad);
  if (flush) {
    GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    gst_pad_push_event(self->srcpad, flush_stop);
  }
  self->segment.duration = static_cast<guint64>(duration);
  gst_segment_do_seek(&self->segment, rate, format, flags, start_type, start, stop_type, stop, &update);
  self->seqnum = seqnum;
  self->seek_pending = self->segment_pending = self->discont = TRUE;
  if (flags & GST_SEEK_FLAG_SEGMENT) {
    GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                        static_cast<gint64>(self->segment.position));
    gst_message_set_seqnum(message, seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
  }
  const gboolean started = StartTask(self);
  GST_PAD_STREAM_UNLOCK(self->srcpad);
  return started;
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) return gst_pad_event_default(pad, parent, event);
  const gboolean done = Seek(GST_HSC_DEC(parent), event);
  gst_event_unref(event);
  return done;
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstHscDec* self = GST_HSC_DEC(parent);
  GstFormat format;
  gint64 value;
  GST_OBJECT_LOCK(self);
  const int rate = self->rate;
  const int64_t duration = self->duration, position = self->position;
  const gboolean opened = self->opened;
  GST_OBJECT_UNLOCK(self);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
      gst_query_parse_duration(query, &format, nullptr);
      if (!Answer(format, duration, rate, &value)) return FALSE;
      gst_query_set_duration(query, format, value);
      return TRUE;
    case GST_QUERY_POSITION:
      gst_query_parse_position(query, &format, nullptr);
      if (!opened || !Answer(format, position, rate, &value)) return FALSE;
      gst_query_set_position(query, format, value);
      return TRUE;
    case GST_QUERY_SEEKING:
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != GST_FORMAT_TIME) return FALSE;
      if (!Answer(format, duration, rate, &value)) value = -1;
      gst_query_set_seeking(query, format, opened, 0, value);
      return TRUE;
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

// Push mode: the module gathered until upstream's end of stream. Upstream's
// stream-start stays on the pad (the stream's id and group come from it);
// the caps, segment and the rest are the source pad's own.
GstFlowReturn SinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  GstHscDec* self = GST_HSC_DEC(parent);
  if (self->bytes_complete) {
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  const bool fits = self->bytes->len + map.size <= kLargestModule;
  if (fits) g_byte_array_append(self->bytes, map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);
  if (fits) return GST_FLOW_OK;
  Fail(self, hsc_error_text(HSC_ERROR_TOO_LARGE), "the stream holds more than 65535 bytes");
  return GST_FLOW_ERROR;
}

gboolean SinkEvent(GstPad*, GstObject* parent, GstEvent* event) {
  GstHscDec* self = GST_HSC_DEC(parent);
  gboolean done = TRUE;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
      if (!self->bytes_complete) {
        self->bytes_complete = TRUE;
        SetSeekable(self);
        done = StartTask(self);
      }
      break;
    case GST_EVENT_FLUSH_STOP:
      // Upstream starts again from the beginning.
      if (!self->bytes_complete) g_byte_array_set_size(self->bytes, 0);
      break;
    default:
      break;
  }
  gst_event_unref(event);
  return done;
}

gboolean SinkActivate(GstPad* pad, GstObject*) {
  GstQuery* query = gst_query_new_scheduling();
  const gboolean pull = gst_pad_peer_query(pad, query) &&
                        gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad*, GstObject* parent, GstPadMode mode, gboolean active) {
  GstHscDec* self = GST_HSC_DEC(parent);
  if (mode == GST_PAD_MODE_PULL) {
    self->pull = active;
    if (!active) return gst_pad_stop_task(self->srcpad);
    SetSeekable(self);
    return StartTask(self);
  }
  return mode == GST_PAD_MODE_PUSH;
}

gboolean SrcActivateMode(GstPad* pad, GstObject*, GstPadMode, gboolean active) {
  return active || gst_pad_stop_task(pad);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstHscDec* self = GST_HSC_DEC(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) Reset(self);
  const GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_hsc_dec_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    // Upstream's end of stream can start the task after the source pad has
    // stopped it on its way down; the sink pad takes none now.
    gst_pad_stop_task(self->srcpad);
    Reset(self);
  }
  return ret;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstHscDec* self = GST_HSC_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case kPropertyRepeats: self->repeats = g_value_get_int(value); break;
    case kPropertyFade: self->fade = g_value_get_double(value); break;
    case kPropertyVolume: self->volume = g_value_get_double(value); break;
    case kPropertyRaw: self->raw = g_value_get_boolean(value); break;
    case kPropertyMute: self->mute = g_value_get_flags(value); break;
    default:
      GST_OBJECT_UNLOCK(self);
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      return;
  }
  self->settings_changed = TRUE;
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstHscDec* self = GST_HSC_DEC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case kPropertyRepeats: g_value_set_int(value, self->repeats); break;
    case kPropertyFade: g_value_set_double(value, self->fade); break;
    case kPropertyVolume: g_value_set_double(value, self->volume); break;
    case kPropertyRaw: g_value_set_boolean(value, self->raw); break;
    case kPropertyMute: g_value_set_flags(value, self->mute); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
  GstHscDec* self = GST_HSC_DEC(object);
  if (self->song) hsc_close(self->song);
  g_byte_array_unref(self->bytes);
  G_OBJECT_CLASS(gst_hsc_dec_parent_class)->finalize(object);
}

}  // namespace

static void gst_hsc_dec_class_init(GstHscDecClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;
  object_class->finalize = Finalize;
  element_class->change_state = ChangeState;
  constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
  g_object_class_install_property(
      object_class, kPropertyRepeats,
      g_param_spec_int("repeats", "Repeats",
                       "Times the loop plays after its first pass, then the fade-out (-1: for ever, no end)", -1,
                       G_MAXINT, kDefaultRepeats, kFlags));
  g_object_class_install_property(
      object_class, kPropertyFade,
      g_param_spec_double("fade", "Fade",
                          "Longest release tail after the fade-out, in seconds (it ends once the chip has been quiet "
                          "0.1 s)",
                          0, 3600, kDefaultFade, kFlags));
  g_object_class_install_property(
      object_class, kPropertyVolume,
      g_param_spec_double("volume", "Volume", "Volume after the chip, in dB (louder may clip)", -60, 24,
                          kDefaultVolume, kFlags));
  g_object_class_install_property(
      object_class, kPropertyRaw,
      g_param_spec_boolean("raw", "Raw",
                           "The chip's own samples, without the card's AC coupling (a 22.6 Hz high-pass)", FALSE,
                           kFlags));
  g_object_class_install_property(
      object_class, kPropertyMute,
      g_param_spec_flags("mute", "Mute",
                         "Channels not heard (still computed, so that they come back seamlessly)", ChannelsType(), 0,
                         kFlags));
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "HSC module decoder", "Codec/Decoder/Audio",
                                        "Plays HSC modules (FM music for the Yamaha OPL2) as raw audio, through libhsc",
                                        "hscplay developers");
  gst_type_mark_as_plugin_api(ChannelsType(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_hsc_dec_init(GstHscDec* self) {
  self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(self->sinkpad, SinkActivate);
  gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
  gst_pad_set_chain_function(self->sinkpad, SinkChain);
  gst_pad_set_event_function(self->sinkpad, SinkEvent);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_activatemode_function(self->srcpad, SrcActivateMode);
  gst_pad_set_event_function(self->srcpad, SrcEvent);
  gst_pad_set_query_function(self->srcpad, SrcQuery);
  gst_pad_use_fixed_caps(self->srcpad);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
  self->repeats = kDefaultRepeats;
  self->fade = kDefaultFade;
  self->volume = kDefaultVolume;
  self->bytes = g_byte_array_new();
  Reset(self);
}

gboolean RegisterHscDec(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(hsc_dec_debug, "hscdec", 0, "HSC module decoder");
  return gst_element_register(plugin, "hscdec", GST_RANK_PRIMARY, GST_TYPE_HSC_DEC);
}
