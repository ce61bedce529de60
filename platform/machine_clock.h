// Runs the virtual PC in chip time: renders OPL2 samples at the native rate
// and raises the user timer interrupt 1Ch at 1,193,182 / 65,536 Hz at exact
// sample positions (a fractional accumulator), under the interrupt lock, so
// that the output is the same whatever buffer sizes it is driven with.
// A tempo other than 100 percent scales the timer's rate, as a PC whose timer
// ran that much faster or slower would; the chip's pitch stays.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "opl2/opl2.h"
#include "platform/interrupts.h"
#include "platform/sample_source.h"

namespace platform {

inline constexpr unsigned kNormalTempo = 100, kLowestTempo = 25, kHighestTempo = 400;

class MachineClock : public SampleSource {
 public:
  // With a null chip the clock only keeps time (Run's out must be null).
  explicit MachineClock(opl2::Chip* chip);

  // Renders n samples into out (or only advances time when out is null),
  // raising every tick that falls within them before the sample it falls on.
  void Run(int16_t* out, size_t n);
  void Pull(int16_t* out, size_t n) override { Run(out, n); }

  // Samples since construction, and ticks raised; readable from any thread.
  uint64_t SamplesRun() const;
  uint64_t TicksRaised() const;

  // Back (or on) to a time saved earlier, with the chip and the handler's
  // state as they were then; not while Run runs.
  void Restore(uint64_t samples, uint64_t ticks);

  // The timer's rate in percent of the BIOS's (kLowestTempo to
  // kHighestTempo); set before the first sample, it holds for the whole run
  // (Restore goes back to a time of the same tempo).
  void SetTempo(unsigned percent);
  unsigned Tempo() const { return tempo_; }

  // The sample index before which tick k (1 = the first) is raised, at a
  // tempo.
  static uint64_t TickPosition(uint64_t k, unsigned tempo = kNormalTempo);

 private:
  opl2::Chip* chip_;
  unsigned tempo_ = kNormalTempo;
  std::atomic<uint64_t> samples_{0};
  std::atomic<uint64_t> ticks_{0};
};

}  // namespace platform
