// Private to the OPL2 core (opl2/opl2.h is its interface); not installed.
//
// The fast path, included by fast_portable.cpp and fast_avx2.cpp inside
// their own namespaces (every header it needs is included before).
//
// Between writes nothing changes but the phases, the envelopes and the LFOs,
// so a run of samples (fast_path.cpp) is made in two passes over blocks of
// kBlock samples:
//   - each slot's two words for every sample of the block: its phase index
//     with its waveform, and 8 x its total attenuation or the muted offset
//     (a store each a slot and sample, where vectors take eight at once).
//     The envelope steps here, in the samples where it has work, and the
//     tremolo and vibrato come in sample by sample, so nothing about a slot
//     is tested per sample afterwards;
//   - the channels, up to six interleaved sample by sample so that the
//     latency of each modulator's feedback loop overlaps the others' work:
//     per slot two table look-ups (fast_tables.h) and a few additions. The
//     channels are ordered FM before additive, early carriers before late
//     ones, and a group's order is a template argument, so that the loop has
//     no tests in it.
// A write to one channel's registers sends that channel's slots of the
// sample it lands in (and of the next, where a key edge is left to see)
// through the plain path's slot function; the rest of its group runs on. A
// channel whose slots both rest in RELEASE at full attenuation adds nothing
// and is only moved on. The rhythm section (channels 6-8 in rhythm mode)
// runs its six slots in the chip's order, in spans that end where a slot's
// envelope, tremolo depth or vibrato step changes; a write to those
// channels sends their six slots of the sample it lands in through the plain
// path's slot function.

namespace {

constexpr int kNever = 1 << 20;  // a sample offset beyond every run
constexpr int kBlock = 256;
// Six channels interleaved hide a feedback loop's latency on an x86-64 core;
// a WebAssembly engine has fewer registers to keep them in, and three run as
// fast there with an eighth of the code (each group size and class mix is a
// Span of its own: 154 of them at six, 34 at three).
#if defined(__wasm__)
constexpr int kMostInGroup = 3;
#else
constexpr int kMostInGroup = 6;
#endif
// A total attenuation from here on silences a slot whatever its waveform
// (A >= 3072); the output table then only tells the sign.
constexpr int32_t kSilentTotal = 384;
static_assert(kSilent + 8 * kSilentTotal < kSignBit);

constexpr int kKslShift[4] = {-1, 1, 0, 2};

int32_t KslSteps(const Operator& op, const Channel& ch) {
  if (op.ksl == 0) return 0;
  const int units = kKslBlock7[ch.fnum >> 6] - 8 * (7 - ch.block);
  return units <= 0 ? 0 : units << kKslShift[op.ksl];
}

// How the envelope steps at each rate: at the timer's counts t that are
// multiples k of 2^shift, steps[k & 7] steps (EgSteps); from the multiple
// k, the first one with steps comes first[k & 7] multiples later.
struct EgPace {
  uint8_t shift;
  uint8_t steps[8];
  uint8_t first[8];
};
constexpr std::array<EgPace, 64> kEgPace = [] {
  std::array<EgPace, 64> pace{};
  for (int rate = 1; rate < 64; ++rate) {
    EgPace& p = pace[rate];
    p.shift = static_cast<uint8_t>(rate < 48 ? 12 - (rate >> 2) : 0);
    for (int k = 0; k < 8; ++k) p.steps[k] = static_cast<uint8_t>(EgSteps(rate, uint64_t(k) << p.shift));
    for (int k = 0; k < 8; ++k)
      while (!p.steps[(k + p.first[k]) & 7]) ++p.first[k];
  }
  return pace;
}();

// A slot's envelope through a run: the sample of the run after which it next
// has work (`due`), and the pace of its state's rate.
struct EgCursor {
  const EgPace* pace;  // null while a change of state is due (EgAdvance's own work)
  int due;

  void Schedule(const Operator& op, const Channel& ch, bool nts, uint32_t t0, int from) {
    pace = nullptr;
    if (!EgSettled(op)) {
      due = from;
      return;
    }
    const int rate = StateRate(op, ch, nts);
    // Steps that change nothing: at 511 out of ATTACK, and ATTACK at rates
    // 60-63, which takes none.
    if (rate == 0 || (op.state != kAttack && op.level == kMaxAttenuation) || (op.state == kAttack && rate >= 60)) {
      due = kNever;
      return;
    }
    pace = &kEgPace[rate];
    due = Next(t0, from);
  }

  // The first sample from `from` on in which the pace steps (modulo 2^32,
  // the multiple keeps its low bits).
  int Next(uint32_t t0, int from) const {
    const uint32_t t = t0 + static_cast<uint32_t>(from);
    uint32_t k = (t + (1u << pace->shift) - 1) >> pace->shift;
    k += pace->first[k & 7];
    const uint32_t d = (k << pace->shift) - t;
    return d < static_cast<uint32_t>(kNever) ? from + static_cast<int>(d) : kNever;
  }

  // The envelope's work after sample `due` (EgAdvance), and when it next has
  // some: while the state holds, only the next step is to be found.
  void Step(Operator& op, const Channel& ch, bool nts, uint32_t t0) {
    const uint32_t t = t0 + static_cast<uint32_t>(due);
    if (!pace) {
      EgAdvance(op, ch, nts, t);
      Schedule(op, ch, nts, t0, due + 1);
      return;
    }
    const int steps = pace->steps[(t >> pace->shift) & 7];
    int level = op.level;
    if (op.state == kAttack) {
      level -= ((level + 1) * steps + 7) >> 3;
      if (level < 0) level = 0;
    } else if ((level += steps) >= 504) {
      level = kMaxAttenuation;
    }
    op.level = static_cast<uint16_t>(level);
    if (!EgSettled(op)) {
      pace = nullptr;
      ++due;
    } else if (op.state != kAttack && level == kMaxAttenuation) {
      due = kNever;
    } else {
      due = Next(t0, due + 1);
    }
  }
};

// A slot at rest: in RELEASE at 511, muted, its envelope with nothing to do.
bool Resting(const Operator& op) { return op.state == kRelease && op.level == kMaxAttenuation; }

// The samples from n on that share n's vibrato position (slots using it
// change increment at the next).
int VibratoRun(const ChipState& s, uint64_t n) { return static_cast<int>(VibratoSpan(s.lfo, n)); }

// The tremolo through a run: the samples of the run at which its depth
// changes (it moves every 64 samples, but a step of the triangle changes the
// depth only every fourth, or with the shallow tremolo every sixteenth), and
// the depth from each on. Computed once a run for every slot using it.
struct TremoloSteps {
  static constexpr int kMost = kLongestRun / 64 + 2;
  int count = 0;
  int at[kMost];  // at[0] = 0, then rising; the depth holds up to the next
  int32_t depth[kMost];

  TremoloSteps(const Lfo& l, uint64_t n0, bool deep, int len) {
    at[0] = 0;
    depth[0] = TremoloDepth(l, n0, deep);
    count = 1;
    for (uint64_t next = NextTremoloStep(l, n0); next < n0 + static_cast<uint64_t>(len); next += 64) {
      const int32_t d = TremoloDepth(l, next, deep);
      if (d == depth[count - 1]) continue;
      at[count] = static_cast<int>(next - n0);
      depth[count++] = d;
    }
  }
  // The step in force at sample i of the run.
  int StepAt(int i) const {
    int k = count - 1;
    while (at[k] > i) --k;
    return k;
  }
  int End(int k, int len) const { return k + 1 < count ? at[k + 1] : len; }
};

// Eight words at a time (the compiler's vectors: SSE2 pairs in the portable
// build, AVX2 in the other), stored where the words lie (aligned to a word).
using Words8 = uint32_t __attribute__((vector_size(32)));

void Store8(uint32_t* dst, const Words8& v) { std::memcpy(dst, &v, sizeof v); }

// Both write whole runs of vectors: the words from n up to the next
// multiple of 32 (of 16) are scratch (a later fill, or nothing, reads them;
// Lanes leaves room for them at the end of a block).
constexpr int kFillSlack = 32;

void FillWords(uint32_t* dst, uint32_t n, uint32_t word) {
  const Words8 v = Words8{} + word;
  for (uint32_t k = 0; k < n; k += 32) {
    Store8(dst + k, v);
    Store8(dst + k + 8, v);
    Store8(dst + k + 16, v);
    Store8(dst + k + 24, v);
  }
}

// dst[k] = (((phase + k x inc) >> 9) & 1023) + add.
void FillPhaseWords(uint32_t* dst, uint32_t n, uint32_t phase, uint32_t inc, uint32_t add) {
  Words8 p = phase + inc * Words8{0, 1, 2, 3, 4, 5, 6, 7};
  const Words8 step = Words8{} + 8 * inc;
  for (uint32_t k = 0; k < n; k += 16, p += step + step) {
    Store8(dst + k, ((p >> 9) & 1023) + add);
    Store8(dst + k + 8, (((p + step) >> 9) & 1023) + add);
  }
}

// One block's words for up to kMostInGroup channels; [k][i] is position k, sample i.
struct Lanes {
  int32_t feedback[kMostInGroup];     // modulator: 2^FB, or 0 without feedback
  // A slot's words: its phase index + offset, which any modulation keeps
  // within its waveform's part of the fast tables, and 8 x its total
  // attenuation (a carrier's: or kMutedOffset).
  uint32_t im[kMostInGroup][kBlock + kFillSlack];  // modulator
  uint32_t am[kMostInGroup][kBlock + kFillSlack];
  uint32_t hm[kMostInGroup][kBlock + kFillSlack];  // additive modulator: ~0 when heard, else 0
  uint32_t ic[kMostInGroup][kBlock + kFillSlack];  // carrier
  uint32_t ac[kMostInGroup][kBlock + kFillSlack];
};

// A slot through a run: what its words are made from.
struct SlotFill {
  Operator* op;
  const Channel* ch;
  int32_t fixed;    // TL x 4 + KSL, in EG steps
  uint32_t offset;  // added to the phase index
  bool modulator;
  bool dropped;          // left out of the sum: a carrier's words mute it, a modulator is not heard
  uint32_t heard_level;  // a dropped carrier's attenuation word for its latest sample as the chip hears it
  EgCursor eg;
  uint32_t inc;  // the phase increment up to sample inc_end of the run
  int inc_end;

  void Plan(Operator& o, const Channel& c, bool is_modulator, bool is_dropped, const ChipState& s, const FastRun& r,
            int from) {
    op = &o;
    ch = &c;
    modulator = is_modulator;
    dropped = is_dropped;
    fixed = o.tl * 4 + KslSteps(o, c);
    const uint32_t ws = uint32_t{o.ws} << kFastWaveShift;
    // An unmodulated index needs no bias.
    offset = modulator || !c.additive ? kFastIndexBias + ws : ws;
    inc_end = from;
    eg.Schedule(o, c, s.nts, r.eg_time, from);
  }

  // Words for the run's samples [from, to) into index[from - base ...] and
  // level[...] (and, with `heard`, an additive modulator's heard words): the
  // envelope steps after each sample in which it has work, the tremolo and
  // the vibrato come in where they step; the slot's phase moves on to `to`.
  void Fill(uint32_t* index, uint32_t* level, uint32_t* heard, int base, int from, int to, const ChipState& s,
            const FastRun& r, const TremoloSteps& lfo) {
    uint32_t phase = op->phase;
    while (from < to) {
      int end = std::min(to, eg.due + 1);
      int32_t tremolo = 0;
      if (op->am) {
        const int k = lfo.StepAt(from);
        end = std::min(end, lfo.End(k, r.len));
        tremolo = lfo.depth[k];
      }
      const bool muted = Muted(*op);
      const int32_t total = op->level + fixed + tremolo;
      uint32_t word = !modulator && muted ? kMutedOffset : 8 * static_cast<uint32_t>(std::min(total, kSilentTotal));
      if (dropped && !modulator) {
        heard_level = word;
        word = kMutedOffset;
      }
      FillWords(level + (from - base), static_cast<uint32_t>(end - from), word);
      for (int f = from; f < end;) {
        if (f >= inc_end) {
          const uint64_t m = r.n + static_cast<uint64_t>(f);
          inc_end = op->vib ? f + VibratoRun(s, m) : kNever;
          inc = SlotIncrement(ch->fnum, ch->block, op->mult, op->vib, VibratoPosition(s.lfo, m), s.dvb);
        }
        const int e = std::min(end, inc_end);
        const uint32_t len = static_cast<uint32_t>(e - f);
        FillPhaseWords(index + (f - base), len, phase, inc, offset);
        op->out_phase = (phase + (len - 1) * inc) & kPhaseMask;
        phase = (phase + len * inc) & kPhaseMask;
        f = e;
      }
      if (heard) FillWords(heard + (from - base), static_cast<uint32_t>(end - from), muted || dropped ? 0u : ~0u);
      if (end == eg.due + 1) eg.Step(*op, *ch, s.nts, r.eg_time);
      from = end;
    }
    op->phase = phase;
  }
};

// Samples [from, to) of a block for N channels, interleaved, into acc;
// positions [0, kFE) FM with early carriers, then kAE additive early, kFL FM
// late, and the rest additive late.
// The late carriers' outputs of the last sample go into lates[k] too.
template <int N, int kFE, int kAE, int kFL>
[[gnu::noinline]] void Span(const Lanes& a, const int16_t* tab, int32_t* outs, int32_t* prevs, int32_t* lates,
                            int32_t* acc, int from, int to) {
  constexpr int kEarly = kFE + kAE;
  const int16_t* const output = tab + kFastOutput;
  int32_t out[N], prev[N];
  for (int k = 0; k < N; ++k) out[k] = outs[k], prev[k] = prevs[k];
  [&]<int... K>(std::integer_sequence<int, K...>) {
    for (int i = from; i < to; ++i) {
      int32_t early = 0, late = 0;
      (
          [&] {
            constexpr bool kFm = K < kFE || (K >= kEarly && K < kEarly + kFL);
            constexpr bool kLate = K >= kEarly;
            // The feedback (out + prev) >> (9 - FB) as (out + prev) x 2^FB >> 9,
            // 0 without feedback.
            const int32_t feedback = ((out[K] + prev[K]) * a.feedback[K]) >> 9;
            const uint32_t t = a.im[K][i] + static_cast<uint32_t>(feedback);
            const int32_t o = output[static_cast<uint16_t>(tab[t]) + a.am[K][i]];
            prev[K] = out[K];
            out[K] = o;
            const uint32_t u = a.ic[K][i] + (kFm ? static_cast<uint32_t>(o) : 0);
            const int32_t co = output[static_cast<uint16_t>(tab[u]) + a.ac[K][i]];
            if constexpr (!kFm) early += o & static_cast<int32_t>(a.hm[K][i]);
            (kLate ? late : early) += co;
          }(),
          ...);
      acc[i] += early;
      if constexpr (kEarly < N) acc[i + 1] += late;
    }
  }(std::make_integer_sequence<int, N>{});
  for (int k = kEarly; k < N; ++k) {
    const bool fm = k < kEarly + kFL;
    const uint32_t u = a.ic[k][to - 1] + (fm ? static_cast<uint32_t>(out[k]) : 0);
    lates[k] = output[static_cast<uint16_t>(tab[u]) + a.ac[k][to - 1]];
  }
  for (int k = 0; k < N; ++k) outs[k] = out[k], prevs[k] = prev[k];
}

using SpanFunction = void (*)(const Lanes&, const int16_t*, int32_t*, int32_t*, int32_t*, int32_t*, int, int);

constexpr int SpanIndex(int n, int fe, int ae, int fl) {
  return ((n * (kMostInGroup + 1) + fe) * (kMostInGroup + 1) + ae) * 4 + fl;
}

template <int I>
constexpr SpanFunction SpanAt() {
  constexpr int kSide = kMostInGroup + 1;
  constexpr int fl = I % 4, ae = I / 4 % kSide, fe = I / (4 * kSide) % kSide, n = I / (4 * kSide * kSide);
  // At most three channels (6-8) have late carriers.
  if constexpr (n >= 1 && n <= kMostInGroup && fe + ae + fl <= n && n - fe - ae <= 3)
    return &Span<n, fe, ae, fl>;
  else
    return nullptr;
}

constexpr auto kSpans = []<int... I>(std::integer_sequence<int, I...>) {
  return std::array<SpanFunction, sizeof...(I)>{SpanAt<I>()...};
}(std::make_integer_sequence<int, SpanIndex(kMostInGroup + 1, 0, 0, 0)>{});

// The sample in which the later of its channel's two slots reaches a write.
uint64_t FirstSeen(const PendingWrite& p) {
  const int last = kOperatorSlot[2 * p.channel + 1];  // the carrier comes after the modulator
  return p.at / 18 + (static_cast<int>(p.at % 18) > last ? 1 : 0);
}

// Channel classes, in the order a group holds them.
constexpr int kFmEarly = 0, kAdditiveEarly = 1, kFmLate = 2, kAdditiveLate = 3;

int ClassOf(const ChipState& s, int c) { return (c >= 6 ? kFmLate : kFmEarly) + (s.ch[c].additive ? 1 : 0); }

// Up to kMostInGroup channels through a run, block by block.
struct Group {
  int count = 0;
  int channel[kMostInGroup];
  int classes[4] = {};
  SlotFill m[kMostInGroup], c[kMostInGroup];
  int32_t out[kMostInGroup], prev[kMostInGroup];  // the modulators' latest two outputs
  int32_t late[kMostInGroup];  // a late carrier's part of the sample after the latest one
  int dirty[kMostInGroup];  // the sample of the run in which position k next goes slot by slot
  int plain[kMostInGroup];  // the latest sample in which position k went slot by slot
  bool dropped[kMostInGroup];  // computed and left out of the sum
  const TremoloSteps* lfo = nullptr;
  Lanes lanes;

  void Add(const ChipState& s, int ch, bool drop) {
    dropped[count] = drop;
    plain[count] = -1;
    channel[count++] = ch;
    ++classes[ClassOf(s, ch)];
  }

  void Plan(ChipState& s, const FastRun& r, int k, int from) {
    const int ch = channel[k];
    Operator& mo = s.op[2 * ch];
    m[k].Plan(mo, s.ch[ch], true, dropped[k], s, r, from);
    c[k].Plan(s.op[2 * ch + 1], s.ch[ch], false, dropped[k], s, r, from);
    lanes.feedback[k] = s.ch[ch].feedback ? 1 << s.ch[ch].feedback : 0;
    out[k] = mo.out;
    prev[k] = mo.prev_out;
  }

  void Fill(ChipState& s, const FastRun& r, int k, int base, int from, int to) {
    if (from >= to) return;
    m[k].Fill(lanes.im[k], lanes.am[k], s.ch[channel[k]].additive ? lanes.hm[k] : nullptr, base, from, to, s, r, *lfo);
    c[k].Fill(lanes.ic[k], lanes.ac[k], nullptr, base, from, to, s, r, *lfo);
  }

  // The sample of the run from `from` on in which a write lands on channel
  // ch or leaves it a key edge to see (or the run's length).
  static int Dirty(const ChipState& s, int ch, const FastRun& r, int from) {
    const uint64_t n = r.n + static_cast<uint64_t>(from);
    if (s.channel_plain_until[ch] > n) return from;
    uint64_t next = r.n + static_cast<uint64_t>(r.len);
    for (uint32_t w = 0; w < s.pending_count; ++w) {
      const PendingWrite& p = s.Pending(w);
      if (p.at / 18 >= next) break;
      if (p.channel == ch) next = std::min(next, std::max(FirstSeen(p), n));
    }
    return static_cast<int>(next - r.n);
  }

  void RunSpan(const int16_t* tab, int32_t* acc, int base, int from, int to) {
    if (from >= to) return;
    kSpans[SpanIndex(count, classes[kFmEarly], classes[kAdditiveEarly], classes[kFmLate])](
        lanes, tab, out, prev, late, acc + base, from - base, to - base);
  }

  // Sample w of the run: the written positions slot by slot, the others in
  // step (the written ones' words for it give nothing, and their outputs
  // are put back).
  void AtWrite(ChipState& s, int32_t* acc, const FastRun& r, const int16_t* tab, int base, int end, int w) {
    const int i = w - base;
    int32_t kept_out[kMostInGroup], kept_prev[kMostInGroup];
    for (int k = 0; k < count; ++k) {
      if (dirty[k] != w) continue;
      lanes.im[k][i] = lanes.ic[k][i] = kFastIndexBias;
      lanes.am[k][i] = lanes.ac[k][i] = kMutedOffset;
      lanes.hm[k][i] = 0;
      kept_out[k] = out[k];
      kept_prev[k] = prev[k];
    }
    RunSpan(tab, acc, base, w, w + 1);
    const uint64_t n = r.n + static_cast<uint64_t>(w);
    for (int k = 0; k < count; ++k) {
      if (dirty[k] != w) continue;
      const int ch = channel[k];
      Operator& mo = s.op[2 * ch];
      mo.out = kept_out[k];
      mo.prev_out = kept_prev[k];
      for (int index : {2 * ch, 2 * ch + 1}) {
        const int j = kOperatorSlot[index];
        LandChannelWrites(s, ch, 18 * n + static_cast<uint64_t>(j));
        const int32_t part = PlainSlot(s, j, n);
        if (j >= kFirstLateSlot) late[k] = part;
        if (!dropped[k]) acc[w + (j >= kFirstLateSlot)] += part;
      }
      plain[k] = w;
      Plan(s, r, k, w + 1);
      dirty[k] = Dirty(s, ch, r, w + 1);
      Fill(s, r, k, base, w + 1, std::min(dirty[k], end));
    }
  }

  void Render(ChipState& s, int32_t* acc, const FastRun& r, const int16_t* tab) {
    for (int k = 0; k < count; ++k) {
      Plan(s, r, k, 0);
      dirty[k] = Dirty(s, channel[k], r, 0);
    }
    for (int base = 0; base < r.len; base += kBlock) {
      const int end = std::min(r.len, base + kBlock);
      for (int k = 0; k < count; ++k) Fill(s, r, k, base, base, std::min(dirty[k], end));
      for (int i = base;;) {
        int w = end;
        for (int k = 0; k < count; ++k) w = std::min(w, dirty[k]);
        RunSpan(tab, acc, base, i, w);
        if (w >= end) break;
        AtWrite(s, acc, r, tab, base, end, w);
        i = w + 1;
      }
    }
    for (int k = 0; k < count; ++k) {
      Operator& mo = s.op[2 * channel[k]];
      mo.out = out[k];
      mo.prev_out = prev[k];
      if (channel[k] < 6) continue;
      // A late carrier left out gave 0 to the sum; what it would have given
      // is its unit's part of the next sample all the same.
      if (dropped[k] && plain[k] != r.len - 1) {
        const uint32_t index = ((c[k].op->out_phase >> 9) & 1023) + c[k].offset;
        const uint32_t fm = s.ch[channel[k]].additive ? 0 : static_cast<uint32_t>(out[k]);
        late[k] = tab[kFastOutput + static_cast<uint16_t>(tab[index + fm]) + c[k].heard_level];
      }
      s.late[channel[k]] = late[k];
    }
  }
};

// A channel whose two slots rest adds nothing; only its phases run on, and
// the modulator's outputs (0, or -1 on the sine's negative half), which its
// feedback reads.
void SkipChannel(ChipState& s, int c, const FastRun& r) {
  Operator& m = s.op[2 * c];
  Operator& k = s.op[2 * c + 1];
  const Channel& ch = s.ch[c];
  for (int from = 0; from < r.len;) {
    const uint64_t n = r.n + static_cast<uint64_t>(from);
    const int to = m.vib || k.vib ? std::min(r.len, from + VibratoRun(s, n)) : r.len;
    const uint32_t m_inc = SlotIncrement(ch.fnum, ch.block, m.mult, m.vib, VibratoPosition(s.lfo, n), s.dvb);
    const uint32_t k_inc = SlotIncrement(ch.fnum, ch.block, k.mult, k.vib, VibratoPosition(s.lfo, n), s.dvb);
    const uint32_t len = static_cast<uint32_t>(to - from);
    if (m.ws == 0 && ch.feedback) {
      SkipFeedbackSine(m, ch.feedback, m_inc, len);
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
    from = to;
  }
}

// One rhythm slot through a run over which the LFOs hold.
struct DrumSlot {
  Operator* op;
  const Channel* ch;
  int32_t fixed;  // TL x 4 + KSL
  int32_t tremolo;
  EgCursor eg;
  bool listened, summed, carrier;
  uint32_t phase, inc;
  const int16_t* out;
  const int16_t* own;  // the output table as the whole chip hears the slot
  const int16_t* zeros;
  const uint16_t* wave;
  int32_t heard;

  // From sample `from` of the run on, with the tremolo's depth there.
  void Load(ChipState& s, int index, const FastRun& r, int32_t depth, bool is_listened, bool is_summed, int from,
            const int16_t* tab) {
    zeros = tab + kFastOutput + kMutedOffset;
    op = &s.op[index];
    ch = &s.ch[index >> 1];
    fixed = op->tl * 4 + KslSteps(*op, *ch);
    tremolo = op->am ? depth : 0;
    listened = is_listened;
    summed = is_summed;
    carrier = index & 1;
    phase = op->phase;
    Vibrato(s, r.n + static_cast<uint64_t>(from));
    wave = kWave[op->ws].data();
    Refresh();
    eg.Schedule(*op, *ch, s.nts, r.eg_time, from);
  }
  // The increment with the vibrato of sample n.
  void Vibrato(const ChipState& s, uint64_t n) {
    inc = SlotIncrement(ch->fnum, ch->block, op->mult, op->vib, VibratoPosition(s.lfo, n), s.dvb);
  }
  // The output table and the heard mask for the level now. A carrier's
  // output is only heard, so a silent one, or one left out of the sum, reads
  // zeros (the fast tables' muted part).
  void Refresh() {
    const bool sounds = listened && !Muted(*op);
    own = carrier && !sounds ? zeros : kOutput.data() + 8 * std::min(op->level + fixed + tremolo, kSilentTotal);
    out = carrier && !summed ? zeros : own;
    heard = sounds && summed ? -1 : 0;
  }
  void Store() {
    op->phase = phase & kPhaseMask;
    op->out_phase = (phase - inc) & kPhaseMask;
  }
};

// The rhythm section's six slots over samples [from, to) of a run, in which
// no slot's level, tremolo or increment changes: its state in locals.
struct RhythmSpanState {
  uint32_t phase[6];  // bass drum modulator, hi-hat, tom-tom, bass drum carrier, snare, cymbal
  int32_t outs[2];     // the bass drum modulator's latest two outputs (the drums keep none)
  uint32_t noise, cymbal_bits;
};

// Where the drums' parts go: one array for all five, or one each.
enum DrumTarget { kHat, kTom, kBass, kSnare, kCymbal, kDrumTargets };

// The hi-hat, snare, tom-tom and cymbal take no modulation, so their
// phase indices follow from the phases and the noise alone: they are made
// eight samples at a time with the compiler's vectors, and only the look-ups
// and the bass drum's feedback go sample by sample. With `lates`, the late
// drums' parts of the sample after the span go there too (bass, snare,
// cymbal).
template <bool kApart>
void RhythmSpan(const int16_t* tab, RhythmSpanState& st, DrumSlot* const* slots, int32_t fb_factor, int32_t fm_mask,
                int32_t* const* acc, int from, int to, int32_t* lates) {
  const uint32_t i0 = slots[0]->inc, i1 = slots[1]->inc, i2 = slots[2]->inc;
  const uint32_t i3 = slots[3]->inc, i4 = slots[4]->inc, i5 = slots[5]->inc;
  // The bass drum's two slots read the fast tables' waveforms (fast_tables.h).
  const uint32_t x0 = kFastIndexBias + (uint32_t{slots[0]->op->ws} << kFastWaveShift);
  const uint32_t x3 = kFastIndexBias + (uint32_t{slots[3]->op->ws} << kFastWaveShift);
  // The tom-tom unheard reads zeros.
  const int16_t *o0 = slots[0]->out, *o1 = slots[1]->out, *o2 = slots[2]->heard ? slots[2]->out : slots[2]->zeros;
  const int16_t *o3 = slots[3]->out, *o4 = slots[4]->out, *o5 = slots[5]->out;
  const uint16_t *w1 = slots[1]->wave, *w2 = slots[2]->wave;
  const uint16_t *w3 = slots[3]->wave, *w4 = slots[4]->wave, *w5 = slots[5]->wave;
  const int32_t h1 = slots[1]->heard;
  uint32_t p0 = st.phase[0], p1 = st.phase[1], p2 = st.phase[2], p3 = st.phase[3], p4 = st.phase[4],
           p5 = st.phase[5];
  int32_t m_out = st.outs[0], m_prev = st.outs[1];
  uint64_t noise = NoiseHistory(st.noise);
  uint32_t cymbal_bits = st.cymbal_bits;
  // Through a span the hi-hat, the snare and the cymbal each give one of a
  // few outputs (their indices take four, four and two values): by the mix
  // and the noise bit, the hi-hat's at (mix << 1 | mix ^ noise), the snare's
  // at (bit << 1 | bit ^ noise) with the hi-hat's phase bit 8, the cymbal's
  // at mix.
  // The hi-hat's come masked by whether it is heard.
  int32_t hats[4], snares[4], cymbals[2];
  for (uint32_t mix = 0; mix < 2; ++mix) {
    for (uint32_t x = 0; x < 2; ++x) {
      hats[mix << 1 | x] = o1[w1[(mix << 9) | (x ? 0xD0 : 0x34)]] & h1;
      snares[mix << 1 | x] = o4[w4[(mix << 9) | (x << 8)]];
    }
    cymbals[mix] = o5[w5[(mix << 9) | 0x100]];
  }
  // The late drums' part of the sample after the one in hand.
  int32_t late = 0;
  const Words8 iota{0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = from; i < to; i += 8) {
    const int n = std::min(8, to - i);
    const Words8 hp = ((p1 + i1 * iota) >> 9) & 1023, tp = ((p2 + i2 * iota) >> 9) & 1023;
    const Words8 cp = ((p5 + i5 * iota) >> 9) & 1023;
    const Words8 mp = (((p0 + i0 * iota) >> 9) & 1023) + x0, bp = (((p3 + i3 * iota) >> 9) & 1023) + x3;
    // The hi-hat sees the cymbal's bits of the sample before (RhythmMix).
    const Words8 seen = __builtin_shufflevector(cp, Words8{} + cymbal_bits, 8, 0, 1, 2, 3, 4, 5, 6);
    const Words8 hat_mix = (((hp >> 2) ^ (hp >> 7)) | ((hp >> 3) ^ (seen >> 5)) | ((seen >> 3) ^ (seen >> 5))) & 1;
    const Words8 cymbal_mix = (((hp >> 2) ^ (hp >> 7)) | ((hp >> 3) ^ (cp >> 5)) | ((cp >> 3) ^ (cp >> 5))) & 1;
    const Words8 bit = (hp >> 8) & 1;
    // Where the hi-hat and the snare read with a noise bit of 0 (a 1 flips
    // the low bit), the cymbal's output.
    const Words8 hat_at = hat_mix * 3, snare_at = bit * 3;
    const Words8 c0 = Words8{} + static_cast<uint32_t>(cymbals[0]);
    const Words8 cymbal = c0 ^ ((c0 ^ static_cast<uint32_t>(cymbals[1])) & (0u - cymbal_mix));
    alignas(32) uint32_t hi[8], ti[8], si[8], co[8], mi[8], bi[8];
    std::memcpy(mi, &mp, sizeof mi);
    std::memcpy(bi, &bp, sizeof bi);
    std::memcpy(hi, &hat_at, sizeof hi);
    std::memcpy(ti, &tp, sizeof ti);
    std::memcpy(si, &snare_at, sizeof si);
    std::memcpy(co, &cymbal, sizeof co);
    cymbal_bits = cp[n - 1];
    for (int k = 0; k < n; ++k) {
      noise = NoiseSample(noise);
      const int32_t feedback = ((m_out + m_prev) * fb_factor) >> 9;
      const int32_t m = o0[static_cast<uint16_t>(tab[mi[k] + static_cast<uint32_t>(feedback)])];
      // The register after 14 steps and after 17 has its bit 22 at 26 and at 23 here.
      const uint32_t bits = static_cast<uint32_t>(noise);
      const int32_t hat = hats[hi[k] ^ ((bits >> 26) & 1)];
      const int32_t tomtom = o2[w2[ti[k]]];
      const int32_t bass = o3[static_cast<uint16_t>(tab[bi[k] + static_cast<uint32_t>(m & fm_mask)])];
      const int32_t snare = snares[si[k] ^ ((bits >> 23) & 1)];
      if constexpr (kApart) {
        acc[kHat][i + k] += 2 * hat;
        acc[kTom][i + k] += 2 * tomtom;
        acc[kBass][i + k + 1] += 2 * bass;
        acc[kSnare][i + k + 1] += 2 * snare;
        acc[kCymbal][i + k + 1] += 2 * static_cast<int32_t>(co[k]);
      } else {
        acc[0][i + k] += 2 * (hat + tomtom + late);
        late = bass + snare + static_cast<int32_t>(co[k]);
      }
      m_prev = m_out;
      m_out = m;
    }
    const uint32_t un = static_cast<uint32_t>(n);
    p0 += un * i0, p1 += un * i1, p2 += un * i2, p3 += un * i3, p4 += un * i4, p5 += un * i5;
  }
  if constexpr (!kApart) acc[0][to] += 2 * late;
  if (lates) {
    // From the last sample's phases and noise and its bass drum modulator's
    // output, as the whole chip hears them.
    const uint32_t hp = ((p1 - i1) >> 9) & 1023, cp = ((p5 - i5) >> 9) & 1023;
    const uint32_t bits = static_cast<uint32_t>(noise);
    lates[0] = 2 * slots[3]->own[w3[(((p3 - i3) >> 9) + static_cast<uint32_t>(m_out & fm_mask)) & 1023]];
    lates[1] = 2 * slots[4]->own[w4[SnareIndex(hp, (bits >> 23) & 1)]];
    lates[2] = 2 * slots[5]->own[w5[CymbalIndex(RhythmMix(hp, cp))]];
  }
  st.phase[0] = p0, st.phase[1] = p1, st.phase[2] = p2, st.phase[3] = p3, st.phase[4] = p4, st.phase[5] = p5;
  st.outs[0] = m_out, st.outs[1] = m_prev;
  st.noise = static_cast<uint32_t>(noise) & kNoiseMask;
  st.cymbal_bits = cymbal_bits;
}

// The first sample of the run from `from` on in which a write lands on
// channels 6-8 or keys the drums (a BDh write within a run does only that,
// DrumKeys), or the run's length. Such a write reaches all six rhythm slots
// in the sample it lands in, whose slots come after every landing point.
int RhythmWrite(const ChipState& s, const FastRun& r, int from) {
  const uint64_t n = r.n + static_cast<uint64_t>(from);
  for (int c = 6; c < 9; ++c)
    if (s.channel_plain_until[c] > n) return from;
  const uint64_t end = r.n + static_cast<uint64_t>(r.len);
  for (uint32_t w = 0; w < s.pending_count; ++w) {
    const PendingWrite& p = s.Pending(w);
    if (p.at / 18 >= end) break;
    const bool rhythm = (p.channel >= 6 && p.channel < kAllChannels) || p.reg == 0xBD;
    if (rhythm && p.at / 18 >= n) return static_cast<int>(p.at / 18 - r.n);
  }
  return r.len;
}

// Channels 6-8 in rhythm mode, slot by slot in the chip's order, in spans
// that end where a slot's envelope has work or its tremolo depth or vibrato
// step changes (`lfo`: the run's tremolo steps). A sample in which a write lands
// on them goes through the plain path's slot function for their six slots,
// with the noise register stepped slot by slot as in that sample.
void RenderRhythm(ChipState& s, const UnitTargets& to, int32_t* home, const FastRun& r, const TremoloSteps& lfo,
                  const int16_t* tab) {
  // A drum left out adds zeros, to the others' target; its part of the next
  // sample is kept all the same.
  constexpr int kUnits[kDrumTargets] = {kHiHatUnit, kTomTomUnit, kBassDrumUnit, kSnareUnit, kCymbalUnit};
  int32_t* acc[kDrumTargets];
  bool apart = false;
  for (int d = 0; d < kDrumTargets; ++d) {
    acc[d] = to.to[kUnits[d]] ? to.to[kUnits[d]] : home;
    apart = apart || (to.to[kUnits[d]] && acc[d] != home);
  }
  const bool nts = s.nts;
  DrumSlot bd_m, hh, tom, bd_c, sd, tc;
  DrumSlot* const slots[6] = {&bd_m, &hh, &tom, &bd_c, &sd, &tc};
  constexpr int kIndex[6] = {12, 14, 16, 13, 15, 17};
  const Channel& bd = s.ch[6];
  // The feedback (out + prev) >> (9 - FB) as (out + prev) x 2^FB >> 9, 0 without.
  const int32_t fb_factor = bd.feedback ? 1 << bd.feedback : 0;
  const int32_t fm_mask = bd.additive ? 0 : -1;
  RhythmSpanState st;
  // The tremolo's step and the vibrato's position in force, and whether a
  // slot follows them: a resting slot's tremolo changes nothing it gives
  // (a write that wakes it loads the slots again), its vibrato its phase.
  int step = 0;
  uint32_t position = 0;
  bool tremolo = false, vibrato = false;
  auto load = [&](int from) {
    step = lfo.StepAt(from);
    position = VibratoPosition(s.lfo, r.n + static_cast<uint64_t>(from));
    tremolo = vibrato = false;
    for (int k = 0; k < 6; ++k) {
      slots[k]->Load(s, kIndex[k], r, lfo.depth[step], k > 0, to.to[UnitOf(s, kIndex[k])] != nullptr, from, tab);
      st.phase[k] = slots[k]->phase;
      tremolo = tremolo || (slots[k]->op->am && !Resting(*slots[k]->op));
      vibrato = vibrato || slots[k]->op->vib;
    }
    st.outs[0] = bd_m.op->out, st.outs[1] = bd_m.op->prev_out;
    st.noise = s.noise;
    st.cymbal_bits = s.cymbal_bits;
  };
  auto store = [&] {
    for (int k = 0; k < 6; ++k) {
      slots[k]->phase = st.phase[k];
      slots[k]->Store();
    }
    bd_m.op->out = st.outs[0];
    bd_m.op->prev_out = st.outs[1];
    s.noise = st.noise;
    s.cymbal_bits = static_cast<uint16_t>(st.cymbal_bits);
  };
  load(0);
  int written = RhythmWrite(s, r, 0);
  for (int from = 0; from < r.len;) {
    if (from == written) {
      store();
      const uint64_t n = r.n + static_cast<uint64_t>(from);
      for (int j = 0; j < 12; ++j) s.noise = NoiseStep(s.noise);
      for (int j = 12; j < 18; ++j) {
        s.noise = NoiseStep(s.noise);
        LandBdWrites(s, 18 * n + static_cast<uint64_t>(j));
        LandChannelWrites(s, kSlotOperator[j] >> 1, 18 * n + static_cast<uint64_t>(j));
        const int32_t part = PlainSlot(s, j, n);
        const int unit = UnitOf(s, kSlotOperator[j]);
        if (j < kFirstLateSlot) {
          if (to.to[unit]) to.to[unit][from] += part;
        } else if (from + 1 == r.len) {
          s.late[unit] = part;
        } else if (to.to[unit]) {
          to.to[unit][from + 1] += part;
        }
      }
      ++from;
      load(from);
      written = RhythmWrite(s, r, from);
      continue;
    }
    int until = written;
    for (const DrumSlot* d : slots) until = std::min(until, d->eg.due + 1);
    if (tremolo) until = std::min(until, lfo.End(step, r.len));
    if (vibrato) until = std::min(until, from + VibratoRun(s, r.n + static_cast<uint64_t>(from)));
    int32_t lates[3];
    int32_t* const last = until == r.len ? lates : nullptr;
    if (apart)
      RhythmSpan<true>(tab, st, slots, fb_factor, fm_mask, acc, from, until, last);
    else
      RhythmSpan<false>(tab, st, slots, fb_factor, fm_mask, acc, from, until, last);
    if (last) s.late[kBassDrumUnit] = lates[0], s.late[kSnareUnit] = lates[1], s.late[kCymbalUnit] = lates[2];
    for (DrumSlot* d : slots) {
      if (d->eg.due != until - 1) continue;
      d->eg.Step(*d->op, *d->ch, nts, r.eg_time);
      d->Refresh();
    }
    from = until;
    if (from == r.len) break;
    if (tremolo && from == lfo.End(step, r.len)) {
      ++step;
      for (DrumSlot* d : slots) {
        if (!d->op->am) continue;
        d->tremolo = lfo.depth[step];
        d->Refresh();
      }
    }
    if (const uint32_t p = VibratoPosition(s.lfo, r.n + static_cast<uint64_t>(from)); vibrato && p != position) {
      position = p;
      for (DrumSlot* d : slots)
        if (d->op->vib) d->Vibrato(s, r.n + static_cast<uint64_t>(from));
    }
  }
  store();
}

}  // namespace

void RenderRun(ChipState& s, const UnitTargets& to, const FastRun& r) {
  const int16_t* tab = FastTables();
  // Where the parts of units left out may go (zeros, never read).
  int32_t scratch[kLongestRun + 1];
  bool scratch_used = false;
  auto spare = [&] {
    if (!scratch_used) std::fill(scratch, scratch + r.len + 1, 0);
    scratch_used = true;
    return scratch;
  };
  // The sounding channels by class (FM before additive, early carriers
  // before late ones), so that every group's channels come in that order.
  int order[9], count = 0;
  const int melodic = s.rhythm ? 6 : 9;
  bool written[9] = {};
  for (uint32_t w = 0; w < s.pending_count; ++w) {
    const PendingWrite& p = s.Pending(w);
    if (p.at / 18 >= r.n + static_cast<uint64_t>(r.len)) break;
    if (p.channel < kAllChannels) written[p.channel] = true;
  }
  for (int klass = kFmEarly; klass <= kAdditiveLate; ++klass)
    for (int c = 0; c < melodic; ++c) {
      if (ClassOf(s, c) != klass || !((s.channels >> c) & 1)) continue;
      const bool quiet = !written[c] && s.channel_plain_until[c] <= r.n;
      if (quiet && Resting(s.op[2 * c]) && Resting(s.op[2 * c + 1])) {
        SkipChannel(s, c, r);
        continue;
      }
      order[count++] = c;
    }
  const TremoloSteps lfo(s.lfo, r.n, s.dam, r.len);
  // The channels of each target together, in groups of at most
  // kMostInGroup, as even as they come (nine as five and four); the
  // channels left out go with the first target's, which they add nothing to.
  int32_t* home = nullptr;
  for (int k = 0; k < count && !home; ++k) home = to.to[order[k]];
  if (!home && count > 0) home = spare();
  auto target = [&](int c) { return to.to[c] ? to.to[c] : home; };
  while (count > 0) {
    int32_t* const acc = target(order[0]);
    int same[9], n = 0, rest = 0;
    for (int k = 0; k < count; ++k) {
      if (target(order[k]) == acc)
        same[n++] = order[k];
      else
        order[rest++] = order[k];
    }
    const int groups = (n + kMostInGroup - 1) / kMostInGroup;
    for (int g = 0, at = 0; g < groups; ++g) {
      const int size = (n - at + (groups - g) - 1) / (groups - g);
      Group group;
      group.lfo = &lfo;
      for (int k = 0; k < size; ++k) group.Add(s, same[at + k], !to.to[same[at + k]]);
      at += size;
      group.Render(s, acc, r, tab);
    }
    count = rest;
  }
  if (s.rhythm && (s.channels >> 6) & 1) {
    int32_t* home = nullptr;
    for (int u = kBassDrumUnit; u <= kHiHatUnit && !home; ++u) home = to.to[u];
    RenderRhythm(s, to, home ? home : spare(), r, lfo, tab);
  } else {
    s.noise = NoiseAfterSamples(s.noise, static_cast<uint32_t>(r.len));
  }
}

void Convert(int16_t* out, const int32_t* sums, size_t n, bool linear) {
  if (linear)
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
  else
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(DacValue(sums[i]));
}
