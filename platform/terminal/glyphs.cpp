// Drawing code page 437 on the terminal. In a locale that can encode the
// glyph (UTF-8 can encode all of them) the cell gets the Unicode character
// of the code page table. Otherwise the line, block and arrow characters fall
// back to the terminal's alternate character set (single lines for double
// ones) and the rest to ASCII or '?'.
#include <climits>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/terminal/internal.h"

namespace platform::terminal {
namespace {

struct Glyph {
  wchar_t wide;  // 0: draw narrow
  chtype narrow;
};

Glyph glyphs[256];

chtype Fallback(char32_t ch) {
  if (ch < 0x80) return static_cast<chtype>(ch);
  switch (ch) {
    case U'─': case U'═': return ACS_HLINE;
    case U'│': case U'║': return ACS_VLINE;
    case U'┌': case U'╔': case U'╒': case U'╓': return ACS_ULCORNER;
    case U'┐': case U'╗': case U'╕': case U'╖': return ACS_URCORNER;
    case U'└': case U'╚': case U'╘': case U'╙': return ACS_LLCORNER;
    case U'┘': case U'╝': case U'╛': case U'╜': return ACS_LRCORNER;
    case U'┬': case U'╦': case U'╤': case U'╥': return ACS_TTEE;
    case U'┴': case U'╩': case U'╧': case U'╨': return ACS_BTEE;
    case U'├': case U'╠': case U'╞': case U'╟': return ACS_LTEE;
    case U'┤': case U'╣': case U'╡': case U'╢': return ACS_RTEE;
    case U'┼': case U'╬': case U'╪': case U'╫': return ACS_PLUS;
    case U'█': case U'▄': case U'▌': case U'▐': case U'▀': case U'■': return ACS_BLOCK;
    case U'░': return ACS_BOARD;
    case U'▒': case U'▓': return ACS_CKBOARD;
    case U'↑': case U'▲': case U'↕': return ACS_UARROW;
    case U'↓': case U'▼': return ACS_DARROW;
    case U'→': case U'►': case U'↔': return ACS_RARROW;
    case U'←': case U'◄': return ACS_LARROW;
    case U'°': return ACS_DEGREE;
    case U'±': return ACS_PLMINUS;
    case U'•': case U'∙': case U'·': return ACS_BULLET;
    case U'≤': return ACS_LEQUAL;
    case U'≥': return ACS_GEQUAL;
    case U'π': return ACS_PI;
    case U'£': return ACS_STERLING;
    case U'♦': return ACS_DIAMOND;
    case U'\u00A0': return ' ';
    default: return '?';
  }
}

bool Encodable(wchar_t wc) {
  char buffer[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(buffer, wc, &state) != static_cast<size_t>(-1);
}

}  // namespace

void SetUpGlyphs(bool utf8) {
  for (int b = 0; b < 256; ++b) {
    char32_t ch = kCp437ToUnicode[b];
    auto wc = static_cast<wchar_t>(ch);
    if (ch >= 0x80 && (utf8 || Encodable(wc)))
      glyphs[b] = {wc, 0};
    else
      glyphs[b] = {0, Fallback(ch)};
  }
}

void DrawGlyph(int row, int column, uint8_t ch, attr_t attrs, short pair) {
  const Glyph& g = glyphs[ch];
  if (g.wide != 0) {
    wchar_t text[2] = {g.wide, 0};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvadd_wch(row, column, &cell);
  } else {
    mvaddch(row, column, g.narrow | attrs | COLOR_PAIR(pair));
  }
}

}  // namespace platform::terminal
