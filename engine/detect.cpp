// Sound card detection with the chip's timer 1: with both timers masked and
// the flags reset the status reads 00h in bits 7-5; after timer 1 is started
// at FFh it overflows within one 80 us tick, and the status reads C0h there
// (IRQ and timer 1 flags). An empty port reads FFh and fails the first test.
// The register accesses run under the interrupt lock, the pauses (two
// vertical retraces each) outside it.
#include "engine/engine_state.h"
#include "engine/operations.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t CardPortList[] = {0x388, 0x218, 0x228, 0x238, 0x248,
                                      0x258, 0x268, 0x288, 0x338, 0xFFFF};

bool TestPort(uint16_t port) {
  {
    platform::InterruptLock lock;
    Engine.OplPort = port;
  }
  WaitVerticalRetrace();
  WaitVerticalRetrace();
  uint8_t s1;
  {
    platform::InterruptLock lock;
    OplWrite(0x04, 0x60);
    OplWrite(0x04, 0x80);
    s1 = platform::PortIn(port) & 0xE0;
    OplWrite(0x02, 0xFF);
    OplWrite(0x04, 0x21);
  }
  WaitVerticalRetrace();
  WaitVerticalRetrace();
  uint8_t s2;
  {
    platform::InterruptLock lock;
    s2 = platform::PortIn(port) & 0xE0;
    OplWrite(0x04, 0x60);
    OplWrite(0x04, 0x80);
  }
  return s1 == 0x00 && s2 == 0xC0;
}

}  // namespace

EngineResult DetectCard(uint16_t port) {
  if (port != 0) {
    if (TestPort(port)) return {port, false};
    return {0xFFFF, true};
  }
  for (const uint16_t* p = CardPortList; *p != 0xFFFF; ++p)
    if (TestPort(*p)) return {*p, false};
  return {0xFFFF, true};
}
