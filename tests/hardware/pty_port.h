// A pseudo-terminal pair standing for a board's serial port: the program
// opens the slave as its port; the test reads the master as the board does,
// through a protocol decoder, on a thread of its own, and can close the
// master (the board unplugged).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/hardware/decoders.h"

namespace hwtest {

class PtyPort {
 public:
  explicit PtyPort(DeviceKind kind) : decoder_(kind) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = ptsname(master_);
    // The slave is raw from the start, so that no byte is changed on its way
    // before the program sets its modes.
    const int s = open(slave_.c_str(), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    hold_ = s;  // a slave kept open, so that the master reads no hang-up between programs
    reader_ = std::thread([this] { Read(); });
  }
  ~PtyPort() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    Unplug();
    if (hold_ >= 0) close(hold_);
  }
  const std::string& Path() const { return slave_; }

  // Waits until no byte has come for `quiet_ms`.
  void Settle(int quiet_ms = 300) {
    for (uint64_t seen = Bytes();;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
      const uint64_t now = Bytes();
      if (now == seen) return;
      seen = now;
    }
  }
  std::vector<ChipWrite> Writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return decoder_.writes;
  }
  size_t Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return decoder_.errors;
  }
  uint64_t Bytes() const { return bytes_.load(); }
  // The board goes away: the master closes, the slave's writes fail.
  void Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hold_ >= 0) close(hold_);
    hold_ = -1;
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  void Read() {
    uint8_t buffer[512];
    while (!stop_) {
      int fd;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        fd = master_;
      }
      if (fd < 0) return;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (master_ < 0) return;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      decoder_.Feed(buffer, static_cast<size_t>(n));
      bytes_ += static_cast<uint64_t>(n);
    }
  }

  Decoder decoder_;
  int master_ = -1, hold_ = -1;
  std::string slave_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread reader_;
};

}  // namespace hwtest
