// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// Envelope generator of one slot.
//
// The attenuation is a 9-bit count of EG steps (2^(-1/32) in amplitude,
// 0.188 dB; 511 = silent). ATTACK falls to 0, DECAY rises at DR until the top
// five bits of the level equal the sustain level (SL 15 counts as 31), SUSTAIN
// holds (EG-TYP 1) or keeps rising at RR (EG-TYP 0), RELEASE rises at RR.
// Outside ATTACK a level of 504 or more snaps to 511.
//
// Effective rate for a register value R: 4R + offset, at most 63, where the
// offset is the key-scale number KSN = 2 x BLOCK + (NTS ? F bit 8 : F bit 9)
// with KSR 1, or KSN / 4 with KSR 0; R 0 is always frozen.
//
// One timer paces every slot. It counts samples from the reset, one ahead of
// the sample index, and gains two extra counts every 2^19 samples. With rate
// 4h + l, h <= 11, steps come at multiples of 2^(12 - h): with k the multiple,
// always when k is odd, when k = 2 mod 4 if l >= 2, when k = 4 mod 8 if l is
// odd, never when k = 0 mod 8. Rates 48-59 step every sample by the patterns
// of kEgFastSteps, 60-63 by four. An ATTACK step removes (level + 1) x steps
// / 8, rounded up; attack at rates 60-63 does not step at all: the level is
// set to 0 at key-on instead, so AR 15 set during an attack freezes it.
//
// Timing: a sample that finds ATTACK at level 0 or DECAY at the sustain
// level (SL 0 included) only moves the state on, to DECAY or SUSTAIN, and
// takes no step: the next state's steps begin a sample later. The sample in
// which a slot sees its key go on takes no step either: it enters ATTACK, at
// level 0 with rates 60-63, so DECAY steps from two samples later. The
// sample in which it sees the key go off still steps at the rate of the
// state it leaves (but for ATTACK, which takes no step then) and enters
// RELEASE after.
#pragma once
#include <cstdint>

#include "opl2/chip_state.h"
#include "opl2/tables.h"

namespace opl2 {

inline int EffectiveRate(int r, const Operator& op, const Channel& ch, bool nts) {
  if (r == 0) return 0;
  const int ksn = 2 * ch.block + ((ch.fnum >> (nts ? 8 : 9)) & 1);
  const int v = 4 * r + (op.ksr ? ksn : ksn >> 2);
  return v > 63 ? 63 : v;
}

inline int RateIn(uint8_t state, const Operator& op, const Channel& ch, bool nts) {
  switch (state) {
    case kAttack: return EffectiveRate(op.ar, op, ch, nts);
    case kDecay: return EffectiveRate(op.dr, op, ch, nts);
    case kSustain: return op.eg_type ? 0 : EffectiveRate(op.rr, op, ch, nts);
    default: return EffectiveRate(op.rr, op, ch, nts);
  }
}

inline int StateRate(const Operator& op, const Channel& ch, bool nts) { return RateIn(op.state, op, ch, nts); }

// The envelope timer's count in sample n.
inline uint64_t EgTime(uint64_t n) {
  const uint64_t t = n + 1;
  return t + 2 * (t >> 19);
}

// How many EG steps `rate` takes at timer count t.
constexpr int EgSteps(int rate, uint64_t t) {
  if (rate == 0) return 0;
  const int h = rate >> 2, l = rate & 3;
  if (h <= 11) {
    const int shift = 12 - h;
    if (t & ((uint64_t{1} << shift) - 1)) return 0;
    const uint64_t k = t >> shift;
    if (k & 1) return 1;
    if ((k & 3) == 2) return l >= 2;
    if ((k & 7) == 4) return l & 1;
    return 0;
  }
  if (h == 15) return 4;
  const int steps = kEgFastSteps[h == 12 ? 0 : 1][l][t & 7];
  return h == 14 ? 2 * steps : steps;
}

inline uint32_t SustainCompare(const Operator& op) { return op.sl == 15 ? 31 : op.sl; }

// False when the next EgAdvance changes the state or the level even if no
// step comes: ATTACK at level 0, DECAY at the sustain level, a level from 504
// to 510 outside ATTACK.
inline bool EgSettled(const Operator& op) {
  if (op.state == kAttack) return op.level != 0;
  if (op.state == kDecay && (uint32_t{op.level} >> 4) == SustainCompare(op)) return false;
  return op.level < 504 || op.level == kMaxAttenuation;
}

// One sample's envelope work while the key stays as it was.
inline void EgAdvance(Operator& op, const Channel& ch, bool nts, uint64_t t) {
  int level = op.level;
  uint8_t state = op.state;
  if (state == kAttack && level == 0) {
    state = kDecay;
  } else if (state == kDecay && static_cast<uint32_t>(level >> 4) == SustainCompare(op)) {
    state = kSustain;
  } else {
    const int rate = RateIn(state, op, ch, nts);
    if (const int steps = EgSteps(rate, t)) {
      if (state != kAttack)
        level += steps;
      else if (rate < 60)
        level -= ((level + 1) * steps + 7) >> 3;
      level = level < 0 ? 0 : level > kMaxAttenuation ? kMaxAttenuation : level;
    }
  }
  if (state != kAttack && level >= 504) level = kMaxAttenuation;
  op.level = static_cast<uint16_t>(level);
  op.state = state;
}

// One sample's envelope work, with the key as the slot sees it now.
inline void EgTick(Operator& op, const Channel& ch, bool nts, bool key, uint64_t t) {
  const bool was = op.key_seen;
  op.key_seen = key;
  if (key && !was) {
    op.state = kAttack;
    if (EffectiveRate(op.ar, op, ch, nts) >= 60) op.level = 0;
    return;
  }
  if (key || !was || op.state != kAttack) EgAdvance(op, ch, nts, t);
  if (!key && was) op.state = kRelease;
}

// An operator adds nothing to the sum out of ATTACK at level 504 or more
// (its output still feeds its carrier and its own feedback); in the sample of
// a key-on it is heard whatever its level.
inline bool Muted(const Operator& op) { return op.state != kAttack && op.level >= 504; }

}  // namespace opl2
