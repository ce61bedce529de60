// A register write as a player makes it, for a render that synthesises
// elsewhere: the chip sample at which it is made (the chip has rendered that
// many when it comes) and the sample period the bus delivers it in.
#pragma once
#include <cstdint>

struct TimedWrite {
  uint64_t at;
  uint64_t period;
  uint8_t reg, value;
};
