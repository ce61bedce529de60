// Mute and solo on the units the chip's sum is made of (opl2/opl2.h: the
// nine channels, and in rhythm mode the five drums channels 6-8 play): which
// units a channel stands for, and the sum masks (opl2::Chip::SetSumMask)
// that leave muted units out. A muted set is kept as asked; the mask hears
// every unit not in it.
#pragma once
#include <cstdint>

#include "opl2/opl2.h"

// Channel `channel` (0-8) and the drums it plays in rhythm mode: the bass
// drum on 6, the hi-hat and the snare on 7, the tom-tom and the cymbal on 8.
uint16_t ChannelUnits(int channel);
// The channel (6-8) a drum unit is played on.
int DrumChannel(int unit);

// The sum mask that hears every unit but those muted.
inline uint16_t HeardUnits(uint16_t muted) { return static_cast<uint16_t>(opl2::kEveryUnit & ~muted); }
// What to mute so that only `solo` is heard: a channel with its drums, a
// drum alone. The chip adds a drum only with its channel's bit, so a drum
// soloed keeps its channel heard: out of rhythm mode that channel's melodic
// voice sounds with it.
uint16_t MutedForSolo(uint16_t solo);
// The muted set without the drums whose channel is muted too, which are
// silent already: the set as it is told.
uint16_t PlainMuted(uint16_t muted);
// The units that sound under a muted set, as they are told: a drum only
// with its channel; a channel heard with all its drums stands for them, with
// some of them they stand for it.
uint16_t PlainHeard(uint16_t muted);
