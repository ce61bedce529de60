// Pieces of the terminal backend shared between its files.
#pragma once
#include <curses.h>
#include <termios.h>

#include <cstdint>
#include <string>

namespace platform::terminal {

// Colour and attribute set-up of the terminal, by what it can show.
enum class ColourMode { kNone, kEight, kSixteen };
ColourMode SetUpColours();
// The curses attributes and colour pair of a PC text attribute.
void CursesAttr(ColourMode mode, uint8_t pc_attr, attr_t& attrs, short& pair);
// The curses colour number of a PC colour 0..7.
short CursesColour(int pc_colour);

// What each code page 437 byte is drawn as: a wide character when the locale
// can show it, else an alternate-character-set line or block, else ASCII.
void SetUpGlyphs(bool utf8);
void DrawGlyph(int row, int column, uint8_t ch, attr_t attrs, short pair);

// Writes the console's text above its cursor (column, line: 1-based) to
// standard output in its colours, as ordinary terminal output.
void WriteConsoleOutput(const uint8_t* video, int column, int line, ColourMode mode, bool utf8);

// Signals (signals.cpp). The restore that runs from the handlers of the
// ending signals, async-signal-safe, at most once per arming: the end of the
// open line (SetLineOpen), the prepared escape sequence, the modes given (the
// terminal's foreground taken back first with `foreground`, after a child
// held it), the LEDs handed back. RestoreNow runs it from ordinary code.
void ArmSignalRestore(const std::string& sequence, const termios* modes, int led_fd, bool foreground);
void DisarmSignalRestore();
void RestoreNow();
void SetLineOpen(bool open);
bool LineOpen();
// SIGTSTP in line mode: the restore, the stop, and when continued the modes
// and the sequence that take the terminal again (TakeContinued, line_mode.h,
// says once that it happened). ReleaseStop gives SIGTSTP its default action
// back.
void CatchStop(const std::string& again, const termios* modes);
void ReleaseStop();
// The window-size flag with its wake-up descriptor, for the full screen.
void CatchResize();
bool TakeResize();
int ResizeWakeFd();  // readable after a SIGWINCH
void DrainResizeWake();

// The keyboard LEDs of a Linux virtual console: the descriptor when the
// terminal is one, else -1. Set shows bit 4 Scroll, 5 Num, 6 Caps of the flag
// byte on the LEDs without changing the lock state; Release hands the LEDs
// back to the keyboard.
int OpenConsoleLeds();
bool SetConsoleLeds(int fd, uint8_t flags);
void ReleaseConsoleLeds(int fd);

}  // namespace platform::terminal
