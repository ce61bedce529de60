// The terminal of a program that writes lines (hsctool play), without curses
// and without a screen of its own: its output scrolls as usual, its last line
// may be a status line redrawn in place, and keys are read as they are typed.
//
// OpenLineMode takes what is a terminal: keys raw on standard input (no
// canonical mode, no echo; Ctrl-C and Ctrl-Z still send their signals), the
// cursor hidden on standard output. CloseLineMode gives the terminal back, and
// so does every signal that ends the process, as for the full screen
// (terminal.h), ending the status line first; the process then ends by the
// signal. SIGTSTP gives the terminal back while the program is stopped and
// takes it again on SIGCONT.
#pragma once
#include <poll.h>

#include <cstddef>
#include <string>

namespace platform::terminal {

struct LineMode {
  bool keys = false;    // standard input is a terminal: keys are read from it
  bool screen = false;  // standard output is a terminal: the status line, the cursor
};
LineMode FindLineMode();
void OpenLineMode(const LineMode& mode);
void CloseLineMode();

// The status line drawn in place of the one shown (it must fit in Columns() -
// 1 cells, so that it never wraps). ClearStatusLine blanks it, so that a line
// written next stands in its place. TakeContinued: back from a stop, what
// was shown is to be drawn again (true once per stop).
void ShowStatusLine(const std::string& text);
void ClearStatusLine();
bool TakeContinued();
// The terminal's width (80 when it is not known).
int Columns();

// Waits up to timeout_ms for keys (less while an Esc waits for the rest of its
// sequence; without keys, only the wait), or for one of `others` to be ready
// (their revents say which). False when the terminal has gone.
bool WaitForKeys(int timeout_ms, pollfd* others = nullptr, size_t count = 0);
// The next PC key byte (0, then the scan code, for an extended key), or -1.
int NextKey();

}  // namespace platform::terminal
