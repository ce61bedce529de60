// The ncursesw console backend.
//
// Screen: video memory is mirrored cell by cell into curses; a cell is drawn
// only when it differs from what was drawn last (a copy is kept), and the
// terminal is updated only when something changed. A terminal smaller than
// 80x25 shows, instead of a cut screen, one centred line with the size needed
// and the size it has, while the program and the music go on; on a resize
// (SIGWINCH) curses takes the new size and everything is drawn again. Beyond
// the 80x25 screen the terminal stays blank, except for the light indicators
// on line 26 and a notice (ShowNotice) on the terminal's last line.
//
// A terminal of fewer than 8 colours shows dark grey as dim, which many such
// terminals cannot: there the dark-grey square (the unlit cells of the level
// bars, the note-start mark at rest) is drawn as a middle dot, so a level can
// be read. With colours every glyph is video memory's own.
//
// Keys: the bytes of standard input go through the KeyDecoder; curses does
// no key decoding of its own. The wait for the rest of an escape sequence is
// the decoder's escape time, after which a lone Esc counts as the Esc key. While the terminal
// is open it is the interrupt wake: each interrupt writes a byte to a pipe
// that the key wait of ReadByteUntilInterrupt also polls, so an idle key
// loop sleeps from one timer tick to the next.
//
// Hand-over: Suspend leaves curses (the shell's modes and normal screen come
// back), clears the normal screen and writes the console's text above its
// cursor there, so a program run meanwhile continues below it as on DOS; with
// the cursor at 1,1 there is no such text and the normal screen is left alone.
// Resume takes the terminal again and draws everything afresh; the caller then
// puts video memory back as it wants it.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <mutex>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

#include "platform/child_job.h"
#include "platform/interrupts.h"
#include "platform/key_decoder.h"
#include "platform/program_end.h"
#include "platform/terminal/internal.h"
#include "platform/terminal/terminal.h"

namespace platform::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLightsLine = kScreenLines;  // 0-based: the line below the screen
constexpr uint8_t kLitAttr = 0x20;         // black on green
constexpr uint8_t kUnlitAttr = 0x08;       // dark grey on black
constexpr uint8_t kNoticeAttr = 0x0E;      // yellow on black
constexpr uint8_t kSquare = 0xFE;          // the level bars' cells
constexpr uint8_t kMiddleDot = 0xFA;

// The three indicators, as the lights sit on a PC keyboard.
struct Indicator {
  const char* label;
  uint8_t mask;
  int column;  // 0-based
};
constexpr Indicator kIndicators[] = {{" NUM ", 0x20, 61}, {" CAPS ", 0x40, 66}, {" SCROLL ", 0x10, 72}};

// The interrupt wake's pipe: made once and never closed, so that an
// interrupt raised while the wake is being taken away writes to a live pipe.
int interrupt_pipe[2] = {-1, -1};

void WakeOnInterrupt() {
  if (interrupt_pipe[1] < 0) return;
  const char byte = 1;
  // A full pipe (no one waited for a long time) already wakes the next wait.
  [[maybe_unused]] ssize_t n = write(interrupt_pipe[1], &byte, 1);
}

void DrainInterruptWake() {
  // A read short of the buffer found the pipe empty.
  char drain[64];
  while (read(interrupt_pipe[0], drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
  }
}

bool ValidString(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0'; }

// Whether the locale the environment names (LC_ALL, else LC_CTYPE, else LANG)
// is a UTF-8 one: when it is not installed the terminal still speaks UTF-8.
bool EnvironmentSaysUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v;
    for (const char* p = value; *p; ++p)
      if (*p != '-') v.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 0x20 : *p));
    return v.find("utf8") != std::string::npos;
  }
  return false;
}

class TerminalConsole : public ConsoleBackend {
 public:
  bool Start(std::string& error);
  void Finish(bool keep_output);
  bool open() const { return open_; }

  void Present(const uint8_t* video, int column, int line, bool cursor_visible) override;
  int ReadByte(int timeout_ms) override { return Wait(timeout_ms, false); }
  bool WakesOnInterrupt() const override { return open_ && interrupt_pipe[0] >= 0; }
  int ReadByteUntilInterrupt(int timeout_ms) override { return Wait(timeout_ms, true); }
  void ShowLights(uint8_t flags) override;
  void Suspend() override;
  void Resume() override;
  void WriteOutput();
  void SetNotice(std::string_view text);

 private:
  void Relayout();
  bool ShowSizeNotice();
  void DrawText(int row, int column, std::string_view text, int width, uint8_t attr);
  void DrawLights();
  void DrawNotice();
  void InputGone();
  int Wait(int timeout_ms, bool until_interrupt);

  bool open_ = false;
  bool suspended_ = false;
  bool utf8_ = false;
  bool alternate_screen_ = false;
  ColourMode colours_ = ColourMode::kNone;
  SCREEN* screen_ = nullptr;
  termios start_modes_{};

  uint8_t drawn_[kVideoBytes] = {};
  bool drawn_valid_ = false;
  int cursor_column_ = -1, cursor_line_ = -1;
  int cursor_state_ = -1;  // what curs_set was last given

  int led_fd_ = -1;
  int lights_ = -1;  // the flags last shown, -1 none yet
  bool lights_dirty_ = false;  // the lines below the screen need drawing
  std::string notice_;
  bool size_notice_ = false;  // the too-small line is up

  KeyDecoder decoder_;
  Clock::time_point last_input_{};
  // When a poll last found standard input empty (and no resize): a look for
  // a key soon after needs no poll of its own, since the next wait polls
  // standard input again.
  Clock::time_point last_empty_poll_{};
};

// How soon after a poll that found no key a look without waiting answers
// "no key" by itself (the BIOS's keyboard check, three times a refresh).
constexpr auto kPollReuse = std::chrono::milliseconds(1);

TerminalConsole console;
std::mutex pending_notice_mutex;
std::string pending_notice;
std::atomic<bool> notice_pending{false};

bool TerminalConsole::Start(std::string& error) {
  if (!isatty(STDIN_FILENO)) {
    error = "hscplay: standard input is not a terminal";
    return false;
  }
  if (!isatty(STDOUT_FILENO)) {
    error = "hscplay: standard output is not a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "hscplay: the terminal type is not known (TERM is not set)";
    return false;
  }
  if (std::setlocale(LC_CTYPE, "") == nullptr && EnvironmentSaysUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  tcgetattr(STDIN_FILENO, &start_modes_);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    error = std::string("hscplay: cannot use the terminal type \"") + term + "\"";
    return false;
  }
  set_term(screen_);
  // A terminal that cannot place the cursor (TERM=dumb) would get the
  // screen as a stream of cells: refuse it before anything is written.
  if (!ValidString(tigetstr("cup"))) {
    error = std::string("hscplay: the terminal type \"") + term + "\" cannot move the cursor";
    delscreen(screen_);
    screen_ = nullptr;
    tcsetattr(STDIN_FILENO, TCSANOW, &start_modes_);
    return false;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  colours_ = SetUpColours();
  SetUpGlyphs(utf8_);
  curs_set(0);
  cursor_state_ = 0;
  erase();
  refresh();

  led_fd_ = OpenConsoleLeds();
  const char* leave = tigetstr("rmcup");
  alternate_screen_ = ValidString(leave);
  // CAN first: it ends an escape sequence that a signal may have cut short.
  std::string restore = "\x18";
  for (const char* cap : {"sgr0", "cnorm"}) {
    const char* s = tigetstr(cap);
    if (ValidString(s)) restore += s;
  }
  restore += "\r\n";
  if (alternate_screen_) {
    restore += leave;
  } else if (const char* clear = tigetstr("clear"); ValidString(clear)) {
    restore += clear;
  }
  ArmSignalRestore(restore, &start_modes_, led_fd_, tcgetpgrp(STDIN_FILENO) == getpgrp());
  CatchResize();
  if (interrupt_pipe[0] < 0 && pipe2(interrupt_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    interrupt_pipe[0] = interrupt_pipe[1] = -1;
  SetInterruptWake(&WakeOnInterrupt);
  open_ = true;
  suspended_ = false;
  drawn_valid_ = false;
  lights_ = -1;
  decoder_.Reset();
  return true;
}

void TerminalConsole::Finish(bool keep_output) {
  if (!open_) return;
  open_ = false;
  SetInterruptWake(nullptr);
  DisarmSignalRestore();
  ReleaseConsoleLeds(led_fd_);
  if (!suspended_) endwin();
  suspended_ = false;
  if (!alternate_screen_) {
    if (const char* clear = tigetstr("clear"); ValidString(clear)) putp(clear);
  }
  if (keep_output) WriteConsoleOutput(VideoMemory(), WhereX(), WhereY(), colours_, utf8_);
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSANOW, &start_modes_);
}

void TerminalConsole::Relayout() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  clearok(curscr, TRUE);
  erase();
  drawn_valid_ = false;
  lights_dirty_ = true;
  size_notice_ = false;
  cursor_column_ = cursor_line_ = -1;
}

void TerminalConsole::DrawText(int row, int column, std::string_view text, int width, uint8_t attr) {
  attr_t attrs;
  short pair;
  CursesAttr(colours_, attr, attrs, pair);
  for (int i = 0; i < width && i < static_cast<int>(text.size()); ++i) {
    auto ch = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
    DrawGlyph(row, column + i, ch >= 0x20 && ch < 0x7F ? ch : '?', attrs, pair);
  }
}

// While the terminal is smaller than the screen: one line, centred, saying
// what is needed and what there is (the shorter form when the longer does
// not fit). Drawn once per size; true while it stands.
bool TerminalConsole::ShowSizeNotice() {
  if (LINES >= kScreenLines && COLS >= kScreenColumns) {
    size_notice_ = false;
    return false;
  }
  if (size_notice_) return true;
  size_notice_ = true;
  drawn_valid_ = false;
  char text[96];
  std::snprintf(text, sizeof text, "hscplay needs a terminal of at least %dx%d; this one is %dx%d", kScreenColumns,
                kScreenLines, COLS, LINES);
  if (static_cast<int>(std::strlen(text)) > COLS)
    std::snprintf(text, sizeof text, "needs %dx%d, has %dx%d", kScreenColumns, kScreenLines, COLS, LINES);
  int length = static_cast<int>(std::strlen(text));
  if (length > COLS) length = COLS;
  erase();
  DrawText(LINES / 2, (COLS - length) / 2, text, length, 0x07);
  curs_set(0);
  cursor_state_ = 0;
  move(0, 0);
  refresh();
  return true;
}

void TerminalConsole::Present(const uint8_t* video, int column, int line, bool cursor_visible) {
  if (!open_ || suspended_) return;
  if (notice_pending.exchange(false)) {
    std::lock_guard<std::mutex> lock(pending_notice_mutex);
    SetNotice(pending_notice);
  }
  if (TakeResize()) Relayout();
  if (ShowSizeNotice()) return;
  const int rows = kScreenLines;
  const int cols = kScreenColumns;
  bool changed = !drawn_valid_;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      int i = (r * kScreenColumns + c) * 2;
      if (drawn_valid_ && video[i] == drawn_[i] && video[i + 1] == drawn_[i + 1]) continue;
      attr_t attrs;
      short pair;
      CursesAttr(colours_, video[i + 1], attrs, pair);
      uint8_t ch = video[i];
      if (colours_ == ColourMode::kNone && ch == kSquare && (video[i + 1] & 0x0F) == 0x08) ch = kMiddleDot;
      DrawGlyph(r, c, ch, attrs, pair);
      changed = true;
    }
  }
  std::memcpy(drawn_, video, kVideoBytes);
  drawn_valid_ = true;
  if (lights_dirty_) {
    DrawNotice();
    DrawLights();
    changed = true;
  }
  bool show = cursor_visible && column <= cols && line <= rows;
  if ((show ? 1 : 0) != cursor_state_) {
    curs_set(show ? 1 : 0);
    cursor_state_ = show ? 1 : 0;
    changed = true;
  }
  if (column != cursor_column_ || line != cursor_line_) {
    cursor_column_ = column;
    cursor_line_ = line;
    changed = true;
  }
  if (!changed) return;
  if (show)
    move(line - 1, column - 1);
  else
    move(0, 0);
  refresh();
}

void TerminalConsole::DrawLights() {
  lights_dirty_ = false;
  if (led_fd_ >= 0 || lights_ < 0 || LINES <= kLightsLine) return;
  for (const Indicator& ind : kIndicators) {
    if (ind.column + static_cast<int>(std::strlen(ind.label)) > COLS) continue;
    attr_t attrs;
    short pair;
    CursesAttr(colours_, (lights_ & ind.mask) ? kLitAttr : kUnlitAttr, attrs, pair);
    for (int i = 0; ind.label[i]; ++i)
      DrawGlyph(kLightsLine, ind.column + i, static_cast<uint8_t>(ind.label[i]), attrs, pair);
  }
}

// On the terminal's last line, when it lies below the screen; left of the
// indicators when they share line 26.
void TerminalConsole::DrawNotice() {
  if (notice_.empty() || LINES <= kScreenLines) return;
  int row = LINES - 1;
  int width = COLS;
  if (row == kLightsLine && led_fd_ < 0 && width > kIndicators[0].column - 1) width = kIndicators[0].column - 1;
  move(row, 0);
  clrtoeol();
  DrawText(row, 0, notice_, width, kNoticeAttr);
}

void TerminalConsole::SetNotice(std::string_view text) {
  notice_.assign(text);
  lights_dirty_ = true;
}

void TerminalConsole::ShowLights(uint8_t flags) {
  if (!open_ || flags == lights_) return;
  lights_ = flags;
  if (led_fd_ >= 0 && !SetConsoleLeds(led_fd_, flags)) led_fd_ = -1;  // fall back to the indicators
  if (led_fd_ < 0) lights_dirty_ = true;
}

void TerminalConsole::InputGone() {
  // The terminal has hung up: nothing can be read or shown any more.
  Halt(1);
}

int TerminalConsole::Wait(int timeout_ms, bool until_interrupt) {
  if (!open_) return -1;
  Clock::time_point start = Clock::now();
  for (;;) {
    if (int b = decoder_.Next(); b >= 0) return b;
    if (TakeResize()) {
      Relayout();
      PresentNow();
    }
    Clock::time_point now = Clock::now();
    if (timeout_ms == 0 && !decoder_.Pending() && now - last_empty_poll_ < kPollReuse) return -1;
    auto elapsed = [&](Clock::time_point since) {
      return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
    };
    int wait = timeout_ms < 0 ? -1 : (timeout_ms > elapsed(start) ? timeout_ms - elapsed(start) : 0);
    wait = decoder_.CapWait(wait, elapsed(last_input_));
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                     {ResizeWakeFd(), POLLIN, 0},
                     {until_interrupt ? interrupt_pipe[0] : -1, POLLIN, 0}};
    int ready = poll(fds, 3, wait);
    if (ready >= 0 && !(fds[0].revents | fds[1].revents)) last_empty_poll_ = Clock::now();
    if (ready > 0 && (fds[1].revents & POLLIN)) DrainResizeWake();
    const bool interrupted = ready > 0 && (fds[2].revents & POLLIN);
    if (interrupted) DrainInterruptWake();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t bytes[64];
      ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[i]);
        last_input_ = Clock::now();
        continue;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) InputGone();
    }
    now = Clock::now();
    decoder_.Settle(elapsed(last_input_));
    if (int b = decoder_.Next(); b >= 0) return b;
    if (interrupted || (timeout_ms >= 0 && elapsed(start) >= timeout_ms)) return -1;
  }
}

void TerminalConsole::Suspend() {
  if (!open_ || suspended_) return;
  endwin();
  suspended_ = true;
  // With nothing above the console's cursor the normal screen stays as it is.
  if (WhereX() == 1 && WhereY() == 1) return;
  if (const char* clear = tigetstr("clear"); ValidString(clear)) putp(clear);
  WriteConsoleOutput(VideoMemory(), WhereX(), WhereY(), colours_, utf8_);
}

// A child that made its own process group the terminal's foreground and
// died without giving it back (a shell killed by a signal) leaves the player
// in the background, where reading the terminal fails. Take it back, as a
// shell does when a job ends.
void TakeForeground() {
  const pid_t group = getpgrp();
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground < 0 || foreground == group) return;
  GiveTerminal(group);
}

void TerminalConsole::Resume() {
  if (!open_ || !suspended_) return;
  suspended_ = false;
  TakeForeground();
  reset_prog_mode();
  decoder_.Reset();
  Relayout();
  cursor_state_ = -1;
  refresh();
}

void TerminalConsole::WriteOutput() {
  if (!open_ || suspended_ || (WhereX() == 1 && WhereY() == 1)) return;
  endwin();
  suspended_ = true;
  WriteConsoleOutput(VideoMemory(), WhereX(), WhereY(), colours_, utf8_);
  Resume();
}

void RestoreAtExit() { console.Finish(!EndingWithRunError()); }

}  // namespace

ConsoleBackend* Open(std::string& error) {
  if (console.open()) return &console;
  if (!console.Start(error)) return nullptr;
  static bool registered = false;
  if (!registered) {
    AddExitHandler(RestoreAtExit);
    registered = true;
  }
  SetConsoleBackend(&console);
  return &console;
}

void WriteOutput() { console.WriteOutput(); }

// From any thread (a device lost on its playback's): taken by the next
// refresh.
void ShowNotice(std::string_view text) {
  std::lock_guard<std::mutex> lock(pending_notice_mutex);
  pending_notice.assign(text);
  notice_pending.store(true);
}

void Close(bool keep_output) {
  console.Finish(keep_output);
  if (GetConsoleBackend() == &console) SetConsoleBackend(nullptr);
}

}  // namespace platform::terminal
