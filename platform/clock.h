// The time base of the virtual PC's timed devices (the AdLib card's timers,
// the VGA retrace): a steady clock in the program, a fake one in tests.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowNanoseconds() const = 0;
};

// The process-wide steady clock.
Clock& SteadyClock();

// A clock that moves only when told to; safe to read from any thread.
class FakeClock : public Clock {
 public:
  uint64_t NowNanoseconds() const override { return now_.load(std::memory_order_acquire); }
  void Advance(uint64_t ns) { now_.fetch_add(ns, std::memory_order_acq_rel); }
  void Set(uint64_t ns) { now_.store(ns, std::memory_order_release); }

 private:
  std::atomic<uint64_t> now_{0};
};

}  // namespace platform
