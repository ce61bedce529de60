/*
 * Scripted bytes queue in keys_ until ReadByte takes them from the front, and Present copies the
 * latest frame and cursor; Text and Attr read live video memory instead, so they also see writes
 * not yet presented.
 */
#include "tests/common/headless_console.h"

#include <cstring>
#include <stdexcept>

namespace platform {

void HeadlessConsole::PushKeys(std::string_view bytes) {
  for (char b : bytes) keys_.push_back(static_cast<uint8_t>(b));
}

void HeadlessConsole::PushExtended(uint8_t scan_code) {
  keys_.push_back(0);
  keys_.push_back(scan_code);
}

std::string HeadlessConsole::Text(int column, int line, int length) {
  std::string text;
  const uint8_t* video = VideoMemory();
  for (int c = column; c < column + length && c <= kScreenColumns; ++c)
    text.push_back(static_cast<char>(video[((line - 1) * kScreenColumns + c - 1) * 2]));
  return text;
}

uint8_t HeadlessConsole::Attr(int column, int line) {
  return VideoMemory()[((line - 1) * kScreenColumns + column - 1) * 2 + 1];
}

void HeadlessConsole::Present(const uint8_t* video, int column, int line, bool cursor_visible) {
  ++presents_;
  std::memcpy(last_frame_.data(), video, kVideoBytes);
  cursor_column_ = column;
  cursor_line_ = line;
  cursor_shown_ = cursor_visible;
}

int HeadlessConsole::ReadByte(int timeout_ms) {
  // The callback may push keys, so the queue is tested again afterwards.
  if (keys_.empty() && on_idle) on_idle();
  if (keys_.empty()) {
    if (timeout_ms < 0) throw std::runtime_error("headless console: a key is awaited but none is scripted");
    return -1;
  }
  uint8_t b = keys_.front();
  keys_.pop_front();
  return b;
}

}  // namespace platform
