// Runs for the fast path (fast_impl.ipp): a run ends where a global write
// lands (01h-08h, BDh, a connection in C0h-C8h; not a BDh write that only
// keys the drums, which the rhythm section takes), where the envelope timer
// takes its extra counts, and with CSM set where timer 1 overflows. A sample in
// which a global write lands goes to the plain path whole, and so do the
// samples of a CSM key-on and every sample while the test register's modes
// (01h bits 0-3 and 7) act.
#include "opl2/sample_paths.h"

#include <algorithm>

#include "opl2/envelope.h"
#include "opl2/fast.h"
#include "opl2/phase.h"
#include "opl2/registers.h"
#include "opl2/timer.h"

namespace opl2 {

namespace {

constexpr uint64_t kEgTimerStretch = uint64_t{1} << 19;

// A write the fast path cannot take within a run: to a global register, or
// to a connection (it changes how the channel's slots combine). A write to
// a channel the chip does not compute is none, and neither is a BDh write
// in rhythm mode that keeps DAM, DVB and RHY (DrumKeys).
bool Global(const ChipState& s, const PendingWrite& w) {
  if (w.channel == kAllChannels) return !DrumKeys(s, w);
  return ((s.channels >> w.channel) & 1) && w.reg >= 0xC0 && w.reg <= 0xC8;
}

// The sample in which the first such write lands (or the largest count).
uint64_t NextGlobalWrite(const ChipState& s) {
  for (uint32_t w = 0; w < s.pending_count; ++w)
    if (Global(s, s.Pending(w))) return s.Pending(w).at / 18;
  return ~uint64_t{0};
}

// The test register's modes, which the fast path leaves to the plain one:
// full level, held phases, the LFOs stepped or held, the noise filled, timer
// 1 counting fast.
bool TestMode(const ChipState& s) { return (s.test & 0x8D) || s.lfo.tremolo_due || s.timer.fast; }

// How many samples from s.sample on the fast path may make in one run.
int RunLength(const ChipState& s, size_t n) {
  const uint64_t at = s.sample;
  uint64_t len = std::min<uint64_t>(n, kLongestRun);
  // A CSM key-on is the plain path's: the run ends with the overflow's sample.
  if (s.csm && s.timer.running) len = std::min(len, NextOverflow(s, at) + 1 - at);
  len = std::min<uint64_t>(len, kEgTimerStretch - ((at + 1) % kEgTimerStretch));
  if (const uint64_t next = NextGlobalWrite(s); next < at + len) len = next - at;
  return static_cast<int>(len);
}

}  // namespace

void RenderUnits(ChipState& s, const UnitTargets& to, size_t n, RenderRunFunction run) {
  int32_t* arrays[kUnitCount];  // the targets' distinct arrays
  int count = 0;
  for (int32_t* t : to.to)
    if (t && std::find(arrays, arrays + count, t) == arrays + count) arrays[count++] = t;
  for (size_t i = 0; i < n;) {
    if (!run || s.sample < s.plain_until || TestMode(s) || NextGlobalWrite(s) <= s.sample) {
      int32_t part[kUnitCount];
      PlainSample(s, part);
      for (int u = 0; u < kUnitCount; ++u)
        if (to.to[u]) to.to[u][i] += part[u];
      ++i;
      continue;
    }
    FastRun r;
    r.n = s.sample;
    r.eg_time = static_cast<uint32_t>(EgTime(r.n));
    r.len = RunLength(s, n - i);
    const size_t end = i + static_cast<size_t>(r.len);
    // The channels left out take their writes as the run passes them.
    if (s.channels != kEveryChannel) LandWritesOutside(s, s.channels, 18 * (r.n + static_cast<uint64_t>(r.len)) - 1);
    // The run adds the next sample's part one beyond it, which s.late
    // carries instead: the element there is put back.
    int32_t beyond[kUnitCount];
    for (int k = 0; k < count; ++k) beyond[k] = arrays[k][end];
    UnitTargets at;
    for (int u = 0; u < kUnitCount; ++u) {
      at.to[u] = to.to[u] ? to.to[u] + i : nullptr;
      if (at.to[u]) at.to[u][0] += s.late[u];
    }
    s.late = {};
    run(s, at, r);
    for (int k = 0; k < count; ++k) arrays[k][end] = beyond[k];
    const uint64_t next = r.n + static_cast<uint64_t>(r.len);
    TimerCount(s, next - 1, TimerTicks(s, r.n, next));
    s.sample = next;
    i = end;
  }
}

}  // namespace opl2
