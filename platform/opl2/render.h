// Sample generation (render.cpp) and the rhythm section (rhythm.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/opl2/state.h"

namespace platform::opl2 {

// Renders n samples, advancing every counter of the chip.
void RenderSamples(ChipState& s, int16_t* out, size_t n);

// Gets an operator ready for a block of samples: this block's tremolo depth
// and vibrato-shifted increment.
void PrepareOperator(const ChipState& s, Operator& op, uint32_t vibrato_pos);

// Adds the five rhythm sounds (channels 6-8) of `len` samples into acc and
// steps the noise generator once per sample.
void RenderRhythm(ChipState& s, int32_t* acc, int len);

// Steps the noise generator `len` times (while no drum listens).
void AdvanceNoise(ChipState& s, int len);

}  // namespace platform::opl2
