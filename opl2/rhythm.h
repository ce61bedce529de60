// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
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
// mode: out of it the latch keeps them, and the hi-hat of the sample that
// switches rhythm mode on reads those); the snare and the cymbal read the
// hi-hat's phase of this sample. The hi-hat's and the tom-tom's outputs do
// not reach their channels' feedback memory, which keeps the modulator's
// outputs from before rhythm mode for when it ends.
//
// Noise: a 23-bit shift register stepped once per slot (18 times a sample)
// shifting in bit 22 XOR bit 8; the hi-hat and the snare read its last
// stage, bit 22, the hi-hat after 14 steps of the sample, the snare after
// 17. Each step comes at the start of its slot, before a write lands there.
// While 01h bit 7 stands it shifts in ones instead (NoiseFill).
#pragma once
#include <cstdint>

namespace opl2 {

constexpr uint32_t kNoiseMask = (1u << 23) - 1;

constexpr uint32_t NoiseStep(uint32_t r) {
  r = ((r << 1) | (((r >> 22) ^ (r >> 8)) & 1)) & kNoiseMask;
  return r ? r : 1;  // an all-zero register is forced to 1
}

constexpr uint32_t NoiseFill(uint32_t r) { return ((r << 1) | 1) & kNoiseMask; }

// The bit the hi-hat and the snare read.
constexpr uint32_t NoiseBit(uint32_t r) { return (r >> 22) & 1; }

// Nine steps at once (the tap at bit 8 still holds old bits for nine new
// ones). A non-zero register never reaches zero.
constexpr uint32_t NoiseStep9(uint32_t r) { return ((r << 9) | (((r >> 14) ^ r) & 0x1FF)) & kNoiseMask; }

// The noise as a stream of bits b[t] = b[t - 23] ^ b[t - 9] (bit j of the
// register is b[T - 1 - j] after T steps) obeys b[t] = b[t - 46] ^ b[t - 18]
// as well (the square of its polynomial), so a 64-bit register holding the
// last 46 bits moves on a whole sample (18 steps) at once; its low 23 bits
// are the register. NoiseHistory makes that register from the 23-bit one
// (the older bits from the first rule read backwards).
constexpr uint64_t NoiseHistory(uint32_t r) {
  uint64_t w = r;
  w |= ((w ^ (w >> 9)) & 0x3FFF) << 23;           // bits 23-36
  w |= (((w >> 14) ^ (w >> 23)) & 0x1FF) << 37;   // bits 37-45
  return w;
}
constexpr uint64_t NoiseSample(uint64_t w) { return (w << 18) | ((w ^ (w >> 28)) & 0x3FFFF); }

static_assert([] {
  uint32_t r = 0x62E608;
  uint64_t w = NoiseHistory(r);
  for (int n = 0; n < 200; ++n) {
    r = NoiseStep9(NoiseStep9(r));
    w = NoiseSample(w);
    if ((w & kNoiseMask) != r || NoiseHistory(r) != (w & ((uint64_t{1} << 46) - 1))) return false;
  }
  return true;
}(), "a sample's eighteen steps at once");

// The register after `samples` samples (18 steps each), up to 1023, by
// powers of the step as a linear map over the 23 bits.
namespace detail {
struct NoiseJumps {
  uint32_t column[10][23];  // [i][b]: bit b moved on 18 x 2^i steps
};
constexpr NoiseJumps MakeNoiseJumps() {
  NoiseJumps j{};
  for (int b = 0; b < 23; ++b) j.column[0][b] = NoiseStep9(NoiseStep9(1u << b));
  for (int i = 1; i < 10; ++i)
    for (int b = 0; b < 23; ++b) {
      uint32_t r = 0;
      for (int k = 0; k < 23; ++k)
        if ((j.column[i - 1][b] >> k) & 1) r ^= j.column[i - 1][k];
      j.column[i][b] = r;
    }
  return j;
}
constexpr NoiseJumps kNoiseJumps = MakeNoiseJumps();
}  // namespace detail

inline uint32_t NoiseAfterSamples(uint32_t r, uint32_t samples) {
  for (int i = 0; i < 10; ++i) {
    if (!((samples >> i) & 1)) continue;
    uint32_t next = 0;
    for (uint32_t bits = r; bits; bits &= bits - 1) next ^= detail::kNoiseJumps.column[i][__builtin_ctz(bits)];
    r = next;
  }
  return r;
}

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

}  // namespace opl2
