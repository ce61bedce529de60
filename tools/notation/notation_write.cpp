// Module image to notation text.
#include <cstdio>
#include <string>

#include "engine/module_layout.h"
#include "tools/notation/notation.h"
#include "tools/notation/notation_names.h"

namespace {

struct Image {
  const uint8_t* data;
  size_t size;
  // Bytes past the end read as 0, so a file that stops inside a pattern is written as if padded;
  // the 'size' line tells the reader where to cut.
  uint8_t At(size_t offset) const { return offset < size ? data[offset] : 0; }
};

// Undoes the packing in the reader: attack (shift 4, 4 bits) in 0x93 gives 9.
uint8_t FieldValue(const InstrumentField& f, uint8_t byte) {
  return static_cast<uint8_t>((byte >> f.shift) & ((1u << f.bits) - 1));
}

void WriteOperator(std::string& out, const char* label, const Image& m, size_t record,
                   int which) {
  out += "  ";
  out += label;
  for (const InstrumentField& f : kInstrumentFields) {
    if (!f.per_operator) continue;
    out += ' ';
    out += f.name;
    out += '=';
    out += std::to_string(FieldValue(f, m.At(record + f.byte + which)));
  }
  out += '\n';
}

void WriteInstrument(std::string& out, const Image& m, int number) {
  const size_t record = kInstrumentBytes * number;
  out += "instrument " + std::to_string(number) + "\n";
  WriteOperator(out, "modulator", m, record, 1);
  WriteOperator(out, "carrier  ", m, record, 0);
  // One space here and one before each field make the indent. The line has no keyword; the reader
  // knows it by its '='.
  out += " ";
  for (const InstrumentField& f : kInstrumentFields) {
    if (f.per_operator) continue;
    const uint8_t value = FieldValue(f, m.At(record + f.byte));
    if (!f.written_when_zero && value == 0) continue;
    out += ' ';
    out += f.name;
    out += '=';
    if (std::string(f.name) == "connection")
      out += value ? "add" : "fm";
    else
      out += std::to_string(value);
  }
  out += "\n\n";
}

std::string OrderEntry(uint8_t entry) {
  if (entry < kJumpEntry) return std::to_string(entry);
  // 0xFF must be tested before the jump form, which would otherwise take it as a target.
  if (entry == 0xFF) return "restart";
  return ">" + std::to_string(entry - kJumpEntry);
}

std::string Cell(uint8_t note, uint8_t second) {
  std::string right = note == kInstrumentChange ? std::to_string(second) : EffectName(second);
  // Fixes the width at 5 so that cells line up: 3 + 1 + 5, plus 3 for ' | ', makes the 12 of the
  // headings.
  right.resize(5, ' ');
  return NoteText(note) + " " + right;
}

void WritePattern(std::string& out, const Image& m, int pattern) {
  const size_t base = kPatternBase + kPatternBytes * pattern;
  bool empty = true;
  for (size_t i = 0; i < kPatternBytes && empty; ++i) empty = m.At(base + i) == 0;
  out += "pattern " + std::to_string(pattern) + "\n";
  // The heading alone is enough for a pattern of zeros, but it is still needed: the reader takes
  // the size from the highest pattern number.
  if (empty) {
    out += "\n";
    return;
  }
  out += "; ";
  for (int c = 1; c <= kChannels; ++c) {
    std::string head = " | ch" + std::to_string(c);
    head.resize(12, ' ');
    out += head;
  }
  while (out.back() == ' ') out.pop_back();
  out += '\n';
  for (int row = 0; row < kRows; ++row) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d", row);
    std::string line = number;
    for (int c = 0; c < kChannels; ++c) {
      const size_t at = base + kRowBytes * row + 2 * c;
      line += " | " + Cell(m.At(at), m.At(at + 1));
    }
    while (line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  out += '\n';
}

}  // namespace

std::string WriteNotation(const uint8_t* data, size_t size, const std::string& title) {
  const Image m{data, size};
  std::string out = "; " + title + "\n";
  out += "; HSC module in hsctool notation (see docs/notation.md); ';' starts a comment.\n\n";

  size_t patterns = 0;  // whole or partial patterns held
  // Rounded up, so a partial pattern counts: 2000 bytes give (413 + 1151) / 1152 = 1. As 2000 is
  // not 1587 + 1152 = 2739, a 'size' line follows.
  if (size > kPatternBase) patterns = (size - kPatternBase + kPatternBytes - 1) / kPatternBytes;
  if (size != kPatternBase + kPatternBytes * patterns) {
    out += "; the file ends inside its data, so its exact size is given\n";
    out += "size " + std::to_string(size) + "\n\n";
  }

  // Instruments of zeros are left out, since the reader's image starts as zeros.
  for (size_t i = 0; i < kInstrumentCount; ++i) {
    bool used = false;
    for (size_t b = 0; b < kInstrumentBytes; ++b) used |= m.At(kInstrumentBytes * i + b) != 0;
    if (used) WriteInstrument(out, m, static_cast<int>(i));
  }

  // Entries the file holds, less the trailing restarts that compose fills in.
  size_t entries = 0;
  // A file may end inside the order list or before it; testing first keeps the unsigned difference
  // from wrapping.
  if (size > kOrderBase) entries = std::min(kOrderLength, size - kOrderBase);
  while (entries > 0 && m.At(kOrderBase + entries - 1) == 0xFF) --entries;
  out += "order";
  for (size_t i = 0; i < entries; ++i) {
    // The reader joins 'order' lines, so breaking after 16 entries does not change the list.
    if (i > 0 && i % 16 == 0) out += "\norder";
    out += " " + OrderEntry(m.At(kOrderBase + i));
  }
  out += "\n\n";

  for (size_t p = 0; p < patterns; ++p) WritePattern(out, m, static_cast<int>(p));
  return out;
}
