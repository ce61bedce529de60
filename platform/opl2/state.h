// The chip's internal state: eighteen operators, nine channels and the global
// counters, with the per-operator values derived from the registers cached so
// that the sample loop only adds, looks up and shifts.
#pragma once
#include <array>
#include <cstdint>

namespace platform::opl2 {

enum EgState : uint8_t { kAttack, kDecay, kSustain, kRelease };

constexpr int kMaxAttenuation = 511;
constexpr uint32_t kEgNever = 0xFFFFFFFFu;  // step mask of a frozen rate

struct Operator {
  // Touched every sample.
  uint32_t phase = 0;        // phase counter; bits 18-9 index the waveform
  uint32_t increment = 0;    // per-sample advance, vibrato included
  const int16_t* output = nullptr;  // kOutput at the total attenuation x 8
  uint32_t eg_mask = kEgNever;  // a step slot comes when (counter & eg_mask) == 0
  const uint16_t* wave = nullptr;
  int32_t level = 0;         // TL, KSL and (this block's) tremolo, in EG steps
  int32_t out1 = 0, out2 = 0;  // last two outputs, for feedback
  uint16_t envelope = kMaxAttenuation;  // 9-bit EG attenuation, 0 = loudest
  uint8_t state = kRelease;
  uint8_t rate = 0;          // effective rate (0-63) of the current state

  // Register fields.
  uint8_t am = 0, vib = 0, eg_type = 0, ksr = 0, mult = 0;
  uint8_t ksl = 0, tl = 0, ar = 0, dr = 0, sl = 0, rr = 0, ws = 0;
  uint8_t key = 0;           // key sources: bit 0 channel KEY-ON, bit 1 drum bit

  // Derived from the channel's frequency.
  uint32_t base_increment = 0;  // without vibrato
  int32_t static_level = 0;     // TL x 4 + KSL, in EG steps
  uint8_t ksn = 0;              // key-scale number 0-15
};

struct Channel {
  uint16_t fnum = 0;
  uint8_t block = 0;
  uint8_t feedback = 0;
  uint8_t additive = 0;
};

struct ChipState {
  std::array<Operator, 18> op{};  // channel c: op[2c] modulator, op[2c + 1] carrier
  std::array<Channel, 9> ch{};
  uint32_t counter = 0;  // samples since reset: paces the EG and the vibrato LFO
  uint32_t tremolo_pos = 0;  // 0-209, one position per 64 samples
  int32_t tremolo = 0;       // its present depth in EG steps
  uint32_t noise = 1;        // 23-bit noise LFSR
  uint8_t wse = 0, nts = 0, csm = 0;
  uint8_t dam = 0, dvb = 0, rhythm = 0, drums = 0;
};

}  // namespace platform::opl2
