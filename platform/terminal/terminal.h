// The terminal (ncursesw) as the screen and keyboard of the virtual PC.
//
// Open takes standard input and output: the alternate screen, raw keys (Ctrl-C
// is a key, no signal), the cursor off until the cursor shape shows it, and
// makes itself the console's backend. It registers the restore as an exit
// handler (platform/program_end.h) and on every signal that ends the process
// (platform/ending_signals.h; best effort for a crash), raising the signal
// again after restoring. line_mode.h is the terminal without the screen. The
// keyboard lights are the real LEDs on a Linux virtual console, else three
// indicators on the line below the 80x25 screen when the terminal has one.
#pragma once
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform::terminal {

// The backend, or null with a one-line message for standard error (such as
// "hscplay: standard input is not a terminal") when there is no usable
// terminal; nothing has been drawn then.
ConsoleBackend* Open(std::string& error);

// A line the user should read while the player runs (that the audio is off,
// say): shown on the terminal's last line when it has one below the 80x25
// screen, left of the light indicators when they share that line. Empty: none.
void ShowNotice(std::string_view text);

// Writes the console's text above its cursor out on the normal screen, below
// what stands there, and takes the screen back: what a program writes before
// it paints its screen (the player unit's banner) stays on the normal screen,
// where the credit lines follow it at the end. Nothing with the cursor at 1,1.
void WriteOutput();

// Gives the terminal back (modes, cursor, colours, normal screen, LEDs). With
// keep_output the console's text above its cursor is written out on the
// normal screen, as a program's last output stays on a DOS screen. The exit
// handler does this, keeping the output unless a run-time error ends the
// program. Does nothing when the terminal is not open.
void Close(bool keep_output);

}  // namespace platform::terminal
