// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// Register writes and reset of the chip state (registers.cpp).
#pragma once
#include <cstdint>

#include "opl2/chip_state.h"

namespace opl2 {

// Every register 0, every slot silent in release, the counters where the
// chip has them in the first sample after its reset.
void ResetState(ChipState& s);

// Queues a write made in sample period `period` (the period before that
// sample; at the earliest s.sample): it reaches each slot at its own time
// (WriteDelay).
void QueueWrite(ChipState& s, uint64_t period, uint8_t reg, uint8_t value);

// Applies the writes that have reached slot time `now` (18 x sample + slot).
void LandWrites(ChipState& s, uint64_t now);
// The same for the writes that change only channel c's slots.
void LandChannelWrites(ChipState& s, int c, uint64_t now);
// The same for the writes to BDh.
void LandBdWrites(ChipState& s, uint64_t now);
// The same for the writes that change only channels outside the mask (a
// chip computing some of its channels, Chip::SetChannelMask).
void LandWritesOutside(ChipState& s, uint16_t channels, uint64_t now);

// Stores a write's `bits` of the register in its fields.
void ApplyWrite(ChipState& s, uint8_t reg, uint8_t value, uint8_t bits);

// Operator index (2 x channel + 0 modulator / 1 carrier) of the operator
// offset 00h-15h, or -1 for the holes 06h, 07h, 0Eh, 0Fh.
int OperatorIndex(uint8_t offset);

}  // namespace opl2
