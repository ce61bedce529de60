// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// The fast path (fast_impl.ipp) in its two builds: the portable one, and one
// for x86-64 processors with AVX2 and BMI2, chosen at run time where the
// processor has them (fast_path.cpp). They give the same samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "opl2/chip_state.h"

namespace opl2 {

// The most samples in one run.
constexpr int kLongestRun = 512;  // NoiseAfterSamples takes up to 1023

// A run of samples in which no global write lands (fast_path.cpp, RunLength).
struct FastRun {
  uint64_t n;        // its first sample
  uint32_t eg_time;  // the envelope timer's count there, one up per sample
  int len;
};

// A BDh write that keeps DAM, DVB and RHY in rhythm mode, on a chip that
// computes channels 6-8: it changes only the drums' keys, which only the
// rhythm section's slots see (12-17, all after its landing point at slot 11),
// from the sample it lands in. A run goes on through it; the rhythm section
// takes that sample's six slots one by one.
inline bool DrumKeys(const ChipState& s, const PendingWrite& w) {
  return w.reg == 0xBD && s.rhythm && ((s.channels >> 6) & 1) && (w.value >> 5) == (s.dam << 2 | s.dvb << 1 | 1);
}

// Where a run's samples go, unit by unit: to[u] accumulates unit u's part of
// each sample (units may share an array, whose parts then add up there), or
// null drops it (the unit is computed all the same).
struct UnitTargets {
  int32_t* to[kUnitCount];
};

// Adds the run's samples into each target's [0, len): the part of each
// sample that the sample before made is already in, and the part of the
// sample after the run (channels 6-8's carriers of its last sample), added
// at [len], is left unit by unit in s.late (all 0 when the run starts).
using RenderRunFunction = void (*)(ChipState& s, const UnitTargets& to, const FastRun& r);
// Decoded DAC words (or, linear, the clamped sums) of n sums.
using ConvertFunction = void (*)(int16_t* out, const int32_t* sums, size_t n, bool linear);

namespace fast_portable {
void RenderRun(ChipState& s, const UnitTargets& to, const FastRun& r);
void Convert(int16_t* out, const int32_t* sums, size_t n, bool linear);
}  // namespace fast_portable

namespace fast_avx2 {
bool Supported();  // built for this target, and the processor has AVX2 and BMI2
void RenderRun(ChipState& s, const UnitTargets& to, const FastRun& r);
void Convert(int16_t* out, const int32_t* sums, size_t n, bool linear);
}  // namespace fast_avx2

}  // namespace opl2
