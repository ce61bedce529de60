// Restoring the terminal from a signal handler, on every signal whose default
// action ends the process. Only async-signal-safe calls: write() of an escape
// sequence prepared while the terminal was opened (leave the alternate
// screen, cursor on, colours off), the terminal's foreground group back to
// the player's and tcsetattr() back to the modes found at start (SIGTTOU held
// off for both), and the LED hand-back ioctl. Then the signal's default
// action is put back and the signal raised again, so the process ends as it
// would have (killed by SIGTERM, a core dump for SIGQUIT or a crash). A
// signal that was ignored when the terminal was opened (nohup, a background
// job) stays ignored; a real-time signal is caught only when nothing else had
// claimed it.
//
// While the DOS shell's program runs, a signal from outside (SIGTERM, SIGHUP,
// SIGUSR1, ...) is handed to the wait for that program, which hangs the
// program's process group up first and raises the signal again when it is
// gone. A fault of the player's own (SIGSEGV and the like) cannot wait: the
// program's group gets SIGHUP and the player ends at once.
//
// SIGWINCH only notes the new size and wakes the key wait through a pipe.
// SIGTSTP is left to curses, which gives the terminal back, stops, and takes
// the terminal again on SIGCONT.
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/child.h"
#include "platform/terminal/internal.h"

namespace platform::terminal {
namespace {

// Every signal whose default action is to end the process (with or without a
// core dump), but SIGKILL, which cannot be caught, and the real-time ones.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
// Raised by the running code itself (a fault, abort()): the process cannot
// go on.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

char sequence_bytes[512];
size_t sequence_length = 0;
termios saved_modes;
int saved_led_fd = -1;
bool held_foreground = false;  // the player's group was the terminal's foreground
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};
bool handlers_installed = false;

void RestoreFromSignal() {
  if (!armed) return;
  armed = 0;
  size_t done = 0;
  while (done < sequence_length) {
    ssize_t n = write(STDOUT_FILENO, sequence_bytes + done, sequence_length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A program of the shell may hold the terminal's foreground; from the
  // background, tcsetattr would stop the player with SIGTTOU.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  if (held_foreground && tcgetpgrp(STDIN_FILENO) != getpgrp()) tcsetpgrp(STDIN_FILENO, getpgrp());
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (saved_led_fd >= 0) ioctl(saved_led_fd, KDSETLED, 0xFFul);
}

bool IsFault(int signal_number) {
  for (int s : kFaultSignals)
    if (s == signal_number) return true;
  return false;
}

void OnEndingSignal(int signal_number) {
  int saved_errno = errno;
  if (!IsFault(signal_number) && dos::DeferEndingSignal(signal_number)) {
    errno = saved_errno;
    return;
  }
  if (int group = dos::RunningChildGroup(); group > 0) {
    kill(-group, SIGHUP);
    kill(-group, SIGCONT);
  }
  RestoreFromSignal();
  // The default action back; the signal raised again is delivered when this
  // handler returns (it is blocked while the handler runs).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  resized = 1;
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

void InstallHandlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndingSignal;
  action.sa_flags = 0;
  for (int s : kEndingSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) sigaction(s, &action, nullptr);
  }
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = OnResize;
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, nullptr);
}

}  // namespace

void ArmSignalRestore(const std::string& sequence, const termios& modes, int led_fd) {
  armed = 0;
  sequence_length = sequence.size() < sizeof sequence_bytes ? sequence.size() : sizeof sequence_bytes;
  std::memcpy(sequence_bytes, sequence.data(), sequence_length);
  saved_modes = modes;
  saved_led_fd = led_fd;
  held_foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
  InstallHandlers();
  armed = 1;
}

void DisarmSignalRestore() { armed = 0; }

bool TakeResize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

void DrainResizeWake() {
  char drain[16];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

int ResizeWakeFd() { return wake_pipe[0]; }

}  // namespace platform::terminal
