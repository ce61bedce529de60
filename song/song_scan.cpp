#include "song/song_scan.h"

#include "engine/row_step.h"

namespace {

// What one pass through a pattern from its row 0 does, whatever speed it is
// entered at: the rows it reads (to row 63 or a break) never depend on the
// speed, and neither does anything the scan records of them. Only the ticks
// do: every row lasts the speed in force after it, the entry speed until the
// first row that sets one.
struct Pass {
  bool known = false;
  uint16_t rows = 0;                 // rows read
  uint16_t rows_at_entry_speed = 0;  // rows before the first that sets the speed
  uint32_t later_ticks = 0;          // ticks of the rows from that one on
  uint8_t exit_speed = 0;            // the speed after the last row; 0: the entry speed
  uint64_t Ticks(uint8_t entry_speed) const { return uint64_t{rows_at_entry_speed} * entry_speed + later_ticks; }
};

}  // namespace

SongScan ScanSong(const uint8_t* data, size_t size, uint64_t max_ticks) {
  auto at = [data, size](size_t offset) -> uint8_t { return offset < size ? data[offset] : 0; };
  auto order_entry = [&at](uint8_t position) { return at(kOrderBase + position); };
  SongScan scan;
  for (int c = 0; c < kChannels; ++c) scan.instruments[c].set(c);

  // Index into scan.starts of the pattern start seen with (position, speed);
  // speed is 1-16 (SetSpeed sets x + 1), or 0 when row 0 sets it.
  std::vector<int32_t> seen(256 * 17, -1);
  // Passes already read row by row, by pattern number, and the one being read.
  std::array<Pass, 256> passes{};
  Pass pass;
  uint8_t pass_pattern = 0;

  SongPosition song;
  uint8_t tick_counter = 1;
  uint64_t rows = 0;
  // The sequencer reads a row on the tick that counts tick_counter down to
  // 0; the ticks between do nothing here, so the scan steps from row to row,
  // and over a whole pattern once it has read that pattern's rows.
  for (uint64_t tick = tick_counter; tick <= max_ticks; tick += tick_counter) {
    tick_counter = song.speed;
    const uint8_t pattern = order_entry(song.order_position);
    const size_t base = RowOffset(pattern, song.row);
    uint8_t cells[kRowBytes];
    for (size_t i = 0; i < kRowBytes; ++i) cells[i] = at(base + i);
    const RowStep step = StepRow(song, cells, order_entry);

    if (song.row == 0) {
      // A SetSpeed in row 0 sets Speed and the tick counter before they
      // matter, so the speed the pattern is entered with makes no difference.
      const size_t key = size_t{song.order_position} * 17 + (step.speed_set ? 0 : song.speed);
      if (seen[key] >= 0) {
        scan.loops = true;
        scan.loop_start_index = static_cast<size_t>(seen[key]);
        const PatternStart& first = scan.starts[scan.loop_start_index];
        scan.loop_start_tick = first.tick;
        scan.loop_end_tick = tick;
        scan.loop_position = first.position;
        scan.loop_speed = first.speed;
        scan.ticks_scanned = tick - 1;
        scan.intro_rows = first.rows_before;
        scan.loop_rows = rows - scan.intro_rows;
        return scan;
      }
      seen[key] = static_cast<int32_t>(scan.starts.size());
      scan.starts.push_back({tick, rows, song.order_position, pattern, step.next.speed});
      if (pattern >= kJumpEntry) scan.jump_entry_as_pattern.set(song.order_position);

      const Pass& known = passes[pattern];
      const uint8_t exit_speed = known.exit_speed ? known.exit_speed : song.speed;
      // The tick that reads the pass's last row; past the limit, the rows are
      // read one by one up to it.
      const uint64_t last_row_tick = tick + known.Ticks(song.speed) - exit_speed;
      if (known.known && last_row_tick <= max_ticks) {
        scan.positions_played.set(song.order_position);
        rows += known.rows;
        const PositionStep next = NextOrderPosition(song.order_position, order_entry);
        if (next.jumped) scan.jumps_taken.set(static_cast<uint8_t>(song.order_position + 1));
        song = {next.order_position, 0, exit_speed};
        if (song.order_position >= kOrderLength) scan.ran_past_order_list = true;
        tick = last_row_tick;
        tick_counter = exit_speed;
        continue;
      }
      pass = Pass{};
      pass_pattern = pattern;
    }

    scan.positions_played.set(song.order_position);
    scan.patterns_played.set(pattern);
    if (base + kRowBytes > size) scan.patterns_beyond_data.set(pattern);
    ++rows;
    for (int c = 0; c < kChannels; ++c) {
      const uint8_t note = cells[2 * c], second = cells[2 * c + 1];
      if (note == kInstrumentChange) {
        scan.instruments[c].set(second & 0x7F);
        scan.instrument_changes = true;
        continue;
      }
      if (note == kKeyOff) scan.key_offs = true;
      switch (second >> 4) {
        case 0x1: case 0x2: case 0xA: case 0xB: case 0xC: case kSetSpeed:
          scan.effects_used.set(second >> 4);
          break;
        default:
          break;
      }
    }
    scan.pattern_breaks |= step.pattern_break;
    if (step.speed_set) tick_counter = step.next.speed;
    ++pass.rows;
    if (step.speed_set) pass.exit_speed = step.next.speed;
    if (pass.exit_speed) pass.later_ticks += step.next.speed;
    else ++pass.rows_at_entry_speed;
    if (step.next.row == 0) {
      pass.known = true;
      passes[pass_pattern] = pass;
    }
    if (step.jumped) scan.jumps_taken.set(static_cast<uint8_t>(song.order_position + 1));
    song = step.next;
    if (song.order_position >= kOrderLength) scan.ran_past_order_list = true;
  }
  scan.ticks_scanned = max_ticks;
  scan.intro_rows = rows;
  return scan;
}
