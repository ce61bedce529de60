// Where the AdLib card sends the register writes it receives: the OPL2 core
// in the program, a recording sink in tests.
#pragma once
#include <cstdint>

namespace platform {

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

class OplSink {
 public:
  virtual ~OplSink() = default;
  // One register write, in the order the card received them.
  virtual void WriteRegister(uint8_t reg, uint8_t value) = 0;
};

}  // namespace platform
