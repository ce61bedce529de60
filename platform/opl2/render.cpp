// The fast path. Between writes nothing changes but the phases, the
// envelopes and the LFOs, so samples are made in runs in which every slot's
// increment and every part of its attenuation but the envelope are
// constant: a run ends where a global write lands (01h, 08h, BDh, or
// channels 6-8 in rhythm mode, whose slots work together), where the
// tremolo depth changes while a slot uses it, at a vibrato step while a
// slot uses it, and where the envelope timer takes its extra counts. Within
// a run the channels go in threes, FM before additive, interleaved sample by
// sample so that the latency of each feedback loop overlaps the others'
// work (each channel's connection and whether its carrier is late are bits
// of the loop's template); a slot's envelope work comes in the samples where
// it steps or changes state, with the plain path's own function. A write to
// one channel's registers sends that channel's slots of the sample it lands
// in (and of the next, where a key edge is left to see) through the plain
// path's slot function, the rest of its group running on. The rhythm section
// runs its six slots in the chip's order. A channel whose slots both rest in
// RELEASE at full attenuation adds nothing and is only moved on.
//
// A sample in which a global write lands goes to the plain path whole.
#include "platform/opl2/render.h"

#include <algorithm>
#include <utility>

#include "platform/opl2/envelope.h"
#include "platform/opl2/phase.h"
#include "platform/opl2/registers.h"
#include "platform/opl2/rhythm.h"
#include "platform/opl2/tables.h"

namespace platform::opl2 {

namespace {

constexpr uint64_t kVibratoStep = 1024;
constexpr uint64_t kEgTimerStretch = uint64_t{1} << 19;
constexpr int kLongestRun = 512;  // NoiseAfterSamples takes up to 1023
// A total attenuation from here on silences a slot whatever its waveform
// (A >= 3072); the output table then only tells the sign.
constexpr int32_t kSilentTotal = 384;
static_assert(kSilent + 8 * kSilentTotal < kSignBit);

// What a muted slot adds to the sum, whatever its phase.
constexpr std::array<int16_t, 2 * kSignBit> kMutedOutput{};

constexpr int kKslShift[4] = {-1, 1, 0, 2};

int32_t KslSteps(const Operator& op, const Channel& ch) {
  if (op.ksl == 0) return 0;
  const int units = kKslBlock7[ch.fnum >> 6] - 8 * (7 - ch.block);
  return units <= 0 ? 0 : units << kKslShift[op.ksl];
}

// The envelope timer counts at which a slot has envelope work:
// (t & mask) == 0 (every sample while a change of state is due).
uint32_t EgMask(const Operator& op, const Channel& ch, bool nts) {
  if (!EgSettled(op)) return 0;
  const int rate = StateRate(op, ch, nts);
  if (rate == 0) return ~0u;
  const int h = rate >> 2;
  return h <= 11 ? (1u << (12 - h)) - 1 : 0;
}

// A slot at rest: in RELEASE at 511, muted, its envelope with nothing to do.
bool Resting(const Operator& op) { return op.state == kRelease && op.level == kMaxAttenuation; }

// What a run needs of the sample it starts at.
struct Run {
  uint64_t n;        // its first sample
  uint32_t eg_time;  // the envelope timer's count there, one up per sample
  int32_t tremolo;
  uint32_t vibrato;
  int len;
};

// A slot's values that hold through a run.
struct SlotSetting {
  Operator* op;
  const Channel* ch;
  int32_t fixed;    // TL x 4 + KSL + tremolo, in EG steps
  uint32_t eg_mask;
  int eg_low;       // the rate's low two bits
  bool listened;    // its output goes into the sum (unless muted)
  bool masked;      // muted, it adds 0 through its heard mask (else through
                    // a table of zeros: a carrier's output feeds nothing)

  void Load(Operator& o, const Channel& c, const Run& r, bool is_listened, bool by_mask) {
    op = &o;
    ch = &c;
    fixed = o.tl * 4 + KslSteps(o, c) + (o.am ? r.tremolo : 0);
    listened = is_listened;
    masked = by_mask;
  }
  // The output table, the heard mask and the envelope mask for the level now.
  void Refresh(const int16_t** out, int32_t* heard, bool nts) {
    const int32_t total = op->level + fixed;
    const bool sounds = listened && !Muted(*op);
    *out = !masked && !sounds ? kMutedOutput.data() : kOutput.data() + 8 * std::min(total, kSilentTotal);
    *heard = sounds ? -1 : 0;
    eg_mask = EgMask(*op, *ch, nts);
    eg_low = StateRate(*op, *ch, nts) & 3;
  }
  // The sample of the run from `i` on in which its envelope next has work:
  // the next multiple of its step period (EgSteps) at which it steps.
  int Due(uint32_t t0, int i) const {
    if (eg_mask == 0) return i;
    if (eg_mask == ~0u) return kLongestRun + 1;
    const uint32_t t = t0 + static_cast<uint32_t>(i);
    const int shift = 32 - __builtin_clz(eg_mask);  // eg_mask = 2^shift - 1
    uint32_t k = (t + eg_mask) >> shift;  // the first multiple from t on (modulo 2^32, k keeps its low bits)
    while (!((k & 1) || ((k & 3) == 2 && eg_low >= 2) || ((k & 7) == 4 && (eg_low & 1)))) ++k;
    const uint32_t d = (k << shift) - t;
    return d < static_cast<uint32_t>(kLongestRun) ? i + static_cast<int>(d) : kLongestRun + 1;
  }
  uint32_t Increment(const ChipState& s, const Run& r) const {
    return SlotIncrement(ch->fnum, ch->block, op->mult, op->vib, r.vibrato, s.dvb);
  }
};

// One channel's values that change or are read every sample.
struct Voice {
  uint32_t m_phase, m_inc, c_phase, c_inc;
  const int16_t* m_out;  // kOutput at 8 x the total attenuation
  const uint16_t* m_wave;
  const int16_t* c_out;
  const uint16_t* c_wave;
  int32_t out, prev;     // the modulator's latest two outputs
  int32_t fb_shift;      // 9 - FB: the feedback offset is (out + prev) >> fb_shift
  int32_t fb_mask;       // 0 without feedback
  int32_t m_heard;       // -1 when the modulator's output goes into the sum
  bool fm;               // the modulator into the carrier's phase (CNT 0)
  bool late;             // the carrier into the next sample's sum
};

// One sample of a voice; early: the sum of this sample, late: the next one's.
// kFm: the modulator into the carrier's phase (CNT 0), else both heard;
// kLate: the carrier into the next sum (channels 6-8).
template <bool kFm, bool kLate>
[[gnu::always_inline]] inline void VoiceSample(Voice& v, int32_t& early, int32_t& late) {
  const int32_t feedback = ((v.out + v.prev) >> v.fb_shift) & v.fb_mask;
  const int32_t mo = v.m_out[v.m_wave[((v.m_phase >> 9) + static_cast<uint32_t>(feedback)) & 1023]];
  const uint32_t c_index = (v.c_phase >> 9) + (kFm ? static_cast<uint32_t>(mo) : 0);
  const int32_t co = v.c_out[v.c_wave[c_index & 1023]];
  if constexpr (!kFm) early += mo & v.m_heard;
  (kLate ? late : early) += co;
  v.prev = v.out;
  v.out = mo;
  v.m_phase += v.m_inc;
  v.c_phase += v.c_inc;
}

// What a slot's envelope work leaves for its voice.
struct Stepped {
  const int16_t* out;
  int32_t heard;
  int due;  // the sample of the run in which it next has work
};

// Slot `set`'s envelope work at timer count t0 + i (after sample i's output).
[[gnu::noinline]] Stepped Step(SlotSetting& set, uint32_t t0, int i, bool nts) {
  const uint32_t t = t0 + static_cast<uint32_t>(i);
  EgAdvance(*set.op, *set.ch, nts, t);
  Stepped r;
  set.Refresh(&r.out, &r.heard, nts);
  r.due = set.Due(t0, i + 1);
  return r;
}

// Samples [from, to) of N voices, interleaved, into the sums, with their
// slots' envelope work in the samples where they have it: due[2k],
// due[2k + 1] for voice k's modulator and carrier, settings m and c. Bit k
// of kFm and kLate: voice k's connection is FM, its carrier is late.
template <int N, unsigned kFm, unsigned kLate>
[[gnu::noinline]] void Span(Voice* voices, SlotSetting* m, SlotSetting* c, int* due_in, int32_t* acc, int from,
                            int to, uint32_t t0, bool nts) {
  Voice v[N];
  int due[2 * N];
  for (int k = 0; k < N; ++k) v[k] = voices[k];
  for (int k = 0; k < 2 * N; ++k) due[k] = due_in[k];
  int next = to;
  for (int k = 0; k < 2 * N; ++k) next = std::min(next, due[k]);
  [&]<int... K>(std::integer_sequence<int, K...>) {
    for (int i = from; i < to;) {
      // Up to and with the next sample with envelope work, which comes after
      // that sample's output.
      const int end = std::min(next + 1, to);
      for (; i < end; ++i) {
        int32_t early = 0, late = 0;
        (VoiceSample<((kFm >> K) & 1) != 0, ((kLate >> K) & 1) != 0>(v[K], early, late), ...);
        acc[i] += early;
        if constexpr (kLate != 0) acc[i + 1] += late;
      }
      if (end > next) {
        (
            [&] {
              if (due[2 * K] == next) {
                const Stepped r = Step(m[K], t0, next, nts);
                v[K].m_out = r.out;
                v[K].m_heard = r.heard;
                due[2 * K] = r.due;
              }
              if (due[2 * K + 1] == next) {
                const Stepped r = Step(c[K], t0, next, nts);
                v[K].c_out = r.out;
                due[2 * K + 1] = r.due;
              }
            }(),
            ...);
        next = to;
        for (int k = 0; k < 2 * N; ++k) next = std::min(next, due[k]);
      }
    }
  }(std::make_integer_sequence<int, N>{});
  for (int k = 0; k < N; ++k) voices[k] = v[k];
  for (int k = 0; k < 2 * N; ++k) due_in[k] = due[k];
}

// Up to three channels through a run.
struct Group {
  Voice voice[3];
  SlotSetting m[3], c[3];
  int channel[3];
  int count = 0;

  void Add(ChipState& s, int ch, const Run& r) {
    channel[count] = ch;
    Load(s, count++, r);
  }

  void Load(ChipState& s, int k, const Run& r) {
    const int ch = channel[k];
    Operator& mo = s.op[2 * ch];
    Operator& co = s.op[2 * ch + 1];
    const Channel& channel = s.ch[ch];
    m[k].Load(mo, channel, r, channel.additive, true);
    c[k].Load(co, channel, r, true, false);
    Voice& v = voice[k];
    v.m_phase = mo.phase;
    v.c_phase = co.phase;
    v.m_inc = m[k].Increment(s, r);
    v.c_inc = c[k].Increment(s, r);
    v.m_wave = kWave[mo.ws].data();
    v.c_wave = kWave[co.ws].data();
    v.out = mo.out;
    v.prev = mo.prev_out;
    v.fb_shift = channel.feedback ? 9 - channel.feedback : 0;
    v.fb_mask = channel.feedback ? -1 : 0;
    v.fm = !channel.additive;
    v.late = ch >= 6;
    int32_t heard;
    m[k].Refresh(&v.m_out, &v.m_heard, s.nts);
    c[k].Refresh(&v.c_out, &heard, s.nts);
  }

  // The sample of the run from `i` on in which a write lands on one of its
  // channels or leaves it a key edge to see (or len).
  int NextWrite(const ChipState& s, const Run& r, int i) const {
    uint64_t next = r.n + static_cast<uint64_t>(r.len);
    for (int k = 0; k < count; ++k)
      if (s.channel_plain_until[channel[k]] > r.n + static_cast<uint64_t>(i)) return i;
    for (uint32_t w = 0; w < s.pending_count; ++w) {
      const PendingWrite& p = s.Pending(w);
      if (p.at / 18 >= next) break;
      for (int k = 0; k < count; ++k)
        if (p.channel == channel[k]) next = std::min(next, FirstSeen(p));
    }
    return static_cast<int>(next - r.n);
  }

  // The sample in which the later of its channel's two slots reaches a write.
  static uint64_t FirstSeen(const PendingWrite& p) {
    const int last = kOperatorSlot[2 * p.channel + 1];  // the carrier comes after the modulator
    return p.at / 18 + (static_cast<int>(p.at % 18) > last ? 1 : 0);
  }

  void Store() {
    for (int k = 0; k < count; ++k) {
      const Voice& v = voice[k];
      Operator& mo = *m[k].op;
      mo.phase = v.m_phase & kPhaseMask;
      c[k].op->phase = v.c_phase & kPhaseMask;
      mo.out = v.out;
      mo.prev_out = v.prev;
    }
  }

  // Whether a write lands on channel k in sample n or leaves it a key edge
  // to see there.
  bool Written(const ChipState& s, int k, uint64_t n) const {
    if (s.channel_plain_until[channel[k]] > n) return true;
    for (uint32_t w = 0; w < s.pending_count; ++w) {
      const PendingWrite& p = s.Pending(w);
      if (p.at / 18 > n) break;
      if (p.channel == channel[k] && FirstSeen(p) == n) return true;
    }
    return false;
  }

  void Swap(int a, int b, int* due) {
    std::swap(voice[a], voice[b]);
    std::swap(m[a], m[b]);
    std::swap(c[a], c[b]);
    std::swap(channel[a], channel[b]);
    std::swap(due[2 * a], due[2 * b]);
    std::swap(due[2 * a + 1], due[2 * b + 1]);
  }

  // Sample i of the run: slot by slot for the channels a write lands on (or
  // leaves a key edge), which the group then takes up again, and in step
  // for the others.
  void PlainChannels(ChipState& s, int32_t* acc, int* due, const Run& r, int i) {
    const uint64_t n = r.n + static_cast<uint64_t>(i);
    int quiet = count;  // the channels [quiet, count) are written
    for (int k = count - 1; k >= 0; --k)
      if (Written(s, k, n)) Swap(k, --quiet, due);
    RunSpan(quiet, acc, due, i, i + 1, r, s.nts);
    for (int k = quiet; k < count; ++k) {
      const Voice& v = voice[k];
      Operator& mo = *m[k].op;
      mo.phase = v.m_phase & kPhaseMask;
      c[k].op->phase = v.c_phase & kPhaseMask;
      mo.out = v.out;
      mo.prev_out = v.prev;
      const int ch = channel[k];
      for (int index : {2 * ch, 2 * ch + 1}) {
        const int j = kOperatorSlot[index];
        LandChannelWrites(s, ch, 18 * n + static_cast<uint64_t>(j));
        acc[i + (j >= kFirstLateSlot)] += PlainSlot(s, j, n);
      }
      Load(s, k, r);
      due[2 * k] = m[k].Due(r.eg_time, i + 1);
      due[2 * k + 1] = c[k].Due(r.eg_time, i + 1);
    }
  }

  // Samples [from, to) of the run, envelope work included.
  using SpanFunction = void (*)(Voice*, SlotSetting*, SlotSetting*, int*, int32_t*, int, int, uint32_t, bool);
  template <int N>
  static constexpr auto kSpans = []<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    return std::array<SpanFunction, sizeof...(I)>{&Span<N, (I >> N), (I & ((1u << N) - 1))>...};
  }(std::make_integer_sequence<unsigned, 1u << (2 * N)>{});

  template <int N>
  void RunSpan(int32_t* acc, int* due, int from, int to, const Run& r, bool nts) {
    unsigned fm = 0, late = 0;
    for (int k = 0; k < N; ++k) {
      fm |= voice[k].fm ? 1u << k : 0;
      late |= voice[k].late ? 1u << k : 0;
    }
    kSpans<N>[(fm << N) | late](voice, m, c, due, acc, from, to, r.eg_time, nts);
  }

  // Samples [from, to) of the run for the group's first n channels.
  void RunSpan(int n, int32_t* acc, int* due, int from, int to, const Run& r, bool nts) {
    if (from >= to) return;
    if (n == 3) return RunSpan<3>(acc, due, from, to, r, nts);
    if (n == 2) return RunSpan<2>(acc, due, from, to, r, nts);
    if (n == 1) return RunSpan<1>(acc, due, from, to, r, nts);
  }

  void Render(ChipState& s, int32_t* acc, const Run& r) {
    // Where each slot's envelope next has work: due[2k] channel k's
    // modulator, due[2k + 1] its carrier.
    int due[6];
    auto all_due = [&](int i) {
      for (int k = 0; k < count; ++k) due[2 * k] = m[k].Due(r.eg_time, i), due[2 * k + 1] = c[k].Due(r.eg_time, i);
    };
    all_due(0);
    for (int i = 0; i < r.len;) {
      const int write = NextWrite(s, r, i);
      RunSpan(count, acc, due, i, std::min(write, r.len), r, s.nts);
      if (write >= r.len) break;
      PlainChannels(s, acc, due, r, write);
      i = write + 1;
    }
    Store();
  }
};

// A channel whose two slots rest adds nothing; only its phases run on, and
// the modulator's outputs (0, or -1 on the sine's negative half), which its
// feedback reads.
void SkipChannel(ChipState& s, int c, const Run& r) {
  Operator& m = s.op[2 * c];
  Operator& k = s.op[2 * c + 1];
  const Channel& ch = s.ch[c];
  const uint32_t m_inc = SlotIncrement(ch.fnum, ch.block, m.mult, m.vib, r.vibrato, s.dvb);
  const uint32_t k_inc = SlotIncrement(ch.fnum, ch.block, k.mult, k.vib, r.vibrato, s.dvb);
  const uint32_t len = static_cast<uint32_t>(r.len);
  if (m.ws == 0 && ch.feedback) {
    for (uint32_t i = 0; i < len; ++i) {
      const int32_t feedback = (m.out + m.prev_out) >> (9 - ch.feedback);
      m.prev_out = m.out;
      m.out = (((m.phase >> 9) + static_cast<uint32_t>(feedback)) & 0x200) ? -1 : 0;
      m.phase = (m.phase + m_inc) & kPhaseMask;
    }
  } else {
    auto sign = [&](uint32_t back) {
      return m.ws == 0 && (((m.phase + (len - back) * m_inc) & kPhaseMask) & 0x40000) ? -1 : 0;
    };
    m.prev_out = len >= 2 ? sign(2) : m.out;
    m.out = sign(1);
    m.phase = (m.phase + len * m_inc) & kPhaseMask;
  }
  m.out_phase = (m.phase - m_inc) & kPhaseMask;
  k.phase = (k.phase + len * k_inc) & kPhaseMask;
  k.out_phase = (k.phase - k_inc) & kPhaseMask;
}

// One rhythm slot through a run.
struct DrumSlot {
  SlotSetting set;
  uint32_t phase, inc;
  const int16_t* out;
  const uint16_t* wave;
  int32_t heard;

  void Load(ChipState& s, int index, const Run& r, bool listened) {
    Operator& o = s.op[index];
    set.Load(o, s.ch[index >> 1], r, listened, true);
    phase = o.phase;
    inc = set.Increment(s, r);
    wave = kWave[o.ws].data();
    set.Refresh(&out, &heard, s.nts);
  }
  int32_t Output(uint32_t index) const { return out[wave[index & 1023]]; }
  void Envelope(uint32_t t, bool nts) {
    if (t & set.eg_mask) return;
    EgAdvance(*set.op, *set.ch, nts, t);
    set.Refresh(&out, &heard, nts);
  }
  void Store() {
    set.op->phase = phase & kPhaseMask;
    set.op->out_phase = (phase - inc) & kPhaseMask;
  }
};

// Channels 6-8 in rhythm mode, slot by slot in the chip's order.
void RenderRhythm(ChipState& s, int32_t* acc, const Run& r) {
  const bool nts = s.nts;
  DrumSlot bd_m, hh, tom, bd_c, sd, tc;
  bd_m.Load(s, 12, r, false);
  hh.Load(s, 14, r, true);
  tom.Load(s, 16, r, true);
  bd_c.Load(s, 13, r, true);
  sd.Load(s, 15, r, true);
  tc.Load(s, 17, r, true);
  DrumSlot* slots[6] = {&bd_m, &hh, &tom, &bd_c, &sd, &tc};
  const Channel& bd = s.ch[6];
  const int fb_shift = bd.feedback ? 9 - bd.feedback : 0;
  const int32_t fb_mask = bd.feedback ? -1 : 0;
  const int32_t fm_mask = bd.additive ? 0 : -1;
  int32_t outs[3][2];  // the modulators' latest two outputs
  for (int k = 0; k < 3; ++k) outs[k][0] = slots[k]->set.op->out, outs[k][1] = slots[k]->set.op->prev_out;
  uint32_t noise = s.noise;
  uint32_t cymbal_bits = s.cymbal_bits;
  for (int i = 0; i < r.len; ++i) {
    noise = NoiseStep9(NoiseStep9(noise));
    const uint32_t hp = hh.phase >> 9 & 1023;
    const int32_t feedback = ((outs[0][0] + outs[0][1]) >> fb_shift) & fb_mask;
    const int32_t m = bd_m.Output((bd_m.phase >> 9) + static_cast<uint32_t>(feedback));
    const int32_t hat = hh.Output(HiHatIndex(RhythmMix(hp, cymbal_bits), (noise >> 4) & 1));
    const int32_t tomtom = tom.Output(tom.phase >> 9);
    const int32_t bass = bd_c.Output((bd_c.phase >> 9) + static_cast<uint32_t>(m & fm_mask));
    const int32_t snare = sd.Output(SnareIndex(hp, (noise >> 1) & 1));
    const uint32_t cp = tc.phase >> 9 & 1023;
    const int32_t cymbal = tc.Output(CymbalIndex(RhythmMix(hp, cp)));
    cymbal_bits = cp;
    acc[i] += 2 * ((hat & hh.heard) + (tomtom & tom.heard));
    acc[i + 1] += 2 * ((bass & bd_c.heard) + (snare & sd.heard) + (cymbal & tc.heard));
    const int32_t now[3] = {m, hat, tomtom};
    for (int k = 0; k < 3; ++k) {
      outs[k][1] = outs[k][0];
      outs[k][0] = now[k];
    }
    for (DrumSlot* d : slots) {
      d->phase += d->inc;
      d->Envelope(r.eg_time + static_cast<uint32_t>(i), nts);
    }
  }
  for (int k = 0; k < 6; ++k) {
    slots[k]->Store();
    if (k < 3) {
      slots[k]->set.op->out = outs[k][0];
      slots[k]->set.op->prev_out = outs[k][1];
    }
  }
  s.noise = noise;
  s.cymbal_bits = static_cast<uint16_t>(cymbal_bits);
}

// One run of samples in which no global write lands (writes to one
// channel's registers may, and that channel's samples where they land go
// slot by slot through the plain path): the sums into acc[0, len), channels
// 6-8's carriers of the last sample into acc[len].
void RenderRun(ChipState& s, int32_t* acc, const Run& r) {
  // The sounding channels in threes, FM before additive, each kind's early
  // carriers first (so that a group is of one kind where it can be).
  int order[9], count = 0;
  const int melodic = s.rhythm ? 6 : 9;
  bool written[9] = {};
  for (uint32_t w = 0; w < s.pending_count; ++w) {
    const PendingWrite& p = s.Pending(w);
    if (p.at / 18 >= r.n + static_cast<uint64_t>(r.len)) break;
    if (p.channel < kAllChannels) written[p.channel] = true;
  }
  for (int additive = 0; additive < 2; ++additive)
    for (int c = 0; c < melodic; ++c) {
      if (s.ch[c].additive != additive) continue;
      const bool quiet = !written[c] && s.channel_plain_until[c] <= r.n;
      if (quiet && Resting(s.op[2 * c]) && Resting(s.op[2 * c + 1])) {
        SkipChannel(s, c, r);
        continue;
      }
      order[count++] = c;
    }
  for (int i = 0; i < count; i += 3) {
    Group g;
    for (int k = i; k < i + 3 && k < count; ++k) g.Add(s, order[k], r);
    g.Render(s, acc, r);
  }
  if (s.rhythm) {
    RenderRhythm(s, acc, r);
  } else {
    s.noise = NoiseAfterSamples(s.noise, static_cast<uint32_t>(r.len));
    s.cymbal_bits = 0;
  }
}

// A write the fast path cannot take within a run: to a global register, or
// to channels 6-8 in rhythm mode (their slots work together).
bool Global(const ChipState& s, const PendingWrite& w) {
  return w.channel == kAllChannels || (s.rhythm && w.channel >= 6);
}

// The sample in which the first such write lands (or the largest count).
uint64_t NextGlobalWrite(const ChipState& s) {
  for (uint32_t w = 0; w < s.pending_count; ++w)
    if (Global(s, s.Pending(w))) return s.Pending(w).at / 18;
  return ~uint64_t{0};
}

// How many samples from s.sample on the fast path may make in one run.
int RunLength(const ChipState& s, size_t n) {
  const uint64_t at = s.sample;
  uint64_t len = std::min<uint64_t>(n, kLongestRun);
  // A resting slot's tremolo does not matter unless a write may wake it;
  // its vibrato does (its phase).
  bool busy[9] = {};
  bool tremolo = false, vibrato = false;
  for (uint32_t w = 0; w < s.pending_count; ++w) {
    const PendingWrite& p = s.Pending(w);
    if (p.channel < kAllChannels) busy[p.channel] = true;
    // A write still on its way may turn a slot's tremolo (bit 7) or vibrato
    // (bit 6) on inside the run: the run ends at their steps all the same.
    if (p.reg >= 0x20 && p.reg <= 0x35) {
      tremolo = tremolo || (p.value & 0x80);
      vibrato = vibrato || (p.value & 0x40);
    }
  }
  for (int i = 0; i < 18; ++i) {
    const Operator& op = s.op[i];
    const bool awake = !Resting(op) || busy[i >> 1] || s.channel_plain_until[i >> 1] > at;
    tremolo = tremolo || (op.am && awake);
    vibrato = vibrato || op.vib;
  }
  if (tremolo) {
    const int32_t depth = TremoloDepth(at, s.dam);
    uint64_t next = (at + 1) / 64 * 64 + 63;  // the tremolo's next step
    while (next < at + len && TremoloDepth(next, s.dam) == depth) next += 64;
    len = std::min(len, next - at);
  }
  if (vibrato) len = std::min<uint64_t>(len, kVibratoStep - ((at + 2) % kVibratoStep));
  len = std::min<uint64_t>(len, kEgTimerStretch - ((at + 1) % kEgTimerStretch));
  if (const uint64_t next = NextGlobalWrite(s); next < at + len) len = next - at;
  return static_cast<int>(len);
}

}  // namespace

void RenderSums(ChipState& s, int32_t* sums, size_t n, bool plain) {
  while (n > 0) {
    if (plain || s.sample < s.plain_until || NextGlobalWrite(s) <= s.sample) {
      *sums++ = PlainSample(s);
      --n;
      continue;
    }
    Run r;
    r.n = s.sample;
    r.eg_time = static_cast<uint32_t>(EgTime(r.n));
    r.tremolo = TremoloDepth(r.n, s.dam);
    r.vibrato = VibratoPosition(r.n);
    r.len = RunLength(s, n);
    // The run's sums go straight into the output, the next sample's part
    // one beyond them (taken back before it is overwritten).
    const int32_t beyond = sums[r.len];
    std::fill(sums, sums + r.len + 1, 0);
    sums[0] = s.late;
    RenderRun(s, sums, r);
    s.late = sums[r.len];
    sums[r.len] = beyond;
    s.sample += static_cast<uint64_t>(r.len);
    sums += r.len;
    n -= static_cast<size_t>(r.len);
  }
}

}  // namespace platform::opl2
