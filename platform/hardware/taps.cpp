/*
 * Marks the thread that pulls a source and counts its samples.
 */
#include "platform/hardware/taps.h"

namespace platform::hardware {
namespace {
thread_local const CountedSource* pulling = nullptr;
}  // namespace

void CountedSource::Pull(int16_t* out, size_t n) {
  pulling = this;
  inner_.Pull(out, n);
  pulling = nullptr;
  // Added after the inner pull, so PullStart stays put during it.
  start_ += n;
}

bool CountedSource::InPull() const { return pulling == this; }

}  // namespace platform::hardware
