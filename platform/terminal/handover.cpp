// The console's text as ordinary terminal output, for when the screen goes
// back to the shell: lines 1 to the cursor's, each without its trailing
// blanks, the cursor's own line up to the cursor, in the cells' colours.
#include <cstdio>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal/internal.h"

namespace platform::terminal {
namespace {

void Put(const char* capability) {
  if (capability != nullptr && capability != reinterpret_cast<char*>(-1)) putp(capability);
}

// Light grey on black, the PC's own default, is written in the terminal's
// default colours.
constexpr uint8_t kDefaultAttr = 0x07;

void SetColours(ColourMode mode, uint8_t attr) {
  Put(tigetstr("sgr0"));
  if (mode == ColourMode::kNone || attr == kDefaultAttr) return;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  const char* setaf = tigetstr("setaf");
  const char* setab = tigetstr("setab");
  if (setaf == nullptr || setaf == reinterpret_cast<char*>(-1)) return;
  int fg_colour = CursesColour(fg);
  if (fg >= 8) {
    if (mode == ColourMode::kSixteen)
      fg_colour += 8;
    else
      Put(tigetstr("bold"));
  }
  Put(tiparm(setaf, fg_colour));
  if (setab != nullptr && setab != reinterpret_cast<char*>(-1)) Put(tiparm(setab, CursesColour(bg)));
}

void PutUtf8(char32_t ch) {
  if (ch < 0x80) {
    std::putchar(static_cast<int>(ch));
  } else if (ch < 0x800) {
    std::putchar(static_cast<int>(0xC0 | (ch >> 6)));
    std::putchar(static_cast<int>(0x80 | (ch & 0x3F)));
  } else {
    std::putchar(static_cast<int>(0xE0 | (ch >> 12)));
    std::putchar(static_cast<int>(0x80 | ((ch >> 6) & 0x3F)));
    std::putchar(static_cast<int>(0x80 | (ch & 0x3F)));
  }
}

char Ascii(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  char32_t u = kCp437ToUnicode[ch];
  if (u == U'─' || u == U'═') return '-';
  if (u == U'│' || u == U'║') return '|';
  if (u >= 0x2500 && u < 0x2580) return '+';
  if (ch == 0 || u == 0xA0) return ' ';
  return '?';
}

}  // namespace

void WriteConsoleOutput(const uint8_t* video, int column, int line, ColourMode mode, bool utf8) {
  for (int row = 0; row < line && row < kScreenLines; ++row) {
    const uint8_t* cells = video + row * kScreenColumns * 2;
    int end = kScreenColumns;
    if (row == line - 1) {
      end = column - 1;
    } else {
      while (end > 0 && cells[(end - 1) * 2] == ' ') --end;
    }
    int current = -1;
    for (int c = 0; c < end; ++c) {
      uint8_t ch = cells[c * 2];
      uint8_t attr = cells[c * 2 + 1];
      if (attr != current) {
        SetColours(mode, attr);
        current = attr;
      }
      if (utf8)
        PutUtf8(kCp437ToUnicode[ch]);
      else
        std::putchar(Ascii(ch));
    }
    if (current >= 0) Put(tigetstr("sgr0"));
    if (row < line - 1) std::fputs("\n", stdout);
  }
  std::fflush(stdout);
}

}  // namespace platform::terminal
