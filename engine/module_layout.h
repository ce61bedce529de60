// The module image as the engine addresses it: 128 instrument records of 12
// bytes from offset 0, the order list of 51 entries at 600h, then patterns of
// 64 rows x 9 channels x 2 bytes from 633h. A cell is a note byte and a second
// byte: note 80h makes the second byte an instrument number, 7Fh keys off, any
// other non-zero note starts; a second byte of 01h breaks the pattern and one
// of Fxh sets the speed to x + 1 ticks a row. An order entry of 80h or more,
// stepped onto at the end of a pattern, jumps to position entry - 80h.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kInstrumentCount = 128;
constexpr size_t kInstrumentBytes = 12;
constexpr size_t kOrderBase = 0x600;  // 1536
constexpr size_t kOrderLength = 51;
constexpr size_t kPatternBase = 0x633;  // 1587
constexpr size_t kRowBytes = 18;
constexpr int kRows = 64;
constexpr int kChannels = 9;
constexpr size_t kPatternBytes = kRowBytes * kRows;  // 1152
// The player loads a module whole into one block of at most 65,535 bytes.
constexpr size_t kLargestModule = 65535;

static_assert(kOrderBase == kInstrumentCount * kInstrumentBytes && kPatternBase == kOrderBase + kOrderLength &&
              kPatternBytes == 1152);

constexpr uint8_t kJumpEntry = 0x80;         // order entries from here on are jumps
constexpr uint8_t kLastJumpTarget = 48;      // a jump further than this restarts at 0
constexpr uint8_t kInstrumentChange = 0x80;  // note byte
constexpr uint8_t kKeyOff = 0x7F;            // note byte
constexpr uint8_t kPatternBreak = 0x01;      // second byte
constexpr uint8_t kSetSpeed = 0xF;           // high nibble of the second byte

// The position an order entry of 80h or more sends the song to.
constexpr uint8_t JumpTarget(uint8_t entry) {
  const uint8_t target = static_cast<uint8_t>(entry - kJumpEntry);
  return target > kLastJumpTarget ? 0 : target;
}

// Offset of a row in the image (pattern numbers up to 255 are addressed).
constexpr size_t RowOffset(uint8_t pattern, uint8_t row) {
  return kPatternBase + kPatternBytes * pattern + kRowBytes * row;
}
