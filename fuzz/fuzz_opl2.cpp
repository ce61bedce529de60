// The OPL2 core on any register writes, which the engine alone never
// reaches: every address 00h-FFh, rhythm mode, timer 1 with CSM key-ons, the
// test register's modes, the channel aliases. The input is a run of
// (register, value, length) triples: each write is followed by `length` x 8
// samples. The first triple
// instead says where in the chip's time the writes begin: its first two
// bytes are a number of samples (up to 16,383, two vibrato cycles and more
// than one tremolo cycle) that a silent chip runs first, so that the LFOs
// and the envelope timer stand anywhere when the first note starts. Four
// chips get the same writes; one renders each stretch in one call (on the
// processor's best fast path), one in pieces of 1 to 97 samples (on the
// portable fast path), one on the plain path (slot by slot), one unit by
// unit (RenderUnitSums, the units added up), and every sample must agree:
// nothing may depend on how the output is cut, the fast paths must give the
// plain path's samples, and the units must add up to the whole.
//
// The plain path computes some 1.5 million samples a second (a third of that
// under the sanitizers), so an input renders at most 512 samples after the
// silent start: short enough for 1,000 executions a second.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "opl2/opl2.h"

namespace {

constexpr size_t kMostSamples = 512;
constexpr size_t kLatestStart = 16383;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  opl2::Chip whole, pieces, plain, units;
  const size_t start = (data[0] | size_t{data[1]} << 8) & kLatestStart;
  std::vector<int16_t> silence(start);
  whole.Render(silence.data(), start);
  pieces.CopyFrom(whole);
  plain.CopyFrom(whole);
  units.CopyFrom(whole);
  plain.SetPlainPath(true);
  pieces.SetPath(opl2::CorePath::Portable);  // `whole` takes the processor's best
  std::vector<int16_t> a(kMostSamples), b(kMostSamples), c(kMostSamples), d(kMostSamples);
  std::vector<int32_t> parts(opl2::kUnitCount * kMostSamples), added(kMostSamples);
  size_t total = 0;
  for (size_t i = 3; i + 3 <= size && total < kMostSamples; i += 3) {
    const uint8_t reg = data[i], value = data[i + 1];
    const size_t n = std::min<size_t>(size_t{data[i + 2]} * 8, kMostSamples - total);
    whole.WriteRegister(reg, value);
    pieces.WriteRegister(reg, value);
    plain.WriteRegister(reg, value);
    units.WriteRegister(reg, value);
    whole.Render(a.data(), n);
    plain.Render(c.data(), n);
    int32_t* to[opl2::kUnitCount];
    for (int u = 0; u < opl2::kUnitCount; ++u) to[u] = parts.data() + u * kMostSamples;
    units.RenderUnitSums(to, opl2::kEveryUnit, n);
    std::fill(added.begin(), added.end(), 0);
    for (int u = 0; u < opl2::kUnitCount; ++u)
      for (size_t k = 0; k < n; ++k) added[k] += to[u][k];
    opl2::Chip::SumsToOutput(added.data(), d.data(), n, false);
    const size_t step = 1 + (reg ^ value) % 97;
    for (size_t done = 0; done < n;) {
      const size_t run = std::min(step, n - done);
      pieces.Render(b.data() + done, run);
      done += run;
    }
    Check(std::equal(a.begin(), a.begin() + n, b.begin()));
    Check(std::equal(a.begin(), a.begin() + n, c.begin()));
    Check(std::equal(a.begin(), a.begin() + n, d.begin()));
    total += n;
  }
  return 0;
}
