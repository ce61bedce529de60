// A resting sine modulator with feedback, moved on over a stretch at once
// (opl2/resting.h), ends with the outputs and phase that stepping it sample
// by sample gives: its output is -1 on the negative half of its phase index
// offset by (out + prev) >> (9 - FB), else 0.
#include "opl2/resting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

void SampleBySample(opl2::Operator& m, int feedback, uint32_t inc, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t offset = (m.out + m.prev_out) >> (9 - feedback);
    m.prev_out = m.out;
    m.out = (((m.phase >> 9) + static_cast<uint32_t>(offset)) & 0x200) ? -1 : 0;
    m.phase = (m.phase + inc) & opl2::kPhaseMask;
  }
}

// Increments that hold the index (0), move it less than a step a sample,
// one step, steps that land on 0 and 200h every few samples (180h, 200h,
// 100h steps) and a half-turn a sample; then any.
TEST(Opl2Resting, AStretchAtOnceEndsAsSampleBySample) {
  constexpr uint32_t kIncrements[] = {0, 1, 37, 300, 511, 512, 1024, 0x180 << 9, 0x200 << 9, 0x100 << 9, 1u << 18};
  constexpr int32_t kOutputs[] = {0, -1, 3, -200};  // resting ones, and what a slot gave before its rest
  std::mt19937 rng(25);
  for (int trial = 0; trial < 40000; ++trial) {
    opl2::Operator start;
    const bool listed = trial % 2 == 0;
    const uint32_t inc = listed ? kIncrements[rng() % std::size(kIncrements)] : rng() % 200000;
    // Phases at or just off the two points where the offset moves the half.
    const uint32_t near = (rng() % 2 ? 0x200u : 0u) << 9;
    start.phase = (rng() % 3 ? (near + rng() % 2048 - 1024) : rng()) & opl2::kPhaseMask;
    start.out = kOutputs[rng() % 4];
    start.prev_out = kOutputs[rng() % 4];
    const int feedback = 1 + static_cast<int>(rng() % 7);
    const uint32_t n = rng() % 3 ? rng() % 40 : rng() % 600;
    opl2::Operator fast = start, slow = start;
    opl2::SkipFeedbackSine(fast, feedback, inc, n);
    SampleBySample(slow, feedback, inc, n);
    ASSERT_TRUE(fast.out == slow.out && fast.prev_out == slow.prev_out && fast.phase == slow.phase)
        << "phase " << start.phase << ", inc " << inc << ", out " << start.out << ", prev " << start.prev_out
        << ", FB " << feedback << ", " << n << " samples: " << fast.out << "/" << fast.prev_out << " against "
        << slow.out << "/" << slow.prev_out;
  }
}

}  // namespace
