// The plain path: one sample, slot by slot, in the chip's order, everything
// computed from the register fields as the slot comes up. It is the
// reference the fast path (fast_path.cpp) must match, and it computes every
// sample in which a write still has slots to reach, the samples of a CSM
// key-on and every sample of the test register's modes.
//
// Operator output: the waveform gives a log-sine attenuation for the phase
// index (offset by the modulation) and a sign; adding 8 x the total
// attenuation (envelope + TL x 4 + KSL + tremolo, at most 511) gives A, and
// the magnitude is (exp ROM[255 - A mod 256] + 1024) x 2 >> (A / 256): full
// scale 4084, 0 once A >= 3072. A negative half gives the one's complement
// of the magnitude. The silent parts of waveforms 1 and 3 give +0.
//
// Feedback offsets a modulator's phase index by the sum of its last two
// outputs x 2^(FB - 9); a carrier with CNT 0 is offset by its modulator's
// output of this sample. With CNT 1 both slots are heard, else the carrier.
#include "opl2/envelope.h"
#include "opl2/phase.h"
#include "opl2/registers.h"
#include "opl2/rhythm.h"
#include "opl2/sample_paths.h"
#include "opl2/tables.h"
#include "opl2/timer.h"

namespace opl2 {

namespace {

constexpr int kKslShift[4] = {-1, 1, 0, 2};  // KSL field -> shift of the 0.375 dB units

int32_t KslSteps(const Operator& op, const Channel& ch) {
  if (op.ksl == 0) return 0;
  const int units = kKslBlock7[ch.fnum >> 6] - 8 * (7 - ch.block);
  return units <= 0 ? 0 : units << kKslShift[op.ksl];
}

int32_t OperatorOutput(int ws, uint32_t index, int32_t attenuation) {
  index &= 1023;
  const uint32_t quarter = index & 255;
  const uint32_t mirrored = (index & 0x100) ? 255 - quarter : quarter;
  bool silent = false, negative = false;
  uint32_t log = kLogSin[mirrored];
  switch (ws) {
    case 0: negative = index & 0x200; break;
    case 1: silent = index & 0x200; break;
    case 2: break;
    default:
      silent = index & 0x100;
      log = kLogSin[quarter];
      break;
  }
  const uint32_t a = log + 8 * static_cast<uint32_t>(attenuation);
  const int32_t m = silent || a >= 4096 ? 0 : ((kExpRom[255 - (a & 255)] + 1024) * 2) >> (a >> 8);
  return negative ? ~m : m;
}

}  // namespace

int32_t PlainSlot(ChipState& s, int j, uint64_t n) {
  const int index = kSlotOperator[j];
  Operator& op = s.op[index];
  const int c = index >> 1;
  const Channel& ch = s.ch[c];
  const bool carrier = index & 1;
  const bool rhythm = s.rhythm && c >= 6;  // the bass drum and the drums
  const bool drum = s.rhythm && c >= 7;    // one sound per slot
  const bool key = ch.key || (s.rhythm && (s.drums & kDrumBit[index])) || s.csm_key;

  uint32_t phase_index = op.phase >> 9;
  if (!carrier && ch.feedback && !drum)
    phase_index += static_cast<uint32_t>((op.out + op.prev_out) >> (9 - ch.feedback));
  if (carrier && !ch.additive && !drum) phase_index += static_cast<uint32_t>(s.op[index - 1].out);
  if (drum && index != 16) {
    const uint32_t hp = (index == 14 ? op.phase : s.op[14].out_phase) >> 9;
    const uint32_t noise = NoiseBit(s.noise);
    if (index == 14) phase_index = HiHatIndex(RhythmMix(hp, s.cymbal_bits), noise);
    if (index == 15) phase_index = SnareIndex(hp, noise);
    if (index == 17) phase_index = CymbalIndex(RhythmMix(hp, op.phase >> 9));
  }
  int32_t attenuation = op.level + op.tl * 4 + KslSteps(op, ch) + (op.am ? TremoloDepth(s.lfo, n, s.dam) : 0);
  if (attenuation > kMaxAttenuation) attenuation = kMaxAttenuation;
  if (s.test & 0x01) attenuation = 0;
  const int32_t out = OperatorOutput(op.ws, phase_index, attenuation);
  if (!carrier && !drum) {
    op.prev_out = op.out;
    op.out = out;
  }
  op.out_phase = op.phase;
  if (index == 17 && s.rhythm) s.cymbal_bits = static_cast<uint16_t>(op.phase >> 9);

  const bool key_on = key && !op.key_seen;
  const bool heard = (drum || carrier || (ch.additive && !rhythm)) && (!Muted(op) || key_on);

  EgTick(op, ch, s.nts, key, EgTime(n));
  const uint32_t increment = SlotIncrement(ch.fnum, ch.block, op.mult, op.vib, VibratoPosition(s.lfo, n), s.dvb);
  op.phase = ((key_on || (s.test & 0x04) ? 0 : op.phase) + increment) & kPhaseMask;
  return heard ? (rhythm ? 2 * out : out) : 0;
}

void PlainSample(ChipState& s, int32_t* part) {
  const uint64_t n = s.sample;
  for (int u = 0; u < kUnitCount; ++u) part[u] = s.late[u];
  s.late = {};
  for (int j = 0; j < 18; ++j) {
    s.noise = (s.test & 0x80) ? NoiseFill(s.noise) : NoiseStep(s.noise);
    LandWrites(s, 18 * n + static_cast<uint64_t>(j));
    const int index = kSlotOperator[j];
    if (!((s.channels >> (index >> 1)) & 1)) continue;
    const int unit = UnitOf(s, index);
    (j < kFirstLateSlot ? part[unit] : s.late[unit]) += PlainSlot(s, j, n);
  }
  TimerSampleEnd(s, n);
  LfoSampleEnd(s.lfo, n, s.test);
  ++s.sample;
}

}  // namespace opl2
