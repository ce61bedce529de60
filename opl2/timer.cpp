#include "opl2/timer.h"

#include <algorithm>

#include "opl2/phase.h"

namespace opl2 {

namespace {

// The counts from 0 below LFO count c that the timer counts at (3 mod 4).
uint64_t CountsBelow(uint64_t c) { return c / 4; }

// Counts the timer on; true when it passes FFh on the way.
bool Advance(Timer& t, uint32_t ticks) {
  const uint32_t left = 256u - t.count;
  if (ticks < left) {
    t.count = static_cast<uint8_t>(t.count + ticks);
    return false;
  }
  t.count = static_cast<uint8_t>(t.preset + (ticks - left) % (256u - t.preset));
  return true;
}

}  // namespace

uint32_t TimerTicks(const ChipState& s, uint64_t from, uint64_t to) {
  return static_cast<uint32_t>(CountsBelow(LfoCount(s.lfo, to)) - CountsBelow(LfoCount(s.lfo, from)));
}

void TimerCount(ChipState& s, uint64_t n, uint32_t ticks) {
  Timer& t = s.timer;
  bool overflow = false;
  if (t.starting) {
    t.count = t.preset;
    t.running = 1;
    t.starting = 0;
    overflow = true;
  } else if (t.running) {
    overflow = Advance(t, ticks);
  }
  s.csm_key = overflow && s.csm;
  // The plain path takes the sample of the key-on and the next, which sees
  // the key go off again.
  if (s.csm_key) s.plain_until = std::max(s.plain_until, n + 3);
}

uint64_t NextOverflow(const ChipState& s, uint64_t n) {
  if (!s.timer.running) return ~uint64_t{0};
  const uint64_t c = LfoCount(s.lfo, n);
  const uint64_t first = c + ((3 - c) & 3);  // the first count it counts at
  return n + (first - c) + 4 * (255u - s.timer.count);
}

}  // namespace opl2
