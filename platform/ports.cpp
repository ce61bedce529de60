// The port bus: one device pointer and one fixed-read entry per I/O port.
// Devices are attached while the machine is set up and detached when it is
// taken down; port accesses go on under the interrupt lock (or from a single
// thread), and a device changes the fixed-read entries only of its own ports.
#include "platform/ports.h"

#include <algorithm>

namespace platform {
namespace bus {

PortDevice* gDevice[0x10000] = {};
uint16_t gRead[0x10000] = {};

}  // namespace bus

namespace {

// The ports any device has claimed lie in [gLowest, gHighest]: a machine
// claims a few dozen, and taking it down looks at those only.
uint32_t gLowest = 0x10000, gHighest = 0;

}  // namespace

void AttachPorts(uint16_t first, uint16_t count, PortDevice* device) {
  if (device && count > 0) {
    gLowest = std::min<uint32_t>(gLowest, first);
    gHighest = std::max<uint32_t>(gHighest, std::min<uint32_t>(uint32_t{first} + count - 1, 0xFFFF));
  }
  for (uint32_t p = first; p < uint32_t{first} + count && p < 0x10000; ++p) {
    bus::gDevice[p] = device;
    bus::gRead[p] = device ? bus::kAskDevice : 0;
  }
}

void DetachPorts(PortDevice* device) {
  for (uint32_t p = gLowest; p <= gHighest; ++p)
    if (bus::gDevice[p] == device) {
      bus::gDevice[p] = nullptr;
      bus::gRead[p] = 0;
    }
}

void SetFixedRead(uint16_t port, uint8_t value) {
  if (bus::gDevice[port]) bus::gRead[port] = value ^ 0xFF;
}

void ClearFixedRead(uint16_t port) {
  if (bus::gDevice[port]) bus::gRead[port] = bus::kAskDevice;
}

}  // namespace platform
