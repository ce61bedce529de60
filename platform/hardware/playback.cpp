/*
 * Plays register writes on a real chip at the times they are due. Write and Sync put timed items
 * in a queue under mutex_; the sender thread waits until each is due, writes it to the device and
 * records how late it was. An optional pacer thread pulls samples from options_.pace at the chip's
 * rate and discards them. If a write fails, the sender marks the device lost and calls the
 * handler; Stop joins both threads before it resets the chip.
 */
#include "platform/hardware/playback.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "opl2/opl2.h"
#include "platform/ending_signals.h"
#include "platform/hardware/signal_reset.h"

namespace platform::hardware {
namespace {

constexpr uint64_t kPaceEveryNs = 2'000'000;
// A sleep is cut into pieces of at most this, so that Stop is seen.
constexpr uint64_t kLongestSleepNs = 50'000'000;
constexpr uint64_t kLagStepNs = 100'000;
constexpr size_t kScratch = 1024;

class RealTimer : public Timer {
 public:
  uint64_t Now() override { return MonotonicNanoseconds(); }
  void SleepUntil(uint64_t ns) override {
    const timespec t{static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
  }
};

// Chip time: one sample every 72 cycles of the 3,579,545 Hz master clock.
uint64_t NanosecondsAt(uint64_t samples) {
  // The product needs 128 bits: in 64 it would overflow after about 256 million samples, some 86
  // minutes of music.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(samples) * 72'000'000'000ull / opl2::kMasterClock);
}
uint64_t SamplesIn(uint64_t ns) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * opl2::kMasterClock / 72'000'000'000ull);
}

bool KeyRegister(int r) { return (r >= 0xB0 && r <= 0xB8) || r == 0xBD; }

// Threads started with the ending signals blocked, so that their handlers
// run on the program's own thread, never in the middle of a write.
template <typename F>
std::thread Unsignalled(F&& f) {
  sigset_t all, old;
  AllEndingSignals(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread t(std::forward<F>(f));
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

}  // namespace

Timer& MonotonicTimer() {
  static RealTimer timer;
  return timer;
}

Playback::Playback(std::unique_ptr<OplDevice> device, const Options& options)
    : device_(std::move(device)), options_(options), timer_(options.timer ? *options.timer : MonotonicTimer()) {}

Playback::~Playback() { Stop(); }

void Playback::Start() {
  started_ = true;
  start_ = timer_.Now();
  origin_ = start_ + options_.lead_ns;
  // The pacer first: a sender that loses the device at once joins it.
  if (options_.pace) pacer_ = Unsignalled([this] { Pace(); });
  sender_ = Unsignalled([this] { Send(); });
}

// The caller holds mutex_. queued_ keeps the last value queued for each register, which may be
// ahead of what the chip has received.
void Playback::Queue(uint64_t period, uint8_t reg, uint8_t value) {
  queue_.push_back({period, reg, value});
  queued_[reg] = value;
}

void Playback::Write(uint64_t period, uint8_t reg, uint8_t value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || lost_.load()) return;
    Queue(period, reg, value);
  }
  wake_.notify_one();
}

// Works in three steps: keys off, then the other registers that differ, then the key registers, so
// no voice is changed while its key is on. Queue updates queued_ at once: with B0h at 31h and a
// target of 31h, the first step queues 11h, and the last sees a difference and queues 31h, which
// restarts the note.
void Playback::Sync(uint64_t period, const std::array<uint8_t, 256>& registers) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || lost_.load()) return;
    for (uint8_t c = 0; c < 9; ++c) {
      const uint8_t reg = static_cast<uint8_t>(0xB0 + c);
      if (queued_[reg] & 0x20) Queue(period, reg, queued_[reg] & 0xDF);
    }
    if (queued_[0xBD] & 0x1F) Queue(period, 0xBD, queued_[0xBD] & 0xE0);
    // 02h-04h are the timers, which make no sound; the chip has nothing past F5h.
    for (int r = 0x01; r <= 0xF5; ++r) {
      if ((r >= 0x02 && r <= 0x04) || KeyRegister(r) || registers[r] == queued_[r]) continue;
      Queue(period, static_cast<uint8_t>(r), registers[r]);
    }
    for (int r = 0xB0; r <= 0xBD; ++r)
      if (KeyRegister(r) && registers[r] != queued_[r]) Queue(period, static_cast<uint8_t>(r), registers[r]);
  }
  wake_.notify_one();
}

bool Playback::Put(const Item& item) {
  // busy is raised before halt is read. With the order reversed, halt could be set between the two
  // and a write would begin unseen.
  gate_.busy.store(1);
  if (gate_.halt.load()) {  // an ending signal resets the chip: wait for the end
    gate_.busy.store(0);
    while (true) pause();
  }
  const bool ok = device_->Write(item.reg, item.value);
  gate_.busy.store(0);
  return ok;
}

void Playback::Send() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (queue_.empty()) {
      sending_ = false;
      flushed_.notify_all();
      wake_.wait(lock);
      continue;
    }
    // The item is copied but stays in the queue during the sleep, because Stop may clear the queue
    // while the mutex is free; each turn looks again.
    const Item item = queue_.front();
    const uint64_t due = origin_ + NanosecondsAt(item.period);
    const uint64_t now = timer_.Now();
    if (now < due) {
      lock.unlock();
      timer_.SleepUntil(std::min(due, now + kLongestSleepNs));
      lock.lock();
      continue;
    }
    queue_.pop_front();
    sending_ = true;
    lock.unlock();
    const bool ok = Put(item);
    const uint64_t sent = device_->SentAt();
    lock.lock();
    if (!ok) break;
    const uint64_t lag = sent > due ? sent - due : 0;
    // A lag of 250,000 ns goes to step 2; lags past the table's end share the last step.
    ++lag_steps_[std::min<uint64_t>(lag / kLagStepNs, lag_steps_.size() - 1)];
    lag_max_ns_ = std::max(lag_max_ns_, lag);
  }
  if (stop_) return;
  queue_.clear();
  lost_.store(true);
  sending_ = false;
  flushed_.notify_all();
  lock.unlock();
  // Called without the mutex, so the handler may call methods that take it. It must not call Stop,
  // which would join the sender's own thread.
  Lose();
}

// On the sender's thread, once: the pacing ends, then the program is told.
void Playback::Lose() {
  pace_stop_.store(true);
  if (pacer_.joinable()) pacer_.join();
  const int e = device_->Error();
  const std::string what = device_->State() == LinkState::kGone ? "is gone" : "failed";
  const std::string line = options_.name + ": the device " + what + " (" + std::strerror(e) +
                           "); the music goes on through the emulation";
  if (lost_handler_) lost_handler_(line);
}

void Playback::Pace() {
  std::vector<int16_t> scratch(kScratch);
  uint64_t pulled = 0;
  while (!pace_stop_.load()) {
    timer_.SleepUntil(timer_.Now() + kPaceEveryNs);
    // The count comes from the time since start_, not from a sum of sleeps, so a late wake is made
    // up. After 100 ms it is 4971 samples, pulled as four blocks of 1024 and one of 875.
    const uint64_t due = SamplesIn(timer_.Now() - start_);
    while (pulled < due && !pace_stop_.load()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(due - pulled, kScratch));
      options_.pace->Pull(scratch.data(), n);
      pulled += n;
    }
  }
}

// Returns once the device has taken the last queued write, whose bytes may still be on the serial
// line, or once playback is lost or stopped. Call it after Start: without the sender, queued items
// would keep it waiting.
void Playback::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  flushed_.wait(lock, [this] { return (queue_.empty() && !sending_) || lost_.load() || stop_; });
}

void Playback::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = stop_ = true;
    // Writes still queued are dropped; call Flush first to have them played.
    queue_.clear();
  }
  wake_.notify_all();
  flushed_.notify_all();
  if (sender_.joinable()) sender_.join();
  pace_stop_.store(true);
  if (pacer_.joinable()) pacer_.join();
  DisarmSignalReset(this);
  if (!started_ || lost_.load()) return;
  // An ending signal that comes meanwhile waits: its own reset would cut
  // into this one.
  sigset_t all, old;
  AllEndingSignals(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  gate_.busy.store(1);
  device_->Reset();
  gate_.busy.store(0);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::string DescribeLag(const std::string& name, const LagFigures& f) {
  char text[160];
  std::snprintf(text, sizeof text, ": %llu writes, lag median %.2f ms, 99%% %.2f ms, max %.2f ms",
                static_cast<unsigned long long>(f.writes), f.median_ms, f.p99_ms, f.max_ms);
  return name + text;
}

// The percentiles come from the step counts, as the middle of the step that holds the ranked
// write. Of 101 writes the median has rank 50; if that falls in step 2, the result is 0.25 ms. The
// maximum is exact.
LagFigures Playback::Lag() const {
  std::lock_guard<std::mutex> lock(mutex_);
  LagFigures f;
  for (uint64_t n : lag_steps_) f.writes += n;
  if (!f.writes) return f;
  const auto at = [&](double share) {
    const uint64_t rank = static_cast<uint64_t>(share * static_cast<double>(f.writes - 1));
    uint64_t seen = 0;
    for (size_t i = 0; i < lag_steps_.size(); ++i) {
      seen += lag_steps_[i];
      if (seen > rank) return (static_cast<double>(i) + 0.5) * kLagStepNs / 1e6;
    }
    return 0.0;
  };
  f.median_ms = at(0.5);
  f.p99_ms = at(0.99);
  f.max_ms = static_cast<double>(lag_max_ns_) / 1e6;
  return f;
}

}  // namespace platform::hardware
