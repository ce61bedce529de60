/* libhsc: HSC modules (FM music for the Yamaha YM3812, the OPL2) played to
 * samples, sample for sample as `hsctool render` plays them: the replay
 * engine on a virtual PC with our own emulation of the chip behind an AdLib
 * card, then the card's output stage.
 *
 * A song is opened from memory or from a file, set up (repeats and fade,
 * output stage, rate, channels) and read in frames of 16-bit or float
 * samples. The chip is mono: in stereo both channels carry the same sample.
 * A song plays its intro, its loop once more for each repeat, then the
 * engine's fade-out and the release tail; with repeats -1 it never ends.
 * Duration, position and seeks count frames at the song's rate, exactly.
 *
 * Threads: one song is used by one thread at a time; songs in different
 * threads play side by side, each giving exactly the samples it gives alone.
 *
 * Errors: a call that can fail returns HSC_OK (0) or an HSC_ERROR_* code,
 * and the song keeps a one-line message for its last failure. The format
 * has no magic number: any file of up to 65,535 bytes is a module, as the
 * player loads it, and what `hsctool info` warns of comes as warnings.
 *
 * Link with `pkg-config --cflags --libs hsc`, or find_package(hsc) in CMake
 * (the target hsc::hsc). The manual page is libhsc(3). */
#ifndef HSC_HSC_H
#define HSC_HSC_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define HSC_API __attribute__((visibility("default")))
#else
#define HSC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define HSC_VERSION_MAJOR 1
#define HSC_VERSION_MINOR 0

/* The chip's own rate: 3,579,545 / 72 = 49,715.9 Hz, which files label
 * 49,716. Read at this rate the samples are the chip's, unconverted. */
#define HSC_NATIVE_RATE 49716

typedef struct hsc_song hsc_song;

enum hsc_error {
  HSC_OK = 0,
  HSC_ERROR_ARGUMENT = 1,     /* a null pointer, or a value outside its range */
  HSC_ERROR_MEMORY = 2,       /* out of memory */
  HSC_ERROR_OPEN = 3,         /* the file cannot be opened */
  HSC_ERROR_NOT_A_FILE = 4,   /* a folder, a device or a FIFO, not a regular file */
  HSC_ERROR_READ = 5,         /* the file cannot be read */
  HSC_ERROR_TOO_LARGE = 6,    /* over 65,535 bytes: more than the player loads */
  HSC_ERROR_CONVERSION = 7    /* the rate conversion failed */
};

/* What `hsctool info` warns of. The song plays all the same, as the player
 * plays it; the message says what the engine does instead. */
enum hsc_warning {
  HSC_WARNING_SHORT_FILE = 1,      /* shorter than the instrument table and order list: the rest reads as 0 */
  HSC_WARNING_PATTERN_MISSING = 2, /* a pattern played lies (partly) beyond the file: missing rows are empty */
  HSC_WARNING_JUMP_AS_PATTERN = 3, /* an order entry of 80h or more is read as a pattern number */
  HSC_WARNING_PAST_ORDER_LIST = 4, /* no jump by position 50: pattern data is read as order entries */
  HSC_WARNING_NO_LOOP = 5          /* no loop within two hours: 3 minutes of it, then the fade */
};

/* The library's version, "1.0.0". */
HSC_API const char* hsc_version(void);
/* The text of an error code. */
HSC_API const char* hsc_error_text(int error);

/* Opens a module from a copy of `size` bytes at `data`, or from the file at
 * `path`. On failure: null, *error (when given) the code, and `message`
 * (when given) a one-line message of at most message_size bytes with the
 * terminating 0. */
HSC_API hsc_song* hsc_open_memory(const void* data, size_t size, int* error, char* message, size_t message_size);
HSC_API hsc_song* hsc_open_file(const char* path, int* error, char* message, size_t message_size);
HSC_API void hsc_close(hsc_song* song);

/* The message of the song's last failure ("" when none). */
HSC_API const char* hsc_error_message(const hsc_song* song);

/* How the song plays. Each may be changed at any time; what has been read
 * stays, and the song goes on as it would have from its start under the new
 * setting (for repeats, fade and length replaying it to the same frame when
 * the fade has begun; raw and linear always replay it).
 *   repeats: 0 plays the loop once, N that many times more, -1 for ever
 *     (default 0); a song that has played on past the new count fades at
 *     the end of the pass it is in.
 *   fade: the longest release tail after the fade-out, 0 to 3600 s
 *     (default 3); the tail ends once the chip has been quiet 0.1 s.
 *   length: exactly this many seconds, cut, with no fade-out (above 0 and
 *     up to 86,400); 0 goes back to the repeats.
 *   volume: -60 to 24 dB after the chip, rounded to tenths (default 0).
 *   raw: 1 gives the chip's own samples, without the card's AC coupling (a
 *     first-order high-pass at 22.6 Hz); default 0.
 *   linear: 1 gives the sum of the chip's slots clamped to 16 bits instead
 *     of the word it sends its DAC; default 0.
 *   tempo: the PC timer's rate in percent, 25 to 400 (default 100): the
 *     music faster or slower, its pitch unchanged; lengths follow, and the
 *     song goes on from the same point of the music, its position scaled
 *     by the two tempos.
 *   mute: the HSC_UNIT_* bits of what is not heard (default 0); a muted
 *     unit is computed all the same, so it comes back seamlessly. A drum is
 *     heard only while its channel is heard too: solo a channel with
 *     HSC_UNITS_ALL & ~HSC_UNIT_CHANNEL(n), a drum with HSC_UNITS_ALL &
 *     ~(drum | its channel), e.g. ~(HSC_UNIT_SNARE | HSC_UNIT_CHANNEL(8)).
 *     The release tail ends on what is heard. */
HSC_API int hsc_set_repeats(hsc_song* song, int repeats);
HSC_API int hsc_set_fade(hsc_song* song, double seconds);
HSC_API int hsc_set_length(hsc_song* song, double seconds);
HSC_API int hsc_set_volume(hsc_song* song, double db);
HSC_API int hsc_set_raw(hsc_song* song, int raw);
HSC_API int hsc_set_linear(hsc_song* song, int linear);
HSC_API int hsc_set_tempo(hsc_song* song, int percent);
HSC_API int hsc_set_mute(hsc_song* song, unsigned muted);

/* The parts of the chip's sum that mute takes: the nine channels as melodic
 * voices, and in rhythm mode the five drums that channels 7-9 play instead
 * (the bass drum on 7, the hi-hat and snare on 8, the tom-tom and cymbal on
 * 9). */
#define HSC_UNIT_CHANNEL(n) (1u << ((n) - 1)) /* n from 1 to 9 */
#define HSC_UNIT_BASS_DRUM (1u << 9)
#define HSC_UNIT_SNARE (1u << 10)
#define HSC_UNIT_TOM_TOM (1u << 11)
#define HSC_UNIT_CYMBAL (1u << 12)
#define HSC_UNIT_HI_HAT (1u << 13)
#define HSC_UNITS_ALL 0x3FFFu

/* What a read gives: frames per second, HSC_NATIVE_RATE (the default) or
 * 1000 to 384,000 converted by libsoxr exactly as `hsctool render --rate`
 * converts; and 1 or 2 channels (default 1). A new rate applies from the
 * frame the song is at, counted at that rate. */
HSC_API int hsc_set_rate(hsc_song* song, int rate);
HSC_API int hsc_set_channels(hsc_song* song, int channels);
HSC_API int hsc_rate(const hsc_song* song);
HSC_API int hsc_channels(const hsc_song* song);

/* Reads up to `frames` frames into `out` (frames * channels samples; float
 * samples from -1 to 1). Returns the frames read: fewer only at the song's
 * end, then 0; 0 also on a failure (hsc_error_message). */
HSC_API size_t hsc_read_s16(hsc_song* song, int16_t* out, size_t frames);
HSC_API size_t hsc_read_float(hsc_song* song, float* out, size_t frames);

/* The song's length in frames at its rate, release tail included: what
 * `hsctool render` writes; -1 when it plays for ever. The tail's end is
 * found by playing it: the first call after a change plays the song through
 * once at render speed. */
HSC_API int64_t hsc_duration(hsc_song* song);
/* The frame the next read gives. */
HSC_API int64_t hsc_position(const hsc_song* song);
/* Goes to `frame` exactly (past the end: to the end), by replaying the song
 * at render speed from the nearest point it has kept. */
HSC_API int hsc_seek(hsc_song* song, int64_t frame);

/* Where the engine is: order position, pattern and row of the last row
 * read (any pointer may be null). */
HSC_API void hsc_where(hsc_song* song, int* order, int* pattern, int* row);
/* The samples read so far that the output stage saturated at 16 bits (a
 * volume above 0 dB can clip), counted at the chip's rate. */
HSC_API uint64_t hsc_clipped(const hsc_song* song);

/* The module's facts, as `hsctool info` reports them. */
HSC_API uint64_t hsc_file_size(const hsc_song* song);
/* Whole patterns in the file, and the bytes of a partial last one (0: none). */
HSC_API int hsc_patterns(const hsc_song* song);
HSC_API int hsc_partial_pattern_bytes(const hsc_song* song);
/* The order list's entry at a position (0 to 50): a pattern number, or 80h
 * and above a jump; -1 for another position. */
HSC_API int hsc_order_entry(const hsc_song* song, int position);
/* Whether the song reads rows at an order position (0 to 255: it may run
 * past the list), whether it obeys the jump there, and whether it plays a
 * pattern (0 to 255): 1 or 0. */
HSC_API int hsc_position_played(const hsc_song* song, int position);
HSC_API int hsc_jump_taken(const hsc_song* song, int position);
HSC_API int hsc_pattern_played(const hsc_song* song, int pattern);
/* The patterns in the order they start, up to the repeat: index 0 to
 * hsc_play_order_count - 1, with the order position, the pattern, its
 * speed and the tick that reads its row 0 (pointers may be null). */
HSC_API int hsc_play_order_count(const hsc_song* song);
HSC_API int hsc_play_order(const hsc_song* song, int index, int* position, int* pattern, int* speed, uint64_t* tick);
/* Whether channel 1 to 9 holds instrument 0 to 127 at some time: 1 or 0. */
HSC_API int hsc_instrument_used(const hsc_song* song, int channel, int instrument);
/* The loop: 1 when the song comes back to an earlier state, 0 when not
 * within two hours. The loop is ticks [start_tick, end_tick) (tick 1 is
 * the first after the start, 18.2 a second), from an order position at a
 * speed; without a loop *end_tick is the ticks followed. Rows: those read
 * before the loop and in one pass of it. */
HSC_API int hsc_loop(const hsc_song* song, uint64_t* start_tick, uint64_t* end_tick, int* position, int* speed);
HSC_API uint64_t hsc_intro_rows(const hsc_song* song);
HSC_API uint64_t hsc_loop_rows(const hsc_song* song);
/* Seconds from the start to the start of a tick. */
HSC_API double hsc_tick_seconds(uint64_t tick);
/* What `hsctool info` warns of, in its order: the HSC_WARNING_* code and
 * its message; index 0 to hsc_warning_count - 1 (0 and "" outside). */
HSC_API int hsc_warning_count(const hsc_song* song);
HSC_API int hsc_warning_code(const hsc_song* song, int index);
HSC_API const char* hsc_warning_message(const hsc_song* song, int index);

#ifdef __cplusplus
}
#endif

#endif /* HSC_HSC_H */
