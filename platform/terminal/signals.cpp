// Restoring the terminal from a signal handler. Only async-signal-safe calls:
// write() of an escape sequence prepared while the terminal was opened (leave
// the alternate screen, cursor on, colours off), tcsetattr() back to the modes
// found at start, and the LED hand-back ioctl. Then the signal is raised again
// with its default action, so the process ends as it would have (killed by
// SIGTERM, a core dump for a crash). A signal that was ignored when the
// terminal was opened (nohup, a background job) stays ignored.
//
// SIGWINCH only notes the new size and wakes the key wait through a pipe.
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/terminal/internal.h"

namespace platform::terminal {
namespace {

constexpr int kRestoreSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

char sequence_bytes[512];
size_t sequence_length = 0;
termios saved_modes;
int saved_led_fd = -1;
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
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  if (saved_led_fd >= 0) ioctl(saved_led_fd, KDSETLED, 0xFFul);
}

void OnEndingSignal(int signal_number) {
  int saved_errno = errno;
  RestoreFromSignal();
  // SA_RESETHAND has put the default action back; the raised signal is
  // delivered when this handler returns.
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
  action.sa_flags = SA_RESETHAND;
  for (int s : kRestoreSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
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
