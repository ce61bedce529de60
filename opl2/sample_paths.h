// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// The two ways to compute samples: the plain path (plain.cpp), slot by slot
// in the chip's own order, and the fast path (fast_path.cpp, fast_impl.ipp),
// channel by channel over runs of samples in which no global write lands.
// They give the same samples; the fast path hands the samples around each
// write to the plain one.
//
// Within a sample the chip computes its eighteen slots in turn, by operator
// offset: the modulators of channels 0-2, their carriers, the modulators of
// channels 3-5, their carriers, then those of channels 6-8. A slot outputs
// the phase and level it had before this sample's step; its output goes into
// the sum of the same sample, except channels 6-8's carriers, whose outputs
// reach the sum of the next sample. A carrier is modulated by its
// modulator's output of the same sample, a modulator by its own two
// outputs before.
//
// The sum is 18 bits wide (it cannot overflow). The chip sends it to its DAC
// as a floating-point word, mantissa 10 bits and exponent 3: clamped to 16
// bits, shifted right (truncating) until it fits 10 bits; decoded, that is
// the sum with its low bits cleared, from 32704 down to -32768.
#pragma once
#include <cstddef>
#include <cstdint>

#include "opl2/chip_state.h"
#include "opl2/fast.h"

namespace opl2 {

// Operator index (2 x channel + carrier) of slot j.
constexpr int8_t kSlotOperator[18] = {0, 2, 4, 1, 3, 5, 6, 8, 10, 7, 9, 11, 12, 14, 16, 13, 15, 17};
// Slots from here on belong to the next sample's sum.
constexpr int kFirstLateSlot = 15;

// Slot j of operator index 2 x channel + carrier.
constexpr int8_t kOperatorSlot[18] = {0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, 12, 15, 13, 16, 14, 17};

// The unit (opl2.h) whose part of the sum operator `index` makes.
inline int UnitOf(const ChipState& s, int index) {
  constexpr int8_t kDrumUnit[6] = {kBassDrumUnit, kBassDrumUnit, kHiHatUnit, kSnareUnit, kTomTomUnit, kCymbalUnit};
  return s.rhythm && index >= 12 ? kDrumUnit[index - 12] : index >> 1;
}

// Computes sample s.sample slot by slot, landing the writes at their slot
// times: each unit's part of it into part[u].
void PlainSample(ChipState& s, int32_t* part);

// Slot j's part of sample n as the plain path computes it (its output if
// heard, doubled in the rhythm section), with the noise register as it
// stands and the writes landed so far.
int32_t PlainSlot(ChipState& s, int j, uint64_t n);

// Adds n samples into the targets' [0, n), unit by unit (fast.h), with the
// plain path where writes land (or everywhere, with no `run`), runs between
// them with `run`. Each target's [n] must exist; it is left as it was.
void RenderUnits(ChipState& s, const UnitTargets& to, size_t n, RenderRunFunction run);

// The DAC word for a sum, decoded to its linear value: the clamped sum with
// its low `shift` bits cleared, shift being the bit length of what stands
// above the 10 bits (the one's complement of a negative sum says how far
// it reaches).
inline int32_t DacValue(int32_t sum) {
  const int32_t x = sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum;
  uint32_t low = static_cast<uint32_t>(x ^ (x >> 31)) >> 9;  // 0..63
  low |= low >> 1;
  low |= low >> 2;
  low |= low >> 4;  // 2^shift - 1
  return x & ~static_cast<int32_t>(low);
}

}  // namespace opl2
