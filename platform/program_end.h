// The end of the program, as the run time ends it: exit handlers, Halt with
// an exit code, and the run-time error report.
#pragma once

namespace platform {

// Ends the program: the exit handlers run (the terminal is restored), then
// exit with the code.
[[noreturn]] void Halt(int code);
// The run-time error report "Runtime error NNN at LOCATION." on stderr after
// the terminal is restored; the number is the exit code.
[[noreturn]] void RunError(int code);
// Registers what Halt and RunError run before the process ends (last first,
// each once; also at the C library's exit, so a return from main runs them).
void AddExitHandler(void (*handler)());
// True while the exit handlers run for RunError (the screen is then not
// program output worth keeping).
bool EndingWithRunError();

}  // namespace platform
