// The two virtual machines everything runs the engine on, wired once.
//
// SteppedMachine: for tests, tools and benchmarks. Time stands still unless
// moved (`clock`), the timer interrupt comes only when raised (`ticks`), and
// the card's register writes go to the sink given (a recording, counting or
// printing one, or the OPL2 core).
//
// LiveMachine: the program's. The OPL2 core behind the card, timed by the
// steady clock (the page's clock in the browser), and the machine clock that
// renders it in chip time and raises 1Ch; whatever pulls samples from
// `clock` (an audio output, a file, the page's worklet) drives it.
//
// Either machine resets the interrupt vectors and the BIOS data area when it
// is made and unplugs its devices when it goes; one exists at a time.
#pragma once
#include "opl2/opl2.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/machine_clock.h"
#include "platform/opl_sink.h"
#include "platform/pc.h"

namespace platform {

struct SteppedMachine {
  explicit SteppedMachine(OplSink* sink) : pc(clock, sink) {}
  FakeClock clock;
  VirtualPc pc;
  ManualTickSource ticks;
};

struct LiveMachine {
  explicit LiveMachine(Clock& time = SteadyClock()) : pc(time, &bus) {}
  opl2::Chip chip;
  ChipSink bus{&chip};
  VirtualPc pc;
  MachineClock clock{&chip};
};

}  // namespace platform
