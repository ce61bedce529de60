// Our own emulation of the Yamaha YM3812 (OPL2), sample for sample what the
// chip puts out: the 18-bit sum of its slots and the word it sends to its
// DAC. A library of its own: it needs nothing but the C++ standard library,
// and the host (an AdLib card's port bus, a register schedule, a VGM player)
// calls it directly. The status register and its timer flags are the
// host's (a card keeps them in its own time); the core counts timer 1 in
// its own samples for CSM speech mode (08h bit 7), whose key-ons it plays,
// and takes the test register's modes (01h) as the chip has them.
//
// WriteRegister takes a write as the card's bus delivers it: in the sample
// period before the next sample rendered, or two periods after the write
// before it if that is later, so writes made together reach the chip one
// after the other as on a PC. Each then reaches the chip's slots a sample or
// two later, each slot at its own time (registers.cpp).
//
// The library is built with -O3 (in every build type but Debug): its sample
// loops are written for the compiler's vectoriser, which at -O2 vectorises
// only a loop that needs no scalar remainder after its vector steps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace opl2 {

constexpr uint32_t kMasterClock = 3579545;
// A PC bus delivers register writes to the chip two sample periods apart at
// the closest (a write cycle takes 12 + 84 of the chip's 72-clock periods).
constexpr uint64_t kBusWriteSpacing = 2;

// The period in which the bus delivers a write made in period `now`, when it
// is free again from period `*free` on (which it then moves on).
inline uint64_t BusPeriod(uint64_t now, uint64_t* free) {
  const uint64_t period = now > *free ? now : *free;
  *free = period + kBusWriteSpacing;
  return period;
}

// The ways to compute samples, alike sample for sample: the plain path (every
// sample slot by slot, the reference) and the fast path, built portable or
// for x86-64 processors with AVX2 and BMI2.
enum class CorePath : uint8_t { Plain, Portable, Avx2 };
constexpr double kNativeRate = kMasterClock / 72.0;  // 49,715.9 Hz

// The parts the sum is made of (Chip::SetSumMask, Chip::RenderUnitSums):
// units 0-8 are channels 0-8 as melodic voices; in rhythm mode channels 6-8
// play the five drums instead, units 9-13: the bass drum on channel 6, the
// hi-hat and the snare on channel 7, the tom-tom and the cymbal on channel 8.
constexpr int kUnitCount = 14;
constexpr int kBassDrumUnit = 9, kSnareUnit = 10, kTomTomUnit = 11, kCymbalUnit = 12, kHiHatUnit = 13;
constexpr uint16_t kEveryUnit = (1u << kUnitCount) - 1;

class Chip {
 public:
  Chip();
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  void Reset();  // every register 0, every slot silent in release
  // Takes the other chip's whole state, as if it had played what that one has.
  void CopyFrom(const Chip& other);
  void WriteRegister(uint8_t reg, uint8_t value);
  // A write made in the given sample period (the period before that sample;
  // at the earliest the next one rendered), outside the bus's spacing:
  // writes in one period land together.
  void WriteRegisterAt(uint64_t period, uint8_t reg, uint8_t value);

  // Renders n samples at the native rate, 16-bit mono: the DAC word decoded
  // (what a card plays; 32704 at most), or in linear output the sum clamped
  // to 16 bits (no DAC format, no dither).
  void Render(int16_t* out, size_t n);
  void SetLinearOutput(bool linear);
  // Renders n samples as the chip has them: the decoded DAC word and the
  // 18-bit sum (either pointer may be null).
  void RenderChip(int32_t* dac, int32_t* sum, size_t n);

  // Computes only the channels in `mask` (bit c for channel c), so that
  // several chips fed the same writes can share the work of one. Channels
  // 6-8 count as one, with bit 6 (bits 7 and 8 are ignored): in rhythm mode
  // their slots work together, and so that rhythm mode may come and go, one
  // chip keeps all three. The global parts (LFOs, noise, envelope timer, the
  // writes) run as always; the channels left out stand still, so set the
  // mask before rendering. Default (and kept through Reset): all nine.
  void SetChannelMask(uint16_t mask);
  uint16_t ChannelMask() const;
  // Renders n samples' 18-bit sums (before the DAC); with a channel mask, the
  // part of the sum those channels make. The sums of chips fed the same
  // writes whose masks share no channel and cover all nine add up to the
  // whole chip's sums.
  void RenderSums(int32_t* sums, size_t n);
  // Adds only the units in `units` (bit u for unit u) to the sum. Every slot
  // is computed as before, the drums' shared noise and phase bits with
  // them, so a unit left out moves on unheard and, added again, sounds from
  // the next sample as it does in the whole chip. A drum is added when its
  // own bit and its channel's bit are set (bit 7 alone leaves out the
  // hi-hat and the snare); out of rhythm mode the drum bits do nothing.
  // Applies to Render, RenderChip and RenderSums. Default (and kept through
  // Reset): every unit.
  void SetSumMask(uint16_t units);
  uint16_t SumMask() const;
  // Renders n samples' 18-bit sums unit by unit, in one pass: per_unit[u]
  // gets unit u's part of each sample for every u in `units` (the other
  // pointers may be null). A unit's parts are 0 while it does not play
  // (a drum out of rhythm mode, channels 6-8 in it); every unit's parts add
  // up to RenderSums' sums with every unit in the mask. The sum mask plays
  // no part here.
  void RenderUnitSums(int32_t* const* per_unit, uint16_t units, size_t n);
  // The output Render() gives for these sums: the DAC word decoded, or in
  // linear output the sum clamped to 16 bits (of one unit's sums: that unit
  // alone through the DAC).
  static void SumsToOutput(const int32_t* sums, int16_t* out, size_t n, bool linear);

  // Samples rendered since construction or Reset.
  uint64_t SamplesRendered() const;
  // Computes every sample slot by slot (the reference the fast path must
  // match); for tests and diagnosis. False goes back to the default path.
  void SetPlainPath(bool plain);
  // A path of one's choice (for tests and benchmarks); false, and no change,
  // when this machine cannot run it.
  bool SetPath(CorePath path);
  CorePath Path() const;
  static bool PathAvailable(CorePath path);
  // The fast path this processor runs best: Avx2 where it can, else Portable.
  static CorePath DefaultPath();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace opl2
