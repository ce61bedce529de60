/*
 * Exposes a running PlaySession on the D-Bus session bus as an MPRIS player and sends a desktop
 * notification when a song starts. Open connects, attaches the vtables to one object path and
 * claims a bus name; the play loop then waits on Poll and TimeoutMs and calls Process, which
 * dispatches requests to BusCallbacks. Those act on the session and keep little state here.
 * Session events come in through Tell. Both Process and Tell end in Refresh, which compares the
 * present state with what was last told and signals the differences, so changes made from the
 * keyboard and from the bus are announced alike.
 */
#include "tools/mpris.h"

#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "opl2/opl2.h"
#include "platform/output_stage.h"
#include "song/units.h"
#include "tools/file_name.h"
#include "tools/unit_list.h"

namespace {

constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRoot[] = "org.mpris.MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";
constexpr char kName[] = "org.mpris.MediaPlayer2.hsctool";
// What MPRIS has no word for, on the same object.
constexpr char kOwn[] = "org.hsctool.Player";
constexpr char kTrackPrefix[] = "/org/hsctool/track/";

// MPRIS counts time in microseconds.
int64_t Microseconds(uint64_t samples) {
  // Goes through double and rounds to the nearest: kNativeRate samples give 1000000. UINT64_MAX,
  // which stands for a song without an end, has no meaning here as a time.
  return static_cast<int64_t>(std::llround(static_cast<double>(samples) * 1e6 / opl2::kNativeRate));
}
// Zero and negative times all become sample 0, which is what lets Seek step back past the start.
uint64_t SamplesOf(int64_t microseconds) {
  return microseconds <= 0 ? 0 : static_cast<uint64_t>(std::llround(microseconds * opl2::kNativeRate / 1e6));
}

// MPRIS's volume is a linear factor (1.0 full); ours is in dB.
double FactorOf(double db) { return db <= platform::kLowestVolumeDb ? 0.0 : std::pow(10.0, db / 20.0); }
// The reverse of FactorOf: 1.0 gives 0 dB, 0.5 about -6 dB, 0.1 gives -20 dB. The test is written
// as !(factor > 0) so that NaN, like zero and negative factors, ends at the lowest volume and does
// not reach log10.
double DbOf(double factor) {
  if (!(factor > 0)) return platform::kLowestVolumeDb;
  return std::clamp(20.0 * std::log10(factor), platform::kLowestVolumeDb, platform::kHighestVolumeDb);
}

// "file://" and the absolute path, with every byte outside the unreserved
// set and '/' escaped.
std::string FileUri(const std::string& path) {
  // The error_code overload reports failure without throwing; the path is then escaped as it was
  // given.
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  std::string uri = "file://";
  // The unsigned type matters: a negative char would be undefined for isalnum, and would print as
  // more than two hex digits.
  for (const unsigned char c : error ? path : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      // Room for '%', two digits and the terminating null: a space becomes "%20".
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// The -1 lets PathOfUri tell a real escape from a stray '%'.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A file URI's path ("file:///a%20b" is "/a b"); false for another scheme.
bool PathOfUri(const std::string& uri, std::string* path) {
  // A bare absolute path is accepted as well as a URI, and goes through the same unescaping below.
  std::string rest;
  if (uri.rfind("file://", 0) == 0)
    rest = uri.substr(7);
  else if (!uri.empty() && uri[0] == '/')
    rest = uri;
  else
    return false;
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return false;
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    // A '%' without two hex digits after it stays as it is, so "/a%2" is unchanged. Decoding is
    // done once: "%2520" gives "%20", not a space.
    if (rest[i] == '%' && i + 2 < rest.size() && Hex(rest[i + 1]) >= 0 && Hex(rest[i + 2]) >= 0) {
      *path += static_cast<char>(Hex(rest[i + 1]) * 16 + Hex(rest[i + 2]));
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      *path += rest[i];
    }
  }
  return true;
}

// An object path may hold only [A-Za-z0-9_]: the track's number will do.
std::string TrackPath(uint64_t track) { return kTrackPrefix + std::to_string(track); }

// Writes one entry of an a{sv} dictionary: a string key and a variant holding the value. The type
// must be a single basic type, since its first letter alone picks how value is read: for "s" and
// "o" value is the string itself, for "x" it points to an int64_t. After a failure the remaining
// steps are skipped and the negative code is returned.
int AppendEntry(sd_bus_message* m, const char* key, const char* type, const void* value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
  if (r >= 0) r = sd_bus_message_append_basic(m, type[0], value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

// Owns the connection and the vtable registrations. The slots stay null when MPRIS is off, which
// sd_bus_slot_unref accepts, and they are released before the connection they belong to.
struct BusService::Bus {
  sd_bus* bus = nullptr;
  sd_bus_slot* root = nullptr;
  sd_bus_slot* player = nullptr;
  sd_bus_slot* own = nullptr;
  ~Bus() {
    sd_bus_slot_unref(root);
    sd_bus_slot_unref(player);
    sd_bus_slot_unref(own);
    // Writes out what is still queued before closing.
    if (bus) sd_bus_flush_close_unref(bus);
  }
};

// The vtables' callbacks, each with the service as its userdata.
struct BusCallbacks {
  // The pointer is the one Open gave to sd_bus_add_object_vtable; the tables' zero offsets leave
  // it unchanged.
  static BusService& Of(void* data) { return *static_cast<BusService*>(data); }

  static int Raise(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
  static int Quit(sd_bus_message* m, void* data, sd_bus_error*) {
    // Just a flag: the play loop finds it through QuitAsked, and the caller still gets its reply.
    Of(data).quit_ = true;
    return sd_bus_reply_method_return(m, "");
  }
  static int Play(sd_bus_message* m, void* data, sd_bus_error*) {
    BusService& s = Of(data);
    // PlaybackStatus looks at stopped_ first, so a client asking before the next Refresh would
    // otherwise still read "Stopped".
    s.stopped_ = false;
    s.session_.SetPaused(false);
    return sd_bus_reply_method_return(m, "");
  }
  static int Pause(sd_bus_message* m, void* data, sd_bus_error*) {
    // stopped_ is left alone, so Pause after Stop still reads as "Stopped".
    Of(data).session_.SetPaused(true);
    return sd_bus_reply_method_return(m, "");
  }
  static int PlayPause(sd_bus_message* m, void* data, sd_bus_error* e) {
    BusService& s = Of(data);
    // A stopped session is paused too, so this starts it again.
    return s.session_.Paused() ? Play(m, data, e) : Pause(m, data, e);
  }
  // Stop: paused at the song's start until Play.
  static int Stop(sd_bus_message* m, void* data, sd_bus_error*) {
    BusService& s = Of(data);
    s.session_.SetPaused(true);
    s.session_.SeekTo(0);
    // The session itself knows just paused or not; this flag is what separates "Stopped" from
    // "Paused".
    s.stopped_ = true;
    return sd_bus_reply_method_return(m, "");
  }
  static int Next(sd_bus_message* m, void* data, sd_bus_error*) {
    Of(data).session_.Act(PlayKey::NextFile);
    return sd_bus_reply_method_return(m, "");
  }
  static int Previous(sd_bus_message* m, void* data, sd_bus_error*) {
    Of(data).session_.Act(PlayKey::PreviousFile);
    return sd_bus_reply_method_return(m, "");
  }
  // By an offset; past the end the next song, before the start the start.
  static int Seek(sd_bus_message* m, void* data, sd_bus_error*) {
    BusService& s = Of(data);
    int64_t offset = 0;
    int r = sd_bus_message_read(m, "x", &offset);
    // A negative return makes sd-bus answer the caller with an error, here and in the other
    // callbacks.
    if (r < 0) return r;
    const PlayStatus st = s.session_.Status();
    // May be negative: at 3 s an offset of -5 s gives -2000000, which SamplesOf turns into sample
    // 0.
    const int64_t to = Microseconds(st.position) + offset;
    // In a song of 60 s, +5 s from 58 s gives 63 s and so moves to the next one. A song without an
    // end has no such limit, hence the test of total before it is converted.
    if (st.total != UINT64_MAX && to >= Microseconds(st.total))
      s.session_.Act(PlayKey::NextFile);
    else
      s.session_.SeekTo(SamplesOf(to));
    return sd_bus_reply_method_return(m, "");
  }
  // Ignored unless the track is the one playing and the time lies within it.
  static int SetPosition(sd_bus_message* m, void* data, sd_bus_error*) {
    BusService& s = Of(data);
    const char* track = nullptr;
    int64_t at = 0;
    // The string belongs to the message, so it is not freed here.
    int r = sd_bus_message_read(m, "ox", &track, &at);
    if (r < 0) return r;
    const PlayStatus st = s.session_.Status();
    // The track id catches late requests: a position meant for track 4 does nothing once track 5
    // has begun. The caller gets an ordinary reply either way.
    if (track == TrackPath(s.track_) && at >= 0 && (st.total == UINT64_MAX || at <= Microseconds(st.total)))
      s.session_.SeekTo(SamplesOf(at));
    return sd_bus_reply_method_return(m, "");
  }
  static int OpenUri(sd_bus_message* m, void* data, sd_bus_error* error) {
    BusService& s = Of(data);
    const char* uri = nullptr;
    int r = sd_bus_message_read(m, "s", &uri);
    if (r < 0) return r;
    std::string path;
    // sd_bus_error_setf fills in the error and returns a negative code, so each refusal leaves
    // before stopped_ and the pause are touched.
    if (!PathOfUri(uri, &path))
      return sd_bus_error_setf(error, SD_BUS_ERROR_NOT_SUPPORTED, "only file URIs are played: %s", uri);
    if (!s.session_.PlayNow(path))
      return sd_bus_error_setf(error, SD_BUS_ERROR_FILE_NOT_FOUND, "cannot play %s", path.c_str());
    // A song asked for while paused or stopped should be heard, so both states are lifted.
    s.stopped_ = false;
    s.session_.SetPaused(false);
    return sd_bus_reply_method_return(m, "");
  }

  static int True(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // sd-bus passes a D-Bus boolean as an int, not as a bool.
    return sd_bus_message_append(reply, "b", 1);
  }
  static int False(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
  }
  static int One(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // Passed through variable arguments, so it has to be a double: a plain 1 would be read
    // wrongly.
    return sd_bus_message_append(reply, "d", 1.0);
  }
  static int Identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "hsctool");
  }
  static int Schemes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // For an array the number of elements comes first, then the elements.
    return sd_bus_message_append(reply, "as", 1, "file");
  }
  static int Mimes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 1, "audio/x-hsc");
  }
  static int Status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error*) {
    // The text is copied into the message, so the temporary string may go at the end of the
    // statement.
    return sd_bus_message_append(reply, "s", Of(data).PlaybackStatus().c_str());
  }
  static int Loop(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", Of(data).LoopStatus().c_str());
  }
  static int SetLoop(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data,
                     sd_bus_error* error) {
    BusService& s = Of(data);
    const char* loop = nullptr;
    int r = sd_bus_message_read(value, "s", &loop);
    if (r < 0) return r;
    const std::string l = loop;
    // Checked before anything is set, so an unknown word leaves both loop settings as they were.
    if (l != "None" && l != "Track" && l != "Playlist")
      return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist");
    // Both settings are written each time, so choosing one clears the other and "None" clears
    // both. The change is announced by the Refresh that ends Process.
    s.session_.SetForever(l == "Track");
    s.session_.SetRepeatList(l == "Playlist");
    return 0;
  }
  static int Shuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                     sd_bus_error*) {
    return sd_bus_message_append(reply, "b", Of(data).options_.shuffle ? 1 : 0);
  }
  static int SetShuffle(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data,
                        sd_bus_error*) {
    BusService& s = Of(data);
    // An int because sd-bus stores four bytes for "b"; a bool would be overrun.
    int on = 0;
    int r = sd_bus_message_read(value, "b", &on);
    if (r < 0) return r;
    // Only the step from off to on reorders the songs: setting it again keeps the order, and
    // turning it off clears the flag without restoring the earlier order.
    if (on && !s.options_.shuffle) s.session_.ShuffleRest(std::random_device{}());
    s.options_.shuffle = on;
    return 0;
  }
  static int Volume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error*) {
    return sd_bus_message_append(reply, "d", FactorOf(Of(data).session_.Status().volume_db));
  }
  static int SetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data,
                       sd_bus_error*) {
    double factor = 0;
    int r = sd_bus_message_read(value, "d", &factor);
    if (r < 0) return r;
    // DbOf keeps the request within the platform's range, so a client asking for too much gets the
    // highest volume and no error.
    Of(data).session_.SetVolumeDb(DbOf(factor));
    return 0;
  }
  static int Position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    // Computed afresh on each read. Its vtable entry lacks kChanges, as MPRIS clients reckon the
    // time themselves and learn of jumps from Seeked.
    return sd_bus_message_append(reply, "x", Microseconds(Of(data).session_.Status().position));
  }
  // The units muted, by their names (song/units.h: as they are told).
  static int Muted(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                   sd_bus_error*) {
    // The array is opened and closed even when no unit is muted, giving an empty list.
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& name : UnitNames(PlainMuted(Of(data).session_.Muted())))
      if (r >= 0) r = sd_bus_message_append_basic(reply, 's', name.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  // Each string a unit or a range of channels, as --mute takes them.
  static int SetMuted(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* data,
                      sd_bus_error* error) {
    char** names = nullptr;
    // The strings and the vector holding them are allocated for the caller. The loops below also
    // allow for names being null.
    int r = sd_bus_message_read_strv(value, &names);
    if (r < 0) return r;
    // Starts from nothing, so the list replaces the present mutes and does not add to them; an
    // empty list unmutes everything.
    uint16_t muted = 0;
    std::string why;
    // Stops at the first entry that does not parse, whose explanation in why also serves as the
    // failure flag.
    for (char** n = names; n && *n && why.empty(); ++n) {
      uint16_t units = 0;
      if (ParseUnitList(*n, &units, &why)) muted = static_cast<uint16_t>(muted | units);
    }
    // Freed ahead of the error return, so both ways out release the memory.
    for (char** n = names; n && *n; ++n) free(*n);
    free(names);
    // One bad name refuses the whole list and leaves the mutes unchanged. The text is passed
    // through "%s", so a '%' in it is not taken as a format.
    if (!why.empty()) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "%s", why.c_str());
    Of(data).session_.SetMuted(muted);
    return 0;
  }
  static int Metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    BusService& s = Of(data);
    const PlayStatus st = s.session_.Status();
    // track_ grows with every start, so the same file played again has a new id.
    const std::string track = TrackPath(s.track_), title = BaseName(st.name), url = FileUri(st.name);
    const int64_t length = Microseconds(st.total);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = AppendEntry(reply, "mpris:trackid", "o", track.c_str());
    // A song without an end is given no length entry at all.
    if (r >= 0 && st.total != UINT64_MAX) r = AppendEntry(reply, "mpris:length", "x", &length);
    if (r >= 0) r = AppendEntry(reply, "xesam:title", "s", title.c_str());
    if (r >= 0) r = AppendEntry(reply, "xesam:url", "s", url.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
};

namespace {

// sd-bus keeps a pointer to the table, so it must live as long as its slot. CONST tells clients
// that they may read a value once and keep it.
const sd_bus_vtable kRootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", BusCallbacks::Raise, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", BusCallbacks::Quit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", BusCallbacks::True, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", BusCallbacks::False, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", BusCallbacks::False, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", BusCallbacks::Identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", BusCallbacks::Schemes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", BusCallbacks::Mimes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

// The flag makes a property eligible for sd_bus_emit_properties_changed; the sending itself is
// left to Refresh and Tell. A property without it cannot be named in that call.
constexpr uint64_t kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
// The signatures must agree with what the callbacks read and append: "ox" for SetPosition is an
// object path and an int64_t.
const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", BusCallbacks::Next, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", BusCallbacks::Previous, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", BusCallbacks::Pause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", BusCallbacks::PlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", BusCallbacks::Stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", BusCallbacks::Play, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", BusCallbacks::Seek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", BusCallbacks::SetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", BusCallbacks::OpenUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", BusCallbacks::Status, 0, kChanges),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", BusCallbacks::Loop, BusCallbacks::SetLoop, 0, kChanges),
    SD_BUS_PROPERTY("Rate", "d", BusCallbacks::One, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", BusCallbacks::Shuffle, BusCallbacks::SetShuffle, 0, kChanges),
    SD_BUS_PROPERTY("Metadata", "a{sv}", BusCallbacks::Metadata, 0, kChanges),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", BusCallbacks::Volume, BusCallbacks::SetVolume, 0, kChanges),
    SD_BUS_PROPERTY("Position", "x", BusCallbacks::Position, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", BusCallbacks::One, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", BusCallbacks::One, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", BusCallbacks::True, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", BusCallbacks::True, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", BusCallbacks::True, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", BusCallbacks::True, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", BusCallbacks::True, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", BusCallbacks::True, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kOwnTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_WRITABLE_PROPERTY("Muted", "as", BusCallbacks::Muted, BusCallbacks::SetMuted, 0, kChanges),
    SD_BUS_VTABLE_END};

}  // namespace

// Keeps a reference to the session, which must outlive the service, but its own copy of the
// options, where SetShuffle changes the flag.
BusService::BusService(PlaySession& session, const Options& options)
    : session_(session), options_(options), bus_(std::make_unique<Bus>()) {}

// Defined here because the unique_ptr can delete a Bus only where that struct is complete.
BusService::~BusService() = default;

std::unique_ptr<BusService> BusService::Open(PlaySession& session, const Options& options) {
  // With neither feature wanted there is no connection, so the caller must be ready for null even
  // without a failure.
  if (!options.mpris && !options.notify) return nullptr;
  std::unique_ptr<BusService> s(new BusService(session, options));
  Bus& b = *s->bus_;
  // From here on an early return destroys s, and Bus then releases whatever had been set up.
  if (sd_bus_open_user(&b.bus) < 0) return nullptr;
  if (options.mpris) {
    // The object is in place before the name is claimed, so a client that sees the name appear
    // finds its interfaces answering.
    if (sd_bus_add_object_vtable(b.bus, &b.root, kPath, kRoot, kRootTable, s.get()) < 0 ||
        sd_bus_add_object_vtable(b.bus, &b.player, kPath, kPlayer, kPlayerTable, s.get()) < 0 ||
        sd_bus_add_object_vtable(b.bus, &b.own, kPath, kOwn, kOwnTable, s.get()) < 0)
      return nullptr;
    s->name_ = kName;
    // With no flags the name is neither taken from its owner nor queued for: a second player gets
    // -EEXIST and uses its process id, as in ".instance1234".
    int r = sd_bus_request_name(b.bus, kName, 0);
    if (r == -EEXIST) {
      s->name_ = std::string(kName) + ".instance" + std::to_string(getpid());
      r = sd_bus_request_name(b.bus, s->name_.c_str(), 0);
    }
    if (r < 0) return nullptr;
  }
  // Records the starting state as already told, so the first Refresh does not announce it as a
  // change.
  s->status_told_ = s->PlaybackStatus();
  s->loop_told_ = s->LoopStatus();
  s->volume_told_ = session.Status().volume_db;
  s->shuffle_told_ = options.shuffle;
  return s;
}

std::string BusService::PlaybackStatus() const {
  // Tested first, because a stopped session also counts as paused.
  if (stopped_) return "Stopped";
  return session_.Paused() ? "Paused" : "Playing";
}

std::string BusService::LoopStatus() const {
  // Looping one song outranks repeating the list when the session has both on.
  if (session_.Forever()) return "Track";
  return session_.RepeatList() ? "Playlist" : "None";
}

pollfd BusService::Poll() const {
  // Asked anew for each wait, since the wanted events depend on whether output is queued. An error
  // becomes 0, as poll takes a mask and not an error code.
  const int events = sd_bus_get_events(bus_->bus);
  return {sd_bus_get_fd(bus_->bus), static_cast<short>(events < 0 ? 0 : events), 0};
}

int BusService::TimeoutMs() const {
  uint64_t until = 0;
  // sd-bus gives an absolute time on the monotonic clock in microseconds, with UINT64_MAX for
  // none; poll wants milliseconds from now, with -1 for no limit.
  if (sd_bus_get_timeout(bus_->bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
  // Rounds up: 1500 us ahead gives 2 ms, where 1 ms would wake the loop too early. A time already
  // past gives 0 before the unsigned subtraction could wrap, and the cap keeps the result within
  // an int.
  return until <= now_us ? 0 : static_cast<int>(std::min<uint64_t>((until - now_us + 999) / 1000, 1 << 30));
}

void BusService::Process() {
  // Each call does one piece of work and returns above 0 while there may be more. The loop must
  // drain it, since messages already read into sd-bus's queue no longer make the descriptor
  // readable.
  while (sd_bus_process(bus_->bus, nullptr) > 0) {
  }
  // After the whole batch, so several requests handled together lead to one comparison.
  Refresh();
  sd_bus_flush(bus_->bus);
}

void BusService::Refresh() {
  // The session can be resumed without the Play callback, and then it is no longer stopped.
  if (!session_.Paused()) stopped_ = false;
  if (!options_.mpris) return;
  const std::string status = PlaybackStatus(), loop = LoopStatus();
  const double volume = session_.Status().volume_db;
  // Only the name is given, with null ending the list; sd-bus calls the getter for the value it
  // sends.
  if (status != status_told_) sd_bus_emit_properties_changed(bus_->bus, kPath, kPlayer, "PlaybackStatus", nullptr);
  if (loop != loop_told_) sd_bus_emit_properties_changed(bus_->bus, kPath, kPlayer, "LoopStatus", nullptr);
  // Exact comparison is fine here, as volume_told_ is a stored copy of the same figure and not a
  // recomputed one.
  if (volume != volume_told_) sd_bus_emit_properties_changed(bus_->bus, kPath, kPlayer, "Volume", nullptr);
  if (options_.shuffle != shuffle_told_) sd_bus_emit_properties_changed(bus_->bus, kPath, kPlayer, "Shuffle", nullptr);
  // Stored after the signals, so the next call sees just what is new. A value changed and changed
  // back between two calls goes untold.
  status_told_ = status;
  loop_told_ = loop;
  volume_told_ = volume;
  shuffle_told_ = options_.shuffle;
}

void BusService::Tell(const PlayEvent& event) {
  switch (event.kind) {
    case PlayEvent::Kind::Start:
      // Raised before the signal, since the Metadata getter builds the track id from it. The first
      // song is track 1.
      ++track_;
      if (options_.mpris) sd_bus_emit_properties_changed(bus_->bus, kPath, kPlayer, "Metadata", nullptr);
      if (options_.notify) Notify(event);
      break;
    case PlayEvent::Kind::Mute:
      if (options_.mpris) sd_bus_emit_properties_changed(bus_->bus, kPath, kOwn, "Muted", nullptr);
      break;
    case PlayEvent::Kind::Tempo:
      // A tempo event sends Metadata, which carries the length, and then falls through to tell the
      // position as a seek does.
      if (options_.mpris) sd_bus_emit_properties_changed(bus_->bus, kPath, kPlayer, "Metadata", nullptr);
      [[fallthrough]];
    case PlayEvent::Kind::Seek:
      if (options_.mpris) sd_bus_emit_signal(bus_->bus, kPath, kPlayer, "Seeked", "x", Microseconds(event.sample));
      break;
    default: break;
  }
  Refresh();
  // Tell can run outside Process, so it pushes its signals out itself.
  sd_bus_flush(bus_->bus);
}

// The daemon's reply gives the notification's id, which the next one
// replaces; no reply (no daemon) changes nothing.
void BusService::Notify(const PlayEvent& event) {
  const std::string summary = event.title.empty() ? BaseName(event.file) : event.title;
  std::string body = "hsctool play, " + std::to_string(event.index) + " of the list";
  if (event.total != UINT64_MAX) {
    // Whole seconds, rounded down, with the seconds padded to two digits: 185 gives "3:05".
    const uint64_t seconds = event.total / static_cast<uint64_t>(opl2::kNativeRate);
    body += ", " + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60);
  }
  // Captures nothing, so it converts to the plain function pointer sd-bus wants; the service comes
  // in through data. It runs later, when a Process call meets the reply.
  const auto reply = [](sd_bus_message* m, void* data, sd_bus_error*) {
    uint32_t id = 0;
    // An error reply leaves the previous id in place.
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "u", &id) >= 0)
      static_cast<BusService*>(data)->notification_ = id;
    return 0;
  };
  // The call does not wait, so a slow daemon cannot hold up the play loop. notification_ is the id
  // to replace, 0 for a new notification; the two zeros are empty lists of actions and hints, and
  // -1 leaves the display time to the daemon.
  sd_bus_call_method_async(bus_->bus, nullptr, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", reply, this, "susssasa{sv}i", "hsctool",
                           notification_, "audio-x-generic", summary.c_str(), body.c_str(), 0, 0, int32_t{-1});
}
