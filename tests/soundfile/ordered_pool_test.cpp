// The ordered pool: jobs come back in the order they went in whatever order
// the threads finish them, no more than one job beyond the threads is held,
// a failure stops it at the job that failed, and destruction waits for the
// jobs being worked on.
#include "soundfile/ordered_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using soundfile::OrderedPool;

// Holds the jobs that wait on it until it opens.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits (up to ten seconds) until `done` holds.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

struct Job {
  Job() = default;
  explicit Job(int n, std::shared_ptr<const int> k = nullptr) : number(n), keeps(std::move(k)) {}
  int number = -1;
  int result = 0;
  unsigned worker = 0;
  std::shared_ptr<const int> keeps;  // what the job holds on to
};

// Jobs that take uneven, scrambled times, and a first batch that finishes
// in reverse: each job of it is let go only once the one after it is done.
TEST(OrderedPool, InSubmissionOrderWhateverOrderTheThreadsFinish) {
  for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const int reversed = static_cast<int>(threads);
    std::vector<std::unique_ptr<Gate>> gates;
    for (int i = 0; i < reversed; ++i) gates.push_back(std::make_unique<Gate>());
    std::mutex m;
    std::vector<int> finished;
    OrderedPool<Job> pool(threads, [&](Job& job, unsigned worker) {
      if (job.number < reversed) gates[job.number]->Wait();
      volatile int spin = 0;
      for (int i = 0; i < (job.number * 7919) % 50000; ++i) spin = spin + 1;
      job.result = job.number * job.number;
      job.worker = worker;
      std::lock_guard lock(m);
      finished.push_back(job.number);
    });
    std::vector<int> delivered;
    bool in_range = true;
    auto deliver = [&](Job& job) {
      EXPECT_EQ(job.result, job.number * job.number);
      in_range = in_range && (threads ? job.worker < threads : job.worker == 0);
      delivered.push_back(job.number);
      return true;
    };
    // The first batch fits in what the pool holds, so Submit does not wait;
    // it is let go while the caller goes on submitting, and waiting for it.
    for (int i = 0; i < reversed; ++i) ASSERT_TRUE(pool.Submit(Job{i}, deliver));
    bool let_go = true;
    std::thread opener([&] {
      for (int i = reversed - 1; i >= 0; --i) {
        gates[i]->Open();
        let_go = let_go && Eventually([&] {
          std::lock_guard lock(m);
          return std::find(finished.begin(), finished.end(), i) != finished.end();
        });
      }
    });
    for (int i = reversed; i < 300; ++i) ASSERT_TRUE(pool.Submit(Job{i}, deliver));
    ASSERT_TRUE(pool.Finish(deliver));
    opener.join();
    ASSERT_TRUE(let_go);
    std::vector<int> in_order(300);
    for (int i = 0; i < 300; ++i) in_order[i] = i;
    EXPECT_EQ(delivered, in_order);
    EXPECT_TRUE(in_range) << "a worker outside 0..threads-1";
    std::vector<int> batch, backwards;
    for (int n : finished)
      if (n < reversed) batch.push_back(n);
    for (int i = reversed - 1; i >= 0; --i) backwards.push_back(i);
    EXPECT_EQ(batch, backwards) << "the first batch did not finish in reverse";
  }
}

// With every thread held up, the caller gets N + 1 jobs in (N working, one
// waiting its turn) and then waits in Submit; at no time are more held.
TEST(OrderedPool, HoldsAtMostOneJobMoreThanItsThreads) {
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    Gate gate;
    std::atomic<int> started{0}, accepted{0};
    OrderedPool<Job> pool(threads, [&](Job&, unsigned) {
      started.fetch_add(1);
      gate.Wait();
    });
    int delivered = 0, most_held = 0;
    std::thread caller([&] {
      for (int i = 0; i < 40; ++i) {
        if (!pool.Submit(Job{i}, [&](Job&) { return ++delivered, true; })) return;
        accepted.store(i + 1);
        most_held = std::max(most_held, i + 1 - delivered);
      }
      pool.Finish([&](Job&) { return ++delivered, true; });
    });
    const int bound = static_cast<int>(threads) + 1;
    EXPECT_TRUE(Eventually([&] { return accepted.load() == bound && started.load() == static_cast<int>(threads); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(accepted.load(), bound) << "Submit took a job beyond the bound";
    EXPECT_EQ(started.load(), static_cast<int>(threads)) << "not every thread is working";
    gate.Open();
    caller.join();
    EXPECT_EQ(delivered, 40);
    EXPECT_EQ(most_held, bound);
  }
}

// A job whose work throws: the jobs before it come back, its exception
// reaches the caller at its turn, and nothing after it comes back. A
// delivery that refuses stops the pool the same way.
TEST(OrderedPool, AFailureInAThreadStopsThePoolAtThatJob) {
  constexpr int kFailing = 5;
  for (unsigned threads : {0u, 3u}) {
    for (bool throws : {true, false}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << (throws ? "work throws" : "delivery refuses"));
      OrderedPool<Job> pool(threads, [&](Job& job, unsigned) {
        if (throws && job.number == kFailing) throw std::runtime_error("job 5 failed");
      });
      std::vector<int> delivered;
      auto deliver = [&](Job& job) {
        delivered.push_back(job.number);
        return throws || job.number != kFailing;
      };
      bool refused = false;
      std::string caught;
      try {
        for (int i = 0; i < 20 && !refused; ++i) refused = !pool.Submit(Job{i}, deliver);
        if (!refused) refused = !pool.Finish(deliver);
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      if (throws) {
        EXPECT_EQ(caught, "job 5 failed");
        EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4}));
      } else {
        EXPECT_TRUE(refused);
        EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
      }
      EXPECT_FALSE(pool.Ok());
      EXPECT_FALSE(pool.Submit(Job{99}, deliver));
      EXPECT_FALSE(pool.Finish(deliver));
      EXPECT_EQ(delivered.back(), throws ? 4 : 5) << "a job came back after the failure";
    }
  }
}

// Destroyed with its threads busy and a job waiting: the busy jobs finish
// before the destructor returns, the waiting one is never started, and
// nothing comes back.
TEST(OrderedPool, DestroyedWithThreadsBusyItWaitsForThemAndDropsTheRest) {
  constexpr unsigned kThreads = 3;
  Gate gate;
  std::atomic<int> started{0}, finished{0};
  std::atomic<bool> destroying{false};
  auto pool = std::make_unique<OrderedPool<Job>>(kThreads, [&](Job&, unsigned) {
    started.fetch_add(1);
    gate.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished.fetch_add(1);
  });
  int delivered = 0;
  for (int i = 0; i <= static_cast<int>(kThreads); ++i)
    ASSERT_TRUE(pool->Submit(Job{i}, [&](Job&) { return ++delivered, true; }));
  ASSERT_TRUE(Eventually([&] { return started.load() == static_cast<int>(kThreads); }));
  std::thread opener([&] {
    while (!destroying.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Open();
  });
  destroying.store(true);
  pool.reset();
  EXPECT_EQ(finished.load(), static_cast<int>(kThreads)) << "the destructor returned with jobs running";
  opener.join();
  EXPECT_EQ(started.load(), static_cast<int>(kThreads)) << "the waiting job was started";
  EXPECT_EQ(delivered, 0);
}

// A job handed back is no longer held by the pool: what it holds on to (a
// chunk's samples) is freed as soon as the caller lets it go.
TEST(OrderedPool, AJobHandedBackByAThreadIsNoLongerHeld) {
  for (unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const auto samples = std::make_shared<const int>(0);
    OrderedPool<Job> pool(threads, [](Job&, unsigned) {});
    auto deliver = [](Job&) { return true; };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool.Submit(Job{i, samples}, deliver));
    ASSERT_TRUE(pool.Finish(deliver));
    EXPECT_EQ(samples.use_count(), 1) << "jobs handed back are still held";
  }
}

// One job at a time never needs a second thread.
TEST(OrderedPool, ThreadsStartOnlyAsTheJobsNeedThem) {
  OrderedPool<Job> pool(8, [](Job& job, unsigned worker) { job.worker = worker; });
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(pool.Submit(Job{i}, [](Job&) { return true; }));
    unsigned worker = 99;
    ASSERT_TRUE(pool.Finish([&](Job& job) { return worker = job.worker, true; }));
    EXPECT_EQ(worker, 0u) << "job " << i;
  }
}

}  // namespace
