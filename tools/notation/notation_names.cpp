/*
 * Turns the note and effect bytes of a pattern into the short names of the text notation, and note
 * names back into bytes. Notes 1 to 96 cover eight octaves of twelve semitones; NoteText handles
 * the bytes outside that range and leaves the rest to NoteName, which NoteFromName reverses.
 */
#include "tools/notation/notation_names.h"

#include <cctype>
#include <cstdio>

#include "engine/module_layout.h"

namespace {

// Semitone names of an octave, C first.
constexpr const char* kSemitones[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
// Semitone of each letter A-G.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

std::string Hex(char prefix, uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%c%02X", prefix, value);
  return text;
}

}  // namespace

std::string NoteName(uint8_t note) {
  // The note must be 1 to 96, as 0 would index before the table. 38 gives n = 37, semitone 1 of
  // octave 3: "C#3".
  const int n = note - 1;
  return std::string(kSemitones[n % 12]) + static_cast<char>('0' + n / 12);
}

std::optional<uint8_t> NoteFromName(std::string_view text) {
  if (text.size() != 3) return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letter < 'A' || letter > 'G' || text[2] < '0' || text[2] > '7') return std::nullopt;
  int semitone = kLetterSemitone[letter - 'A'];
  if (text[1] == '#') {
    // E# and B# are refused, as are Cb and Fb below; Cb would otherwise slip into the octave
    // beneath.
    if (letter == 'E' || letter == 'B') return std::nullopt;
    ++semitone;
  } else if (text[1] == 'b') {
    if (letter == 'C' || letter == 'F') return std::nullopt;
    --semitone;
  } else if (text[1] != '-') {
    return std::nullopt;
  }
  // "Db3" gives 1 + 36 + 1 = 38, the same as "C#3"; the highest, "B-7", gives 96.
  return static_cast<uint8_t>(1 + 12 * (text[2] - '0') + semitone);
}

std::string EffectName(uint8_t effect) {
  // The low four bits are the argument: 0x13 gives "up4", 0xA3 "car12".
  const int x = effect & 0x0F;
  switch (effect >> 4) {
    case 0x0:
      if (effect == 0x00) return "...";
      if (effect == 0x01) return "brk";
      break;
    case 0x1: return "up" + std::to_string(x + 1);
    case 0x2: return "dn" + std::to_string(x + 1);
    case 0xA: return "car" + std::to_string(4 * x);
    case 0xB: return "mod" + std::to_string(4 * x);
    case 0xC: return "lev" + std::to_string(4 * x);
    case 0xF: return "spd" + std::to_string(x + 1);
    default: break;
  }
  // Bytes without a name keep their value in hex, so 0x05 becomes "x05".
  return Hex('x', effect);
}

std::string NoteText(uint8_t note) {
  if (note == 0x00) return "---";
  if (note <= 96) return NoteName(note);
  if (note == kKeyOff) return "off";
  if (note == kInstrumentChange) return "ins";
  return Hex('n', note);
}
