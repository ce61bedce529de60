// The terminal backend on a real pseudo-terminal: a child process opens it
// on the pty's slave side while the test reads the master side as the
// terminal would and types keys into it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "platform/interrupts.h"
#include "platform/program_end.h"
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

// The text without escape sequences (CSI ones and the two-byte charset ones).
std::string Plain(const std::string& s) {
  std::string plain;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      plain.push_back(s[i]);
    } else if (i + 1 < s.size() && s[i + 1] == '[') {
      for (i += 2; i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E); ++i) {
      }
    } else if (i + 1 < s.size() && (s[i + 1] == '(' || s[i + 1] == ')')) {
      i += 2;
    } else {
      ++i;
    }
  }
  return plain;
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
  // A lone Esc, an Alt+x burst, a cursor key split by a slow link, a cursor
  // key, Ctrl-C.
  const uint8_t expected[] = {27, 0, 0x2D, 0, 0x50, 0, 0x48, 3};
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

// Starts child on the slave side of a new 80x26 pty; the master side's fd.
pid_t StartOnPty(void (*child)(), int& master) {
  winsize size{};
  size.ws_row = 26;
  size.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    child();
    _exit(0);
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs child on a new pty to its end: what it wrote, and its exit code; the
// caller closes the master side.
int RunToEnd(void (*child)(), std::string& out, int& master) {
  pid_t pid = StartOnPty(child, master);
  if (pid < 0) return -1;
  ReadUntil(master, out, std::string(1, '\0'));  // everything, until the child has gone
  return ExitCode(pid);
}

// The terminal is back in the shell's modes: lines and echo.
void ExpectShellModes(int master) {
  termios now{};
  tcgetattr(master, &now);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "the modes are still raw";
}

TEST(TerminalOnAPty, DrawsChangedCellsDecodesKeysAndRestores) {
  int master = -1;
  pid_t pid = StartOnPty(Child, master);
  ASSERT_GE(pid, 0);
  std::string out;
  ASSERT_TRUE(ReadUntil(master, out, "READY")) << out;
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";

  ASSERT_EQ(write(master, "\x1b", 1), 1);
  usleep(300 * 1000);  // well past the escape time: a lone Esc
  ASSERT_EQ(write(master, "\x1bx", 2), 2);
  usleep(300 * 1000);
  // Down, its Esc 40 ms ahead of the rest, as a laggy link delivers it.
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  usleep(40 * 1000);
  ASSERT_EQ(write(master, "[B", 2), 2);
  usleep(300 * 1000);
  ASSERT_EQ(write(master, "\x1b[A\x03", 4), 4);
  ASSERT_TRUE(ReadUntil(master, out, "KEYS")) << out;
  ASSERT_TRUE(ReadUntil(master, out, "\x1b[?1049l")) << out;
  EXPECT_NE(out.find("KEYS OK."), std::string::npos) << out;

  size_t said = out.find("KEYS OK.");
  size_t left = out.find("\x1b[?1049l", said);
  std::string one_cell = out.substr(said + 8, left - said - 8);
  EXPECT_NE(one_cell.find('X'), std::string::npos) << one_cell;
  EXPECT_LT(one_cell.size(), 120u) << "more than the changed cell was drawn: " << one_cell.size() << " bytes";

  EXPECT_EQ(ExitCode(pid), 0);
  close(master);
}

// The child for the signal test: the terminal open, a key loop, no core dump.
[[noreturn]] void WaitingChild() {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::string error;
  if (platform::terminal::Open(error) == nullptr) _exit(10);
  platform::ConsoleInit();
  platform::SetCheckBreak(false);
  platform::SetCursorVisible(false);
  platform::GotoXY(1, 1);
  platform::Write("WAITING");
  platform::PresentNow();
  for (;;) platform::ReadKey();
}

TEST(TerminalOnAPty, EverySignalThatEndsTheProcessRestoresTheTerminalFirst) {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGPIPE,  SIGALRM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT, SIGSEGV,
                              SIGABRT, SIGRTMIN, SIGRTMAX};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    int master = -1;
    pid_t pid = StartOnPty(WaitingChild, master);
    ASSERT_GE(pid, 0);
    termios before{};
    std::string out;
    ASSERT_TRUE(ReadUntil(master, out, "WAITING")) << out;
    tcgetattr(master, &before);
    ASSERT_EQ(before.c_lflag & (ICANON | ECHO), 0u) << "the terminal is not in the player's modes";
    kill(pid, sig);
    ReadUntil(master, out, std::string(1, '\0'));  // everything, until the child has gone
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    std::string after = out.substr(out.find("WAITING"));
    EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is still on";
    EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << "the cursor is still off";
    ExpectShellModes(master);
    close(master);
  }
}

// A run-time error: the terminal is given back first, then the report.
[[noreturn]] void RunErrorChild() {
  std::string error;
  if (platform::terminal::Open(error) == nullptr) _exit(10);
  platform::ConsoleInit();
  platform::GotoXY(1, 1);
  platform::Write("RUNNING");
  platform::PresentNow();
  platform::RunError(100);
}

TEST(TerminalOnAPty, ARunTimeErrorRestoresTheTerminalBeforeItsReport) {
  int master = -1;
  std::string out;
  EXPECT_EQ(RunToEnd(RunErrorChild, out, master), 100);
  size_t leave = out.find("\x1b[?1049l", out.find("RUNNING"));
  ASSERT_NE(leave, std::string::npos) << "the alternate screen is still on";
  std::string report = Plain(out.substr(leave));
  EXPECT_NE(report.find("Runtime error 100 at "), std::string::npos) << report;
  EXPECT_EQ(report.find("RUNNING"), std::string::npos) << "the screen was kept: " << report;
  ExpectShellModes(master);
  close(master);
}

// What a program writes before it paints its screen (the player unit's
// banner) goes out on the normal screen, below what stands there, and stays
// above what the program leaves there at its end.
[[noreturn]] void BannerChild() {
  std::string error;
  if (platform::terminal::Open(error) == nullptr) _exit(10);
  platform::ConsoleInit();
  platform::ClrScr();  // as at a program's start, whatever tests before left
  platform::terminal::WriteOutput();  // nothing written yet: nothing to do
  platform::Write("- BANNER LINE");
  platform::WriteLn();
  platform::terminal::WriteOutput();
  platform::GotoXY(1, 1);
  platform::Write("PLAYER SCREEN");
  platform::PresentNow();
  platform::ClrScr();
  platform::Write("CREDIT LINE");
  platform::WriteLn();
  platform::terminal::Close(true);
  _exit(0);
}

TEST(TerminalOnAPty, OutputBeforeTheScreenStaysOnTheNormalScreen) {
  int master = -1;
  std::string out;
  EXPECT_EQ(RunToEnd(BannerChild, out, master), 0);
  const std::string enter = "\x1b[?1049h", leave = "\x1b[?1049l";
  size_t first_enter = out.find(enter);
  size_t first_leave = out.find(leave, first_enter);
  size_t banner = out.find("- BANNER LINE", first_leave);
  size_t again = out.find(enter, banner);
  size_t player = out.find("PLAYER SCREEN", again);
  size_t last_leave = out.find(leave, player);
  size_t credits = out.find("CREDIT LINE", last_leave);
  ASSERT_NE(first_leave, std::string::npos) << testing::PrintToString(out);
  ASSERT_NE(banner, std::string::npos) << "the banner is not on the normal screen";
  ASSERT_NE(player, std::string::npos) << "the player's screen did not come back";
  ASSERT_NE(credits, std::string::npos) << "no credit line on the normal screen";
  EXPECT_EQ(out.find(leave, first_leave + 1), last_leave) << "the normal screen was shown once between";
  const std::string between = out.substr(first_leave, again - first_leave);
  EXPECT_EQ(between.find("\x1b[2J"), std::string::npos) << "the normal screen was cleared";
  std::string text = Plain(between);
  std::erase(text, '\r');
  EXPECT_EQ(text, "- BANNER LINE\n") << testing::PrintToString(between);
  close(master);
}

// The DOS shell's way of running a program: the console's text goes to the
// normal screen, the program runs in the terminal's own modes, and the
// player's screen comes back afterwards.
[[noreturn]] void ShellChild() {
  std::string error;
  if (platform::terminal::Open(error) == nullptr) _exit(10);
  platform::ConsoleInit();
  platform::GotoXY(1, 1);
  platform::Write("PLAYER SCREEN");
  platform::PresentNow();
  platform::ClrScr();
  platform::BiosSetCursorShape(0x0607);
  platform::Write("SHELL MESSAGE");
  platform::WriteLn();
  platform::WriteLn();
  platform::dos::Exec("/bin/stty", "-a");
  platform::Write("BACK");
  platform::PresentNow();
  platform::terminal::Close(false);
  _exit(0);
}

TEST(TerminalOnAPty, HandsTheTerminalToAProgramAndTakesItBack) {
  int master = -1;
  std::string out;
  const int exit_code = RunToEnd(ShellChild, out, master);
  size_t player = out.find("PLAYER SCREEN");
  size_t leave = out.find("\x1b[?1049l", player);
  size_t message = out.find("SHELL MESSAGE", leave);
  size_t program = out.find("speed", message);  // stty's first line
  size_t enter = out.find("\x1b[?1049h", program);
  size_t back = out.find("BACK", enter);
  ASSERT_NE(player, std::string::npos) << out;
  EXPECT_NE(leave, std::string::npos) << "the alternate screen was not left";
  EXPECT_NE(message, std::string::npos) << "no console text on the normal screen";
  ASSERT_NE(program, std::string::npos) << "the program did not run after the message";
  EXPECT_NE(enter, std::string::npos) << "the alternate screen did not come back";
  EXPECT_NE(back, std::string::npos) << "the screen was not drawn after the program";
  // The message line, then an empty line, then the program's output.
  std::string shown = Plain(out.substr(message, program - message + 5));
  EXPECT_EQ(shown, "SHELL MESSAGE\r\n\r\nspeed") << testing::PrintToString(shown);
  // The program saw the terminal as the shell had it, not the player's raw
  // mode.
  std::string settings = out.substr(program, enter == std::string::npos ? std::string::npos : enter - program);
  EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
  EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
  EXPECT_EQ(exit_code, 0);
  close(master);
}

// The child for the wake test: a key wait that an interrupt raised on
// another thread ends long before its timeout, and one that a key still ends.
[[noreturn]] void IdleChild() {
  std::string error;
  platform::ConsoleBackend* backend = platform::terminal::Open(error);
  if (backend == nullptr) _exit(10);
  platform::ConsoleInit();
  platform::GotoXY(1, 1);
  platform::Write("IDLE");
  platform::PresentNow();
  if (!backend->WakesOnInterrupt()) _exit(11);
  const auto start = std::chrono::steady_clock::now();
  std::thread ticker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::RaiseInterrupt(platform::kUserTimerInterrupt);
  });
  const int woke = backend->ReadByteUntilInterrupt(20000);
  ticker.join();
  if (woke != -1 || std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) _exit(12);
  Say("WOKE");
  if (backend->ReadByteUntilInterrupt(20000) != 'k') _exit(13);
  Say("KEY!");
  platform::terminal::Close(false);
  _exit(0);
}

TEST(TerminalOnAPty, ThreadAnInterruptOnAnotherThreadEndsTheKeyWait) {
  int master = -1;
  pid_t pid = StartOnPty(IdleChild, master);
  ASSERT_GE(pid, 0);
  std::string out;
  ASSERT_TRUE(ReadUntil(master, out, "WOKE")) << out;
  ASSERT_EQ(write(master, "k", 1), 1);
  ASSERT_TRUE(ReadUntil(master, out, "KEY!")) << out;
  EXPECT_EQ(ExitCode(pid), 0);
  close(master);
}

}  // namespace
