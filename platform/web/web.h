// The browser as the virtual PC's screen, keyboard and loudspeaker. The whole
// machine runs in one WebAssembly module on the page's audio thread (an
// AudioWorklet): the worklet pulls samples from the machine clock, and in
// between the foreground program runs until it waits for a key. The page
// draws the video memory it is sent and passes the keys on.
//
// The calls the worklet makes are the exported C functions in the .cpp files
// (hsc_web_*); what the module asks of the page is in web/library.js.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/machines.h"

namespace platform::web {

// The console backend: Present sends video memory to the page, ReadByte
// hands the processor back to the worklet until a key comes or the timeout
// passes, ShowLights sends the flag byte. Becomes the console's backend.
ConsoleBackend* OpenConsole();

// The time base for the timed devices (AdLib timers, VGA retrace): the page's
// monotonic clock, moving on by at least a microsecond per reading so that a
// status poll sees time pass even where the clock is coarse.
Clock& WebClock();

// The live machine on the page's clock, whose machine clock the worklet
// pulls (made on first use).
LiveMachine& WebMachine();

}  // namespace platform::web
