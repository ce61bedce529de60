// Register writes and reset of the chip state (registers.cpp).
#pragma once
#include <cstdint>

#include "platform/opl2/state.h"

namespace platform::opl2 {

void ResetState(ChipState& s);
void ApplyWrite(ChipState& s, uint8_t reg, uint8_t value);

// Operator index (2 x channel + 0 modulator / 1 carrier) of the operator
// offset 00h-15h, or -1 for the holes 06h, 07h, 0Eh, 0Fh.
int OperatorIndex(uint8_t offset);

}  // namespace platform::opl2
