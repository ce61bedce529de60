/*
 * Reads the standard monotonic clock in nanoseconds; its epoch is unspecified, so only differences
 * between readings mean anything.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {
namespace {

class Steady : public Clock {
 public:
  uint64_t NowNanoseconds() const override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

}  // namespace

Clock& SteadyClock() {
  // Built on the first call, so static initialisers elsewhere can already use it.
  static Steady clock;
  return clock;
}

}  // namespace platform
