#include "tools/song_scan.h"

namespace {

struct Image {
  const uint8_t* data;
  size_t size;
  uint8_t At(size_t offset) const { return offset < size ? data[offset] : 0; }
};

}  // namespace

SongScan ScanSong(const uint8_t* data, size_t size, uint64_t max_ticks) {
  const Image image{data, size};
  SongScan scan;
  for (int c = 0; c < kChannels; ++c) scan.instruments[c].set(c);

  // Index into scan.starts of the pattern start seen with (position, speed);
  // speed is 1-16 (SetSpeed sets x + 1), or 0 when row 0 sets it.
  std::vector<int32_t> seen(256 * 17, -1);

  uint8_t tick_counter = 1, speed = 2, position = 0, row = 0;
  uint64_t rows = 0;
  // The sequencer reads a row on the tick that counts tick_counter down to
  // 0; the ticks between do nothing here, so the scan steps from row to row.
  for (uint64_t tick = tick_counter; tick <= max_ticks; tick += tick_counter) {
    tick_counter = speed;
    const bool first_row = row == 0;
    if (first_row) {
      // A SetSpeed in row 0 sets Speed and the tick counter before they
      // matter, so the speed the pattern is entered with makes no difference.
      const uint8_t entry = image.At(kOrderOffset + position);
      const size_t row0 = kPatternOffset + kPatternBytes * entry;
      bool sets_speed = false;
      for (int c = 0; c < kChannels; ++c)
        sets_speed |= image.At(row0 + 2 * c) != 0x80 && (image.At(row0 + 2 * c + 1) >> 4) == 0xF;
      const size_t key = size_t{position} * 17 + (sets_speed ? 0 : speed);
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
      scan.starts.push_back({tick, rows, position, entry, speed});
      if (entry >= 0x80) scan.jump_entry_as_pattern.set(position);
    }

    // ReadRow: the order entry is read afresh for every row.
    const uint8_t pattern = image.At(kOrderOffset + position);
    const size_t base = kPatternOffset + kPatternBytes * pattern + kRowBytes * row;
    scan.positions_played.set(position);
    scan.patterns_played.set(pattern);
    if (base + kRowBytes > size) scan.patterns_beyond_data.set(pattern);
    ++rows;
    for (int c = 0; c < kChannels; ++c) {
      const uint8_t note = image.At(base + 2 * c);
      const uint8_t second = image.At(base + 2 * c + 1);
      if (note == 0x80) {
        scan.instruments[c].set(second & 0x7F);
        scan.instrument_changes = true;
        continue;
      }
      if (note == 0x7F) scan.key_offs = true;
      const uint8_t x = second & 0x0F;
      switch (second >> 4) {
        case 0x0:
          if (second == 0x01) {
            row = 63;
            scan.pattern_breaks = true;
          }
          break;
        case 0x1: case 0x2: case 0xA: case 0xB: case 0xC:
          scan.effects_used.set(second >> 4);
          break;
        case 0xF:
          speed = tick_counter = static_cast<uint8_t>(x + 1);
          scan.effects_used.set(0xF);
          break;
        default:
          break;
      }
    }
    if (first_row) scan.starts.back().speed = speed;
    if (++row == kRows) {
      row = 0;
      ++position;
      const uint8_t entry = image.At(kOrderOffset + position);
      if (entry >= 0x80) {
        scan.jumps_taken.set(position);
        const uint8_t target = static_cast<uint8_t>(entry - 0x80);
        position = target >= 49 ? 0 : target;
      }
      if (position > 50) scan.ran_past_order_list = true;
    }
  }
  scan.ticks_scanned = max_ticks;
  scan.intro_rows = rows;
  return scan;
}
