// How a song's music ends before its release tail, and the tail's end.
//
// The music ends with every channel keyed off (KeyOffEveryChannel); then the
// chip plays on in steps of 4096 samples from the tail's start, and the tail
// ends before the first step that would begin once a tenth of a second has
// stayed within +-2, or once the longest tail has passed. The players and the
// threaded render end it by this one rule, in steps of their own, so that
// where it ends does not hang on how the caller asks for samples.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "opl2/opl2.h"

// The writes that key every channel off, from `shadow(reg)`, the value last
// written to a register, to `write(reg, value)`: B0h-B8h with the key bit
// (20h) cleared but block and F-number kept, so each note releases at its
// pitch, then BDh with the five rhythm keys (bits 0-4) cleared.
template <typename Shadow, typename Write>
void KeyOffEveryChannel(Shadow&& shadow, Write&& write) {
  for (uint8_t c = 0; c < 9; ++c) {
    const uint8_t reg = static_cast<uint8_t>(0xB0 + c);
    write(reg, static_cast<uint8_t>(shadow(reg) & 0xDF));
  }
  write(uint8_t{0xBD}, static_cast<uint8_t>(shadow(uint8_t{0xBD}) & 0xE0));
}

class ReleaseTail {
 public:
  static constexpr size_t kStep = 4096;

  explicit ReleaseTail(uint64_t longest = 0) : longest_(longest) {}

  // The fewest samples a tail of at most `longest` lasts: the steps that
  // make a tenth of a second.
  static uint64_t Shortest(uint64_t longest) {
    return std::min<uint64_t>(longest, (kSilentEnough + kStep - 1) / kStep * kStep);
  }

  // No step is to follow.
  bool Over() const { return rendered_ >= longest_ || silent_ >= kSilentEnough; }
  // The length of the next step (shorter only where the longest tail ends).
  size_t NextStep() const { return static_cast<size_t>(std::min<uint64_t>(kStep, longest_ - rendered_)); }
  // A step's samples, as they will be heard.
  void Heard(const int16_t* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) silent_ = std::abs(samples[i]) <= kSilenceLevel ? silent_ + 1 : 0;
    rendered_ += n;
  }

  // Up to n samples of the tail into out (null: only counted), from steps
  // that render(samples, n) makes; 0, and Ended(), once it is over.
  template <typename Render>
  size_t Play(int16_t* out, size_t n, Render&& render) {
    if (at_ == step_.size()) {
      if (Over()) {
        ended_ = true;
        return 0;
      }
      step_.resize(NextStep());
      render(step_.data(), step_.size());
      Heard(step_.data(), step_.size());
      at_ = 0;
    }
    const size_t take = std::min(n, step_.size() - at_);
    if (out) std::copy_n(step_.data() + at_, take, out);
    at_ += take;
    return take;
  }
  bool Ended() const { return ended_; }

 private:
  static constexpr uint64_t kSilentEnough = static_cast<uint64_t>(0.1 * opl2::kNativeRate);
  static constexpr int kSilenceLevel = 2;
  uint64_t longest_, rendered_ = 0, silent_ = 0;
  std::vector<int16_t> step_;
  size_t at_ = 0;
  bool ended_ = false;
};
