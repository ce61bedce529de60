// The VGA registers the engine touches: the input status register at
// CRT port + 6 (bit 3 vertical retrace at 70 Hz, bit 0 display disabled,
// toggling every scan line within a frame) and the attribute controller at
// 3C0h, of which palette register 0 is kept.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/ports.h"

namespace platform {

class VgaDisplay : public PortDevice {
 public:
  explicit VgaDisplay(Clock& clock);
  ~VgaDisplay() override;
  void Plug();    // claims 3C0h and 3DAh
  void Unplug();
  uint8_t Palette0() const;
  // A display that never retraces (for tests of bounded waits).
  void SetFrozen(bool frozen);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
