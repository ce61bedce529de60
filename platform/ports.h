// The I/O port bus of the virtual PC. A device claims a range of ports; a port
// that no device claims reads FFh (the pull-ups of an empty ISA bus) and
// swallows writes.
#pragma once
#include <cstdint>

namespace platform {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

// Claims ports first .. first+count-1 for the device (replacing any claim).
void AttachPorts(uint16_t first, uint16_t count, PortDevice* device);
// Releases every port the device claims.
void DetachPorts(PortDevice* device);

void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);

}  // namespace platform
