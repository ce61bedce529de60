/*
 * Runs jobs on worker threads and returns them in order by means of three counters under one
 * mutex. A job's number modulo the slot count is its slot, so delivered_ <= started_ <= submitted_
 * holds, and a slot is free again once delivered_ has passed it. The caller's thread moves
 * submitted_ and delivered_, the workers started_.
 */
#include "soundfile/ordered_pool.h"

namespace soundfile {

OrderedPoolCore::OrderedPoolCore(unsigned threads)
    : threads_(threads), slots_(threads + 1), done_(slots_, 0), errors_(slots_) {}

OrderedPoolCore::~OrderedPoolCore() { Stop(); }

// A worker notified but not yet awake still counts as idle while its job still counts as waiting,
// so the two balance: 2 jobs waiting and 1 idle worker add one thread.
void OrderedPoolCore::Queue() {
  {
    std::lock_guard lock(m_);
    ++submitted_;
    // A thread more while jobs wait that no idle worker will take.
    if (submitted_ - started_ > idle_ && workers_.size() < threads_) {
      const unsigned worker = static_cast<unsigned>(workers_.size());
      workers_.emplace_back([this, worker] { Work(worker); });
    }
  }
  queued_.notify_one();
}

void OrderedPoolCore::Work(unsigned worker) {
  std::unique_lock lock(m_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [&] { return stopping_ || started_ < submitted_; });
    --idle_;
    if (stopping_) return;
    const size_t slot = started_++ % slots_;
    lock.unlock();
    std::exception_ptr error;
    try {
      Run(slot, worker);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    done_[slot] = 1;
    errors_[slot] = std::move(error);
    // The caller waits for the oldest job only.
    if (slot == delivered_ % slots_) front_done_.notify_one();
  }
}

bool OrderedPoolCore::HandBack(size_t most, const std::function<bool(size_t slot)>& deliver) {
  while (!failed_) {
    size_t slot;
    std::exception_ptr error;
    {
      std::unique_lock lock(m_);
      const uint64_t held = submitted_ - delivered_;
      if (!held) return true;
      slot = delivered_ % slots_;
      if (!done_[slot]) {
        if (held <= most) return true;
        front_done_.wait(lock, [&] { return done_[slot] != 0; });
      }
      done_[slot] = 0;
      error = std::move(errors_[slot]);
      errors_[slot] = nullptr;
      // Counted before deliver reads the slot; nothing refills it meanwhile, because the same
      // thread submits the jobs.
      ++delivered_;
      if (error) stopping_ = true;
    }
    if (error) {
      failed_ = true;
      queued_.notify_all();
      std::rethrow_exception(error);
    }
    if (!deliver(slot)) {
      failed_ = true;
      {
        std::lock_guard lock(m_);
        stopping_ = true;
      }
      queued_.notify_all();
    }
  }
  return false;
}

void OrderedPoolCore::Stop() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  queued_.notify_all();
  // Joined without the lock, which a waiting worker must take again to see stopping_ and leave.
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

}  // namespace soundfile
