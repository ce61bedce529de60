// Plays register writes on several chips at once, and finds the first sample
// in which a fast path's sums differ from the plain path's, in which the
// parts of chips that each compute a group of channels do not add up to the
// whole chip's sums, or in which the units of the sum do not add up to it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "opl2/opl2.h"

namespace opl2test {

struct TimedWrite {
  uint64_t sample;  // the period it is made in
  bool exact;       // made with WriteRegisterAt, else through the bus
  uint8_t reg, value;
};

// The fast paths this machine can run.
inline std::vector<opl2::CorePath> FastPaths() {
  std::vector<opl2::CorePath> paths = {opl2::CorePath::Portable};
  if (opl2::Chip::PathAvailable(opl2::CorePath::Avx2))
    paths.push_back(opl2::CorePath::Avx2);
  return paths;
}

inline std::string PathName(opl2::CorePath path) {
  switch (path) {
    case opl2::CorePath::Plain: return "plain";
    case opl2::CorePath::Portable: return "portable";
    case opl2::CorePath::Avx2: return "AVX2";
  }
  return "?";
}

// Plays the writes on every chip, rendering in pieces of the given sizes (in
// turn, cut short where a write is due): compare(chips, done, n) is called
// after each piece has been written and returns the index of the first of
// its n samples that is wrong, or n.
template <class Compare>
uint64_t Drive(const std::vector<TimedWrite>& writes, uint64_t length, const std::vector<size_t>& pieces,
               const std::vector<opl2::Chip*>& chips, Compare compare) {
  size_t next = 0, piece = 0;
  uint64_t done = 0;
  while (done < length) {
    for (; next < writes.size() && writes[next].sample <= done; ++next) {
      const TimedWrite& w = writes[next];
      for (opl2::Chip* chip : chips) {
        if (w.exact)
          chip->WriteRegisterAt(w.sample, w.reg, w.value);
        else
          chip->WriteRegister(w.reg, w.value);
      }
    }
    uint64_t until = std::min<uint64_t>(length, done + pieces[piece++ % pieces.size()]);
    if (next < writes.size()) until = std::min(until, writes[next].sample);
    const size_t n = static_cast<size_t>(until - done);
    if (const size_t wrong = compare(done, n); wrong < n) return done + wrong;
    done = until;
  }
  return length;
}

// The first sample whose sums on `path` differ from the plain path's (or
// `length`).
inline uint64_t FirstDifference(const std::vector<TimedWrite>& writes, uint64_t length,
                                const std::vector<size_t>& pieces, opl2::CorePath path) {
  opl2::Chip fast, plain;
  fast.SetPath(path);
  plain.SetPath(opl2::CorePath::Plain);
  std::vector<int32_t> a, b;
  return Drive(writes, length, pieces, {&fast, &plain}, [&](uint64_t, size_t n) {
    a.resize(n);
    b.resize(n);
    fast.RenderSums(a.data(), n);
    plain.RenderSums(b.data(), n);
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
  });
}

// The first sample in which the sums of chips on `path` computing the
// channel groups `masks` differ from the sum of one chip computing all, or
// in which that chip's Render output differs from SumsToOutput of its sums
// (in DAC or in linear output, as `linear` says).
inline uint64_t FirstGroupDifference(const std::vector<TimedWrite>& writes, uint64_t length,
                                     const std::vector<size_t>& pieces, opl2::CorePath path,
                                     const std::vector<uint16_t>& masks, bool linear) {
  opl2::Chip whole, rendered;
  std::vector<opl2::Chip> parts(masks.size());
  std::vector<opl2::Chip*> chips = {&whole, &rendered};
  for (size_t k = 0; k < masks.size(); ++k) {
    parts[k].SetChannelMask(masks[k]);
    chips.push_back(&parts[k]);
  }
  for (opl2::Chip* chip : chips) chip->SetPath(path);
  rendered.SetLinearOutput(linear);
  std::vector<int32_t> full, added, part;
  std::vector<int16_t> out, converted;
  return Drive(writes, length, pieces, chips, [&](uint64_t, size_t n) {
    full.resize(n);
    part.resize(n);
    added.assign(n, 0);
    out.resize(n);
    converted.resize(n);
    whole.RenderSums(full.data(), n);
    for (opl2::Chip& chip : parts) {
      chip.RenderSums(part.data(), n);
      for (size_t i = 0; i < n; ++i) added[i] += part[i];
    }
    rendered.Render(out.data(), n);
    opl2::Chip::SumsToOutput(full.data(), converted.data(), n, linear);
    for (size_t i = 0; i < n; ++i)
      if (full[i] != added[i] || out[i] != converted[i]) return i;
    return n;
  });
}

// The units a sum mask adds: a drum also needs its channel's bit.
inline uint16_t HeardUnits(uint16_t mask) {
  const struct {
    int unit, channel;
  } drums[] = {{opl2::kBassDrumUnit, 6}, {opl2::kSnareUnit, 7}, {opl2::kHiHatUnit, 7},
               {opl2::kTomTomUnit, 8}, {opl2::kCymbalUnit, 8}};
  for (const auto& d : drums)
    if (!((mask >> d.channel) & 1)) mask = static_cast<uint16_t>(mask & ~(1u << d.unit));
  return mask;
}

// The first sample in which, on `path`, the units' own sums (RenderUnitSums)
// differ from the plain path's or do not add up to the whole chip's sum, or
// in which a chip whose sum mask goes through `masks` (each from its share of
// the length on, set between pieces) gives other sums or DAC words than its
// heard units make. A unit left out runs on, so once the mask takes it back
// it adds what it adds in the whole chip.
inline uint64_t FirstUnitDifference(const std::vector<TimedWrite>& writes, uint64_t length,
                                    const std::vector<size_t>& pieces, opl2::CorePath path,
                                    const std::vector<uint16_t>& masks) {
  opl2::Chip whole, units, reference, masked;
  for (opl2::Chip* chip : {&whole, &units, &masked}) chip->SetPath(path);
  reference.SetPath(opl2::CorePath::Plain);
  std::vector<int32_t> full, got[opl2::kUnitCount], want[opl2::kUnitCount], sum, dac, expected;
  std::vector<int16_t> words;
  return Drive(writes, length, pieces, {&whole, &units, &reference, &masked}, [&](uint64_t done, size_t n) {
    const uint16_t mask = masks[static_cast<size_t>(done * masks.size() / length)];
    masked.SetSumMask(mask);
    int32_t* got_at[opl2::kUnitCount];
    int32_t* want_at[opl2::kUnitCount];
    for (int u = 0; u < opl2::kUnitCount; ++u) {
      got[u].resize(n);
      want[u].resize(n);
      got_at[u] = got[u].data();
      want_at[u] = want[u].data();
    }
    units.RenderUnitSums(got_at, opl2::kEveryUnit, n);
    reference.RenderUnitSums(want_at, opl2::kEveryUnit, n);
    full.resize(n);
    whole.RenderSums(full.data(), n);
    sum.resize(n);
    dac.resize(n);
    masked.RenderChip(dac.data(), sum.data(), n);
    expected.assign(n, 0);
    words.resize(n);
    for (size_t i = 0; i < n; ++i) {
      int32_t added = 0;
      for (int u = 0; u < opl2::kUnitCount; ++u) {
        if (got[u][i] != want[u][i]) return i;
        added += got[u][i];
        if ((HeardUnits(mask) >> u) & 1) expected[i] += got[u][i];
      }
      if (added != full[i] || sum[i] != expected[i]) return i;
    }
    opl2::Chip::SumsToOutput(expected.data(), words.data(), n, false);
    for (size_t i = 0; i < n; ++i)
      if (dac[i] != words[i]) return i;
    return n;
  });
}

}  // namespace opl2test
