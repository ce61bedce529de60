// The terminal backend on a real pseudo-terminal: a child process opens it
// on the pty's slave side while the test reads the master side as the
// terminal would and types keys into it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/terminal/terminal.h"

namespace {

// Reads the master side until the output holds text (or five seconds pass).
bool ReadUntil(int master, std::string& output, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (output.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return output.find(text) != std::string::npos;
    output.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void Say(const char* text) {
  platform::GotoXY(1, 2);
  platform::Write(text);
  platform::PresentNow();
}

// The child: answers on line 2 of the screen.
[[noreturn]] void Child() {
  std::string error;
  if (platform::terminal::Open(error) == nullptr) _exit(10);
  platform::ConsoleInit();
  platform::SetCheckBreak(false);
  // A full screen, so that drawing it again would show in the byte count.
  for (int line = 3; line <= 25; ++line) {
    platform::GotoXY(1, line);
    platform::TextColor(static_cast<uint8_t>(line % 16));
    for (int column = 1; column < 80; ++column) platform::Write(column % 2 ? "\xC4" : "\xFE");
  }
  platform::TextColor(7);
  platform::GotoXY(1, 1);
  platform::Write("READY");
  platform::PresentNow();
  // A lone Esc, an Alt+x burst, a cursor key, Ctrl-C.
  const uint8_t expected[] = {27, 0, 0x2D, 0, 0x48, 3};
  for (uint8_t want : expected) {
    uint8_t got = platform::ReadKey();
    if (got != want) {
      Say("KEYS BAD");
      _exit(11);
    }
  }
  Say("KEYS OK.");
  // One cell changes: only that cell goes out.
  platform::GotoXY(40, 10);
  platform::Write("X");
  platform::PresentNow();
  platform::terminal::Close(false);
  _exit(0);
}

TEST(TerminalOnAPty, DrawsChangedCellsDecodesKeysAndRestores) {
  winsize size{};
  size.ws_row = 26;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    Child();
  }
  std::string out;
  ASSERT_TRUE(ReadUntil(master, out, "READY")) << out;
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";

  ASSERT_EQ(write(master, "\x1b", 1), 1);
  usleep(150 * 1000);  // well past the escape time: a lone Esc
  ASSERT_EQ(write(master, "\x1bx", 2), 2);
  usleep(150 * 1000);
  ASSERT_EQ(write(master, "\x1b[A\x03", 4), 4);
  ASSERT_TRUE(ReadUntil(master, out, "KEYS")) << out;
  ASSERT_TRUE(ReadUntil(master, out, "\x1b[?1049l")) << out;
  EXPECT_NE(out.find("KEYS OK."), std::string::npos) << out;

  size_t said = out.find("KEYS OK.");
  size_t left = out.find("\x1b[?1049l", said);
  std::string one_cell = out.substr(said + 8, left - said - 8);
  EXPECT_NE(one_cell.find('X'), std::string::npos) << one_cell;
  EXPECT_LT(one_cell.size(), 120u) << "more than the changed cell was drawn: " << one_cell.size() << " bytes";

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(master);
}

}  // namespace
