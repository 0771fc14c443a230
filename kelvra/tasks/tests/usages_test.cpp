#include "kelvra_tasks/usages.hpp"

#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kelvra_tasks {
namespace usages_test {

std::string panic_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& p) {
    return p.message();
  }
  return "<no panic>";
}

// The global cells are filled once per process, so their whole life is one test.
TEST(GlobalTaskPools, LifeCycle) {
  struct Case {
    std::function<void()> get;
    const char* message;
  };
  const char* const compute_missing =
      "The ComputeTaskPool has not been initialized yet. Please call ComputeTaskPool::get_or_init "
      "beforehand.";
  const char* const async_missing =
      "The AsyncComputeTaskPool has not been initialized yet. Please call AsyncComputeTaskPool::get_or_init "
      "beforehand.";
  const Case before_init[] = {
      {[] { (void)ComputeTaskPool::get(); }, compute_missing},
      {[] { (void)AsyncComputeTaskPool::get(); }, async_missing},
      {[] { (void)IoTaskPool::get(); },
       "The IoTaskPool has not been initialized yet. Please call IoTaskPool::get_or_init beforehand."},
  };
  // Only the first run in a process sees empty cells (--gtest_repeat).
  const bool fresh = ComputeTaskPool::try_get() == nullptr;
  if (fresh) {
    for (const Case& c : before_init) EXPECT_EQ(panic_message(c.get), c.message);
    // The tick names the first missing pool: compute, then async compute, then IO.
    EXPECT_EQ(panic_message(tick_global_task_pools_on_main_thread), compute_missing);
  }

  TaskPool& compute = ComputeTaskPool::get_or_init([] { return TaskPoolBuilder{}.worker_count(2).build(); });
  bool second_maker_called = false;
  TaskPool& again = ComputeTaskPool::get_or_init([&] {
    second_maker_called = true;
    return TaskPoolBuilder{}.worker_count(5).build();
  });
  EXPECT_FALSE(second_maker_called);
  EXPECT_EQ(&again, &compute);
  EXPECT_EQ(&ComputeTaskPool::get(), &compute);
  EXPECT_EQ(compute.worker_count(), 2u);
  // The others are still missing; async compute comes before IO, and stays
  // the one named once IO exists.
  if (fresh) {
    EXPECT_EQ(panic_message(tick_global_task_pools_on_main_thread), async_missing);
  }
  IoTaskPool::get_or_init(
      [] { return TaskPoolBuilder{}.worker_count(1).thread_name("IO Task Pool").build(); });
  if (fresh) {
    EXPECT_EQ(panic_message(tick_global_task_pools_on_main_thread), async_missing);
  }
  AsyncComputeTaskPool::get_or_init([] { return TaskPoolBuilder{}.worker_count(1).build(); });
  EXPECT_EQ(IoTaskPool::get().spawn_task([] { return current_thread_name(); }).join(), "IO Task Pool (0)");

  // An empty local executor: the tick returns without waiting.
  tick_global_task_pools_on_main_thread();

  // Each tick runs at most 300 local tasks.
  int ran = 0;
  for (int i = 0; i < 400; ++i) TaskPool::spawn_local([&] { ++ran; }).detach();
  tick_global_task_pools_on_main_thread();
  EXPECT_EQ(ran, 300);
  tick_global_task_pools_on_main_thread();
  EXPECT_EQ(ran, 400);

  // The workers of a global pool live until the process ends, and free the
  // blocks of the detached tasks they run: those must stay reachable until
  // then, or the leak check at exit reports them. More tasks than the queues
  // hold, so that no stale queue slot still points at a freed block.
  std::atomic<int> detached_ran{0};
  constexpr int DETACHED = 40'000;
  for (int i = 0; i < DETACHED; ++i) {
    compute.spawn_task([&] { detached_ran.fetch_add(1, std::memory_order_release); }).detach();
  }
  while (detached_ran.load(std::memory_order_acquire) != DETACHED) std::this_thread::yield();
}

}  // namespace usages_test
}  // namespace kelvra_tasks
