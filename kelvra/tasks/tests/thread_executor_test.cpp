/*
 * Checks that a ThreadExecutor accepts tasks from other threads but runs them on the thread that
 * made it, through the ticker handed out there. One test floods it from four threads, one makes a
 * tick wait for a late task, and one ends the owning thread while a task is still queued.
 */
#include "kelvra_tasks/thread_executor.hpp"

#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kelvra_tasks {
namespace thread_executor_test {

TEST(ThreadExecutor, TasksFromAnyThreadRunOnlyOnTheOwner) {
  ThreadExecutor executor;
  std::optional<ThreadExecutorTicker> ticker = executor.ticker();
  ASSERT_TRUE(ticker.has_value());
  EXPECT_FALSE(ticker->try_tick());

  std::atomic<int> off_owner{0};
  int ran = 0;
  std::vector<std::thread> spawners;
  // Sized up front so that each spawner writes its own slots without a lock: t = 2, i = 7 fills
  // slot 107.
  std::vector<Task<void>> tasks(4 * 50);
  for (int t = 0; t < 4; ++t) {
    spawners.emplace_back([&, t] {
      EXPECT_FALSE(executor.ticker().has_value());
      for (int i = 0; i < 50; ++i) {
        // `owner` holds the spawning thread's id, so off_owner counts tasks that ran on their
        // spawner.
        tasks[t * 50 + i] = executor.spawn([&, owner = std::this_thread::get_id()] {
          if (std::this_thread::get_id() == owner) off_owner.fetch_add(1);
          ++ran;
        });
      }
    });
  }
  // The owner runs them while they arrive: each tick runs one task, sleeping
  // until one is there (a lost wake-up shows as a hang).
  for (int i = 0; i < 4 * 50; ++i) ticker->tick();
  // A task can run before its handle is stored, so the handles are read only after this join.
  for (std::thread& t : spawners) t.join();
  EXPECT_FALSE(ticker->try_tick());
  EXPECT_EQ(ran, 200);
  EXPECT_EQ(off_owner.load(), 0);
  for (Task<void>& task : tasks) EXPECT_TRUE(task.is_finished());
}

TEST(ThreadExecutor, TickWaitsForATask) {
  ThreadExecutor executor;
  bool ran = false;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    executor.spawn([&] { ran = true; }).detach();
  });
  executor.ticker()->tick();
  EXPECT_TRUE(ran);
  late.join();
}

TEST(ThreadExecutor, EndedOwnerCancelsItsTasks) {
  std::shared_ptr<ThreadExecutor> executor;
  Task<int> queued;
  std::thread owner([&] {
    executor = std::make_shared<ThreadExecutor>();
    queued = executor->spawn([] { return 1; });
  });
  owner.join();
  for (Task<int>* task : {&queued}) {
    try {
      task->join();
      ADD_FAILURE() << "a cancelled task answered";
    } catch (const platform::base::Panic& p) {
      EXPECT_EQ(p.message(), "Failed to catch panic!");
    }
  }
  // The executor object outlives its thread; a spawn now yields an already finished task whose
  // join panics.
  Task<int> late = executor->spawn([] { return 2; });
  EXPECT_TRUE(late.is_finished());
  EXPECT_THROW(late.join(), platform::base::Panic);
}

}  // namespace thread_executor_test
}  // namespace kelvra_tasks
