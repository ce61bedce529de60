// The program Exec waits for: as the signal handlers see it (the first two
// calls, async-signal-safe), and its hang-up.
#pragma once

namespace platform::dos {

// The process group of the program Exec waits for, 0 when none runs.
int RunningChildGroup();
// From a signal handler: a signal that ends the player came while a program
// runs. Exec's wait then hangs the program's process group up, waits for it
// and raises the signal again, so the player ends only after the program.
// False when no program runs: the caller ends the player itself.
bool DeferEndingSignal(int signal_number);

// Whether the child has ended, without reaping it: a zombie keeps its process
// group's number taken, so the group can still be signalled safely.
bool ChildHasEnded(int pid);
// Makes a process group the terminal's foreground (the terminal on
// standard input), as a shell does when a job starts or ends.
void GiveTerminal(int group);
// Hangs up the child's process group and its jobs' groups, and SIGKILLs its
// own group after a short grace; the child is left to be reaped.
void HangUpChild(int pid);

}  // namespace platform::dos
