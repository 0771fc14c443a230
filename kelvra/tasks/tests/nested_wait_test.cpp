// How deep a thread's scope waits nest: a thread waiting in a scope runs other
// tasks on its own stack, and a scope opened deep inside such waits keeps to
// itself (its tasks run only on its waiting thread).

#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/task_pool.hpp"

#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_tasks {
namespace nested_wait_test {

constexpr std::uint32_t DEEP = detail::ScopeCore::MAX_NESTED_WAITS;

// Loads on this thread that have started and not ended, and the most seen.
thread_local int loads_here = 0;
std::atomic<int> deepest{0};

// One file load as a loader does it: some stack of its own, then a scope
// for its pictures, waited for on the thread that runs the load.
int load(const TaskPool& pool, int file) {
  const int depth = ++loads_here;
  int seen = deepest.load();
  while (depth > seen && !deepest.compare_exchange_weak(seen, depth)) {
  }
  volatile unsigned char frame[2048];
  std::memset(const_cast<unsigned char*>(frame), file & 0xff, sizeof frame);
  const std::vector<int> pictures = pool.scope<int>([&](const Scope<int>& s) {
    for (int p = 0; p < 2; ++p) s.spawn_on_pool([file, p] { return 2 * file + p; });
  });
  --loads_here;
  return pictures[0] + pictures[1] + frame[0] - (file & 0xff);
}

// A load polled as an async task, as the asset server runs them: the scope
// opens inside the poll.
struct LoadFuture {
  using Output = int;
  const TaskPool* pool;
  int file;
  Poll<int> poll(Context&) { return load(*pool, file); }
};

// Thousands of loads at once on workers with 1 MiB stacks, as closures and
// as async tasks: every wait that runs another load nests it on the waiting
// worker's stack, so without a bound the stack runs out long before the
// last load. Each load ends, and no worker holds more loads on its stack at
// once than the bound on nested waits allows, plus the one it started.
TEST(NestedWaits, ThousandsOfLoadsAtOnceFitASmallStack) {
  constexpr int FILES = 5000;
  TaskPool pool = TaskPoolBuilder{}.worker_count(4).worker_stack_size(std::size_t{1} << 20).build();
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "async loads" : "closure loads");
    deepest.store(0);
    std::vector<Task<int>> loads;
    loads.reserve(FILES);
    for (int f = 0; f < FILES; ++f) {
      if (async) {
        loads.push_back(pool.spawn_future(LoadFuture{&pool, f}));
      } else {
        loads.push_back(pool.spawn_task([&pool, f] { return load(pool, f); }));
      }
    }
    for (int f = 0; f < FILES; ++f) ASSERT_EQ(loads[static_cast<std::size_t>(f)].join(), 4 * f + 1);
    EXPECT_LE(deepest.load(), static_cast<int>(DEEP) + 1);
  }
}

// Runs f inside `depth` scope waits of the calling thread, each opened by a
// task of the one before on the same thread.
template <class F>
void inside_waits(const TaskPool& pool, std::uint32_t depth, F&& f) {
  if (depth == 0) {
    f();
    return;
  }
  pool.scope<void>([&](const Scope<void>& s) { s.spawn_on_scope_thread([&] { inside_waits(pool, depth - 1, f); }); });
}

// A future ready once another thread has seen its first poll and woken it;
// before that it spawns one more task into the scope from that thread.
struct WokenFromOutside {
  using Output = int;
  const Scope<int>* scope;
  std::shared_ptr<std::atomic<bool>> woken = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::thread> helper;
  Poll<int> poll(Context& cx) {
    if (woken->load()) return 7;
    if (!helper) {
      helper = std::make_shared<std::thread>([scope = scope, woken = woken, waker = cx.waker()]() mutable {
        scope->spawn_on_pool([] { return static_cast<int>(current_thread_name().empty()); });
        woken->store(true);
        std::move(waker).wake();
      });
    }
    return PENDING;
  }
  ~WokenFromOutside() {
    if (helper && helper->joinable()) helper->join();
  }
  WokenFromOutside(const Scope<int>* s) : scope(s) {}  // NOLINT: built from the scope
  WokenFromOutside(WokenFromOutside&&) noexcept = default;
};

// A scope opened inside as many waits as the bound allows keeps to itself:
// its tasks for the pool and for its thread, a future woken from another
// thread and a task spawned into it from there all run on the waiting
// thread, whose name is no worker's, and come back in spawn order. Below
// the bound the pool's workers take part.
TEST(NestedWaits, ScopeOpenedAtTheBoundRunsItsTasksItself) {
  TaskPool pool = TaskPoolBuilder{}.worker_count(2).thread_name("Nested").build();
  for (const std::uint32_t depth : {DEEP - 1, DEEP}) {
    SCOPED_TRACE(depth);
    std::vector<int> results;
    bool any_on_worker = false;
    inside_waits(pool, depth, [&] {
      // Long enough that an awake worker would take some of them.
      results = pool.scope<int>([&](const Scope<int>& s) {
        for (int i = 0; i < 64; ++i) {
          s.spawn_on_pool([i] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return current_thread_name().starts_with("Nested") ? -1 : i;
          });
        }
        s.spawn_on_scope_thread([] { return 100; });
        s.spawn_future(WokenFromOutside(&s));
      });
    });
    ASSERT_EQ(results.size(), 67u);
    for (int i = 0; i < 64; ++i) any_on_worker = any_on_worker || results[static_cast<std::size_t>(i)] == -1;
    EXPECT_EQ(results[64], 100);
    EXPECT_EQ(results[65], 7);
    if (depth < DEEP) continue;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(results[66], 1) << "the task spawned from another thread ran on the waiting thread";
    EXPECT_FALSE(any_on_worker);
  }
}

// A failing task of a scope that keeps to itself is raised after the tasks
// before it, and the tasks after it (never queued anywhere) are cancelled
// and given back; the thread's next scopes work as before.
TEST(NestedWaits, FailureInAScopeThatKeepsToItselfCancelsTheRest) {
  TaskPool pool = TaskPoolBuilder{}.worker_count(2).build();
  std::atomic<int> ran{0};
  inside_waits(pool, DEEP, [&] {
    try {
      pool.scope<int>([&](const Scope<int>& s) {
        s.spawn_on_pool([&] { return ran.fetch_add(1); });
        s.spawn_on_pool([]() -> int { throw std::runtime_error("picture failed"); });
        for (int i = 0; i < 3; ++i) s.spawn_on_pool([&] { return ran.fetch_add(1); });
        s.spawn_future(ready(5));
      });
      ADD_FAILURE() << "the failure was not raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "picture failed");
    }
    EXPECT_EQ(ran.load(), 1) << "the tasks after the failing one ran";
    EXPECT_EQ(pool.scope<int>([](const Scope<int>& s) { s.spawn_on_pool([] { return 3; }); }), std::vector<int>{3});
  });
}

}  // namespace nested_wait_test
}  // namespace kelvra_tasks
