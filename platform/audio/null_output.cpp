// The real-time null output: a thread that wakes every few milliseconds and
// pulls from the source the time that has passed, so the music keeps time
// (ticks, fade, status) while nothing is heard.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "opl2/opl2.h"
#include "platform/audio/output.h"

namespace platform::audio {
namespace {

constexpr auto kWakeEvery = std::chrono::milliseconds(5);
// Samples of chip time in ns nanoseconds: ns * 3,579,545 / (72 * 10^9).
uint64_t SamplesIn(uint64_t ns) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * opl2::kMasterClock / 72'000'000'000ull);
}
const uint64_t kOverdue = SamplesIn(40'000'000);

class NullOutput : public PlaybackOutput {
 public:
  NullOutput(SampleSource& source, Clock& time) : source_(source), time_(time), t0_(time.NowNanoseconds()) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~NullOutput() override { Stop(); }

  void Stop() override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    std::lock_guard<std::mutex> guard(join_mutex_);
    if (thread_.joinable()) thread_.join();
  }

  uint64_t Underruns() const override { return underruns_.load(std::memory_order_relaxed); }
  std::string Describe() const override { return "null output (silent, real time)"; }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, kWakeEvery, [this] { return stop_; });
      if (stop_) break;
      lock.unlock();
      uint64_t due = SamplesIn(time_.NowNanoseconds() - t0_);
      if (due > pulled_) {
        if (due - pulled_ > kOverdue) underruns_.fetch_add(1, std::memory_order_relaxed);
        source_.Pull(nullptr, due - pulled_);
        pulled_ = due;
      }
      lock.lock();
    }
  }

  SampleSource& source_;
  Clock& time_;
  const uint64_t t0_;    // when the output opened
  uint64_t pulled_ = 0;  // samples of time pulled since then
  std::mutex mutex_, join_mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<uint64_t> underruns_{0};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PlaybackOutput> OpenNullOutput(SampleSource& source, Clock& time) {
  return std::make_unique<NullOutput>(source, time);
}

}  // namespace platform::audio
