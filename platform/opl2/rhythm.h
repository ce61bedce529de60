// Rhythm mode (BDh bit 5): channel 6 plays the bass drum as an ordinary
// two-operator voice whose carrier alone is heard (with FM when CNT is 0);
// channels 7 and 8 give one sound per slot, each with its own envelope,
// level and waveform, none of them modulated:
//   hi-hat  (op 14, ch 7 modulator): phase index mix << 9 | (mix ^ noise ?
//           D0h : 34h), where mix is a square-like mix of phase bits of the
//           hi-hat and the cymbal;
//   snare   (op 15, ch 7 carrier): the hi-hat's phase bit 8 as the sign,
//           bit 8 of the index that bit XOR the noise;
//   tom-tom (op 16, ch 8 modulator): its own phase, unmodulated;
//   cymbal  (op 17, ch 8 carrier): mix << 9 | 100h.
// The hi-hat/snare pair shares channel 7's pitch and the tom/cymbal pair
// channel 8's. The five sounds and the bass drum count twice in the sum. The
// hi-hat reads the cymbal's phase as the cymbal left it in the sample before
// (the chip latches those bits at the cymbal's slot, and only in rhythm
// mode); the snare and the cymbal read the hi-hat's phase of this sample.
//
// Noise: a 23-bit shift register stepped once per slot (18 times a sample)
// shifting in bit 22 XOR bit 8; the hi-hat sees it after 14 steps of the
// sample, the snare after 17.
#pragma once
#include <cstdint>

namespace platform::opl2 {

constexpr uint32_t kNoiseMask = (1u << 23) - 1;

inline uint32_t NoiseStep(uint32_t r) {
  r = ((r << 1) | (((r >> 22) ^ (r >> 8)) & 1)) & kNoiseMask;
  return r ? r : 1;  // an all-zero register is forced to 1
}

// Nine steps at once (the tap at bit 8 still holds old bits for nine new
// ones). A non-zero register never reaches zero.
inline uint32_t NoiseStep9(uint32_t r) { return ((r << 9) | (((r >> 14) ^ r) & 0x1FF)) & kNoiseMask; }

// hp, cp: the phase indices (top ten bits) of the hi-hat and the cymbal.
inline uint32_t RhythmMix(uint32_t hp, uint32_t cp) {
  return (((hp >> 2) ^ (hp >> 7)) | ((hp >> 3) ^ (cp >> 5)) | ((cp >> 3) ^ (cp >> 5))) & 1;
}

inline uint32_t HiHatIndex(uint32_t mix, uint32_t noise) { return (mix << 9) | ((mix ^ noise) ? 0xD0 : 0x34); }
inline uint32_t SnareIndex(uint32_t hp, uint32_t noise) {
  const uint32_t bit = (hp >> 8) & 1;
  return (bit << 9) | ((bit ^ noise) << 8);
}
inline uint32_t CymbalIndex(uint32_t mix) { return (mix << 9) | 0x100; }

// The drum bit of BDh that keys each slot in rhythm mode (0: none).
constexpr uint8_t kDrumBit[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x10, 0x01, 0x08, 0x04, 0x02};

}  // namespace platform::opl2
