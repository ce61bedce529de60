// The live status of hsctool play for scripts: one JSON object a line, for
// each event of the session (tools/play_session.h) and the position once a
// second. Every line holds "event", "file" (the path as given, valid UTF-8
// whatever its bytes: those that are not UTF-8 read U+FFFD), "index",
// "sample" (the song's position in samples at the chip's 49,715.9 Hz),
// "seconds" (the same in seconds) and "time" (the wall clock, Unix seconds);
// then what the event tells.
#pragma once
#include <string>

#include "tools/play_session.h"

// One line, without its line end. `title` (start only; empty: none) is the
// list's title for the file; `unix_time` the wall clock.
std::string StatusJson(const PlayEvent& event, const std::string& title, double unix_time);

// Writes the lines to a descriptor. A reader that goes away (a closed pipe)
// ends the stream, not the program.
class StatusStream {
 public:
  explicit StatusStream(int fd = -1) : fd_(fd) {}
  bool On() const { return fd_ >= 0; }
  void Write(const PlayEvent& event, const std::string& title = "");

 private:
  int fd_;
};
