// The PC's 16 text colours on a terminal. PC colour numbers run black, blue,
// green, cyan, red, magenta, brown, light grey, then the same eight bright
// (dark grey .. white); curses numbers its eight as black, red, green, yellow,
// blue, magenta, cyan, white, with 8..15 bright where the terminal has 16.
//
// Colour pairs: pair ((fg XOR 7) << 3) | bg, so that pair 0, the terminal's
// default pair, is light grey on black (fg 7, bg 0), as a PC screen starts.
// With 16 colours all 16 x 8 pairs exist (128); with 8, a bright foreground
// is the dark one in bold (64 pairs); without colour, bold, dim and reverse.
// Attribute bit 7 (blink) is shown as blink.
#include "platform/terminal/internal.h"

namespace platform::terminal {
namespace {

constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

short CursesColour(int pc_colour) { return kPcToCurses[pc_colour & 7]; }

ColourMode SetUpColours() {
  if (!has_colors() || start_color() == ERR) return ColourMode::kNone;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  ColourMode mode;
  if (COLORS >= 16 && COLOR_PAIRS >= 128)
    mode = ColourMode::kSixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    mode = ColourMode::kEight;
  else
    return ColourMode::kNone;
  int pairs = mode == ColourMode::kSixteen ? 128 : 64;
  for (int pair = 1; pair < pairs; ++pair) {
    int fg = (pair >> 3) ^ 7;
    int bg = pair & 7;
    short fg_colour = static_cast<short>(CursesColour(fg) + (fg >= 8 ? 8 : 0));
    init_pair(static_cast<short>(pair), fg_colour, CursesColour(bg));
  }
  return mode;
}

void CursesAttr(ColourMode mode, uint8_t pc_attr, attr_t& attrs, short& pair) {
  int fg = pc_attr & 0x0F;
  int bg = (pc_attr >> 4) & 0x07;
  attrs = (pc_attr & 0x80) ? A_BLINK : A_NORMAL;
  switch (mode) {
    case ColourMode::kSixteen:
      pair = static_cast<short>(((fg ^ 7) << 3) | bg);
      break;
    case ColourMode::kEight:
      pair = static_cast<short>((((fg & 7) ^ 7) << 3) | bg);
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColourMode::kNone:
      pair = 0;
      if (fg == 8) attrs |= A_DIM;
      else if (fg & 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
      break;
  }
}

}  // namespace platform::terminal
