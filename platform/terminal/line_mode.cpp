/*
 * Takes the terminal for a program that prints lines and turns typed bytes into keys. OpenLineMode
 * records what was taken and prepares the signal restore; WaitForKeys then polls and feeds the
 * shared decoder, and NextKey hands out only what earlier waits have decoded. Until OpenLineMode
 * has run, standard input is not polled. Drawing a status line also marks it open, so that a
 * restore ends that line first.
 */
#include "platform/terminal/line_mode.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/terminal/internal.h"

namespace platform::terminal {
namespace {

constexpr char kHideCursor[] = "\033[?25l";
constexpr char kShowCursor[] = "\033[?25h";

LineMode taken;
KeyDecoder decoder;
std::chrono::steady_clock::time_point last_input;

int MsSince(std::chrono::steady_clock::time_point then) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then).count());
}

}  // namespace

LineMode FindLineMode() { return {isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1}; }

void OpenLineMode(const LineMode& mode) {
  taken = mode;
  termios start{};
  const bool raw_keys = mode.keys && tcgetattr(STDIN_FILENO, &start) == 0;
  termios raw = start;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0, read returns at once with whatever is there, so only poll ever waits.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Armed before anything changes, so that no signal finds the terminal
  // taken and the restore not yet ready.
  ArmSignalRestore(mode.screen ? kShowCursor : "", raw_keys ? &start : nullptr, -1, false);
  CatchStop(mode.screen ? kHideCursor : "", raw_keys ? &raw : nullptr);
  if (raw_keys) tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  if (mode.screen) {
    std::fputs(kHideCursor, stdout);
    std::fflush(stdout);
  }
  decoder.Reset();
  last_input = std::chrono::steady_clock::now();
}

void CloseLineMode() {
  // Restore first: were SIGTSTP released before it, a Ctrl-Z in between would stop the program
  // with the terminal still taken.
  RestoreNow();
  ReleaseStop();
}

void ShowStatusLine(const std::string& text) {
  std::fputs(("\r" + text + "\033[K").c_str(), stdout);
  std::fflush(stdout);
  SetLineOpen(true);
}

void ClearStatusLine() {
  if (!LineOpen()) return;
  std::fputs("\r\033[K", stdout);
  std::fflush(stdout);
}

int Columns() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

bool WaitForKeys(int timeout_ms, pollfd* others, size_t count) {
  // Standard input goes last, so the caller's entries keep their indices and back() finds it.
  std::vector<pollfd> fds(others, others + count);
  if (taken.keys) fds.push_back({STDIN_FILENO, POLLIN, 0});
  const int wait = decoder.CapWait(timeout_ms, MsSince(last_input));
  const int ready = poll(fds.data(), fds.size(), wait);
  for (size_t i = 0; i < count; ++i) others[i].revents = ready > 0 ? fds[i].revents : 0;
  const pollfd in = taken.keys ? fds.back() : pollfd{-1, 0, 0};
  // Input is tested before hang-up, so bytes still pending are read before false is returned.
  if (ready > 0 && (in.revents & POLLIN)) {
    unsigned char bytes[64];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i) decoder.Feed(bytes[i]);
    last_input = std::chrono::steady_clock::now();
  } else if (ready > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    return false;
  } else {
    // Also reached when poll times out, is interrupted by a signal, or only others are ready.
    decoder.Settle(MsSince(last_input));
  }
  return true;
}

int NextKey() { return decoder.Next(); }

}  // namespace platform::terminal
