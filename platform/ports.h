// The I/O port bus of the virtual PC. A device claims a range of ports; a port
// that no device claims reads FFh (the pull-ups of an empty ISA bus) and
// swallows writes.
//
// A device may give a port a fixed read value while reading it has no side
// effect and always gives the same byte (the AdLib card's status while no
// timer can fire, its write-only data port): the bus then answers such reads
// from its table without calling the device, so the chip's wait loops of
// dozens of reads per register write cost next to nothing.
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

// For the device that claims the port: reads return value without calling In
// (SetFixedRead), or call In again (ClearFixedRead).
void SetFixedRead(uint16_t port, uint8_t value);
void ClearFixedRead(uint16_t port);

namespace bus {
extern PortDevice* gDevice[0x10000];
// Per port: kAskDevice, or the fixed read value XOR FFh (so the table starts
// as all zeros: an empty bus reading FFh).
constexpr uint16_t kAskDevice = 0x100;
extern uint16_t gRead[0x10000];
}  // namespace bus

inline void PortOut(uint16_t port, uint8_t value) {
  if (PortDevice* d = bus::gDevice[port]) d->Out(port, value);
}

inline uint8_t PortIn(uint16_t port) {
  const uint16_t entry = bus::gRead[port];
  return entry == bus::kAskDevice ? bus::gDevice[port]->In(port) : static_cast<uint8_t>(entry ^ 0xFF);
}

// Reads the port count times and discards the bytes: the wait a PC makes with
// bus cycles. Reads of a fixed-value port have no effect, so they cost nothing.
inline void PortInDiscard(uint16_t port, unsigned count) {
  if (bus::gRead[port] != bus::kAskDevice) return;
  for (unsigned i = 0; i < count; ++i) bus::gDevice[port]->In(port);
}

}  // namespace platform
