#include "platform/machine_clock.h"

#include <algorithm>

namespace platform {

// Chip time: the OPL2 makes one sample every 72 cycles of its 3,579,545 Hz
// master clock; the PC's system timer counts 1,193,182 Hz down from 65,536,
// so the BIOS tick (and with it interrupt 1Ch) comes every 65,536 timer
// counts. One tick is therefore 3,579,545 * 65,536 / (72 * 1,193,182) =
// 2,730.6659... samples. Tick k falls at k times that, and is raised before
// the first sample at or after that instant. The fraction, reduced by their
// common factor 16, keeps the arithmetic exact in integers. At a tempo of p
// percent the tick comes every 100 / p of that: tick k falls at
// k * 100 * numerator / (p * denominator), which at 100 is the same number.
namespace {
constexpr uint64_t kTickNumerator = uint64_t{opl2::kMasterClock} * 65536 / 16;  // 14,661,816,320
constexpr uint64_t kTickDenominator = 72ull * 1193182 / 16;                     // 5,369,319
static_assert(uint64_t{opl2::kMasterClock} * 65536 % 16 == 0 && 72ull * 1193182 % 16 == 0);

// The chip is rendered in runs of at most this many samples, each under its own
// hold of the interrupt lock, so the foreground never waits long for it.
constexpr size_t kLongestRun = 512;
}  // namespace

MachineClock::MachineClock(opl2::Chip* chip) : chip_(chip) {}

uint64_t MachineClock::TickPosition(uint64_t k, unsigned tempo) {
  const unsigned __int128 t = static_cast<unsigned __int128>(k) * kTickNumerator * kNormalTempo;
  const unsigned __int128 d = static_cast<unsigned __int128>(kTickDenominator) * tempo;
  return static_cast<uint64_t>((t + d - 1) / d);
}

void MachineClock::SetTempo(unsigned percent) { tempo_ = std::clamp(percent, kLowestTempo, kHighestTempo); }

void MachineClock::Run(int16_t* out, size_t n) {
  uint64_t samples = samples_.load(std::memory_order_relaxed);
  uint64_t ticks = ticks_.load(std::memory_order_relaxed);
  const uint64_t end = samples + n;
  while (samples < end) {
    const uint64_t next_tick = TickPosition(ticks + 1, tempo_);
    if (next_tick <= samples) {
      RaiseInterrupt(kUserTimerInterrupt);
      ticks_.store(++ticks, std::memory_order_relaxed);
      continue;
    }
    size_t run = static_cast<size_t>(std::min<uint64_t>({end, next_tick, samples + kLongestRun}) - samples);
    if (out) {
      if (chip_) {
        InterruptLock lock;
        chip_->Render(out, run);
      } else {
        std::fill_n(out, run, int16_t{0});
      }
      out += run;
    }
    samples += run;
    samples_.store(samples, std::memory_order_relaxed);
  }
}

void MachineClock::Restore(uint64_t samples, uint64_t ticks) {
  samples_.store(samples, std::memory_order_relaxed);
  ticks_.store(ticks, std::memory_order_relaxed);
}

uint64_t MachineClock::SamplesRun() const { return samples_.load(std::memory_order_relaxed); }
uint64_t MachineClock::TicksRaised() const { return ticks_.load(std::memory_order_relaxed); }

}  // namespace platform
