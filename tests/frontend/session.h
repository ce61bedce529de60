// Runs the player program against the headless console. Steps run one by one
// whenever the program finds no key waiting; a step may check the screen and
// push the keys the user types next. A wait step holds the script until its
// condition is true (the program refreshes meanwhile).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/state.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos/dos.h"
#include "tests/common/headless_console.h"

// Also keeps what the screen, cursor and lights were when the terminal was
// handed to a child program.
class ShellWatchingConsole : public platform::HeadlessConsole {
 public:
  void Suspend() override {
    std::memcpy(screen_at_suspend, platform::VideoMemory(), platform::kVideoBytes);
    cursor_at_suspend = platform::CursorVisible();
    flags_at_suspend = platform::ReadBiosByte(platform::kBiosKeyboardFlags);
    if (during_shell) during_shell();
    HeadlessConsole::Suspend();
  }
  uint8_t screen_at_suspend[platform::kVideoBytes] = {};
  bool cursor_at_suspend = false;
  uint8_t flags_at_suspend = 0;
  std::function<void()> during_shell;
};

class Session {
 public:
  explicit Session(std::vector<std::string> args) : args_(std::move(args)) {
    platform::SetConsoleBackend(&console);
    console.on_idle = [this] { Idle(); };
    std::vector<char*> argv;
    for (std::string& a : args_) argv.push_back(a.data());
    platform::dos::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    FrontEnd = {};
  }
  ~Session() {
    console.on_idle = nullptr;
    platform::SetConsoleBackend(nullptr);
  }

  Session& Step(std::function<void()> step) {
    steps_.push_back({std::move(step), nullptr});
    return *this;
  }
  Session& Keys(std::string bytes) {
    return Step([this, bytes] { console.PushKeys(bytes); });
  }
  Session& Extended(uint8_t scan) {
    return Step([this, scan] { console.PushExtended(scan); });
  }
  Session& WaitUntil(std::function<bool()> condition) {
    steps_.push_back({nullptr, std::move(condition)});
    return *this;
  }

  ShellWatchingConsole console;

 private:
  struct Entry {
    std::function<void()> step;
    std::function<bool()> until;
  };
  void Idle() {
    if (next_ < steps_.size()) {
      Entry& e = steps_[next_];
      if (e.until) {
        if (e.until()) {
          ++next_;
          waited_ = 0;
        } else if (++waited_ > 100000) {
          throw std::runtime_error("the screen never showed what a step waits for");
        }
        return;
      }
      ++next_;
      e.step();
      return;
    }
    if (++idles_after_script_ > 100000) throw std::runtime_error("the program did not end after the script");
  }
  std::vector<std::string> args_;
  std::vector<Entry> steps_;
  size_t next_ = 0;
  int waited_ = 0;
  int idles_after_script_ = 0;
};

inline std::string ScreenText(int column, int line, int length) {
  return platform::HeadlessConsole::Text(column, line, length);
}
inline uint8_t ScreenAttr(int column, int line) { return platform::HeadlessConsole::Attr(column, line); }
// One hex digit per cell: the foreground colour.
inline std::string Colours(int column, int line, int length) {
  std::string s;
  for (int c = column; c < column + length; ++c) s += "0123456789ABCDEF"[ScreenAttr(c, line) & 0x0F];
  return s;
}
inline std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}
