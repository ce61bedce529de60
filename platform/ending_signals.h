// The signals that end a process: every signal whose default action is to
// end it, with or without a core dump, SIGKILL aside (it cannot be caught).
// The real-time signals (SIGRTMIN to SIGRTMAX, numbered at run time) end it
// too; a program takes one only where nothing else has claimed it.
//
// A handler that cleans up on these (the terminal's restore, a temporary
// file's removal) ends with EndAsSignalWould, so that the process still ends
// by the signal: killed by SIGTERM, a core dump for SIGQUIT or a crash.
#pragma once
#include <signal.h>

namespace platform {

inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                         SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                         SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
// Of those, the ones the running code raises itself (a fault, abort()): the
// process cannot go on, nor wait for anything.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
bool IsFaultSignal(int signal_number);

// Room for one entry per signal number, as CatchEndingSignals keeps them.
inline constexpr int kSignalSlots = NSIG;

// Sets `action` for every ending signal a program may take: a signal ignored
// when this is called (nohup, a background job) stays ignored, a real-time
// signal is taken only while it has its default action and no handler. Adds
// each signal taken to `taken` (cleared first); with `previous`, the action
// it replaced goes to previous[signal] (kSignalSlots entries).
void CatchEndingSignals(const struct sigaction& action, sigset_t* taken, struct sigaction* previous);
// Puts back what CatchEndingSignals replaced.
void ReleaseEndingSignals(const sigset_t& taken, const struct sigaction* previous);
// Every ending signal, the real-time ones included: for blocking them while
// a handler must not see a half-done change.
void AllEndingSignals(sigset_t* set);

// From a handler of an ending signal: its default action back and the signal
// raised again, delivered as the handler returns (it is blocked until then),
// so that the process ends as it would have. Async-signal-safe.
void EndAsSignalWould(int signal_number);

}  // namespace platform
