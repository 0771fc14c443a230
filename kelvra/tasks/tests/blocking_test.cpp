#include "kelvra_tasks/blocking.hpp"
#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/task_pool.hpp"

#include "blocking_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_tasks {
namespace blocking_test {

template <class Done>
bool eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A latch that blocking jobs wait on.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    ++waiting_;
    cv_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(m_);
    return waiting_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// An async task's future that hands `f` to the blocking pool at its first
// poll and then awaits the job.
template <class F>
class Offload {
 public:
  using Output = detail::TaskResult<F>;
  explicit Offload(F f) : f_(std::move(f)) {}
  Poll<Output> poll(Context& cx) {
    if (f_) {
      job_ = unblock(std::move(*f_));
      f_.reset();
    }
    return job_.poll(cx);
  }

 private:
  std::optional<F> f_;
  Task<Output> job_;
};

// A job on a pool of the test's own.
template <class F>
Task<detail::TaskResult<F>> run_on(detail::BlockingPool& pool, F&& f) {
  auto* block = detail::make_task<detail::TaskResult<F>>(std::forward<F>(f));
  Task<detail::TaskResult<F>> job(block);
  pool.schedule(block);
  return job;
}

TEST(Blocking, UnblockAnswersTheResultOrRaisesTheException) {
  EXPECT_EQ(block_on(unblock([] { return 5; })), 5);
  const std::string name = block_on(unblock([] { return current_thread_name(); }));
  EXPECT_EQ(name.rfind("Blocking Pool (", 0), 0u) << name;
  EXPECT_THROW(block_on(unblock([]() -> int { throw std::runtime_error("job failed"); })),
               std::runtime_error);
  bool ran = false;
  block_on(unblock([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_THROW(unblock([] { throw std::logic_error("joined"); }).join(), std::logic_error);
}

// The pool's one worker never blocks: its async tasks hand their blocking
// calls to the blocking pool and await them, so the worker stays free for
// other work while every job waits.
TEST(Blocking, OneWorkerAwaitsManyJobsAndStaysFree) {
  TaskPool pool = TaskPoolBuilder{}.worker_count(1).thread_name("IO Task Pool").build();
  Gate gate;
  constexpr int TASKS = 40;
  std::vector<Task<int>> tasks;
  for (int i = 0; i < TASKS; ++i) {
    tasks.push_back(pool.spawn_future(Offload([&gate, i] {
      gate.wait();
      return current_thread_name().rfind("Blocking Pool (", 0) == 0 ? i : -1;
    })));
  }
  const int running =
      static_cast<int>(std::min<std::size_t>(TASKS, detail::BlockingPool::default_max_threads()));
  ASSERT_TRUE(eventually([&] { return gate.waiting() == running; }));
  // Every blocking thread is taken and the rest of the jobs queue; the
  // worker still runs a task of its own.
  EXPECT_EQ(pool.spawn_task([] { return current_thread_name(); }).join(), "IO Task Pool (0)");
  for (const Task<int>& task : tasks) EXPECT_FALSE(task.is_finished());
  gate.open();
  for (int i = 0; i < TASKS; ++i) EXPECT_EQ(tasks[static_cast<std::size_t>(i)].join(), i);
}

// A job dropped before it ran is disarmed: its callable is destroyed once and
// never runs. A job dropped while it runs finishes, and its result is
// destroyed once.
TEST(Blocking, DroppedJobsAreDisarmedOrTheirResultDiscarded) {
  detail::BlockingPool pool({1, std::chrono::milliseconds(1000), "Test Blocking"});
  Gate first;
  Gate second;
  Task<void> busy = run_on(pool, [&] { first.wait(); });
  ASSERT_TRUE(eventually([&] { return first.waiting() == 1; }));

  auto capture = std::make_shared<int>(0);
  bool queued_ran = false;
  {
    Task<int> queued = run_on(pool, [&queued_ran, capture] {
      queued_ran = true;
      return *capture;
    });
    EXPECT_EQ(capture.use_count(), 2);
  }
  EXPECT_EQ(capture.use_count(), 1) << "destroyed by the dropping thread";

  auto result_holder = std::make_shared<int>(0);
  std::weak_ptr<int> result = result_holder;
  {
    Task<std::shared_ptr<int>> running = run_on(pool, [&second, r = std::move(result_holder)]() mutable {
      second.wait();
      return std::move(r);
    });
    first.open();
    ASSERT_TRUE(eventually([&] { return second.waiting() == 1; }));
  }
  EXPECT_FALSE(result.expired());
  second.open();
  ASSERT_TRUE(eventually([&] { return result.expired(); })) << "the discarded result is destroyed";
  busy.join();
  EXPECT_FALSE(queued_ran);
}

// Threads start when jobs find every thread busy, up to the cap, take the
// names of the pool, and end after a while without work; the pool starts
// them again for later jobs.
TEST(Blocking, ThreadsStartOnDemandUpToTheCapAndEndWhenIdle) {
  detail::BlockingPool pool({2, std::chrono::milliseconds(20), "Test Blocking"});
  EXPECT_EQ(pool.thread_count(), 0u);
  Gate gate;
  std::mutex m;
  std::set<std::string> names;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  auto job = [&] {
    const int now = running.fetch_add(1) + 1;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    gate.wait();
    running.fetch_sub(1);
    std::lock_guard lock(m);
    names.insert(current_thread_name());
  };
  std::vector<Task<void>> jobs;
  jobs.push_back(run_on(pool, job));
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
  EXPECT_EQ(pool.thread_count(), 1u);
  for (int i = 0; i < 5; ++i) jobs.push_back(run_on(pool, job));
  ASSERT_TRUE(eventually([&] { return gate.waiting() == 2; }));
  EXPECT_EQ(pool.thread_count(), 2u);
  gate.open();
  for (Task<void>& j : jobs) j.join();
  EXPECT_EQ(most.load(), 2);
  EXPECT_EQ(names, (std::set<std::string>{"Test Blocking (0)", "Test Blocking (1)"}));
  ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  EXPECT_EQ(block_on(run_on(pool, [] { return current_thread_name(); })), "Test Blocking (0)");
}

}  // namespace blocking_test
}  // namespace kelvra_tasks
