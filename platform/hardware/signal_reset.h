// The chip reset on every ending signal (platform/ending_signals.h): the
// handler hands the signal first to the handler it replaced (the terminal's
// restore, which ends the process by the signal as its handler returns, or
// defers it while a child program runs). When the process is then to end,
// it stops the playback's sender at the boundary of a write (waiting at
// most 200 ms) and resets the chip with the bytes the device prepared, by
// async-signal-safe calls only; a signal that had its default action ends
// the process after that. Arm it after the terminal is taken, whose own
// handlers would otherwise replace it.
#pragma once

#include "platform/hardware/playback.h"

namespace platform::hardware {

void ArmSignalReset(Playback* playback);
// No reset on a signal for this playback any more (Stop calls it).
void DisarmSignalReset(Playback* playback);

}  // namespace platform::hardware
