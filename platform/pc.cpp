/*
 * Resets machine state before plugging in the devices, and unplugs them on destruction.
 */
#include "platform/pc.h"

#include "platform/bios.h"
#include "platform/interrupts.h"

namespace platform {

VirtualPc::VirtualPc(Clock& clock, OplSink* sink) : card_(clock, sink), vga_(clock) {
  ResetInterruptVectors();
  ResetBiosDataArea();
  card_.Plug(0x388);
  vga_.Plug();
}

VirtualPc::~VirtualPc() {
  // Both devices still exist here; members are destroyed after this body.
  card_.Unplug();
  vga_.Unplug();
}

}  // namespace platform
