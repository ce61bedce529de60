// Envelope generator of one operator.
//
// The attenuation is a 9-bit count of EG steps (2^(-1/32) in amplitude,
// 0.188 dB; 511 = silent). ATTACK falls to 0, DECAY rises at DR to the sustain
// level, SUSTAIN holds (EG-TYP 1) or keeps rising at RR (EG-TYP 0), RELEASE
// rises at RR to 511. Key-on enters ATTACK from the present attenuation;
// key-off enters RELEASE from any state.
//
// Effective rate for a register value R: 4R + offset, at most 63, where the
// offset is the key-scale number KSN = 2 x BLOCK + (NTS ? F bit 8 : F bit 9)
// with KSR 1, or KSN / 4 with KSR 0; R 0 is always frozen.
//
// One free-running counter paces every operator. With rate 4h + l, h <= 12,
// a step slot comes every 2^(12 - h) samples and the slow pattern takes 4 + l
// of each 8 slots (one step per 2^(13 - h) samples at l 0). From h 13 there is
// a step every sample, 1, 2 or 4 steps at h 13, 14, 15, the fast pattern
// doubling 2l of each 8 at h 13-14. An ATTACK step removes (attenuation + 1)
// x steps / 8, rounded up, so the level falls exponentially in dB (about 35
// steps from silence at one step per slot); rates 60-63 attack at once.
#pragma once
#include <cstdint>

#include "platform/opl2/state.h"
#include "platform/opl2/tables.h"

namespace platform::opl2 {

inline uint8_t EffectiveRate(uint8_t r, const Operator& op) {
  if (r == 0) return 0;
  const int v = 4 * r + (op.ksr ? op.ksn : op.ksn >> 2);
  return static_cast<uint8_t>(v > 63 ? 63 : v);
}

inline uint8_t StateRate(const Operator& op) {
  switch (op.state) {
    case kAttack: return EffectiveRate(op.ar, op);
    case kDecay: return EffectiveRate(op.dr, op);
    case kSustain: return op.eg_type ? 0 : EffectiveRate(op.rr, op);
    default: return EffectiveRate(op.rr, op);
  }
}

inline uint32_t SustainCompare(const Operator& op) { return op.sl == 15 ? 31 : op.sl; }

// Total attenuation = envelope + TL + KSL + tremolo, capped at 511 on the
// chip. Any total from 384 on already silences the operator (A >= 3072), so
// the cache caps it there, which keeps the output table small.
constexpr int32_t kSilentTotal = 384;
static_assert(kSilent + 8 * kSilentTotal < kSignBit);

inline void UpdateAttenuation(Operator& op) {
  const int32_t total = op.envelope + op.level;
  op.output = kOutput.data() + ((total > kSilentTotal ? kSilentTotal : total) << 3);
}

inline void UpdateRate(Operator& op) {
  op.rate = StateRate(op);
  const int h = op.rate >> 2;
  if (op.rate == 0)
    op.eg_mask = kEgNever;
  else if (h <= 12)
    op.eg_mask = (1u << (12 - h)) - 1;
  else
    op.eg_mask = 0;
}

inline void SetState(Operator& op, uint8_t state) {
  op.state = state;
  UpdateRate(op);
}

// DECAY ends as soon as the top five bits of the attenuation reach the
// sustain level (SL 15 counts as 31, i.e. 93 dB).
inline void EnterDecay(Operator& op) {
  SetState(op, (uint32_t(op.envelope) >> 4) >= SustainCompare(op) ? kSustain : kDecay);
}

inline void KeyOn(Operator& op) {
  op.phase = 0;
  SetState(op, kAttack);
  if (op.rate >= 60) {
    op.envelope = 0;
    EnterDecay(op);
  }
  UpdateAttenuation(op);
}

inline void KeyOff(Operator& op) { SetState(op, kRelease); }

// Changes the operator's key sources (bit 0 channel, bit 1 drum); the key is
// the OR of both, and only its edges act.
inline void SetKey(Operator& op, uint8_t source, bool on) {
  const uint8_t before = op.key;
  op.key = on ? (op.key | source) : (op.key & ~source);
  if (!before && op.key) KeyOn(op);
  else if (before && !op.key) KeyOff(op);
}

// One step slot at global counter value `counter` (called when the slot
// mask matches).
inline void EgStep(Operator& op, uint32_t counter) {
  const int rate = op.rate;
  if (rate == 0) return;
  const int h = rate >> 2, l = rate & 3;
  int steps;
  if (h <= 12) {
    if (!((kEgSlowPattern[l] >> ((counter >> (12 - h)) & 7)) & 1)) return;
    steps = 1;
  } else {
    steps = 1 << (h - 13);
    if (h < 15 && ((kEgFastPattern[l] >> (counter & 7)) & 1)) steps <<= 1;
  }
  int env = op.envelope;
  switch (op.state) {
    case kAttack:
      env = h == 15 ? 0 : env - (((env + 1) * steps + 7) >> 3);
      if (env <= 0) {
        op.envelope = 0;
        EnterDecay(op);
        UpdateAttenuation(op);
        return;
      }
      break;
    case kDecay:
      env += steps;
      if ((uint32_t(env) >> 4) >= SustainCompare(op)) SetState(op, kSustain);
      break;
    default:  // percussive sustain and release
      env += steps;
      break;
  }
  op.envelope = static_cast<uint16_t>(env > kMaxAttenuation ? kMaxAttenuation : env);
  UpdateAttenuation(op);
}

// An operator resting at full attenuation in RELEASE outputs 0 and keeps
// doing so until a key-on, which also resets its phase: it can be skipped
// (but for the two phases rhythm mode shares, see render.cpp).
inline bool Idle(const Operator& op) {
  return op.state == kRelease && op.envelope == kMaxAttenuation;
}

}  // namespace platform::opl2
