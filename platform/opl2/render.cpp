// The sample loop. Samples are produced in blocks that never cross a multiple
// of 64 samples of the global counter, so the tremolo depth (one position per
// 64 samples) and vibrato position (one per 1024) are constant in a block and
// fold into each operator's level and increment once per block. Within a
// block the channels run in groups of three, interleaved sample by sample;
// channels whose two operators rest silent in RELEASE are skipped, which
// changes no sample (see AddChannel).
//
// Operator output: the waveform table gives the log-sine attenuation of the
// phase index (offset by the modulation) and the sign; adding 8 x the total
// attenuation gives A, and the output is +-(exp ROM[255 - A mod 256] + 1024)
// x 2 >> (A / 256): full scale 4084 (13-bit signed), 0 once A >= 3072.
//
// Tremolo: a global triangle of 210 positions x 64 samples (13,440 samples,
// 3.7 Hz), 0..105..1, scaled to at most 26 EG steps (4.9 dB, BDh bit 7 = 1) or
// 6 (1.1 dB); it only attenuates. Feedback: the modulator's phase is offset
// by the sum of its last two outputs x 2^(FB - 9). The nine channel outputs
// (carrier, or modulator + carrier with CNT 1) are summed and saturated to the
// 16-bit range; rhythm sounds count twice.
#include "platform/opl2/render.h"

#include <algorithm>
#include <utility>

#include "platform/opl2/envelope.h"
#include "platform/opl2/phase.h"

namespace platform::opl2 {

namespace {

constexpr uint32_t kBlock = 64;
constexpr uint32_t kTremoloPositions = 210;

int32_t TremoloDepth(const ChipState& s) {
  const int32_t p = static_cast<int32_t>(s.tremolo_pos);
  const int32_t t = p <= 105 ? p : 210 - p;
  return s.dam ? t >> 2 : t >> 4;
}

// The loop body is specialised for groups of one connection; the masks cover
// mixed groups.
enum Kind : uint8_t { kFm, kAdditive, kMasked };

// One channel as the sample loop holds it, in locals: what FB and CNT select,
// as shift and masks, and the hot fields of its two operators.
struct Lane {
  Operator* mod;
  Operator* car;
  int fb_shift;      // 9 - FB
  int32_t fb_mask;   // 0 with FB 0
  int32_t fm_mask;   // modulator into the carrier's phase: CNT 0
  int32_t add_mask;  // modulator heard: CNT 1
  uint32_t m_phase, m_inc, m_eg;
  uint32_t c_phase, c_inc, c_eg;
  const int16_t* m_out;
  const int16_t* c_out;
  const uint16_t* m_wave;
  const uint16_t* c_wave;
  int32_t out1, out2;
  Kind kind;         // which loop body fits
};

inline Lane MakeLane(Operator& m, Operator& c, int fb_shift, int32_t fb_mask, int32_t fm_mask,
                     int32_t add_mask) {
  const Kind kind = fm_mask == -1 && add_mask == 0 ? kFm : fm_mask == 0 && add_mask == -1 ? kAdditive : kMasked;
  return Lane{&m, &c, fb_shift, fb_mask, fm_mask, add_mask,
              m.phase, m.increment, m.eg_mask, c.phase, c.increment, c.eg_mask,
              m.output, c.output, m.wave, c.wave, m.out1, m.out2, kind};
}

inline Lane MakeLane(Operator& m, Operator& c, const Channel& ch) {
  return MakeLane(m, c, ch.feedback ? 9 - ch.feedback : 0, ch.feedback ? -1 : 0, ch.additive ? 0 : -1,
                  ch.additive ? -1 : 0);
}

inline void StoreLane(const Lane& l) {
  l.mod->phase = l.m_phase;
  l.car->phase = l.c_phase;
  l.mod->out1 = l.out1;
  l.mod->out2 = l.out2;
}

template <bool kEg, Kind kKind>
inline int32_t LaneSample(Lane& v, uint32_t t) {
  if constexpr (kEg) {
    if ((t & v.m_eg) == 0) {
      EgStep(*v.mod, t);
      v.m_out = v.mod->output;
      v.m_eg = v.mod->eg_mask;
    }
    if ((t & v.c_eg) == 0) {
      EgStep(*v.car, t);
      v.c_out = v.car->output;
      v.c_eg = v.car->eg_mask;
    }
  }
  const int32_t feedback = ((v.out1 + v.out2) >> v.fb_shift) & v.fb_mask;
  const int32_t mo = v.m_out[v.m_wave[((v.m_phase >> 9) + static_cast<uint32_t>(feedback)) & 1023]];
  v.m_phase += v.m_inc;
  v.out2 = v.out1;
  v.out1 = mo;
  const int32_t fm = kKind == kFm ? mo : kKind == kAdditive ? 0 : mo & v.fm_mask;
  const int32_t co = v.c_out[v.c_wave[((v.c_phase >> 9) + static_cast<uint32_t>(fm)) & 1023]];
  v.c_phase += v.c_inc;
  return co + (kKind == kFm ? 0 : kKind == kAdditive ? mo : mo & v.add_mask);
}

// N channels run interleaved, so that the latency of each one's feedback loop
// overlaps the work of the others; their state stays in locals meanwhile.
// kEg: whether an operator may meet an envelope step slot in these samples.
template <int N, bool kEg, Kind kKind>
void RenderLanes(Lane* lanes, int32_t* acc, int len, uint32_t counter) {
  Lane l[N];
  for (int k = 0; k < N; ++k) l[k] = lanes[k];
  [&]<int... K>(std::integer_sequence<int, K...>) {
    for (int i = 0; i < len; ++i) {
      const uint32_t t = counter + static_cast<uint32_t>(i);
      acc[i] += (LaneSample<kEg, kKind>(l[K], t) + ...);
    }
  }(std::make_integer_sequence<int, N>{});
  for (int k = 0; k < N; ++k) StoreLane(l[k]);
}

template <int N, bool kEg>
void RenderGroup(Lane* lanes, int32_t* acc, int len, uint32_t counter) {
  bool same = true;
  for (int k = 1; k < N; ++k) same = same && lanes[k].kind == lanes[0].kind;
  switch (same ? lanes[0].kind : kMasked) {
    case kFm: return RenderLanes<N, kEg, kFm>(lanes, acc, len, counter);
    case kAdditive: return RenderLanes<N, kEg, kAdditive>(lanes, acc, len, counter);
    default: return RenderLanes<N, kEg, kMasked>(lanes, acc, len, counter);
  }
}

// Channels of one kind are grouped together, in threes.
template <bool kEg>
void RenderAllLanes(Lane* lanes, int count, int32_t* acc, int len, uint32_t counter) {
  for (int i = 1; i < count; ++i)  // insertion sort: at most nine, and no allocation
    for (int j = i; j > 0 && lanes[j - 1].kind > lanes[j].kind; --j) std::swap(lanes[j - 1], lanes[j]);
  for (; count >= 3; count -= 3, lanes += 3) RenderGroup<3, kEg>(lanes, acc, len, counter);
  if (count == 2) RenderGroup<2, kEg>(lanes, acc, len, counter);
  if (count == 1) RenderGroup<1, kEg>(lanes, acc, len, counter);
}

// The sounding channels of one block, by how their envelopes need checking.
// A block lies inside one 64-sample window of the counter, so an operator
// whose step slots are 64 or more samples apart can meet one only at the
// block's first sample when that starts the window: that step is taken
// before the block (it comes before the output within its sample), and the
// channel runs without checks. A channel that this step moves to a faster
// rate skips the checks in its first sample only.
struct Channels {
  Lane slow[9], fast[9], turned[9];
  int slow_count = 0, fast_count = 0, turned_count = 0;
};

// A resting operator's phase matters only where rhythm mode reads it without
// a key-on: the hi-hat's (channel 7 modulator) and the cymbal's (channel 8
// carrier) phases, which sound in each other's drum; those keep running.
void AddChannel(ChipState& s, int c, uint32_t vibrato_pos, int len, Channels& into) {
  Operator& m = s.op[2 * c];
  Operator& k = s.op[2 * c + 1];
  if (Idle(m) && Idle(k)) {
    m.out1 = m.out2 = 0;  // silent outputs, so no feedback left
    Operator* shared = c == 7 ? &m : c == 8 ? &k : nullptr;
    if (shared) {
      PrepareOperator(s, *shared, vibrato_pos);
      shared->phase += shared->increment * static_cast<uint32_t>(len);
    }
    return;
  }
  PrepareOperator(s, m, vibrato_pos);
  PrepareOperator(s, k, vibrato_pos);
  const uint32_t t = s.counter;
  if (m.eg_mask < kBlock - 1 || k.eg_mask < kBlock - 1) {
    into.fast[into.fast_count++] = MakeLane(m, k, s.ch[c]);
    return;
  }
  if ((t & m.eg_mask) == 0) EgStep(m, t);
  if ((t & k.eg_mask) == 0) EgStep(k, t);
  if (m.eg_mask < kBlock - 1 || k.eg_mask < kBlock - 1)
    into.turned[into.turned_count++] = MakeLane(m, k, s.ch[c]);
  else
    into.slow[into.slow_count++] = MakeLane(m, k, s.ch[c]);
}

void RenderChannels(Channels& ch, int32_t* acc, int len, uint32_t counter) {
  RenderAllLanes<false>(ch.slow, ch.slow_count, acc, len, counter);
  RenderAllLanes<true>(ch.fast, ch.fast_count, acc, len, counter);
  if (ch.turned_count == 0) return;
  RenderAllLanes<false>(ch.turned, ch.turned_count, acc, 1, counter);
  if (len == 1) return;
  for (int v = 0; v < ch.turned_count; ++v) {
    Lane& l = ch.turned[v];
    const Lane reloaded = MakeLane(*l.mod, *l.car, l.fb_shift, l.fb_mask, l.fm_mask, l.add_mask);
    l = reloaded;
  }
  RenderAllLanes<true>(ch.turned, ch.turned_count, acc + 1, len - 1, counter + 1);
}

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
    s.tremolo = TremoloDepth(s);
    const uint32_t vibrato_pos = (s.counter >> 10) & 7;

    Channels melodic;
    const int count = s.rhythm ? 6 : 9;
    for (int c = 0; c < count; ++c) AddChannel(s, c, vibrato_pos, len, melodic);
    std::fill(acc, acc + len, 0);
    RenderChannels(melodic, acc, len, s.counter);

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
