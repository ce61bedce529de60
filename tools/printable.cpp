/*
 * Turns arbitrary bytes into text for a terminal or for JSON. Both forms walk the input with
 * Utf8At, which decodes one code point or reports that the bytes are not UTF-8. In that case the
 * caller handles a single byte and tries again from the next, so the walk moves on at each turn.
 */
#include "tools/printable.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the UTF-8 sequence at text[at] (1-4), or 0 when the bytes there
// are not one; *cp gets its code point.
size_t Utf8At(std::string_view text, size_t at, uint32_t* cp) {
  const uint8_t b = static_cast<uint8_t>(text[at]);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  const size_t n = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  // Drops the length bits of the lead byte: for n = 3 the mask is 0x7F >> 3 = 0x0F, which leaves
  // its four payload bits.
  uint32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const uint8_t next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // The bytes C0 80, for example, decode to 0, which is below the 0x80 that a two-byte form must
  // reach.
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return n;
}

void Hex(std::string& out, uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", b);
  out += text;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8At(text, at, &cp);
    if (n == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      // A C1 control is a valid sequence of two bytes, and both are escaped: U+0085 becomes
      // \xc2\x85.
      for (size_t k = 0; k < (n ? n : 1); ++k) Hex(out, static_cast<uint8_t>(text[at + k]));
      at += n ? n : 1;
      continue;
    }
    out.append(text.substr(at, n));
    at += n;
  }
  return out;
}

std::string PrintableToken(std::string_view text, size_t most) {
  if (text.size() <= most) return Printable(text);
  // The text is longer than most here, so text[cut] exists.
  size_t cut = most;
  // Keep a UTF-8 sequence whole rather than splitting it into \x escapes.
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return Printable(text.substr(0, cut)) + "...";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8At(text, at, &cp);
    if (n == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20 || cp == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
      out += esc;
    } else {
      out.append(text.substr(at, n));
    }
    at += n;
  }
  return out + "\"";
}
