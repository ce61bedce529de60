// Restoring the terminal from a signal handler, on every signal that ends the
// process (platform/ending_signals.h). Only async-signal-safe calls: write()
// of the end of an unfinished line when one stands (a status line) and of an
// escape sequence prepared while the terminal was taken (for the full screen:
// leave the alternate screen, cursor on, colours off), the terminal's
// foreground group back to the program's when it had it and a child took it,
// and tcsetattr() back to the modes found at start (SIGTTOU held off for
// both), and the LED hand-back ioctl. Then the process ends by the signal
// (EndAsSignalWould). A signal that was ignored when the terminal was taken
// (nohup, a background job) stays ignored; a real-time signal is caught only
// when nothing else had claimed it.
//
// While the DOS shell's program runs, a signal from outside (SIGTERM, SIGHUP,
// SIGUSR1, ...) is handed to the wait for that program, which hangs the
// program's process group up first and raises the signal again when it is
// gone. A fault of the program's own (SIGSEGV and the like) cannot wait: the
// child's group gets SIGHUP and the program ends at once.
//
// SIGWINCH only notes the new size and wakes the key wait through a pipe.
// SIGTSTP is left to curses for the full screen, which gives the terminal
// back, stops, and takes the terminal again on SIGCONT; in line mode the
// handler here does the same with the prepared sequences.
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/child_job.h"
#include "platform/ending_signals.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/line_mode.h"

namespace platform::terminal {
namespace {

// A prepared byte sequence a handler writes as it is.
struct Sequence {
  char bytes[512];
  size_t length = 0;
  void Set(const std::string& text) {
    length = text.size() < sizeof bytes ? text.size() : sizeof bytes;
    std::memcpy(bytes, text.data(), length);
  }
  void Write() const {
    size_t done = 0;
    while (done < length) {
      ssize_t n = write(STDOUT_FILENO, bytes + done, length - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
};

Sequence restore_sequence, again_sequence;
termios saved_modes, again_modes;
bool set_modes = false, set_again_modes = false;
int saved_led_fd = -1;
bool take_foreground = false;  // the program's group was the terminal's foreground
std::atomic<int> armed{0};     // taken by whichever handler or thread restores first
static_assert(std::atomic<int>::is_always_lock_free);
volatile sig_atomic_t line_open = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};
bool handlers_installed = false;

// The modes set from a handler: a program of the shell may hold the
// terminal's foreground, and from the background tcsetattr would stop the
// program with SIGTTOU.
void SetModes(const termios& modes, bool foreground) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  if (foreground && tcgetpgrp(STDIN_FILENO) != getpgrp()) tcsetpgrp(STDIN_FILENO, getpgrp());
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void Restore() {
  if (line_open) {
    line_open = 0;
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, "\r\n", 2);
  }
  restore_sequence.Write();
  if (set_modes) SetModes(saved_modes, take_foreground);
  if (saved_led_fd >= 0) ioctl(saved_led_fd, KDSETLED, 0xFFul);
}

void RestoreOnce() {
  if (armed.exchange(0)) Restore();
}

void OnEndingSignal(int signal_number) {
  int saved_errno = errno;
  if (!IsFaultSignal(signal_number) && DeferEndingSignal(signal_number)) {
    errno = saved_errno;
    return;
  }
  if (int group = RunningChildGroup(); group > 0) {
    kill(-group, SIGHUP);
    kill(-group, SIGCONT);
  }
  RestoreOnce();
  EndAsSignalWould(signal_number);
  errno = saved_errno;
}

void OnStop(int);

void CatchStopSignal() {
  struct sigaction stop {};
  // An ending signal waits until the terminal is taken again (or given back
  // for good): it never finds it half done.
  AllEndingSignals(&stop.sa_mask);
  stop.sa_handler = OnStop;
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop, nullptr);
}

void OnStop(int) {
  int saved_errno = errno;
  const bool was_armed = armed.exchange(0);
  if (was_armed) Restore();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  CatchStopSignal();
  if (was_armed) {
    // Continued in the background (bg), this stops the program again with
    // SIGTTOU, until the shell gives it the terminal (fg).
    if (set_again_modes) tcsetattr(STDIN_FILENO, TCSANOW, &again_modes);
    again_sequence.Write();
    armed.store(1);
  }
  continued = 1;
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
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndingSignal;
  action.sa_flags = 0;
  sigset_t taken;
  CatchEndingSignals(action, &taken, nullptr);
}

}  // namespace

void ArmSignalRestore(const std::string& sequence, const termios* modes, int led_fd, bool foreground) {
  armed.store(0);
  line_open = 0;
  restore_sequence.Set(sequence);
  set_modes = modes != nullptr;
  if (modes) saved_modes = *modes;
  saved_led_fd = led_fd;
  take_foreground = foreground;
  InstallHandlers();
  armed.store(1);
}

void DisarmSignalRestore() { armed.store(0); }

void RestoreNow() {
  sigset_t all, old;
  AllEndingSignals(&all);
  sigaddset(&all, SIGTSTP);
  sigprocmask(SIG_BLOCK, &all, &old);
  RestoreOnce();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void SetLineOpen(bool open) { line_open = open ? 1 : 0; }

bool LineOpen() { return line_open != 0; }

void CatchStop(const std::string& again, const termios* modes) {
  again_sequence.Set(again);
  set_again_modes = modes != nullptr;
  if (modes) again_modes = *modes;
  CatchStopSignal();
}

void ReleaseStop() { signal(SIGTSTP, SIG_DFL); }

bool TakeContinued() {
  if (!continued) return false;
  continued = 0;
  return true;
}

void CatchResize() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = OnResize;
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, nullptr);
}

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
