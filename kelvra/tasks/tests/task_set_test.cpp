/*
 * Runs futures that never finish through a pool and checks that stopping a TaskSet destroys them
 * before the call returns. The futures report through one shared Probe, whose atomics the test
 * thread reads while workers poll. The first test holds a worker inside a poll, releases it and
 * then stops the set; the second stops first and adds afterwards.
 */
#include "kelvra_tasks/task_set.hpp"

#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvra_tasks {
namespace task_set_test {

// What the futures below tell the test: how many were destroyed, and whether a blocking poll
// began and ended.
struct Probe {
  std::atomic<int> destroyed{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;

  void release() {
    {
      // Setting the flag under the mutex keeps a waiter from missing the notification between its
      // check and its sleep.
      const std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

// Pending for good, never waking its task; with `blocks`, its first poll holds its thread until
// the probe is released (or a generous limit passes).
struct ProbeFuture {
  using Output = void;
  std::shared_ptr<Probe> probe;
  bool blocks = false;

  ProbeFuture(std::shared_ptr<Probe> p, bool b) : probe(std::move(p)), blocks(b) {}
  // Moving empties the source's pointer, so a moved-from future is not counted as destroyed.
  ProbeFuture(ProbeFuture&& other) noexcept : probe(std::move(other.probe)), blocks(other.blocks) {}
  ProbeFuture& operator=(ProbeFuture&&) = delete;
  ~ProbeFuture() {
    if (probe) probe->destroyed.fetch_add(1);
  }

  Poll<void> poll(Context&) {
    // The exchange lets just one poll per probe block, even if the future is polled again.
    if (blocks && !probe->entered.exchange(true)) {
      std::unique_lock lock(probe->mutex);
      probe->changed.wait_for(lock, std::chrono::seconds(30), [&] { return probe->released; });
      probe->left = true;
    }
    return PENDING;
  }
};

bool eventually(const std::atomic<bool>& flag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(TaskSet, StopEndsWaitingTasksAndWaitsForTheOneBeingPolled) {
  const TaskPool pool = TaskPoolBuilder{}.worker_count(2).build();
  const auto probe = std::make_shared<Probe>();
  TaskSet tasks;
  tasks.add(pool.spawn_future(ProbeFuture(probe, true)));
  for (int i = 0; i < 3; ++i) tasks.add(pool.spawn_future(ProbeFuture(probe, false)));
  ASSERT_TRUE(eventually(probe->entered));
  EXPECT_EQ(probe->destroyed.load(), 0);

  // Must precede stop(), which would otherwise wait on the held poll until its 30-second limit.
  probe->release();
  tasks.stop();
  EXPECT_TRUE(probe->left.load());
  // One blocking future plus three plain ones, each counted once.
  EXPECT_EQ(probe->destroyed.load(), 4);
  EXPECT_TRUE(tasks.stopped());
  EXPECT_EQ(probe.use_count(), 1);
}

TEST(TaskSet, ATaskAddedAfterTheStopIsEndedBeforeAddReturns) {
  const TaskPool pool = TaskPoolBuilder{}.worker_count(1).build();
  const auto probe = std::make_shared<Probe>();
  TaskSet tasks;
  tasks.stop();
  tasks.add(pool.spawn_future(ProbeFuture(probe, false)));
  EXPECT_EQ(probe->destroyed.load(), 1);
  // Only the test's own pointer remains, so the future is gone.
  EXPECT_EQ(probe.use_count(), 1);
}

}  // namespace task_set_test
}  // namespace kelvra_tasks
