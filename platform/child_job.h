// The program the DOS shell runs (dos::Exec) as a job of its own, as every
// backend sees it: its process group, an ending signal that waits for it to
// be gone, and the terminal's foreground. The calls a signal handler makes
// (RunningChildGroup, DeferEndingSignal) are async-signal-safe.
#pragma once

namespace platform {

// The process group of the program that runs, 0 when none runs.
int RunningChildGroup();
// From a signal handler: a signal that ends the player came while a program
// runs. The wait for the program then hangs its process group up, waits for
// it and raises the signal again, so the player ends only after the program.
// False when no program runs: the caller ends the player itself.
bool DeferEndingSignal(int signal_number);

// The waiting side. ChildStarted: a program of this process group runs now.
// DeferredSignal: the signal that waits for it, 0 while none does.
// ChildWakeFd: readable once a signal has been deferred (DrainChildWake
// empties it). ChildEnded: no program runs any more; the signal that waited,
// or 0.
void ChildStarted(int group);
int DeferredSignal();
int ChildWakeFd();
void DrainChildWake();
int ChildEnded();

// Makes a process group the foreground of the terminal on standard input, as
// a shell does when a job starts or ends.
void GiveTerminal(int group);

}  // namespace platform
