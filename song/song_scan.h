// Follows a module's order list and patterns exactly as the sequencer plays
// them, without sound, to find where the song loops and what it uses.
//
// Ticks are numbered as `hsctool regdump` prints them: tick 1 is the first
// tick after Start, the one that reads row 0 at order position 0. The loop is
// found at the first pattern start (a tick that reads row 0) whose state
// (order position, Speed) the sequencer has had at an earlier pattern start.
// Speed belongs to the state because the same position played at another
// speed lasts longer, unless row 0 itself sets the speed; nothing else the
// sequencer keeps matters at row 0, since the tick counter is reloaded from
// Speed on that very tick. Bytes
// beyond the image read as 0, as the engine reads them.
#pragma once
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/module_layout.h"

// Timer ticks per second: 1,193,182 / 65,536.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// How far every tool follows a song for its loop: two hours. A song that
// stays in its order list always comes round within that: each of its at
// most 51 positions is entered at no more than two speeds before its state
// repeats (the one the intro leaves, then the one the loop's own SetSpeeds
// give), and a pattern lasts at most 64 rows of 16 ticks, so its loop is
// read again by tick 1 + 102 x 1,024 = 104,449 (1 h 36 min). Only a song that
// runs past the order list, reading pattern bytes as order entries, can take
// longer (up to about 8 hours over 256 positions); stopping at two hours
// bounds what render, play and vgm make of such a song.
constexpr uint64_t kScanTicks = static_cast<uint64_t>(7200 * kTicksPerSecond) + 1;
// The limit as messages name it.
constexpr char kScanLimitText[] = "two hours";

struct PatternStart {
  uint64_t tick;         // the tick that reads its row 0
  uint64_t rows_before;  // rows read before it
  uint8_t position; // order position
  uint8_t pattern;  // the order entry there, taken as a pattern number
  uint8_t speed;         // the speed row 0 plays at (after a SetSpeed in it)
};

struct SongScan {
  bool loops = false;          // false: the state did not repeat within max_ticks
  uint64_t loop_start_tick = 0;  // tick that first reads the loop's row 0
  uint64_t loop_end_tick = 0;    // tick that reads it again; the loop is [start, end)
  uint8_t loop_position = 0;     // order position where the loop starts
  uint8_t loop_speed = 0;        // the speed its first row plays at
  uint64_t ticks_scanned = 0;    // ticks followed (loop_end_tick - 1 when it loops)
  uint64_t intro_rows = 0;       // rows read before the loop point
  uint64_t loop_rows = 0;        // rows read in one pass of the loop
  size_t loop_start_index = 0;   // index in starts of the loop's first pattern

  // Every pattern start in play order, up to the repeat (not included).
  std::vector<PatternStart> starts;
  std::bitset<256> positions_played;  // positions whose rows were read
  std::bitset<256> jumps_taken;       // positions whose jump entry was obeyed
  std::bitset<256> patterns_played;   // pattern numbers whose rows were read
  // Instruments each channel holds at some time while the song plays:
  // instrument k on channel k at start, then every instrument change read.
  std::array<std::bitset<128>, kChannels> instruments;

  // Broken limits met while playing.
  std::bitset<256> patterns_beyond_data;  // rows read that lie (partly) beyond the file
  std::bitset<256> jump_entry_as_pattern; // positions where an entry >= 80h was read as a pattern
  bool ran_past_order_list = false;       // the position went beyond 50
  bool pattern_breaks = false;
  std::bitset<16> effects_used;           // by high nibble (1, 2, A, B, C, F have effects)
  bool key_offs = false;
  bool instrument_changes = false;
};

SongScan ScanSong(const uint8_t* data, size_t size, uint64_t max_ticks = kScanTicks);

// Seconds from Start to the start of tick `tick` (tick 1 at 1/18.2 s).
inline double TickSeconds(uint64_t tick) { return static_cast<double>(tick) / kTicksPerSecond; }
