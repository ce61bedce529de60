/*
 * Turns queued register writes and the chip's running state into samples, by whichever computation
 * path is selected. Writes only join a queue stamped with a bus period; they take effect as later
 * rendering reaches that period, so the order of writes and render calls matters. The render
 * methods advance the same state, so samples taken through one are not given again by another.
 * They work in pieces of at most kChunk sums, and differ in whether units are added together, kept
 * apart or converted to 16 bits.
 */
#include "opl2/opl2.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "opl2/fast.h"
#include "opl2/registers.h"
#include "opl2/sample_paths.h"

namespace opl2 {

namespace {

constexpr size_t kChunk = 512;  // sums computed at a time, on the stack

// Null stands for the plain path: RenderUnits is then handed no run function.
RenderRunFunction RunOf(CorePath path) {
  switch (path) {
    case CorePath::Plain: return nullptr;
    case CorePath::Avx2: return fast_avx2::RenderRun;
    default: return fast_portable::RenderRun;
  }
}

// Conversion has no null case, so the plain path shares the portable converter.
ConvertFunction ConvertOf(CorePath path) {
  return path == CorePath::Avx2 ? fast_avx2::Convert : fast_portable::Convert;
}

// A drum is heard when its channel is (opl2.h).
uint16_t SummedUnits(uint16_t units) {
  constexpr struct {
    int unit, channel;
  } kDrums[] = {{kBassDrumUnit, 6}, {kSnareUnit, 7}, {kTomTomUnit, 8}, {kCymbalUnit, 8}, {kHiHatUnit, 7}};
  uint16_t summed = units & kEveryUnit;
  // With channel 7's bit clear, for example, the snare and the hi-hat go too, even if their own
  // bits are set.
  for (const auto& d : kDrums)
    if (!((units >> d.channel) & 1)) summed = static_cast<uint16_t>(summed & ~(1u << d.unit));
  return summed;
}

// n sums of the units the chip adds, from 0, into sums[0, n); sums[n] must
// exist and is left as it was.
void SumInto(ChipState& s, int32_t* sums, size_t n, RenderRunFunction run) {
  UnitTargets to;
  // Every summed unit gets the same array, so their parts add up in place; hence the zero fill
  // first.
  for (int u = 0; u < kUnitCount; ++u) to.to[u] = (s.summed >> u) & 1 ? sums : nullptr;
  std::fill(sums, sums + n, 0);
  RenderUnits(s, to, n, run);
}

}  // namespace

struct Chip::State : ChipState {
  CorePath path = DefaultPath();
  bool linear = false;
  uint16_t sum_mask = kEveryUnit;  // as set (`summed` is what it adds)
  std::vector<int32_t> unit_sums;  // RenderUnitSums' pieces, kChunk + 1 a unit
};

Chip::Chip() : state_(std::make_unique<State>()) { ResetState(*state_); }

Chip::~Chip() = default;

void Chip::Reset() {
  const CorePath path = state_->path;
  const bool linear = state_->linear;
  // The masks sit in ChipState among what a reset touches, so they are saved here and put back
  // after it.
  const uint16_t channels = state_->channels, summed = state_->summed;
  ResetState(*state_);
  state_->path = path;
  state_->linear = linear;
  state_->channels = channels;
  state_->summed = summed;
}

// Copies the whole state, including queued writes, masks and the chosen path.
void Chip::CopyFrom(const Chip& other) { *state_ = *other.state_; }

void Chip::WriteRegister(uint8_t reg, uint8_t value) {
  QueueWrite(*state_, BusPeriod(state_->sample, &state_->bus_free), reg, value);
}

// The caller picks the period, at 18 to a sample; unlike WriteRegister, this neither consults nor
// moves bus_free here.
void Chip::WriteRegisterAt(uint64_t period, uint8_t reg, uint8_t value) { QueueWrite(*state_, period, reg, value); }

void Chip::SetLinearOutput(bool linear) { state_->linear = linear; }

void Chip::Render(int16_t* out, size_t n) {
  const RenderRunFunction run = RunOf(state_->path);
  const ConvertFunction convert = ConvertOf(state_->path);
  int32_t sums[kChunk + 1];
  while (n > 0) {
    const size_t len = std::min(n, kChunk);
    SumInto(*state_, sums, len, run);
    convert(out, sums, len, state_->linear);
    out += len;
    n -= len;
  }
}

void Chip::RenderChip(int32_t* dac, int32_t* sum, size_t n) {
  const RenderRunFunction run = RunOf(state_->path);
  int32_t sums[kChunk + 1];
  while (n > 0) {
    const size_t len = std::min(n, kChunk);
    SumInto(*state_, sums, len, run);
    for (size_t i = 0; i < len; ++i) {
      // Either array may be null; the chip advances by n samples all the same.
      if (dac) *dac++ = DacValue(sums[i]);
      if (sum) *sum++ = sums[i];
    }
    n -= len;
  }
}

void Chip::SetChannelMask(uint16_t mask) {
  // Bit 6 decides for channels 6 to 8 together and bits 7 and 8 are ignored: 0x41 gives 0x1C1,
  // 0x180 gives 0.
  state_->channels = static_cast<uint16_t>((mask & 0x7F) | ((mask & 0x40) ? 0x1C0 : 0));
}

uint16_t Chip::ChannelMask() const { return state_->channels; }

void Chip::RenderSums(int32_t* sums, size_t n) {
  const RenderRunFunction run = RunOf(state_->path);
  // The sums go straight into the caller's array while one beyond the piece
  // is there to be borrowed; the last piece goes through the stack.
  for (; n > kChunk; n -= kChunk, sums += kChunk) SumInto(*state_, sums, kChunk, run);
  // For n = 1024 one piece goes direct, borrowing sums[512], and the remaining 512 come through
  // here.
  int32_t last[kChunk + 1];
  SumInto(*state_, last, n, run);
  std::copy(last, last + n, sums);
}

void Chip::SetSumMask(uint16_t units) {
  // Kept as asked, so SumMask does not show the drums dropped from `summed`.
  state_->sum_mask = units & kEveryUnit;
  state_->summed = SummedUnits(units);
}

uint16_t Chip::SumMask() const { return state_->sum_mask; }

void Chip::RenderUnitSums(int32_t* const* per_unit, uint16_t units, size_t n) {
  const RenderRunFunction run = RunOf(state_->path);
  std::vector<int32_t>& buffer = state_->unit_sums;
  buffer.resize(kUnitCount * (kChunk + 1));
  UnitTargets to;
  // Each wanted unit has its own stretch of kChunk + 1 sums; per_unit entries of the others are
  // never read.
  for (int u = 0; u < kUnitCount; ++u) to.to[u] = (units >> u) & 1 ? buffer.data() + u * (kChunk + 1) : nullptr;
  for (size_t done = 0; done < n;) {
    const size_t len = std::min(n - done, kChunk);
    for (int32_t* t : to.to)
      if (t) std::fill(t, t + len, 0);
    RenderUnits(*state_, to, len, run);
    for (int u = 0; u < kUnitCount; ++u)
      if (to.to[u]) std::copy(to.to[u], to.to[u] + len, per_unit[u] + done);
    done += len;
  }
}

void Chip::SumsToOutput(const int32_t* sums, int16_t* out, size_t n, bool linear) {
  ConvertOf(DefaultPath())(out, sums, n, linear);
}

uint64_t Chip::SamplesRendered() const { return state_->sample; }

// Turning plain off returns to the default path, not to one chosen earlier with SetPath.
void Chip::SetPlainPath(bool plain) { state_->path = plain ? CorePath::Plain : DefaultPath(); }

bool Chip::SetPath(CorePath path) {
  if (!PathAvailable(path)) return false;
  state_->path = path;
  return true;
}

CorePath Chip::Path() const { return state_->path; }

bool Chip::PathAvailable(CorePath path) { return path != CorePath::Avx2 || fast_avx2::Supported(); }

CorePath Chip::DefaultPath() {
  static const CorePath best = fast_avx2::Supported() ? CorePath::Avx2 : CorePath::Portable;
  return best;
}

}  // namespace opl2
