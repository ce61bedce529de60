// A progress bar on stderr for the tools' long work, redrawn at most ten
// times a second and only when stderr is a terminal, with the time it has
// taken so far (m:ss.t).
#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/time_text.h"

class Progress {
 public:
  explicit Progress(uint64_t total) : total_(total), on_(isatty(STDERR_FILENO)), start_(Now()) {}
  void Show(uint64_t done) {
    if (!on_) return;
    double now = Now();
    if (now - last_ < 0.1) return;
    last_ = now;
    double part = total_ ? std::min(1.0, static_cast<double>(done) / total_) : 1.0;
    constexpr int kWidth = 40;
    int filled = static_cast<int>(part * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3d%% %s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), static_cast<int>(part * 100),
                 MinutesSecondsTenths(now - start_).c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
    shown_ = false;
  }
  double Elapsed() const { return Now() - start_; }

 private:
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  uint64_t total_;
  bool on_;
  double start_, last_ = -1;
  bool shown_ = false;
};

