#include "song/threaded_render.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "opl2/opl2.h"
#include "song/release_tail.h"
#include "soundfile/worker_threads.h"

namespace {

using soundfile::SoundWriter;
using platform::OutputStage;

// A block is a whole number of the tail's steps, so a tail that starts a
// block keeps its steps inside blocks.
constexpr size_t kBlock = 4 * ReleaseTail::kStep;
constexpr size_t kBlocksInFlight = 16;

constexpr uint16_t kAllChannels = 0x1FF;

struct Block {
  uint64_t start = 0;
  size_t length = 0;
  bool tail_starts = false;
  std::vector<TimedWrite> writes;
  std::vector<std::vector<int32_t>> sums;  // one per group
  std::vector<int16_t> out;                // mixed and converted
  size_t done = 0;                         // groups that have rendered it
  size_t keep = 0;     // of the samples, those before the tail's end
  bool staged = false;  // through the output stage
};

// The groups' sums added up, as the chip's output.
void Mix(Block& b, size_t groups, bool linear) {
  int32_t* __restrict total = b.sums[0].data();
  for (size_t g = 1; g < groups; ++g) {
    const int32_t* __restrict s = b.sums[g].data();
    for (size_t i = 0; i < b.length; ++i) total[i] += s[i];
  }
  opl2::Chip::SumsToOutput(total, b.out.data(), b.length, linear);
}

class Pipeline {
 public:
  Pipeline(const ParallelPlan& plan, soundfile::SoundWriter* file, const RenderProgress& progress)
      : plan_(plan),
        groups_(ChannelGroups(static_cast<int>(soundfile::UsableThreads(static_cast<unsigned>(plan.threads))))),
        file_(file),
        progress_(progress),
        ring_(kBlocksInFlight) {
    for (Block& b : ring_) {
      b.sums.assign(groups_.size(), std::vector<int32_t>(kBlock));
      b.out.resize(kBlock);
    }
  }

  uint64_t Run(const WriteSource& source, uint64_t* clipped) {
    std::vector<std::thread> threads;
    for (size_t g = 0; g < groups_.size(); ++g) threads.emplace_back([this, g] { Synthesise(g); });
    threads.emplace_back([this] { Stage(); });
    threads.emplace_back([this] { Write(); });
    Produce(source);
    for (std::thread& t : threads) t.join();
    if (clipped) *clipped = clipped_;
    return total_;
  }

 private:
  // The player, ahead of the rest by at most the blocks in flight.
  void Produce(const WriteSource& source) {
    uint64_t position = 0, tail_left = 0;
    bool in_tail = false;
    for (uint64_t k = 0;; ++k) {
      {
        std::unique_lock lock(m_);
        space_.wait(lock, [&] { return stop_ || consumed_ + kBlocksInFlight > k; });
        if (stop_) break;
      }
      Block& b = ring_[k % kBlocksInFlight];
      b.writes.clear();
      b.start = position;
      b.tail_starts = false;
      b.done = 0;
      b.staged = false;
      size_t n = 0;
      if (!in_tail) {
        n = source(kBlock, &b.writes);
        if (!n && plan_.tail) {
          in_tail = b.tail_starts = true;
          tail_left = plan_.longest_tail;
        }
      }
      if (in_tail) {
        n = static_cast<size_t>(std::min<uint64_t>(kBlock, tail_left));
        tail_left -= n;
      }
      std::lock_guard lock(m_);
      if (!n) {
        last_ = k;
        work_.notify_all();
        ready_.notify_all();
        break;
      }
      b.length = n;
      position += n;
      produced_ = k + 1;
      work_.notify_all();
    }
  }

  // Waits for block k to be produced; false when there is none (or the
  // render stops).
  bool WaitProduced(uint64_t k) {
    std::unique_lock lock(m_);
    work_.wait(lock, [&] { return stop_ || produced_ > k || last_ <= k; });
    return !stop_ && produced_ > k;
  }

  // One group's chip, computing only its channels, fed every write in the
  // order and at the samples the player made them. The last group done with
  // a block tells the stage.
  void Synthesise(size_t g) {
    opl2::Chip chip;
    chip.SetChannelMask(groups_[g]);
    chip.SetSumMask(plan_.heard);
    for (uint64_t k = 0; WaitProduced(k); ++k) {
      Block& b = ring_[k % kBlocksInFlight];
      int32_t* sums = b.sums[g].data();
      uint64_t at = b.start;
      for (const TimedWrite& w : b.writes) {
        if (w.at > at) {
          chip.RenderSums(sums + (at - b.start), static_cast<size_t>(w.at - at));
          at = w.at;
        }
        chip.WriteRegisterAt(w.period, w.reg, w.value);
      }
      chip.RenderSums(sums + (at - b.start), static_cast<size_t>(b.start + b.length - at));
      std::lock_guard lock(m_);
      if (++b.done == groups_.size()) ready_.notify_one();
    }
  }

  // Takes the rendered blocks in order, mixes them, ends the tail, and puts
  // them through the output stage. The mix is the stage's and not the last
  // group's: the group of channels 6-8, which has three channels to the
  // others' two or one, is most often the last, and every thread waits for
  // it.
  void Stage() {
    OutputStage stage(plan_.settings);
    ReleaseTail tail(plan_.longest_tail);
    bool in_tail = false, over = false;
    uint64_t k = 0;
    for (; !over; ++k) {
      {
        std::unique_lock lock(m_);
        ready_.wait(lock, [&] {
          return stop_ || last_ <= k || (produced_ > k && ring_[k % kBlocksInFlight].done == groups_.size());
        });
        if (stop_ || produced_ <= k) break;
      }
      Block& b = ring_[k % kBlocksInFlight];
      Mix(b, groups_.size(), plan_.linear);
      b.keep = b.length;
      in_tail = in_tail || b.tail_starts;
      if (in_tail) {
        for (b.keep = 0; b.keep < b.length;) {
          if (tail.Over()) {
            over = true;
            break;
          }
          const size_t step = std::min(ReleaseTail::kStep, b.length - b.keep);
          tail.Heard(b.out.data() + b.keep, step);
          b.keep += step;
        }
      }
      stage.Process(b.out.data(), b.keep);
      std::lock_guard lock(m_);
      b.staged = true;
      staged_.notify_one();
    }
    std::lock_guard lock(m_);
    clipped_ = stage.Clipped();
    staged_count_ = k;
    staged_.notify_one();
  }

  // Writes the staged blocks in order and frees their slots; the first
  // failure stops the render.
  void Write() {
    if (file_) file_->EncodeInThread();
    for (uint64_t k = 0;; ++k) {
      {
        std::unique_lock lock(m_);
        staged_.wait(lock, [&] { return staged_count_ <= k || (produced_ > k && ring_[k % kBlocksInFlight].staged); });
        if (staged_count_ <= k) break;
      }
      const Block& b = ring_[k % kBlocksInFlight];
      if (file_) file_->Write(b.out.data(), b.keep);
      total_ += b.keep;
      if (progress_) progress_(total_);
      std::lock_guard lock(m_);
      consumed_ = k + 1;
      if (file_ && !file_->Ok()) break;
      space_.notify_one();
    }
    std::lock_guard lock(m_);
    stop_ = true;
    space_.notify_all();
    work_.notify_all();
    ready_.notify_all();
  }

  const ParallelPlan plan_;
  const std::vector<uint16_t> groups_;
  soundfile::SoundWriter* const file_;
  const RenderProgress& progress_;
  std::vector<Block> ring_;
  std::mutex m_;
  // What the producer, the synthesis threads, the stage and the writer wait
  // for: a free slot, a block to render, a block rendered, a block staged.
  std::condition_variable space_, work_, ready_, staged_;
  uint64_t produced_ = 0, consumed_ = 0;
  uint64_t staged_count_ = UINT64_MAX;  // the blocks the stage passed on, once it is done
  uint64_t last_ = UINT64_MAX;  // the number of blocks, once known
  bool stop_ = false;
  uint64_t total_ = 0, clipped_ = 0;
};

}  // namespace

std::vector<uint16_t> ChannelGroups(int threads) {
  // Channels 0-5 shared out as evenly as the threads allow, 6-8 as one.
  switch (std::clamp(threads, 1, 7)) {
    case 1: return {kAllChannels};
    case 2: return {0x01F, 0x1E0};
    case 3: return {0x007, 0x038, 0x1C0};
    case 4: return {0x003, 0x00C, 0x030, 0x1C0};
    case 5: return {0x003, 0x00C, 0x010, 0x020, 0x1C0};
    case 6: return {0x003, 0x004, 0x008, 0x010, 0x020, 0x1C0};
    default: return {0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x1C0};
  }
}

uint64_t RenderInThreads(const WriteSource& source, const ParallelPlan& plan, soundfile::SoundWriter* file,
                         const RenderProgress& progress, uint64_t* clipped) {
  return Pipeline(plan, file, progress).Run(source, clipped);
}
