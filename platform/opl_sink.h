// Where the AdLib card sends the register writes it receives: the OPL2 core
// in the program, a recording sink in tests.
#pragma once
#include <cstdint>

namespace platform {

class OplSink {
 public:
  virtual ~OplSink() = default;
  // One register write, in the order the card received them.
  virtual void WriteRegister(uint8_t reg, uint8_t value) = 0;
};

}  // namespace platform
