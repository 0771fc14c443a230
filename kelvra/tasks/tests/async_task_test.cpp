#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/task_pool.hpp"

#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_tasks {
namespace async_task_test {

TaskPool pool_of(std::size_t workers) { return TaskPoolBuilder{}.worker_count(workers).build(); }

// Waits for `done` with a generous deadline, so that a lost wake-up fails the
// test instead of hanging it.
template <class Done>
bool eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A level raised from outside; the futures waiting on it keep the waker of
// their last poll here.
struct Level {
  std::mutex m;
  int level = 0;
  std::optional<Waker> waker;

  void raise() {
    std::unique_lock lock(m);
    ++level;
    std::optional<Waker> w = std::exchange(waker, std::nullopt);
    lock.unlock();
    if (w) std::move(*w).wake();
  }
  void wake_stored() {
    std::lock_guard lock(m);
    if (waker) waker->wake_by_ref();
  }
  bool has_waker() {
    std::lock_guard lock(m);
    return waker.has_value();
  }
};

// Returns once the pool's only worker has finished what it was doing (a
// poll included): it runs one task at a time.
void settle(const TaskPool& pool) {
  pool.spawn_task([] {}).join();
}

// What happened to one future: polls, overlapping polls, destruction.
struct Trace {
  std::atomic<int> polls{0};
  std::atomic<int> in_poll{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> drops{0};
};

// Ready with `value` once the level reaches `needed`.
struct WaitLevel {
  using Output = int;
  WaitLevel(std::shared_ptr<Level> level, int needed, int value, std::shared_ptr<Trace> trace)
      : level(std::move(level)), needed(needed), value(value), trace(std::move(trace)) {}
  WaitLevel(WaitLevel&&) noexcept = default;
  ~WaitLevel() {
    if (trace) trace->drops.fetch_add(1);
  }

  Poll<int> poll(Context& cx) {
    if (trace->in_poll.fetch_add(1) != 0) trace->overlaps.fetch_add(1);
    trace->polls.fetch_add(1);
    Poll<int> result = PENDING;
    {
      std::lock_guard lock(level->m);
      if (level->level >= needed) {
        result = value;
      } else {
        level->waker = cx.waker();
      }
    }
    trace->in_poll.fetch_sub(1);
    return result;
  }

  std::shared_ptr<Level> level;
  int needed;
  int value;
  std::shared_ptr<Trace> trace;
};

TEST(AsyncTask, PendsUntilWokenFromOtherThreads) {
  TaskPool pool = pool_of(3);
  constexpr int TASKS = 24;
  constexpr int STEPS = 5;
  std::vector<std::shared_ptr<Level>> levels;
  std::vector<std::shared_ptr<Trace>> traces;
  std::vector<Task<int>> tasks;
  for (int i = 0; i < TASKS; ++i) {
    levels.push_back(std::make_shared<Level>());
    traces.push_back(std::make_shared<Trace>());
    tasks.push_back(pool.spawn_future(WaitLevel(levels.back(), STEPS, i, traces.back())));
  }
  // Two threads raise the levels, one step at a time, racing the polls.
  std::vector<std::thread> raisers;
  for (int t = 0; t < 2; ++t) {
    raisers.emplace_back([&, t] {
      for (int step = 0; step < STEPS; ++step) {
        for (int i = t; i < TASKS; i += 2) {
          levels[static_cast<std::size_t>(i)]->raise();
          std::this_thread::yield();
        }
      }
    });
  }
  for (std::thread& r : raisers) r.join();
  for (int i = 0; i < TASKS; ++i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_EQ(tasks[at].join(), i);
    EXPECT_GE(traces[at]->polls.load(), 1);
    EXPECT_LE(traces[at]->polls.load(), STEPS + 1);
    EXPECT_EQ(traces[at]->drops.load(), 1);
  }
}

// Wake-ups during a poll: each poll hands its waker to another thread, which
// wakes it at once (often while the poll still runs), and answers pending.
// No wake-up may be lost and no two polls of one future may overlap.
TEST(AsyncTask, WakeDuringPollPollsOnceMore) {
  TaskPool pool = pool_of(4);
  struct Relay {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Waker> wakers;
    bool stop = false;
  } relay;
  std::thread waker_thread([&] {
    std::unique_lock lock(relay.m);
    for (;;) {
      relay.cv.wait(lock, [&] { return relay.stop || !relay.wakers.empty(); });
      if (relay.wakers.empty()) return;
      std::vector<Waker> batch = std::move(relay.wakers);
      relay.wakers.clear();
      lock.unlock();
      for (Waker& w : batch) std::move(w).wake();
      lock.lock();
    }
  });

  constexpr int TASKS = 16;
  constexpr int POLLS = 200;
  std::vector<std::shared_ptr<Trace>> traces;
  std::vector<Task<int>> tasks;
  for (int i = 0; i < TASKS; ++i) {
    traces.push_back(std::make_shared<Trace>());
    tasks.push_back(pool.spawn_future(poll_fn([&relay, trace = traces.back(), i](Context& cx) -> Poll<int> {
      if (trace->in_poll.fetch_add(1) != 0) trace->overlaps.fetch_add(1);
      const int polls = trace->polls.fetch_add(1) + 1;
      if (polls == POLLS) {
        trace->in_poll.fetch_sub(1);
        return i;
      }
      if (polls % 3 == 0) {
        cx.waker().wake_by_ref();  // a wake-up by the poll itself
      } else {
        std::lock_guard lock(relay.m);
        relay.wakers.push_back(cx.waker());
        relay.cv.notify_one();
      }
      if (polls % 2 == 0) std::this_thread::yield();
      trace->in_poll.fetch_sub(1);
      return PENDING;
    })));
  }
  for (int i = 0; i < TASKS; ++i) {
    const auto at = static_cast<std::size_t>(i);
    ASSERT_TRUE(eventually([&] { return tasks[at].is_finished(); })) << "a wake-up was lost";
    EXPECT_EQ(tasks[at].join(), i);
    EXPECT_EQ(traces[at]->polls.load(), POLLS);
    EXPECT_EQ(traces[at]->overlaps.load(), 0);
  }
  {
    std::lock_guard lock(relay.m);
    relay.stop = true;
    relay.cv.notify_one();
  }
  waker_thread.join();
}

// Dropping the handle ends the task at its next suspension point, wherever it
// is: waiting for a wake-up, queued, or being polled. The future is destroyed
// once and never polled again, even when woken afterwards.
TEST(AsyncTask, DroppingTheHandleCancelsAtTheNextSuspension) {
  enum class Where { Idle, Queued, Polled };
  for (Where where : {Where::Idle, Where::Queued, Where::Polled}) {
    SCOPED_TRACE(static_cast<int>(where));
    TaskPool pool = pool_of(1);
    auto level = std::make_shared<Level>();
    auto trace = std::make_shared<Trace>();
    std::atomic<bool> in_poll{false};
    std::atomic<bool> handle_dropped{false};
    std::atomic<bool> release_worker{false};

    if (where == Where::Queued) {
      // The only worker is busy, so the task stays queued.
      pool.spawn_task([&] {
            while (!release_worker.load()) std::this_thread::yield();
          })
          .detach();
    }
    std::optional<Task<int>> task;
    if (where == Where::Polled) {
      task = pool.spawn_future(poll_fn([&, guard = WaitLevel(level, 1, 0, trace)](Context& cx) mutable {
        in_poll.store(true);
        while (!handle_dropped.load()) std::this_thread::yield();
        cx.waker().wake_by_ref();  // woken, yet cancelled
        return guard.poll(cx);
      }));
      ASSERT_TRUE(eventually([&] { return in_poll.load(); }));
    } else {
      task = pool.spawn_future(WaitLevel(level, 1, 0, trace));
      if (where == Where::Idle) {
        ASSERT_TRUE(eventually([&] { return trace->polls.load() == 1; }));
        settle(pool);
      }
    }
    task.reset();
    handle_dropped.store(true);
    if (where != Where::Polled) {
      EXPECT_EQ(trace->drops.load(), 1) << "destroyed by the dropping thread";
    }
    ASSERT_TRUE(eventually([&] { return trace->drops.load() == 1; }));
    const int polls = trace->polls.load();
    EXPECT_EQ(polls, where == Where::Queued ? 0 : 1);
    level->raise();
    level->wake_stored();
    release_worker.store(true);
    // Let the worker run anything that was (wrongly) queued.
    EXPECT_EQ(pool.spawn_task([] { return 1; }).join(), 1);
    EXPECT_EQ(trace->polls.load(), polls);
    EXPECT_EQ(trace->drops.load(), 1);
  }
}

TEST(AsyncTask, CancelAnswersWhetherItCancelledAndJoinThenPanics) {
  TaskPool pool = pool_of(1);
  auto level = std::make_shared<Level>();
  auto trace = std::make_shared<Trace>();
  Task<int> task = pool.spawn_future(WaitLevel(level, 1, 5, trace));
  ASSERT_TRUE(eventually([&] { return trace->polls.load() == 1; }));
  settle(pool);
  EXPECT_TRUE(task.cancel());
  EXPECT_FALSE(task.cancel());
  EXPECT_TRUE(task.is_finished());
  EXPECT_EQ(trace->drops.load(), 1);
  try {
    task.join();
    ADD_FAILURE() << "join returned";
  } catch (const platform::base::Panic& p) {
    EXPECT_EQ(p.message(), "Failed to catch panic!");
  }
}

TEST(AsyncTask, DetachedTaskRunsToItsEnd) {
  TaskPool pool = pool_of(2);
  auto level = std::make_shared<Level>();
  auto trace = std::make_shared<Trace>();
  std::atomic<int> result{-1};
  pool.spawn_future(
          poll_fn([&result, inner = WaitLevel(level, 3, 9, trace)](Context& cx) mutable -> Poll<void> {
            Poll<int> p = inner.poll(cx);
            if (p.is_pending()) return PENDING;
            result.store(p.value());
            return Poll<void>::ready();
          }))
      .detach();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(eventually([&] { return trace->polls.load() == i + 1 && trace->in_poll.load() == 0; }));
    level->raise();
  }
  ASSERT_TRUE(eventually([&] { return trace->drops.load() == 1; }));
  EXPECT_EQ(result.load(), 9);
  EXPECT_EQ(trace->polls.load(), 4);
}

TEST(AsyncTask, ThrowingPollEndsTheTaskAndJoinRaisesIt) {
  TaskPool pool = pool_of(1);
  auto trace = std::make_shared<Trace>();
  Task<int> failing = pool.spawn_future(
      poll_fn([guard = WaitLevel(std::make_shared<Level>(), 1, 0, trace)](Context& cx) mutable -> Poll<int> {
        if (guard.trace->polls.fetch_add(1) == 0) {
          cx.waker().wake_by_ref();
          return PENDING;
        }
        throw std::runtime_error("poll failed");
      }));
  EXPECT_THROW(failing.join(), std::runtime_error);
  EXPECT_EQ(trace->polls.load(), 2);
  EXPECT_EQ(trace->drops.load(), 1);
  Task<void> after = pool.spawn_future(ready());
  after.join();
}

// A task is a future of its value: async tasks await closure tasks and async
// tasks, of this pool or another; a failure travels to the awaiting task.
TEST(AsyncTask, TasksAwaitOtherTasks) {
  TaskPool pool = pool_of(1);
  TaskPool other = pool_of(2);
  std::atomic<bool> go{false};
  Task<int> slow = other.spawn_task([&] {
    while (!go.load()) std::this_thread::yield();
    return 40;
  });
  auto level = std::make_shared<Level>();
  Task<int> async_inner = other.spawn_future(WaitLevel(level, 1, 2, std::make_shared<Trace>()));
  Task<int> sum = pool.spawn_future(poll_fn([a = std::move(slow), b = std::move(async_inner),
                                             got = std::optional<int>()](Context& cx) mutable -> Poll<int> {
    if (!got) {
      Poll<int> first = a.poll(cx);
      if (first.is_pending()) return PENDING;
      got = first.value();
    }
    Poll<int> second = b.poll(cx);
    if (second.is_pending()) return PENDING;
    return *got + second.value();
  }));
  EXPECT_FALSE(sum.is_finished());
  go.store(true);
  level->raise();
  EXPECT_EQ(block_on(std::move(sum)), 42);

  // Awaiting a task directly, on the same pool; its exception reaches the join.
  Task<int> failing = pool.spawn_future(pool.spawn_task([]() -> int { throw std::logic_error("inner"); }));
  EXPECT_THROW(failing.join(), std::logic_error);
  // An awaited task that was cancelled raises the cancellation panic.
  auto far = std::make_shared<Level>();
  Task<int> never = pool.spawn_future(WaitLevel(far, 1, 0, std::make_shared<Trace>()));
  ASSERT_TRUE(eventually([&] { return far->has_waker(); }));
  never.cancel();
  Task<int> awaiting = other.spawn_future(std::move(never));
  EXPECT_THROW(awaiting.join(), platform::base::Panic);
}

// A pool that goes away destroys the futures of its unfinished async tasks:
// idle ones, queued ones and detached ones that hold their own waker (a cycle
// only the pool can break), while another thread keeps waking them.
TEST(AsyncTask, PoolTeardownDestroysPendingFutures) {
  auto trace = std::make_shared<Trace>();
  auto cyclic = std::make_shared<Trace>();
  std::vector<std::shared_ptr<Level>> levels;
  std::vector<Task<int>> kept;
  std::atomic<bool> stop{false};
  std::optional<std::thread> waker_thread;
  {
    TaskPool pool = pool_of(2);
    for (int i = 0; i < 64; ++i) {
      levels.push_back(std::make_shared<Level>());
      Task<int> task = pool.spawn_future(WaitLevel(levels.back(), 1000000, i, trace));
      if (i % 2 == 0) {
        kept.push_back(std::move(task));
      } else {
        task.detach();
      }
    }
    // Their level, and so their waker, is held by the future alone.
    for (int i = 0; i < 16; ++i) {
      pool.spawn_future(WaitLevel(std::make_shared<Level>(), 1, i, cyclic)).detach();
    }
    ASSERT_TRUE(eventually([&] { return trace->polls.load() >= 64 && cyclic->polls.load() == 16; }));
    waker_thread.emplace([&] {
      while (!stop.load()) {
        for (const std::shared_ptr<Level>& level : levels) level->wake_stored();
      }
    });
    ASSERT_TRUE(eventually([&] { return trace->polls.load() >= 1000; }));
  }
  EXPECT_EQ(trace->drops.load(), 64);
  EXPECT_EQ(cyclic->drops.load(), 16);
  const int polls = trace->polls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop.store(true);
  waker_thread->join();
  EXPECT_EQ(trace->polls.load(), polls) << "polled after the pool was gone";
  for (Task<int>& task : kept) {
    EXPECT_TRUE(task.is_finished());
    EXPECT_THROW(task.join(), platform::base::Panic);
  }
  // The wakers kept by the levels still work on the ended tasks.
  for (const std::shared_ptr<Level>& level : levels) level->raise();
  levels.clear();
}

}  // namespace async_task_test
}  // namespace kelvra_tasks
