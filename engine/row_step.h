// How one row moves the song on: where the sequencer reads next and at what
// speed. The engine's ReadRow applies it to its record; the song scan, and
// through it info, vgm and render, to their own locals, so both follow the
// one rule.
//
// The cells are read in channel order, so of several SetSpeed effects in a
// row the highest channel's wins; an instrument change's second byte is an
// instrument number, never an effect. A break makes this the pattern's last
// row. After row 63 the order position steps on, and when the entry there is
// a jump, the jump is taken at once (a jump's target is never itself obeyed
// as a jump: it is read as a pattern number).
#pragma once
#include <cstdint>

#include "engine/module_layout.h"

struct SongPosition {
  uint8_t order_position = 0;
  uint8_t row = 0;
  uint8_t speed = 2;  // ticks a row
  bool operator==(const SongPosition&) const = default;
};

struct RowStep {
  SongPosition next;
  bool speed_set = false;      // the row set the speed: the tick counter restarts at next.speed
  bool pattern_break = false;  // the row broke the pattern
  bool jumped = false;         // the next order position held a jump, now taken
};

struct PositionStep {
  uint8_t order_position;
  bool jumped;  // the entry stepped onto was a jump, now taken
};

// The order position after a pattern's last row: the next one, or where the
// jump entry there sends the song. `order_entry(p)` reads the order entry at
// position p (bytes beyond the image as 0).
template <typename OrderEntry>
constexpr PositionStep NextOrderPosition(uint8_t position, OrderEntry order_entry) {
  const uint8_t next = static_cast<uint8_t>(position + 1);
  const uint8_t entry = order_entry(next);
  if (entry >= kJumpEntry) return {JumpTarget(entry), true};
  return {next, false};
}

// `cells` points at the row's 18 bytes.
template <typename OrderEntry>
constexpr RowStep StepRow(SongPosition at, const uint8_t* cells, OrderEntry order_entry) {
  RowStep step;
  step.next = at;
  for (int c = 0; c < kChannels; ++c) {
    const uint8_t note = cells[2 * c], second = cells[2 * c + 1];
    if (second == 0 || note == kInstrumentChange) continue;
    if (second == kPatternBreak) step.pattern_break = true;
    if (second >> 4 == kSetSpeed) {
      step.next.speed = static_cast<uint8_t>((second & 0x0F) + 1);
      step.speed_set = true;
    }
  }
  if (!step.pattern_break && at.row + 1 < kRows) {
    step.next.row = static_cast<uint8_t>(at.row + 1);
    return step;
  }
  step.next.row = 0;
  const PositionStep next = NextOrderPosition(at.order_position, order_entry);
  step.next.order_position = next.order_position;
  step.jumped = next.jumped;
  return step;
}
