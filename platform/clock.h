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

// A clock that moves only when told to; safe to read from any thread. With a
// step set, every reading moves it on by that much afterwards, so a loop that
// polls a timed device (a status register) sees time pass as on a real bus.
class FakeClock : public Clock {
 public:
  uint64_t NowNanoseconds() const override {
    uint64_t step = step_.load(std::memory_order_relaxed);
    if (step == 0) return now_.load(std::memory_order_acquire);
    return now_.fetch_add(step, std::memory_order_acq_rel);
  }
  void Advance(uint64_t ns) { now_.fetch_add(ns, std::memory_order_acq_rel); }
  void Set(uint64_t ns) { now_.store(ns, std::memory_order_release); }
  void SetStep(uint64_t ns_per_reading) { step_.store(ns_per_reading, std::memory_order_relaxed); }

 private:
  mutable std::atomic<uint64_t> now_{0};
  std::atomic<uint64_t> step_{0};
};

}  // namespace platform
