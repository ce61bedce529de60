// Where the AdLib card sends the register writes it receives: the OPL2 core
// in the program (ChipSink), a recording sink in tests.
#pragma once
#include <cstdint>

#include "opl2/opl2.h"

namespace platform {

class OplSink {
 public:
  virtual ~OplSink() = default;
  // One register write, in the order the card received them.
  virtual void WriteRegister(uint8_t reg, uint8_t value) = 0;
};

// The OPL2 core on the card's bus: each write goes to the chip as the bus
// delivers it (opl2::Chip::WriteRegister spaces them as a PC bus does).
class ChipSink : public OplSink {
 public:
  explicit ChipSink(opl2::Chip* chip) : chip_(chip) {}
  void WriteRegister(uint8_t reg, uint8_t value) override { chip_->WriteRegister(reg, value); }
  opl2::Chip* chip() const { return chip_; }

 private:
  opl2::Chip* chip_;
};

}  // namespace platform
