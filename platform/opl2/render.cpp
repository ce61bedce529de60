// The sample loop. Samples are produced in blocks that never cross a multiple
// of 64 samples of the global counter, so the tremolo depth (one position per
// 64 samples) and vibrato position (one per 1024) are constant in a block and
// fold into each operator's level and increment once per block. Within a
// block each channel runs its own tight loop; operators resting silent in
// RELEASE are skipped, which changes no sample.
//
// Tremolo: a global triangle of 210 positions x 64 samples (13,440 samples,
// 3.7 Hz), 0..105..1, scaled to at most 26 EG steps (4.9 dB, BDh bit 7 = 1) or
// 6 (1.1 dB); it only attenuates. Feedback: the modulator's phase is offset
// by the sum of its last two outputs x 2^(FB - 9). The nine channel outputs
// (carrier, or modulator + carrier with CNT 1) are summed and saturated to the
// 16-bit range; rhythm sounds count twice.
#include "platform/opl2/render.h"

#include <algorithm>

#include "platform/opl2/envelope.h"
#include "platform/opl2/operator.h"

namespace platform::opl2 {

namespace {

constexpr uint32_t kBlock = 64;
constexpr uint32_t kTremoloPositions = 210;

int32_t TremoloDepth(const ChipState& s) {
  const int32_t p = static_cast<int32_t>(s.tremolo_pos);
  const int32_t t = p <= 105 ? p : 210 - p;
  return s.dam ? t >> 2 : t >> 4;
}

using ChannelRenderer = void (*)(Operator&, Operator&, int, int32_t*, int, uint32_t);

template <bool kMod, bool kCar, bool kAdditive>
void RenderChannel(Operator& m, Operator& c, int feedback, int32_t* acc, int len, uint32_t counter) {
  const int fb_shift = feedback ? 9 - feedback : 0;
  const int32_t fb_mask = feedback ? -1 : 0;
  for (int i = 0; i < len; ++i) {
    const uint32_t t = counter + static_cast<uint32_t>(i);
    int32_t mo = 0;
    if constexpr (kMod) {
      EgTick(m, t);
      mo = OperatorOutput(m, ((m.out1 + m.out2) >> fb_shift) & fb_mask);
      m.out2 = m.out1;
      m.out1 = mo;
    }
    if constexpr (kCar) {
      EgTick(c, t);
      const int32_t co = OperatorOutput(c, kAdditive ? 0 : mo);
      acc[i] += kAdditive ? mo + co : co;
    } else if constexpr (kAdditive) {
      acc[i] += mo;
    }
  }
}

// Indexed by modulator active x 4 + carrier active x 2 + CNT.
constexpr ChannelRenderer kRenderers[8] = {
    RenderChannel<false, false, false>, RenderChannel<false, false, true>,
    RenderChannel<false, true, false>,  RenderChannel<false, true, true>,
    RenderChannel<true, false, false>,  RenderChannel<true, false, true>,
    RenderChannel<true, true, false>,   RenderChannel<true, true, true>,
};

}  // namespace

void PrepareOperator(const ChipState& s, Operator& op, uint32_t vibrato_pos) {
  op.level = op.static_level + (op.am ? s.tremolo : 0);
  if (op.vib) {
    const Channel& ch = s.ch[(&op - s.op.data()) >> 1];
    const uint32_t f = static_cast<uint32_t>(ch.fnum + VibratoOffset(ch.fnum, vibrato_pos, s.dvb));
    op.increment = PhaseIncrement(f, ch.block, op.mult);
  } else {
    op.increment = op.base_increment;
  }
  UpdateAttenuation(op);
}

void RenderSamples(ChipState& s, int16_t* out, size_t n) {
  int32_t acc[kBlock];
  while (n > 0) {
    const uint32_t room = kBlock - (s.counter & (kBlock - 1));
    const int len = static_cast<int>(std::min<size_t>(n, room));
    std::fill(acc, acc + len, 0);
    s.tremolo = TremoloDepth(s);
    const uint32_t vibrato_pos = (s.counter >> 10) & 7;

    const int melodic = s.rhythm ? 6 : 9;
    for (int c = 0; c < melodic; ++c) {
      Operator& m = s.op[2 * c];
      Operator& k = s.op[2 * c + 1];
      const bool mod_active = !Idle(m), car_active = !Idle(k);
      if (mod_active) {
        PrepareOperator(s, m, vibrato_pos);
      } else {
        m.out1 = m.out2 = 0;
      }
      if (car_active) PrepareOperator(s, k, vibrato_pos);
      if (!mod_active && !car_active) continue;
      kRenderers[mod_active * 4 + car_active * 2 + s.ch[c].additive](m, k, s.ch[c].feedback, acc, len,
                                                                     s.counter);
    }
    if (s.rhythm) {
      for (int i = 12; i < 18; ++i) PrepareOperator(s, s.op[i], vibrato_pos);
      RenderRhythm(s, acc, len);
    } else {
      AdvanceNoise(s, len);
    }

    for (int i = 0; i < len; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
    s.counter += static_cast<uint32_t>(len);
    if ((s.counter & (kBlock - 1)) == 0) s.tremolo_pos = (s.tremolo_pos + 1) % kTremoloPositions;
    out += len;
    n -= static_cast<size_t>(len);
  }
}

}  // namespace platform::opl2
