#include "song/stem_render.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "song/release_tail.h"
#include "soundfile/worker_threads.h"

namespace {

using platform::OutputStage;
using soundfile::SoundWriter;

// A whole number of the tail's steps, so that a tail that starts a block
// keeps its steps inside blocks, as the threaded render has them.
constexpr size_t kBlock = 4 * ReleaseTail::kStep;
constexpr size_t kBlocksInFlight = 8;
constexpr int kUnits = opl2::kUnitCount;
constexpr int kMix = kUnits;  // the files: the stems, then the mix

struct Block {
  size_t length = 0;
  std::array<std::vector<int16_t>, kUnits + 1> out;
  size_t written = 0;  // the writing threads done with it
};

class StemPipeline {
 public:
  StemPipeline(const StemPlan& plan, soundfile::SoundWriter* const (&stems)[kUnits], SoundWriter* mix,
               const RenderProgress& progress)
      : plan_(plan), progress_(progress), ring_(kBlocksInFlight), tail_(plan.longest_tail) {
    for (int u = 0; u < kUnits; ++u) {
      files_[u] = stems[u];
      sums_[u].resize(kBlock);
      stages_.push_back(std::make_unique<OutputStage>(plan.settings));
    }
    files_[kMix] = mix;
    mix_stage_ = std::make_unique<OutputStage>(plan.settings);
    total_.resize(kBlock);
    partial_.resize(kBlock);
    heard_.resize(kBlock);
    for (Block& b : ring_)
      for (std::vector<int16_t>& o : b.out) o.resize(kBlock);
    for (int f = 0; f <= kMix; ++f)
      if (files_[f]) writing_.push_back(f);
    writers_ = std::min<size_t>(soundfile::UsableThreads(plan.threads), std::max<size_t>(writing_.size(), 1));
  }

  StemOutcome Run(const WriteSource& source) {
    std::vector<std::thread> threads;
    if (writers_ > 1)
      for (size_t w = 0; w < writers_; ++w) threads.emplace_back([this, w] { Write(w); });
    Produce(source);
    for (std::thread& t : threads) t.join();
    outcome_.clipped = plan_.linear ? stages_[kUnits - 1]->Clipped() : mix_stage_->Clipped();
    return outcome_;
  }

 private:
  // The player's writes into the chip, block by block, each block's sums
  // through the stages; the blocks to the writing threads, or written here.
  void Produce(const WriteSource& source) {
    std::vector<TimedWrite> writes;
    uint64_t position = 0, tail_left = 0;
    bool in_tail = false;
    for (uint64_t k = 0;; ++k) {
      if (writers_ > 1) {
        std::unique_lock lock(m_);
        space_.wait(lock, [&] { return stop_ || k < kBlocksInFlight || ring_[k % kBlocksInFlight].written == writers_; });
        if (stop_) break;
      }
      writes.clear();
      size_t n = 0;
      if (!in_tail) {
        n = source(kBlock, &writes);  // 0 at the music's end, with the key-offs
        if (!n && plan_.tail) {
          in_tail = true;
          tail_left = plan_.longest_tail;
        }
      }
      if (in_tail) {
        n = static_cast<size_t>(std::min<uint64_t>(kBlock, tail_left));
        tail_left -= n;
      }
      const size_t keep = n ? Make(writes, position, n, in_tail, ring_[k % kBlocksInFlight]) : 0;
      position += n;
      outcome_.samples += keep;
      if (keep && progress_) progress_(outcome_.samples);
      const bool last = keep < n || !n;
      if (writers_ <= 1) {
        if (keep && !WriteBlock(ring_[k % kBlocksInFlight], 0)) break;
        if (last) break;
        continue;
      }
      std::lock_guard lock(m_);
      if (keep) {
        ring_[k % kBlocksInFlight].written = 0;
        produced_ = k + 1;
      }
      if (last) last_ = produced_;
      work_.notify_all();
      if (last) break;
    }
    std::lock_guard lock(m_);
    if (last_ == UINT64_MAX) last_ = produced_;
    work_.notify_all();
  }

  // A block's samples into b.out; returns those kept (fewer where the tail
  // ends).
  size_t Make(const std::vector<TimedWrite>& writes, uint64_t start, size_t n, bool in_tail, Block& b) {
    Synthesise(writes, start, n);
    std::fill_n(total_.begin(), n, 0);
    for (int u = 0; u < kUnits; ++u) {
      const int32_t* s = sums_[u].data();
      bool sounds = false;
      for (size_t i = 0; i < n; ++i) {
        total_[i] += s[i];
        sounds |= s[i] != 0;
      }
      sounds_[u] = sounds;
      if (sounds) outcome_.sounded = static_cast<uint16_t>(outcome_.sounded | 1u << u);
    }
    int16_t* mix = b.out[kMix].data();
    opl2::Chip::SumsToOutput(total_.data(), mix, n, plan_.linear);
    size_t keep = n;
    if (in_tail) {
      for (keep = 0; keep < n && !tail_.Over();) {
        const size_t step = std::min(ReleaseTail::kStep, n - keep);
        tail_.Heard(mix + keep, step);
        keep += step;
      }
    }
    if (plan_.linear)
      StageLinear(b, keep);
    else
      StageEach(b, keep);
    b.length = keep;
    return keep;
  }

  void Synthesise(const std::vector<TimedWrite>& writes, uint64_t start, size_t n) {
    uint64_t at = start;
    const auto render = [&](size_t length) {
      int32_t* to[kUnits];
      for (int u = 0; u < kUnits; ++u) to[u] = sums_[u].data() + (at - start);
      chip_.RenderUnitSums(to, opl2::kEveryUnit, length);
      at += length;
    };
    for (const TimedWrite& w : writes) {
      if (w.at > at) render(static_cast<size_t>(w.at - at));
      chip_.WriteRegisterAt(w.period, w.reg, w.value);
    }
    render(static_cast<size_t>(start + n - at));
  }

  // Each unit alone through the DAC and a stage; the mix through its own.
  // A stage at rest gives 0 for 0.
  void StageEach(Block& b, size_t n) {
    for (int u = 0; u < kUnits; ++u) {
      if (!sounds_[u] && AtRest(*stages_[u])) {
        std::fill_n(b.out[u].begin(), n, int16_t{0});
        continue;
      }
      opl2::Chip::SumsToOutput(sums_[u].data(), b.out[u].data(), n, false);
      stages_[u]->Process(b.out[u].data(), n);
    }
    mix_stage_->Process(b.out[kMix].data(), n);
  }

  static bool Same(const OutputStage::Memory& a, const OutputStage::Memory& b) {
    return a.last_in == b.last_in && a.last_out == b.last_out;
  }
  static bool AtRest(const OutputStage& stage) { return Same(stage.Save(), {}); }

  // Stage u takes the clamped sum of units 0 to u; stem u is the difference
  // of stages u and u-1 (stage -1: 0, at rest), and the mix stage u's output
  // for the last unit. A unit silent in the block leaves stage u's input
  // that of u-1: from the same memory it gives the same, so it is taken
  // from there (but for the last, whose stage counts the mix's clipping).
  void StageLinear(Block& b, size_t n) {
    int32_t* sum = partial_.data();
    int16_t* heard = heard_.data();
    int16_t* before = b.out[kMix].data();
    std::fill_n(sum, n, 0);
    std::fill_n(before, n, int16_t{0});
    OutputStage::Memory below_start{}, below_end{};
    for (int u = 0; u < kUnits; ++u) {
      const OutputStage::Memory start = stages_[u]->Save();
      if (!sounds_[u] && u < kUnits - 1 && Same(start, below_start)) {
        std::fill_n(b.out[u].begin(), n, int16_t{0});
        stages_[u]->Restore(below_end);
        below_start = start;
        continue;
      }
      below_start = start;
      const int32_t* s = sums_[u].data();
      for (size_t i = 0; i < n; ++i) sum[i] += s[i];
      opl2::Chip::SumsToOutput(sum, heard, n, true);
      stages_[u]->Process(heard, n);
      int16_t* stem = b.out[u].data();
      for (size_t i = 0; i < n; ++i) {
        stem[i] = static_cast<int16_t>(std::clamp(heard[i] - before[i], -32768, 32767));
        before[i] = heard[i];
      }
      below_end = stages_[u]->Save();
    }
  }

  // The block's files of writing thread w; false once one has failed.
  bool WriteBlock(const Block& b, size_t w) {
    for (size_t i = w; i < writing_.size(); i += writers_) {
      SoundWriter* file = files_[writing_[i]];
      file->Write(b.out[writing_[i]].data(), b.length);
      if (!file->Ok()) return false;
    }
    return true;
  }

  void Write(size_t w) {
    for (uint64_t k = 0;; ++k) {
      {
        std::unique_lock lock(m_);
        work_.wait(lock, [&] { return stop_ || produced_ > k || last_ <= k; });
        if (stop_ || produced_ <= k) return;
      }
      const bool ok = WriteBlock(ring_[k % kBlocksInFlight], w);
      std::lock_guard lock(m_);
      ++ring_[k % kBlocksInFlight].written;
      if (!ok) {
        stop_ = true;
        work_.notify_all();
      }
      space_.notify_all();
    }
  }

  const StemPlan plan_;
  const RenderProgress& progress_;
  SoundWriter* files_[kUnits + 1] = {};
  std::vector<int> writing_;  // the files there are
  size_t writers_ = 1;
  opl2::Chip chip_;
  std::array<std::vector<int32_t>, kUnits> sums_;
  std::array<bool, kUnits> sounds_{};  // in the block
  std::vector<int32_t> total_, partial_;
  std::vector<int16_t> heard_;
  std::vector<std::unique_ptr<OutputStage>> stages_;
  std::unique_ptr<OutputStage> mix_stage_;
  std::vector<Block> ring_;
  ReleaseTail tail_;
  StemOutcome outcome_;
  std::mutex m_;
  // What the player waits for (a slot written by every writing thread) and
  // what the writing threads wait for (a block made).
  std::condition_variable space_, work_;
  uint64_t produced_ = 0, last_ = UINT64_MAX;
  bool stop_ = false;
};

}  // namespace

StemOutcome RenderStems(const WriteSource& source, const StemPlan& plan,
                        soundfile::SoundWriter* const (&stems)[opl2::kUnitCount], soundfile::SoundWriter* mix,
                        const RenderProgress& progress) {
  return StemPipeline(plan, stems, mix, progress).Run(source);
}
