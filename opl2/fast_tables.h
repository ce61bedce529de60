// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// The fast path's tables, in one array of 16-bit words so that one base
// address reaches them all (fast_impl.ipp).
//
// Waveforms: waveform ws at word ws << 14, its 1024 words for the 10-bit
// phase index repeated over the part's 16384. A phase index computed as
// index + 8192 + (ws << 14) + modulation picks the waveform's word for
// (index + modulation) mod 1024 with no mask: the 8192 keeps every sum of
// index and modulation (-4085 to 5108) inside the waveform's part.
//
// Output: from kFastOutput on, the signed output table kOutput, indexed by a
// waveform word plus 8 x the total attenuation; from kFastOutput +
// kMutedOffset on, zeros, so that a muted slot's attenuation word
// (kMutedOffset) gives 0 whatever its waveform says.
#pragma once
#include <cstdint>

#include "opl2/tables.h"

namespace opl2 {

constexpr uint32_t kFastWaveShift = 14;
constexpr uint32_t kFastIndexBias = 8192;
constexpr uint32_t kFastOutput = 4u << kFastWaveShift;
constexpr uint32_t kMutedOffset = 2 * kSignBit;
constexpr uint32_t kFastSize = kFastOutput + kMutedOffset + 2 * kSignBit;

// The array, filled on first use.
const int16_t* FastTables();

}  // namespace opl2
