/*
 * Turns sets of channels and drums into bit sets of units, channels in bits 0-8. One table ties
 * channels 6-8 to their drums, and every conversion between the two goes by it. Nothing here keeps
 * state.
 */
#include "song/units.h"

namespace {

// The drums of channels 6-8 in rhythm mode.
constexpr uint16_t kDrumsOf[3] = {1u << opl2::kBassDrumUnit, 1u << opl2::kHiHatUnit | 1u << opl2::kSnareUnit,
                                  1u << opl2::kTomTomUnit | 1u << opl2::kCymbalUnit};

}  // namespace

uint16_t ChannelUnits(int channel) {
  const uint16_t units = static_cast<uint16_t>(1u << channel);
  return channel >= 6 ? static_cast<uint16_t>(units | kDrumsOf[channel - 6]) : units;
}

// Gives -1 for a unit that is no drum; callers here shift by the result, so they pass drum units
// only.
int DrumChannel(int unit) {
  for (int c = 6; c < 9; ++c)
    if (kDrumsOf[c - 6] >> unit & 1) return c;
  return -1;
}

uint16_t MutedForSolo(uint16_t solo) {
  uint16_t heard = 0;
  for (int c = 0; c < 9; ++c)
    if (solo >> c & 1) heard = static_cast<uint16_t>(heard | ChannelUnits(c));
  for (int u = opl2::kBassDrumUnit; u < opl2::kUnitCount; ++u)
    if (solo >> u & 1) heard = static_cast<uint16_t>(heard | 1u << u | 1u << DrumChannel(u));
  // HeardUnits is a complement within kEveryUnit, so it also turns heard into muted; an empty solo
  // mutes every unit.
  return HeardUnits(heard);
}

uint16_t PlainMuted(uint16_t muted) {
  muted &= opl2::kEveryUnit;
  for (int u = opl2::kBassDrumUnit; u < opl2::kUnitCount; ++u)
    if (muted >> DrumChannel(u) & 1) muted = static_cast<uint16_t>(muted & ~(1u << u));
  return muted;
}

uint16_t PlainHeard(uint16_t muted) {
  uint16_t heard = HeardUnits(muted);
  for (int u = opl2::kBassDrumUnit; u < opl2::kUnitCount; ++u)
    if (!(heard >> DrumChannel(u) & 1)) heard = static_cast<uint16_t>(heard & ~(1u << u));
  // A channel heard with all its drums stands for them; with some, they
  // stand for it.
  for (int c = 6; c < 9; ++c) {
    // With channel 7 heard, the snare alone leaves just the snare's bit; snare and hi-hat together
    // leave just 0x080.
    if (!(heard >> c & 1) || !(heard & kDrumsOf[c - 6])) continue;
    if ((heard & kDrumsOf[c - 6]) == kDrumsOf[c - 6]) heard = static_cast<uint16_t>(heard & ~kDrumsOf[c - 6]);
    else heard = static_cast<uint16_t>(heard & ~(1u << c));
  }
  return heard;
}
