// The C interface (hsc/hsc.h) over the library's song (hsc/song.h): the
// arguments checked, the module read, failures turned into codes and
// messages. No exception leaves it: out of memory is HSC_ERROR_MEMORY.
#include "hsc/hsc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/module_layout.h"
#include "hsc/song.h"
#include "opl2/opl2.h"
#include "platform/machine_clock.h"
#include "platform/output_stage.h"
#include "song/song_scan.h"

namespace {

// What an hsc_song points at; the type the header names stays opaque, so
// that nothing of this one is part of the library's interface.
struct Handle {
  // The vector is moved along, not copied here. Both opens pass a size equal to the number of
  // bytes in it.
  Handle(std::vector<uint8_t> module, uint64_t size) : song(std::move(module), size) {}
  hsc::Song song;
  // Written on a failure and not cleared by a later success, so it holds the last failure's text,
  // not the state of the last call.
  std::string error;
  // Pointers into the list in song.Facts(), not copies: they hold only while that list is neither
  // rebuilt nor resized. The handle stays where new put it, so the song does not move under them.
  std::vector<const ModuleFacts::Warning*> warnings;  // those the interface names
};

// The casts between the opaque and the real type are kept to these three functions. A null pointer
// stays null through them, so callers still have to check for it before they dereference.
Handle* Of(hsc_song* song) { return reinterpret_cast<Handle*>(song); }
const Handle* Of(const hsc_song* song) { return reinterpret_cast<const Handle*>(song); }
hsc_song* Out(Handle* handle) { return reinterpret_cast<hsc_song*>(handle); }

}  // namespace

// The header spells the bits out as plain numbers, so C callers need nothing of the chip's code.
// hsc_set_mute hands them to the song untranslated, which is right only while both numberings
// agree; if one changes, the build stops here.
static_assert(HSC_UNITS_ALL == opl2::kEveryUnit && HSC_UNIT_BASS_DRUM == 1u << opl2::kBassDrumUnit &&
              HSC_UNIT_SNARE == 1u << opl2::kSnareUnit && HSC_UNIT_TOM_TOM == 1u << opl2::kTomTomUnit &&
              HSC_UNIT_CYMBAL == 1u << opl2::kCymbalUnit && HSC_UNIT_HI_HAT == 1u << opl2::kHiHatUnit);
// hsc_warning_code casts a warning's kind straight to int, so the two enumerations must keep the
// same values. ModuleWarning::TooLarge has no code in the interface and is left out by Open.
static_assert(HSC_WARNING_SHORT_FILE == static_cast<int>(ModuleWarning::ShortFile) &&
              HSC_WARNING_PATTERN_MISSING == static_cast<int>(ModuleWarning::PatternMissing) &&
              HSC_WARNING_JUMP_AS_PATTERN == static_cast<int>(ModuleWarning::JumpAsPattern) &&
              HSC_WARNING_PAST_ORDER_LIST == static_cast<int>(ModuleWarning::PastOrderList) &&
              HSC_WARNING_NO_LOOP == static_cast<int>(ModuleWarning::NoLoop));

namespace {

// In Hz, both ends allowed.
constexpr int kLowestRate = 1000, kHighestRate = 384000;
// In seconds: an hour and a day. The range messages below repeat these numbers as text, so change
// both together.
constexpr double kLongestFade = 3600, kLongestLength = 86400;

// A failure of an open: its code and message to the caller's.
hsc_song* Refuse(int code, const std::string& text, int* error, char* message, size_t message_size) {
  // Both outputs are optional.
  if (error) *error = code;
  // snprintf cuts a long text to fit and always ends it with a 0: with message_size 8, "no file
  // named" arrives as "no file". A size of 0 leaves no room even for the 0, so nothing is written.
  if (message && message_size) std::snprintf(message, message_size, "%s", text.c_str());
  // The null result lets every open end with "return Refuse(...)".
  return nullptr;
}

// The last step of both opens. It does not check the size limit itself: the callers must have
// refused anything over kLargestModule.
hsc_song* Open(std::vector<uint8_t> bytes, uint64_t size, int* error, char* message, size_t message_size) {
  try {
    Handle* handle = new Handle(std::move(bytes), size);
    // Keeps the order of the facts' list, which is the order the warning indexes count in.
    for (const ModuleFacts::Warning& w : handle->song.Facts().warnings)
      if (w.kind != ModuleWarning::TooLarge) handle->warnings.push_back(&w);
    // Set on success too, so the caller need not clear it first; the message buffer is left as it
    // was.
    if (error) *error = HSC_OK;
    return Out(handle);
  } catch (const std::bad_alloc&) {
    return Refuse(HSC_ERROR_MEMORY, hsc_error_text(HSC_ERROR_MEMORY), error, message, message_size);
  }
}

// Runs a setting's change; a failure keeps its message.
template <typename Action>
int Change(hsc_song* song, bool valid, const char* range, Action&& change) {
  // Without a song there is nowhere to keep a message, so the code is all the caller gets.
  if (!song) return HSC_ERROR_ARGUMENT;
  // Checked before the song is touched: a refused value leaves the old setting in force. The range
  // text becomes the whole message.
  if (!valid) {
    Of(song)->error = range;
    return HSC_ERROR_ARGUMENT;
  }
  try {
    // The change may do real work, such as replaying the song, so it can run out of memory.
    change(Of(song)->song);
  } catch (const std::bad_alloc&) {
    Of(song)->error = hsc_error_text(HSC_ERROR_MEMORY);
    return HSC_ERROR_MEMORY;
  }
  return HSC_OK;
}

// One body for both sample types; the type of `out` picks the overload of the song's Read.
template <typename Sample>
size_t Read(hsc_song* song, Sample* out, size_t frames) {
  // A null buffer is accepted when no frames are asked for.
  if (!song || (!out && frames)) return 0;
  try {
    const size_t got = Of(song)->song.Read(out, frames);
    // The song reports a failure of its own through Error(), not by the count, so it is copied to
    // where hsc_error_message looks.
    if (!Of(song)->song.Error().empty()) Of(song)->error = Of(song)->song.Error();
    return got;
  } catch (const std::bad_alloc&) {
    Of(song)->error = hsc_error_text(HSC_ERROR_MEMORY);
    return 0;
  }
}

// Null for a null song; the functions below test the song before they use the result.
const ModuleFacts* Facts(const hsc_song* song) { return song ? &Of(song)->song.Facts() : nullptr; }

}  // namespace

extern "C" {

const char* hsc_version(void) { return HSC_VERSION; }

// The texts are literals: they stay valid for good and are not to be freed.
const char* hsc_error_text(int error) {
  switch (error) {
    case HSC_OK: return "no error";
    case HSC_ERROR_ARGUMENT: return "an argument is missing or out of its range";
    case HSC_ERROR_MEMORY: return "out of memory";
    case HSC_ERROR_OPEN: return "the file cannot be opened";
    case HSC_ERROR_NOT_A_FILE: return "not a regular file";
    case HSC_ERROR_READ: return "the file cannot be read";
    case HSC_ERROR_TOO_LARGE: return "too large for an HSC module: the player loads at most 65535 bytes";
    case HSC_ERROR_CONVERSION: return "the rate conversion failed";
    default: return "unknown error";
  }
}

hsc_song* hsc_open_memory(const void* data, size_t size, int* error, char* message, size_t message_size) {
  // Null with size 0 passes and opens an empty module.
  if (!data && size)
    return Refuse(HSC_ERROR_ARGUMENT, "no data for a module of " + std::to_string(size) + " bytes", error, message,
                  message_size);
  // Refused before the copy is made, so a huge size costs no memory.
  if (size > kLargestModule)
    return Refuse(HSC_ERROR_TOO_LARGE,
                  "the module is " + std::to_string(size) + " bytes; the player loads at most " +
                      std::to_string(kLargestModule),
                  error, message, message_size);
  try {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The copy is made before Open is entered and its own try begins, hence the catch here.
    return Open(std::vector<uint8_t>(bytes, bytes + size), size, error, message, message_size);
  } catch (const std::bad_alloc&) {
    return Refuse(HSC_ERROR_MEMORY, hsc_error_text(HSC_ERROR_MEMORY), error, message, message_size);
  }
}

// As the player loads a module: a regular file (a FIFO is refused, never
// waited on) of at most 65,535 bytes, read whole.
hsc_song* hsc_open_file(const char* path, int* error, char* message, size_t message_size) {
  if (!path) return Refuse(HSC_ERROR_ARGUMENT, "no file named", error, message, message_size);
  const std::string name = path;
  // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer, so that
  // the check below can refuse it. O_CLOEXEC keeps the descriptor out of programs the host process
  // starts.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return Refuse(HSC_ERROR_OPEN, "cannot open '" + name + "': " + std::strerror(errno), error, message, message_size);
  struct stat st;
  // When fstat fails, mode 0 is no regular file, so the test below refuses it by the same path.
  // Asking the descriptor, not the path, makes sure the answer is about the file that was opened.
  if (fstat(fd, &st) != 0) st.st_mode = 0;
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Refuse(HSC_ERROR_NOT_A_FILE,
                  "cannot read '" + name + "': " + (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file"),
                  error, message, message_size);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kLargestModule) {
    close(fd);
    return Refuse(HSC_ERROR_TOO_LARGE,
                  "'" + name + "' is too large for an HSC module (" + std::to_string(size) + " bytes; at most " +
                      std::to_string(kLargestModule) + ")",
                  error, message, message_size);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  // A read may give fewer bytes than asked for, so it goes on until the buffer is full or the file
  // ends.
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    // Interrupted by a signal before any byte came: try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept because close may change errno before the message is made.
      const int e = errno;
      close(fd);
      return Refuse(HSC_ERROR_READ, "cannot read '" + name + "': " + std::strerror(e), error, message, message_size);
    }
    // The file has become shorter since fstat.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // Drops the zeros that no read filled: if fstat said 5000 bytes and the file ended after 3000,
  // the module is 3000 bytes, not 3000 and 2000 zeros.
  bytes.resize(done);
  return Open(std::move(bytes), done, error, message, message_size);
}

// Null is allowed, as delete ignores it. Message pointers handed out for the song end with it.
void hsc_close(hsc_song* song) { delete Of(song); }

// Points into the handle: copy the text if it must outlast the next failure or hsc_close.
const char* hsc_error_message(const hsc_song* song) { return song ? Of(song)->error.c_str() : ""; }

int hsc_set_repeats(hsc_song* song, int repeats) {
  return Change(song, repeats >= -1, "repeats: -1 (for ever) or a count from 0",
                [repeats](hsc::Song& s) { s.SetRepeats(repeats); });
}

int hsc_set_fade(hsc_song* song, double seconds) {
  // NaN fails both comparisons and is refused; the same holds for the length and the volume.
  return Change(song, seconds >= 0 && seconds <= kLongestFade, "fade: a number of seconds from 0 to 3600",
                [seconds](hsc::Song& s) { s.SetFade(seconds); });
}

int hsc_set_length(hsc_song* song, double seconds) {
  return Change(song, seconds == 0 || (seconds > 0 && seconds <= kLongestLength),
                "length: a number of seconds above 0 and up to 86400, or 0",
                [seconds](hsc::Song& s) { s.SetLength(seconds); });
}

int hsc_set_volume(hsc_song* song, double db) {
  // The limits come from the output stage but the message has them as text, so a change there
  // needs one here.
  return Change(song, db >= platform::kLowestVolumeDb && db <= platform::kHighestVolumeDb,
                "volume: a number of dB from -60 to 24", [db](hsc::Song& s) { s.SetVolume(db); });
}

int hsc_set_raw(hsc_song* song, int raw) {
  // Every int is valid, so no range text is needed; anything but 0 means on.
  return Change(song, true, "", [raw](hsc::Song& s) { s.SetRaw(raw != 0); });
}

int hsc_set_linear(hsc_song* song, int linear) {
  return Change(song, true, "", [linear](hsc::Song& s) { s.SetLinear(linear != 0); });
}

int hsc_set_tempo(hsc_song* song, int percent) {
  return Change(song,
                percent >= static_cast<int>(platform::kLowestTempo) && percent <= static_cast<int>(platform::kHighestTempo),
                "tempo: a whole number of percent from 25 to 400",
                [percent](hsc::Song& s) { s.SetTempo(static_cast<unsigned>(percent)); });
}

int hsc_set_mute(hsc_song* song, unsigned muted) {
  // The check keeps the value within 3FFFh, so the cast to 16 bits loses nothing.
  return Change(song, muted <= HSC_UNITS_ALL, "mute: HSC_UNIT_* bits (at most HSC_UNITS_ALL)",
                [muted](hsc::Song& s) { s.SetMute(static_cast<uint16_t>(muted)); });
}

int hsc_set_rate(hsc_song* song, int rate) {
  // 0 stands for the chip's own rate.
  if (rate == 0) rate = HSC_NATIVE_RATE;
  // Change knows only argument and memory failures, so the result of SetRate comes out through
  // this captured variable.
  bool converted = true;
  const int code = Change(song, rate == HSC_NATIVE_RATE || (rate >= kLowestRate && rate <= kHighestRate),
                          "rate: 49716 (the chip's own) or 1000 to 384000 Hz",
                          [rate, &converted](hsc::Song& s) { converted = s.SetRate(rate); });
  if (code != HSC_OK) return code;
  if (converted) return HSC_OK;
  // The song cannot be null here: Change would have returned HSC_ERROR_ARGUMENT above.
  Of(song)->error = Of(song)->song.Error();
  return HSC_ERROR_CONVERSION;
}

int hsc_set_channels(hsc_song* song, int channels) {
  return Change(song, channels == 1 || channels == 2, "channels: 1 or 2",
                [channels](hsc::Song& s) { s.SetChannels(channels); });
}

int hsc_rate(const hsc_song* song) { return song ? Of(song)->song.Rate() : 0; }
int hsc_channels(const hsc_song* song) { return song ? Of(song)->song.Channels() : 0; }

size_t hsc_read_s16(hsc_song* song, int16_t* out, size_t frames) { return Read(song, out, frames); }
size_t hsc_read_float(hsc_song* song, float* out, size_t frames) { return Read(song, out, frames); }

// Takes a song that is not const, as finding the length may play it through. -1 also comes back
// for a null song and when memory runs out; in the latter case the message is set.
int64_t hsc_duration(hsc_song* song) {
  if (!song) return -1;
  try {
    return Of(song)->song.Duration();
  } catch (const std::bad_alloc&) {
    Of(song)->error = hsc_error_text(HSC_ERROR_MEMORY);
    return -1;
  }
}

int64_t hsc_position(const hsc_song* song) { return song ? static_cast<int64_t>(Of(song)->song.Position()) : 0; }

int hsc_seek(hsc_song* song, int64_t frame) {
  // A negative frame must be stopped before the cast, which would make -1 the largest frame there
  // is.
  return Change(song, frame >= 0, "seek: a frame from 0",
                [frame](hsc::Song& s) { s.Seek(static_cast<uint64_t>(frame)); });
}

uint64_t hsc_clipped(const hsc_song* song) { return song ? Of(song)->song.Clipped() : 0; }

void hsc_where(hsc_song* song, int* order, int* pattern, int* row) {
  // With a null song the caller's variables stay unwritten.
  if (song) Of(song)->song.Where(order, pattern, row);
}

uint64_t hsc_file_size(const hsc_song* song) { return song ? Facts(song)->size : 0; }
int hsc_patterns(const hsc_song* song) { return song ? static_cast<int>(Facts(song)->whole) : 0; }
int hsc_partial_pattern_bytes(const hsc_song* song) {
  return song ? static_cast<int>(Facts(song)->partial_bytes) : 0;
}

int hsc_order_entry(const hsc_song* song, int position) {
  if (!song || position < 0 || position >= static_cast<int>(kOrderLength)) return -1;
  const size_t at = kOrderBase + static_cast<size_t>(position);
  // An entry beyond a short file reads as 0, not as an error: with the list at byte 1536, position
  // 10 of a 1540-byte file is byte 1546, so 0.
  return static_cast<int>(at < Of(song)->song.Module().size() ? Of(song)->song.Module()[at] : 0);
}

int hsc_position_played(const hsc_song* song, int position) {
  // The bound is 256, not the list's 51 entries, because a song may run on past the list.
  return song && position >= 0 && position < 256 && Facts(song)->scan.positions_played[position];
}

int hsc_jump_taken(const hsc_song* song, int position) {
  return song && position >= 0 && position < 256 && Facts(song)->scan.jumps_taken[position];
}

int hsc_pattern_played(const hsc_song* song, int pattern) {
  return song && pattern >= 0 && pattern < 256 && Facts(song)->scan.patterns_played[pattern];
}

int hsc_play_order_count(const hsc_song* song) {
  return song ? static_cast<int>(Facts(song)->scan.starts.size()) : 0;
}

int hsc_play_order(const hsc_song* song, int index, int* position, int* pattern, int* speed, uint64_t* tick) {
  // On a refusal none of the outputs is written.
  if (!song || index < 0 || index >= hsc_play_order_count(song)) return HSC_ERROR_ARGUMENT;
  const PatternStart& s = Facts(song)->scan.starts[static_cast<size_t>(index)];
  if (position) *position = s.position;
  if (pattern) *pattern = s.pattern;
  if (speed) *speed = s.speed;
  if (tick) *tick = s.tick;
  return HSC_OK;
}

int hsc_instrument_used(const hsc_song* song, int channel, int instrument) {
  // Channels count from 1 in the interface and from 0 in the scan: channel 9 is index 8.
  return song && channel >= 1 && channel <= kChannels && instrument >= 0 && instrument < 128 &&
         Facts(song)->scan.instruments[static_cast<size_t>(channel - 1)][static_cast<size_t>(instrument)];
}

int hsc_loop(const hsc_song* song, uint64_t* start_tick, uint64_t* end_tick, int* position, int* speed) {
  if (!song) return 0;
  const SongScan& s = Facts(song)->scan;
  // Without a loop the range becomes 0 to the ticks followed, while position and speed are given
  // as the scan left them. A null song writes nothing.
  if (start_tick) *start_tick = s.loops ? s.loop_start_tick : 0;
  if (end_tick) *end_tick = s.loops ? s.loop_end_tick : s.ticks_scanned;
  if (position) *position = s.loop_position;
  if (speed) *speed = s.loop_speed;
  return s.loops;
}

uint64_t hsc_intro_rows(const hsc_song* song) { return song ? Facts(song)->scan.intro_rows : 0; }
uint64_t hsc_loop_rows(const hsc_song* song) { return song ? Facts(song)->scan.loop_rows : 0; }
// Takes no song, so a tempo set with hsc_set_tempo does not enter into it.
double hsc_tick_seconds(uint64_t tick) { return TickSeconds(tick); }

int hsc_warning_count(const hsc_song* song) { return song ? static_cast<int>(Of(song)->warnings.size()) : 0; }

int hsc_warning_code(const hsc_song* song, int index) {
  // The count is 0 for a null song, so every index is refused here before the handle is used. The
  // 0 returned is no warning's code.
  if (index < 0 || index >= hsc_warning_count(song)) return 0;
  return static_cast<int>(Of(song)->warnings[static_cast<size_t>(index)]->kind);
}

const char* hsc_warning_message(const hsc_song* song, int index) {
  if (index < 0 || index >= hsc_warning_count(song)) return "";
  // The text belongs to the song's facts; the caller must not free it.
  return Of(song)->warnings[static_cast<size_t>(index)]->text.c_str();
}

}  // extern "C"
