// File names as the PC screen shows them. A POSIX name is a run of bytes, by
// convention UTF-8; the screen holds one code page 437 character per cell.
// A valid UTF-8 character becomes the code page 437 byte whose glyph it is
// (ASCII and the control characters as themselves, so a control byte shows
// as its glyph), or '?' when code page 437 has no such glyph. A byte that is
// not part of valid UTF-8 (a Latin-1 name, say) is kept, and shows as the
// code page 437 glyph of that number. Overlong forms, surrogates and values
// past U+10FFFF are not valid UTF-8.
#include "platform/cp437.h"
#include "platform/dos/dos.h"

namespace platform::dos {
namespace {

uint8_t Cp437For(char32_t ch) {
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  for (int b = 1; b < 0x100; ++b)
    if (kCp437ToUnicode[b] == ch) return static_cast<uint8_t>(b);
  return '?';
}

// The length of the valid UTF-8 character at the start of text and its value,
// or 0 when the first byte does not begin one.
int DecodeUtf8(std::string_view text, char32_t& ch) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(0);
  int length;
  char32_t least;
  if (lead < 0x80) {
    ch = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, least = 0x80, ch = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, least = 0x800, ch = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, ch = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < static_cast<size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (byte(i) & 0x3F);
  }
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string ScreenName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    char32_t ch;
    int length = DecodeUtf8(name, ch);
    if (length == 0) {
      shown.push_back(name[0]);
      name.remove_prefix(1);
    } else {
      shown.push_back(static_cast<char>(Cp437For(ch)));
      name.remove_prefix(static_cast<size_t>(length));
    }
  }
  return shown;
}

}  // namespace platform::dos
