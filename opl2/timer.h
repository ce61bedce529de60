// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// Timer 1 as the chip counts it for CSM speech mode (08h bit 7); the status
// register and its flags are the host's (an AdLib card keeps them in its own
// time). 02h holds the preset N. 04h bit 0 starts the timer and a 0 there
// stops it; a write with bit 7 set (IRQ reset) leaves it as it is. A start
// loads N at the end of the sample it lands in; from the next sample on the
// timer counts once in every sample whose LFO count (phase.h) is 3 mod 4
// (every fourth, 80.5 us), and on passing FFh it reloads the preset as it
// then stands: the first overflow comes 1 to 4 samples early by where the
// start falls, then one every 4 x (256 - N) samples. While 01h bit 1 stands
// (as the timer sees it, six samples after the rest of the chip) it counts
// twice in every sample instead: eight times as fast. With CSM set, the
// start and every overflow key every slot on in the sample after, for that
// sample alone.
#pragma once
#include <cstdint>

#include "opl2/chip_state.h"

namespace opl2 {

// Timer 1's counts in samples [from, to) at its usual pace.
uint32_t TimerTicks(const ChipState& s, uint64_t from, uint64_t to);

// Counts timer 1 on by `ticks` at the end of sample n (a start that landed in
// n loads it instead); an overflow among them, or the start, keys every slot
// in sample n + 1 when CSM is set.
void TimerCount(ChipState& s, uint64_t n, uint32_t ticks);

// Timer 1's part of sample n's end: its counts at the pace it has.
inline void TimerSampleEnd(ChipState& s, uint64_t n) { TimerCount(s, n, s.timer.fast ? 2 : TimerTicks(s, n, n + 1)); }

// The first sample from n on at whose end timer 1 overflows at its usual
// pace (the largest count when it does not run).
uint64_t NextOverflow(const ChipState& s, uint64_t n);

}  // namespace opl2
