// A console backend for tests: keys come from a script of bytes, every
// present is recorded (the frame, the cursor and whether it showed), and the
// lights and terminal hand-overs are recorded too.
//
// A read with the script empty first calls on_idle (which may push more keys,
// as a user would type them later) and then answers "no key". A read that
// would wait for ever on an empty script throws std::runtime_error, so a test
// whose program asks for more keys than scripted fails instead of hanging.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace platform {

class HeadlessConsole : public ConsoleBackend {
 public:
  using Frame = std::array<uint8_t, kVideoBytes>;

  void PushKeys(std::string_view bytes);   // ordinary keys, byte by byte
  void PushExtended(uint8_t scan_code);    // 0, then the scan code
  size_t PendingKeys() const { return keys_.size(); }
  std::function<void()> on_idle;

  // How often Present was called, and what the last call was given.
  int presents() const { return presents_; }
  const Frame& last_frame() const { return last_frame_; }
  int cursor_column() const { return cursor_column_; }
  int cursor_line() const { return cursor_line_; }
  bool cursor_shown() const { return cursor_shown_; }

  // Every ShowLights call, in order.
  const std::vector<uint8_t>& lights() const { return lights_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }

  // Live video memory, 1-based positions: the characters of a run of cells
  // on one line, and the attribute of one cell.
  static std::string Text(int column, int line, int length);
  static uint8_t Attr(int column, int line);

  void Present(const uint8_t* video, int column, int line, bool cursor_visible) override;
  int ReadByte(int timeout_ms) override;
  void ShowLights(uint8_t flags) override { lights_.push_back(flags); }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }

 private:
  std::deque<uint8_t> keys_;
  int presents_ = 0;
  Frame last_frame_{};
  int cursor_column_ = 0;
  int cursor_line_ = 0;
  bool cursor_shown_ = false;
  std::vector<uint8_t> lights_;
  int suspends_ = 0;
  int resumes_ = 0;
};

}  // namespace platform
