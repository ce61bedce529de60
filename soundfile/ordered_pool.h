// Jobs worked on by up to N threads of the pool's own and handed back in the
// order they were submitted, in the thread that submits them. At most N + 1
// jobs are held at a time (N being worked on, one waiting its turn), so that
// no worker waits for the caller while there is work, and memory stays
// bounded: Submit first hands back the jobs done at the front, and waits for
// the oldest while N + 1 are held; a job handed back is let go at once, with
// what it holds. Threads start as the jobs need them. With
// N = 0 each job is worked on in the caller's thread as it is submitted.
//
// A delivery that returns false stops the pool: nothing more is worked on or
// handed back, and Submit and Finish return false. An exception thrown by a
// job's work is thrown again by the Submit or Finish that reaches its turn,
// after the jobs before it; the pool is stopped then too. The destructor
// lets the jobs being worked on finish, drops the rest and joins the threads.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace soundfile {

// The threads, the order and the bound, whatever the jobs are; jobs are
// known by their slot, 0..N.
class OrderedPoolCore {
 public:
  OrderedPoolCore(const OrderedPoolCore&) = delete;
  OrderedPoolCore& operator=(const OrderedPoolCore&) = delete;

  unsigned Threads() const { return threads_; }
  bool Ok() const { return !failed_; }

 protected:
  explicit OrderedPoolCore(unsigned threads);
  ~OrderedPoolCore();

  // The work on the job in `slot`, in worker thread `worker` (0..N-1).
  virtual void Run(size_t slot, unsigned worker) = 0;
  // Hands back the jobs done at the front, in order, and waits for the
  // oldest while more than `most` are held. False once the pool is stopped.
  bool HandBack(size_t most, const std::function<bool(size_t slot)>& deliver);
  // The slot the next job goes in (free once fewer than N + 1 are held).
  size_t NextSlot() const { return submitted_ % slots_; }
  // The job in NextSlot() is ready for a worker.
  void Queue();
  // Lets the running jobs finish and joins the threads.
  void Stop();

  bool failed_ = false;  // the caller's thread only

 private:
  void Work(unsigned worker);

  const unsigned threads_;
  const size_t slots_;
  std::mutex m_;
  std::condition_variable queued_, front_done_;
  uint64_t submitted_ = 0, started_ = 0, delivered_ = 0;
  unsigned idle_ = 0;  // workers waiting for a job
  bool stopping_ = false;
  std::vector<char> done_;
  std::vector<std::exception_ptr> errors_;
  std::vector<std::thread> workers_;
};

template <typename Job>
class OrderedPool : public OrderedPoolCore {
 public:
  using Work = std::function<void(Job& job, unsigned worker)>;
  // Runs in the thread that calls Submit or Finish; false stops the pool.
  using Deliver = std::function<bool(Job& job)>;

  OrderedPool(unsigned threads, Work work)
      : OrderedPoolCore(threads), work_(std::move(work)), jobs_(threads ? threads + 1 : 0) {}
  ~OrderedPool() { Stop(); }

  bool Submit(Job job, const Deliver& deliver) {
    if (failed_) return false;
    if (!Threads()) {
      failed_ = true;  // until the work has returned
      work_(job, 0);
      failed_ = !deliver(job);
      return !failed_;
    }
    if (!HandBack(Threads(), [&](size_t slot) { return HandOver(slot, deliver); })) return false;
    jobs_[NextSlot()] = std::move(job);
    Queue();
    return true;
  }
  // Hands back every job held.
  bool Finish(const Deliver& deliver) {
    return HandBack(0, [&](size_t slot) { return HandOver(slot, deliver); });
  }

 private:
  void Run(size_t slot, unsigned worker) override { work_(jobs_[slot], worker); }
  // A job handed back is no longer held: what it keeps goes with it.
  bool HandOver(size_t slot, const Deliver& deliver) {
    const bool ok = deliver(jobs_[slot]);
    jobs_[slot] = Job();
    return ok;
  }

  Work work_;
  std::vector<Job> jobs_;
};

}  // namespace soundfile
