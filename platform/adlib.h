// The AdLib card: an OPL2 at a base port (388h by default), address/status at
// base, data at base+1. It keeps the address latch, a shadow of the 256
// registers and the status register with the two timers; every register write
// goes on to its OPL sink (the synthesis core, or a recording sink in tests).
#pragma once
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/opl_sink.h"
#include "platform/ports.h"

namespace platform {

class AdLibCard : public PortDevice {
 public:
  AdLibCard(Clock& clock, OplSink* sink);
  ~AdLibCard() override;

  void Plug(uint16_t base = 0x388);  // claims base and base+1
  void Unplug();
  void SetSink(OplSink* sink);
  uint8_t ShadowRegister(uint8_t reg) const;

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
