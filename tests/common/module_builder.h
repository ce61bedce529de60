// Builds HSC module images in a few lines for tests:
//
//   ModuleBuilder m(2);                       // two patterns
//   m.Instrument(0, {0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0, 0, 0x00});
//   m.Order({0, 1, 0x80});                    // rest of the list stays 00h
//   m.Cell(0, 0, 3, 49, 0x00);                // pattern 0, row 0, channel 3: note 49
//   std::vector<uint8_t> bytes = m.Bytes();
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/module_layout.h"

class ModuleBuilder {
 public:
  explicit ModuleBuilder(size_t patterns = 1)
      : bytes_(kPatternBase + kPatternBytes * patterns, 0) {}

  ModuleBuilder& Instrument(int number, const std::array<uint8_t, 12>& record) {
    for (size_t i = 0; i < kInstrumentBytes; ++i) bytes_[number * kInstrumentBytes + i] = record[i];
    return *this;
  }
  // Sets the order list from position 0; later positions keep their value.
  ModuleBuilder& Order(std::initializer_list<uint8_t> entries) {
    size_t pos = 0;
    for (uint8_t e : entries) bytes_[kOrderBase + pos++] = e;
    return *this;
  }
  ModuleBuilder& OrderAt(int position, uint8_t entry) {
    bytes_[kOrderBase + position] = entry;
    return *this;
  }
  ModuleBuilder& Cell(int pattern, int row, int channel, uint8_t note, uint8_t second) {
    size_t at = CellOffset(pattern, row, channel);
    if (at + 1 >= bytes_.size()) bytes_.resize(at + 2, 0);
    bytes_[at] = note;
    bytes_[at + 1] = second;
    return *this;
  }
  // Cuts or extends the image to exactly n bytes.
  ModuleBuilder& Resize(size_t n) {
    bytes_.resize(n, 0);
    return *this;
  }

  static size_t CellOffset(int pattern, int row, int channel) {
    return kPatternBase + kPatternBytes * pattern + kRowBytes * row + 2 * channel;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
