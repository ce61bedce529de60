#include "tools/song_scan.h"

#include "engine/row_step.h"

SongScan ScanSong(const uint8_t* data, size_t size, uint64_t max_ticks) {
  auto at = [data, size](size_t offset) -> uint8_t { return offset < size ? data[offset] : 0; };
  auto order_entry = [&at](uint8_t position) { return at(kOrderBase + position); };
  SongScan scan;
  for (int c = 0; c < kChannels; ++c) scan.instruments[c].set(c);

  // Index into scan.starts of the pattern start seen with (position, speed);
  // speed is 1-16 (SetSpeed sets x + 1), or 0 when row 0 sets it.
  std::vector<int32_t> seen(256 * 17, -1);

  SongPosition song;
  uint8_t tick_counter = 1;
  uint64_t rows = 0;
  // The sequencer reads a row on the tick that counts tick_counter down to
  // 0; the ticks between do nothing here, so the scan steps from row to row.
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
    if (step.jumped) scan.jumps_taken.set(static_cast<uint8_t>(song.order_position + 1));
    song = step.next;
    if (song.order_position >= kOrderLength) scan.ran_past_order_list = true;
  }
  scan.ticks_scanned = max_ticks;
  scan.intro_rows = rows;
  return scan;
}
