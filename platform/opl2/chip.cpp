/*
 * Queues register writes with a bus period and lets them land while samples are being made. Both
 * render calls draw sums from RenderSums in blocks and advance the same state, so a sample taken
 * through one is not seen by the other. The sums leave raw, through DacValue or clamped to 16
 * bits.
 */
#include "platform/opl2/opl2.h"

#include <algorithm>
#include <memory>

#include "platform/opl2/registers.h"
#include "platform/opl2/render.h"

namespace platform::opl2 {

struct Chip::State : ChipState {
  bool plain = false;
  bool linear = false;
};

namespace {
constexpr size_t kChunk = 512;  // sums computed at a time, on the stack
}  // namespace

Chip::Chip() : state_(std::make_unique<State>()) { ResetState(*state_); }

Chip::~Chip() = default;

void Chip::Reset() {
  const bool plain = state_->plain, linear = state_->linear;
  ResetState(*state_);
  state_->plain = plain;
  state_->linear = linear;
}

// Copies the plain and linear settings too, whereas Reset keeps this chip's own.
void Chip::CopyFrom(const Chip& other) { *state_ = *other.state_; }

void Chip::WriteRegister(uint8_t reg, uint8_t value) {
  QueueWrite(*state_, BusPeriod(state_->sample, &state_->bus_free), reg, value);
}

// Rendering divides a queued period by 18 to find its sample: 40 falls in sample 2.
void Chip::WriteRegisterAt(uint64_t period, uint8_t reg, uint8_t value) { QueueWrite(*state_, period, reg, value); }

void Chip::SetLinearOutput(bool linear) { state_->linear = linear; }

void Chip::Render(int16_t* out, size_t n) {
  const bool linear = state_->linear;
  // The extra element is needed because RenderSums briefly writes one past the run, at index 512
  // for a full block.
  int32_t sums[kChunk + 1];
  while (n > 0) {
    const size_t len = std::min(n, kChunk);
    RenderSums(*state_, sums, len, state_->plain);
    if (linear)
      for (size_t i = 0; i < len; ++i) out[i] = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
    else
      for (size_t i = 0; i < len; ++i) out[i] = static_cast<int16_t>(DacValue(sums[i]));
    out += len;
    n -= len;
  }
}

// Either pointer may be null; with both null the chip still advances. The linear setting has no
// effect here.
void Chip::RenderChip(int32_t* dac, int32_t* sum, size_t n) {
  int32_t sums[kChunk + 1];
  while (n > 0) {
    const size_t len = std::min(n, kChunk);
    RenderSums(*state_, sums, len, state_->plain);
    for (size_t i = 0; i < len; ++i) {
      if (dac) *dac++ = DacValue(sums[i]);
      if (sum) *sum++ = sums[i];
    }
    n -= len;
  }
}

uint64_t Chip::SamplesRendered() const { return state_->sample; }

void Chip::SetPlainPath(bool plain) { state_->plain = plain; }

}  // namespace platform::opl2
