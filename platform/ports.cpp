// The port bus: one device pointer per I/O port. Devices are attached while
// the machine is set up and detached when it is taken down; port accesses go
// on under the interrupt lock (or from a single thread).
#include "platform/ports.h"

#include <array>

namespace platform {
namespace {

std::array<PortDevice*, 0x10000> gPorts{};

}  // namespace

void AttachPorts(uint16_t first, uint16_t count, PortDevice* device) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < gPorts.size(); ++p) gPorts[p] = device;
}

void DetachPorts(PortDevice* device) {
  for (PortDevice*& slot : gPorts)
    if (slot == device) slot = nullptr;
}

void PortOut(uint16_t port, uint8_t value) {
  if (PortDevice* d = gPorts[port]) d->Out(port, value);
}

uint8_t PortIn(uint16_t port) {
  PortDevice* d = gPorts[port];
  return d ? d->In(port) : 0xFF;
}

}  // namespace platform
