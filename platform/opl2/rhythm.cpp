// Rhythm mode (BDh bit 5): channel 6 plays the bass drum as an ordinary
// two-operator voice (with CNT 1 only its carrier sounds); channels 7 and 8
// give one sound per operator, each with its own envelope, level and
// waveform:
//   hi-hat  (op 14, ch 7 modulator): a square-like mix of high phase bits of
//           the hi-hat and cymbal operators, its level picked by the noise;
//   snare   (op 15, ch 7 carrier): bit 8 of the hi-hat phase with the noise;
//   tom-tom (op 16, ch 8 modulator): a single unmodulated operator;
//   cymbal  (op 17, ch 8 carrier): the same phase-bit mix as a square.
// The hi-hat/snare pair shares channel 7's pitch and the tom/cymbal pair
// channel 8's. Noise: a 23-bit maximal-length LFSR stepped every sample.
#include <cstdint>

#include "platform/opl2/envelope.h"
#include "platform/opl2/phase.h"
#include "platform/opl2/render.h"

namespace platform::opl2 {

namespace {

inline uint32_t StepNoise(uint32_t r) {
  return ((r << 1) | (((r >> 22) ^ (r >> 17)) & 1)) & 0x7FFFFF;
}

}  // namespace

// Up to 18 steps at once: the feedback taps (bits 22 and 17) still hold old
// bits for the next 18 new ones.
void AdvanceNoise(ChipState& s, int len) {
  uint32_t r = s.noise;
  while (len > 0) {
    const int k = len < 18 ? len : 18;
    const uint32_t fresh = ((r >> (23 - k)) ^ (r >> (18 - k))) & ((1u << k) - 1);
    r = ((r << k) | fresh) & 0x7FFFFF;
    len -= k;
  }
  s.noise = r;
}

namespace {

// One drum operator's hot fields, held in locals through the block.
struct Drum {
  Operator* op;
  uint32_t phase, inc, eg;
  const int16_t* out;
  const uint16_t* wave;

  explicit Drum(Operator& o)
      : op(&o), phase(o.phase), inc(o.increment), eg(o.eg_mask), out(o.output), wave(o.wave) {}
  ~Drum() { op->phase = phase; }

  void Tick(uint32_t t) {
    if ((t & eg) == 0) {
      EgStep(*op, t);
      out = op->output;
      eg = op->eg_mask;
    }
  }
  uint32_t Index() const { return (phase >> 9) & 1023; }
  // Output at phase index `index`; the phase advances as usual.
  int32_t At(uint32_t index) {
    phase += inc;
    return out[wave[index & 1023]];
  }
};

}  // namespace

void RenderRhythm(ChipState& s, int32_t* acc, int len) {
  Drum bd_mod(s.op[12]), bd_car(s.op[13]), hh(s.op[14]), sd(s.op[15]), tom(s.op[16]), tc(s.op[17]);
  const int feedback = s.ch[6].feedback;
  const int fb_shift = feedback ? 9 - feedback : 0;
  const int32_t fb_mask = feedback ? -1 : 0;
  const int32_t fm_mask = s.ch[6].additive ? 0 : -1;
  int32_t out1 = s.op[12].out1, out2 = s.op[12].out2;
  uint32_t noise = s.noise;
  for (int i = 0; i < len; ++i) {
    const uint32_t t = s.counter + static_cast<uint32_t>(i);
    noise = StepNoise(noise);
    const uint32_t nbit = noise & 1;
    bd_mod.Tick(t);
    bd_car.Tick(t);
    const int32_t m = bd_mod.At(bd_mod.Index() + static_cast<uint32_t>(((out1 + out2) >> fb_shift) & fb_mask));
    out2 = out1;
    out1 = m;
    const int32_t bass = bd_car.At(bd_car.Index() + static_cast<uint32_t>(m & fm_mask));
    hh.Tick(t);
    sd.Tick(t);
    tom.Tick(t);
    tc.Tick(t);
    const uint32_t hp = hh.Index(), cp = tc.Index();
    const uint32_t mix = (((hp >> 2) ^ (hp >> 7)) | ((hp >> 3) ^ (cp >> 5)) | ((cp >> 3) ^ (cp >> 5))) & 1;
    const uint32_t hb = (hp >> 8) & 1;
    const int32_t hat = hh.At((mix << 9) | (nbit ? 0xD0 : 0x34));
    const int32_t snare = sd.At((hb << 9) | ((hb ^ nbit) << 8));
    const int32_t tomtom = tom.At(tom.Index());
    const int32_t cymbal = tc.At((mix << 9) | 0x80);
    acc[i] += 2 * (bass + hat + snare + tomtom + cymbal);
  }
  s.op[12].out1 = out1;
  s.op[12].out2 = out2;
  s.noise = noise;
}

}  // namespace platform::opl2
