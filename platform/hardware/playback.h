// Plays the card's register writes on a real chip in real time. Each write
// comes with its sample period on one timeline (the machine clock's, or the
// samples a source has given out); a thread of its own sends it at that
// time: origin + period / 49,716 Hz, slept for with an absolute
// clock_nanosleep on the monotonic clock. The origin is Start's moment plus
// the lead, the time the machine runs ahead of the chip.
//
// When nothing else pulls the machine (no sound card heard), the playback
// paces the source as the null audio output does: a thread pulls, every 2
// ms, the samples real time has reached, rendered and dropped, so the
// emulated chip keeps step and can take over. When the device fails (it was
// unplugged: EIO, ENXIO, EPIPE, or any other error), the sender stops the
// pacing, then calls the lost handler once, on its own thread, with one line
// saying so: the program opens its sound output on the same source, and the
// music goes on from the same sample.
//
// Stop (and every ending signal, once ArmSignalReset has been called) keys
// every channel off and resets the chip; what was still queued is dropped.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hardware/device.h"
#include "platform/sample_source.h"

namespace platform::hardware {

// The time the playback sleeps on: the monotonic clock, or a test's.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual uint64_t Now() = 0;
  virtual void SleepUntil(uint64_t ns) = 0;
};
Timer& MonotonicTimer();

// How late writes reached the chip: the time each reached it (SentAt) after
// the time it was due, in a histogram of 0.1 ms steps up to 100 ms.
struct LagFigures {
  uint64_t writes = 0;
  double median_ms = 0, p99_ms = 0, max_ms = 0;
};

// "NAME: N writes, lag median M ms, 99% P ms, max X ms", as HSC_AUDIO_STATS=1
// has the programs print it.
std::string DescribeLag(const std::string& name, const LagFigures& lag);

constexpr uint64_t kDefaultLeadNs = 20'000'000;

class Playback {
 public:
  struct Options {
    SampleSource* pace = nullptr;  // pulled in real time, when nothing else pulls it
    uint64_t lead_ns = kDefaultLeadNs;
    Timer* timer = nullptr;  // MonotonicTimer() when null
    std::string name;        // the device string, for the lines it says
  };
  Playback(std::unique_ptr<OplDevice> device, const Options& options);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Starts the threads (the chip was set up as the device opened).
  void Start();
  void OnLost(std::function<void(const std::string&)> lost) { lost_handler_ = std::move(lost); }

  // A write at a sample period of the timeline; from any thread, kept in
  // the order given.
  void Write(uint64_t period, uint8_t reg, uint8_t value);
  // The chip to these registers at `period`, after a jump in the music:
  // every keyed channel off, the registers that differ, then the keys.
  void Sync(uint64_t period, const std::array<uint8_t, 256>& registers);
  // Waits until all that was given has been sent, or the device is lost.
  void Flush();
  // Stops pacing and sending, drops what is queued, silences and resets the
  // chip; idempotent.
  void Stop();

  bool Lost() const { return lost_.load(); }
  LagFigures Lag() const;
  const OplDevice& Device() const { return *device_; }

  // While the reset of an ending signal runs, the sender must not be in the
  // middle of a write: it holds `busy` over each, and takes none once
  // `halt` is set.
  struct Gate {
    std::atomic<int> busy{0}, halt{0};
  };
  Gate& SignalGate() { return gate_; }
  OplDevice& DeviceForSignal() { return *device_; }

 private:
  struct Item {
    uint64_t period;
    uint8_t reg, value;
  };
  void Send();
  void Pace();
  void Queue(uint64_t period, uint8_t reg, uint8_t value);  // with mutex_ held
  void Lose();
  bool Put(const Item& item);

  std::unique_ptr<OplDevice> device_;
  Options options_;
  Timer& timer_;
  uint64_t start_ = 0, origin_ = 0;
  std::function<void(const std::string&)> lost_handler_;

  mutable std::mutex mutex_;
  std::condition_variable wake_, flushed_;
  std::deque<Item> queue_;
  std::array<uint8_t, 256> queued_{};  // the registers once the queue is sent
  bool stop_ = false, sending_ = false, stopped_ = false, started_ = false;
  std::atomic<bool> lost_{false}, pace_stop_{false};
  std::array<uint64_t, 1001> lag_steps_{};  // by 0.1 ms; the last: 100 ms and more
  uint64_t lag_max_ns_ = 0;
  Gate gate_;
  std::thread sender_, pacer_;
};

}  // namespace platform::hardware
