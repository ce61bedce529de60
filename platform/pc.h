// The virtual PC as the programs use it: the AdLib card at 388h with an OPL
// sink behind it, the VGA, the BIOS data area and the default interrupt
// vectors, all timed by one clock.
#pragma once
#include "platform/adlib.h"
#include "platform/clock.h"
#include "platform/opl_sink.h"
#include "platform/vga.h"

namespace platform {

class VirtualPc {
 public:
  VirtualPc(Clock& clock, OplSink* sink);  // plugs everything in, resets vectors and BIOS data
  ~VirtualPc();                            // unplugs
  AdLibCard& Card() { return card_; }
  VgaDisplay& Vga() { return vga_; }

 private:
  AdLibCard card_;
  VgaDisplay vga_;
};

}  // namespace platform
