#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/task_pool.hpp"

#include "platform/base/panic.hpp"
#include "platform/testing/wait.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <iterator>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_tasks {
namespace task_pool_test {

TaskPool pool_of(std::size_t workers) { return TaskPoolBuilder{}.worker_count(workers).build(); }

TEST(Scope, SpawningNothingAnswersAnEmptyList) {
  TaskPool pool = pool_of(2);
  EXPECT_TRUE(pool.scope<int>([](Scope<int>&) {}).empty());
  EXPECT_EQ(pool.scope<void>([](Scope<void>&) {}), 0u);
}

TEST(Scope, ResultsComeInSpawnOrderWhenTasksFinishInReverse) {
  TaskPool pool = pool_of(3);
  std::atomic<int> finished{0};
  std::vector<int> finish_order(3, -1);
  const std::vector<int> results = pool.scope<int>([&](Scope<int>& s) {
    for (int i = 0; i < 3; ++i) {
      s.spawn_on_pool([&, i] {
        // Task 2 ends first, then 1, then 0.
        while (finished.load() != 2 - i) std::this_thread::yield();
        finish_order[2 - i] = i;
        finished.fetch_add(1);
        return i * 10;
      });
    }
  });
  EXPECT_EQ(results, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(finish_order, (std::vector<int>{2, 1, 0}));
}

// Tasks spawn further tasks while the caller waits, on the pool and on the
// caller's thread; with no workers the caller runs everything itself.
TEST(Scope, TasksSpawnedByTasksAreCollected) {
  for (std::size_t workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(workers);
    TaskPool pool = pool_of(workers);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> off_caller_thread{0};
    std::vector<int> results = pool.scope<int>([&](Scope<int>& s) {
      for (int i = 0; i < 3; ++i) {
        s.spawn_on_pool([&s, &off_caller_thread, caller, i] {
          s.spawn_on_pool([i] { return 100 + i; });
          s.spawn_on_pool([&s, caller, &off_caller_thread, i] {
            s.spawn_on_scope_thread([caller, &off_caller_thread, i] {
              if (std::this_thread::get_id() != caller) off_caller_thread.fetch_add(1);
              return 300 + i;
            });
            return 200 + i;
          });
          return i;
        });
      }
    });
    ASSERT_EQ(results.size(), 12u);
    // The caller's own spawns keep their order; children may land between them.
    std::vector<int> top_level;
    std::copy_if(results.begin(), results.end(), std::back_inserter(top_level),
                 [](int r) { return r < 100; });
    EXPECT_EQ(top_level, (std::vector<int>{0, 1, 2}));
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 100, 101, 102, 200, 201, 202, 300, 301, 302}));
    EXPECT_EQ(off_caller_thread.load(), 0);
  }
}

// Three tasks run one after another on the caller thread (its own executor,
// or a pool without workers): the second throws.
TEST(Scope, FirstFailingTaskIsRaisedAndTheRestCancelled) {
  for (bool on_scope_thread : {true, false}) {
    SCOPED_TRACE(on_scope_thread);
    TaskPool pool = pool_of(0);
    bool first_ran = false;
    bool third_ran = false;
    auto third_capture = std::make_shared<int>(0);
    auto spawn = [&](const Scope<int>& s, auto f) {
      if (on_scope_thread) {
        s.spawn_on_scope_thread(std::move(f));
      } else {
        s.spawn_on_pool(std::move(f));
      }
    };
    try {
      pool.scope<int>([&](Scope<int>& s) {
        spawn(s, [&] {
          first_ran = true;
          return 1;
        });
        spawn(s, []() -> int { throw std::runtime_error("second failed"); });
        spawn(s, [&, third_capture] {
          third_ran = true;
          return 3;
        });
      });
      ADD_FAILURE() << "the scope returned";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "second failed");
    }
    EXPECT_TRUE(first_ran);
    EXPECT_FALSE(third_ran);
    EXPECT_EQ(third_capture.use_count(), 1) << "the cancelled task still holds its callable";
  }
}

// The waiting thread sleeps for the newest unfinished task of its scope, not
// for the front, so that the ends of the tasks before it do not each wake it.
// A failing front must still wake it: the failure is raised and the task that
// would never end is cancelled.
TEST(Scope, FailingFrontWakesAWaiterThatSleepsForALaterTask) {
  TaskPool pool = pool_of(2);
  std::atomic<bool> never_polled{true};
  try {
    pool.scope_with_executor<int>(false, nullptr, [&](Scope<int>& s) {
      s.spawn_on_pool([&]() -> int {
        while (never_polled.load()) std::this_thread::yield();
        throw std::runtime_error("front failed");
      });
      s.spawn_future(poll_fn([&](Context&) -> Poll<int> {
        never_polled.store(false);
        return PENDING;
      }));
    });
    ADD_FAILURE() << "the scope returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "front failed");
  }
}

TEST(Scope, TaskWithoutOutcomeRaisesFailedToCatchPanic) {
  // The executor of a thread that has ended never runs a task again.
  std::shared_ptr<ThreadExecutor> ended;
  std::thread([&] { ended = TaskPool::get_thread_executor(); }).join();
  TaskPool pool = pool_of(1);
  try {
    pool.scope_with_executor<int>(false, ended.get(),
                                  [](Scope<int>& s) { s.spawn_on_external_executor([] { return 1; }); });
    ADD_FAILURE() << "the scope returned";
  } catch (const platform::base::Panic& p) {
    EXPECT_EQ(p.message(), "Failed to catch panic!");
  }
}

// What a thread-local's destructor does as its thread ends.
struct AtThreadEnd {
  ~AtThreadEnd() {
    if (run) run();
  }
  std::function<void()> run;
};

// A thread-local destructor runs after the thread's other thread-locals may have ended, in any
// order of their making; the thread's context (its executor, parker and pool bindings) outlives
// them all, and still ends with the thread: its executor is closed afterwards.
TEST(Scope, ThreadLocalDestructorsStillRunScopesAndTheThreadsExecutorClosesAfter) {
  TaskPool pool = pool_of(2);
  for (const bool tasks_first : {false, true}) {
    SCOPED_TRACE(tasks_first ? "context made before the thread-local" : "thread-local made first");
    std::vector<int> results;
    std::shared_ptr<ThreadExecutor> executor;
    std::thread([&] {
      static thread_local AtThreadEnd at_end;
      if (tasks_first) (void)pool.scope<int>([](Scope<int>& s) { s.spawn_on_pool([] { return 0; }); });
      at_end.run = [&] {
        results = pool.scope<int>([](Scope<int>& s) {
          s.spawn_on_scope_thread([] { return 1; });
          s.spawn_on_pool([] { return 2; });
        });
        executor = TaskPool::get_thread_executor();
      };
    }).join();
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
    ASSERT_NE(executor, nullptr);
    try {
      pool.scope_with_executor<int>(false, executor.get(),
                                    [](Scope<int>& s) { s.spawn_on_external_executor([] { return 1; }); });
      ADD_FAILURE() << "the executor of the ended thread ran a task";
    } catch (const platform::base::Panic& p) {
      EXPECT_EQ(p.message(), "Failed to catch panic!");
    }
  }
}

TEST(Scope, ExternalExecutorEqualToTheCallersOwnRunsEachTaskOnce) {
  struct Case {
    std::size_t workers;
    bool tick_pool;
  };
  for (const Case c : {Case{2, false}, Case{2, true}, Case{0, false}}) {
    SCOPED_TRACE(c.workers);
    TaskPool pool = pool_of(c.workers);
    const std::shared_ptr<ThreadExecutor> own = TaskPool::get_thread_executor();
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> runs(5, 0);
    std::atomic<int> off_caller{0};
    const std::vector<int> results =
        pool.scope_with_executor<int>(c.tick_pool, own.get(), [&](Scope<int>& s) {
          for (int i = 0; i < 4; ++i) {
            auto f = [&, i] {
              ++runs[i];
              if (std::this_thread::get_id() != caller) off_caller.fetch_add(1);
              return i;
            };
            if (i % 2 == 0) {
              s.spawn_on_external_executor(f);
            } else {
              s.spawn_on_scope_thread(f);
            }
          }
          s.spawn_on_pool([] { return 4; });
        });
    EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(runs, (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(off_caller.load(), 0);
  }
}

TEST(Scope, ExternalExecutorRunsOnlyOnItsOwnerThread) {
  std::shared_ptr<ThreadExecutor> external;
  std::atomic<bool> ready{false};
  bool stop = false;
  std::thread owner([&] {
    external = std::make_shared<ThreadExecutor>();
    std::optional<ThreadExecutorTicker> ticker = external->ticker();
    ready.store(true);
    if (!ticker) return;
    while (!stop) ticker->tick();
  });
  while (!ready.load()) std::this_thread::yield();
  EXPECT_FALSE(external->ticker().has_value());

  TaskPool pool = pool_of(1);
  const std::vector<std::thread::id> ran_on =
      pool.scope_with_executor<std::thread::id>(true, external.get(), [](Scope<std::thread::id>& s) {
        s.spawn_on_external_executor([] { return std::this_thread::get_id(); });
        s.spawn_on_scope_thread([] { return std::this_thread::get_id(); });
      });
  ASSERT_EQ(ran_on.size(), 2u);
  EXPECT_EQ(ran_on[0], owner.get_id());
  EXPECT_EQ(ran_on[1], std::this_thread::get_id());

  external->spawn([&] { stop = true; }).detach();
  owner.join();
}

// Many short scopes opened at once from several threads, with nested scopes
// inside pool tasks: a lost wake-up shows as a hang.
TEST(Scope, ConcurrentAndNestedScopesAllComplete) {
  TaskPool pool = pool_of(3);
  std::atomic<long> total{0};
  std::vector<std::thread> openers;
  for (int t = 0; t < 3; ++t) {
    openers.emplace_back([&] {
      for (int round = 0; round < 150; ++round) {
        const std::size_t n = pool.scope<void>([&](Scope<void>& s) {
          for (int i = 0; i < 4; ++i) {
            s.spawn_on_pool([&] {
              const std::vector<int> inner = pool.scope<int>([](Scope<int>& in) {
                in.spawn_on_pool([] { return 1; });
                in.spawn_on_scope_thread([] { return 2; });
              });
              total.fetch_add(inner[0] + inner[1]);
            });
          }
        });
        total.fetch_add(static_cast<long>(n));
      }
    });
  }
  for (std::thread& t : openers) t.join();
  EXPECT_EQ(total.load(), 3L * 150 * (4 + 4 * 3));
}

// Three tasks that each wait until all three run at once: they must be spread
// over three threads. Spawned by the waiting thread on a pool of two workers,
// one of them has to run on the waiting thread itself; spawned by a pool task,
// they start in that worker's queue and must be stolen.
TEST(Scope, BurstFromOneThreadIsShared) {
  struct Case {
    std::size_t workers;
    bool from_pool_task;
  };
  for (const Case c : {Case{2, false}, Case{3, true}}) {
    SCOPED_TRACE(c.workers);
    TaskPool pool = pool_of(c.workers);
    std::atomic<int> running{0};
    auto together = [&running] {
      running.fetch_add(1);
      // A generous bound instead of a hang when the work is not shared.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (running.load() < 3 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      return std::make_pair(std::this_thread::get_id(), running.load());
    };
    using Seen = std::pair<std::thread::id, int>;
    std::vector<Seen> seen = pool.scope<Seen>([&](Scope<Seen>& s) {
      if (!c.from_pool_task) {
        for (int i = 0; i < 3; ++i) s.spawn_on_pool(together);
        return;
      }
      s.spawn_on_pool([&s, together] {
        for (int i = 0; i < 3; ++i) s.spawn_on_pool(together);
        return Seen{std::this_thread::get_id(), 3};
      });
    });
    if (c.from_pool_task) seen.erase(seen.begin());
    ASSERT_EQ(seen.size(), 3u);
    std::vector<std::thread::id> threads;
    for (const Seen& s : seen) {
      EXPECT_EQ(s.second, 3) << "a task gave up waiting for the others";
      threads.push_back(s.first);
    }
    std::sort(threads.begin(), threads.end());
    EXPECT_EQ(std::unique(threads.begin(), threads.end()), threads.end());
  }
}

// A pool task spawns a child and only then lets the scope's function go on
// to spawn more: the child was spawned before those and is listed before them.
TEST(Scope, SpawnOrderFollowsWhatHappenedBefore) {
  TaskPool pool = pool_of(1);
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> child_spawned{false};
    const std::vector<int> results = pool.scope<int>([&](Scope<int>& s) {
      s.spawn_on_pool([&s, &child_spawned] {
        s.spawn_on_pool([] { return 1; });
        child_spawned.store(true);
        return 0;
      });
      while (!child_spawned.load()) std::this_thread::yield();
      s.spawn_on_pool([] { return 2; });
      s.spawn_on_scope_thread([] { return 3; });
    });
    ASSERT_EQ(results, (std::vector<int>{0, 1, 2, 3}));
  }
}

// Bursts far larger than a runner's ring and the spawned list's first
// segments, from the waiting thread and from a pool task at once; the second
// round runs on the lists the first one left behind.
TEST(Scope, LargeBurstsKeepSpawnOrder) {
  TaskPool pool = pool_of(3);
  constexpr int COUNT = 3000;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::atomic<int>> runs(2 * COUNT);
    const std::vector<int> results = pool.scope<int>([&](Scope<int>& s) {
      s.spawn_on_pool([&s, &runs] {
        for (int i = COUNT; i < 2 * COUNT; ++i) {
          s.spawn_on_pool([&runs, i] {
            runs[i].fetch_add(1);
            return i;
          });
        }
        return -1;
      });
      for (int i = 0; i < COUNT; ++i) {
        s.spawn_on_pool([&runs, i] {
          runs[i].fetch_add(1);
          return i;
        });
      }
    });
    ASSERT_EQ(results.size(), 2u * COUNT + 1);
    std::vector<int> own;
    std::vector<int> children;
    for (std::size_t i = 1; i < results.size(); ++i)
      (results[i] < COUNT ? own : children).push_back(results[i]);
    EXPECT_EQ(results[0], -1);
    EXPECT_TRUE(std::is_sorted(own.begin(), own.end())) << "the waiting thread's spawns out of order";
    EXPECT_TRUE(std::is_sorted(children.begin(), children.end())) << "the pool task's spawns out of order";
    EXPECT_EQ(own.size() + children.size(), 2u * COUNT);
    for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1);
  }
}

TEST(TaskPool, WorkersAreNamedAndCallTheirCallbacks) {
  struct Case {
    std::optional<std::string> base;
    std::size_t workers;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 3, {"TaskPool (0)", "TaskPool (1)", "TaskPool (2)"}},
      {"IO Task Pool", 2, {"IO Task Pool (0)", "IO Task Pool (1)"}},
  };
  for (const Case& c : cases) {
    std::mutex m;
    std::vector<std::string> names;
    std::vector<std::string> os_names;
    std::atomic<int> destroyed{0};
    {
      TaskPoolBuilder builder;
      builder.worker_count(c.workers)
          .on_thread_spawn([&] {
            char os_name[32] = {};
            pthread_getname_np(pthread_self(), os_name, sizeof(os_name));
            std::lock_guard lock(m);
            names.push_back(current_thread_name());
            os_names.emplace_back(os_name);
          })
          .on_thread_destroy([&] { destroyed.fetch_add(1); });
      if (c.base) builder.thread_name(*c.base);
      TaskPool pool = std::move(builder).build();
      EXPECT_EQ(pool.worker_count(), c.workers);
    }
    std::sort(names.begin(), names.end());
    std::sort(os_names.begin(), os_names.end());
    EXPECT_EQ(names, c.names);
    std::vector<std::string> truncated;
    for (const std::string& n : c.names) truncated.push_back(n.substr(0, 15));
    EXPECT_EQ(os_names, truncated);
    EXPECT_EQ(destroyed.load(), static_cast<int>(c.workers));
  }
  EXPECT_EQ(current_thread_name(), "");
}

// Pairs of tasks spawned from outside the pool, each waiting for the other to
// start: a worker often takes both from the injector in one batch, runs one
// and moves the other into its ring, where the second worker has to find it,
// or be woken for it, while it goes to sleep. A wait that gives up fails the
// round instead of hanging it.
TEST(TaskPool, TasksTakenFromTheInjectorInOneBatchMeet) {
  constexpr int ROUNDS = 200;
  TaskPool pool = pool_of(2);
  for (int round = 0; round < ROUNDS; ++round) {
    auto started = std::make_shared<std::array<std::atomic<bool>, 2>>();
    auto meet = [started](std::size_t me) {
      (*started)[me].store(true);
      return platform::testing::wait_until([&] { return (*started)[1 - me].load(); });
    };
    Task<bool> first = pool.spawn_task([meet] { return meet(0); });
    Task<bool> second = pool.spawn_task([meet] { return meet(1); });
    const bool met = first.join() && second.join();
    ASSERT_TRUE(met) << "round " << round << ": a task waited for the other in vain";
  }
}

TEST(TaskPool, WorkersSurviveFailingTasks) {
  TaskPool pool = pool_of(1);
  pool.spawn_task([]() -> int { throw std::runtime_error("detached failure"); }).detach();
  Task<void> failing = pool.spawn_task([] { throw std::logic_error("joined failure"); });
  EXPECT_THROW(failing.join(), std::logic_error);
  Task<std::string> after = pool.spawn_task([] { return current_thread_name(); });
  EXPECT_EQ(after.join(), "TaskPool (0)");
}

TEST(Task, DroppingCancelsAndDetachingRuns) {
  TaskPool pool = pool_of(0);
  auto capture = std::make_shared<int>(0);
  bool dropped_ran = false;
  {
    Task<void> dropped = pool.spawn_task([&, capture] { dropped_ran = true; });
  }
  EXPECT_EQ(capture.use_count(), 1);

  bool detached_ran = false;
  pool.spawn_task([&] { detached_ran = true; }).detach();
  Task<int> kept = pool.spawn_task([] { return 7; });
  EXPECT_FALSE(kept.is_finished());
  // Without workers, pool tasks run only while a thread waits in a scope.
  pool.scope<void>([](Scope<void>& s) { s.spawn_on_pool([] {}); });
  EXPECT_FALSE(dropped_ran);
  EXPECT_TRUE(detached_ran);
  EXPECT_TRUE(kept.is_finished());
  EXPECT_EQ(kept.join(), 7);
}

TEST(TaskPool, RefusedThreadPanics) {
  try {
    // No system grants a petabyte of stack.
    TaskPool pool = TaskPoolBuilder{}.worker_count(2).worker_stack_size(std::size_t{1} << 50).build();
    ADD_FAILURE() << "the pool started";
  } catch (const platform::base::Panic& p) {
    EXPECT_EQ(p.message().rfind("Failed to spawn thread.", 0), 0u) << p.message();
  }
}

TEST(TaskPool, AvailableParallelismIsAtLeastOne) { EXPECT_GE(available_parallelism(), 1u); }

// Threads that may run on one CPU only never spin, so every wait of a scope,
// a join and a worker goes to sleep and depends on its wake-up alone. The
// pool is built on such a thread, so that its workers inherit the affinity.
TEST(TaskPool, EveryWaitEndsWhenAllThreadsShareOneCpu) {
  bool pinned = false;
  std::thread runner([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) return;
    pinned = true;
    TaskPool pool = pool_of(3);
    constexpr int TASKS = 2000;
    // The waiting thread does not run pool tasks: it wakes only when they end.
    const std::vector<int> results = pool.scope_with_executor<int>(false, nullptr, [](Scope<int>& s) {
      for (int i = 0; i < TASKS; ++i) s.spawn_on_pool([i] { return i; });
    });
    ASSERT_EQ(results.size(), std::size_t{TASKS});
    for (int i = 0; i < TASKS; ++i) ASSERT_EQ(results[i], i);

    // Each step waits for the one before it to be picked up by a sleeper.
    std::atomic<int> steps{0};
    struct Step {
      const Scope<void>* scope;
      std::atomic<int>* steps;
      int left;
      void operator()() const {
        steps->fetch_add(1);
        if (left > 0) scope->spawn_on_pool(Step{scope, steps, left - 1});
      }
    };
    const std::size_t ran = pool.scope_with_executor<void>(false, nullptr, [&](Scope<void>& s) {
      s.spawn_on_pool(Step{&s, &steps, 499});
    });
    EXPECT_EQ(ran, 500u);
    EXPECT_EQ(steps.load(), 500);

    EXPECT_EQ(pool.spawn_task([] { return available_parallelism(); }).join(), 1u)
        << "the workers inherit the one CPU";
    for (int i = 0; i < 200; ++i) ASSERT_EQ(pool.spawn_task([i] { return i; }).join(), i);
    // Pool tasks hand work back to the waiting thread's own executor.
    const std::vector<int> back = pool.scope<int>([](Scope<int>& s) {
      for (int i = 0; i < 100; ++i) {
        s.spawn_on_pool([&s, i] {
          s.spawn_on_scope_thread([i] { return -i; });
          return i;
        });
      }
    });
    EXPECT_EQ(back.size(), 200u);
  });
  runner.join();
  if (!pinned) GTEST_SKIP() << "the thread's affinity cannot be set";
}

// Tasks that each wait (up to a generous bound) until `size` of them run at
// once, answering how many they saw; a burst that does not reach every worker
// shows as a task that gave up.
struct Gathering {
  explicit Gathering(int size) : size(size) {}
  int size;
  std::atomic<int> running{0};
  int meet() {
    running.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running.load() < size && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    return running.load();
  }
};

// A burst of eight tasks that wait for one another on a pool of eight
// workers, from a thread that runs none of them: every worker has to be
// woken. Between the rounds the workers fall asleep.
TEST(SpawnBurst, EveryWorkerJoinsABurstOfThePoolsSize) {
  constexpr int WORKERS = 8;
  TaskPool pool = pool_of(WORKERS);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Gathering gathering(WORKERS);
    using Seen = std::pair<std::thread::id, int>;
    const std::vector<Seen> seen = pool.scope_with_executor<Seen>(false, nullptr, [&](Scope<Seen>& s) {
      for (int i = 0; i < WORKERS; ++i) {
        s.spawn_on_pool([&] {
          const int met = gathering.meet();
          return Seen{std::this_thread::get_id(), met};
        });
      }
    });
    std::vector<std::thread::id> threads;
    for (const Seen& one : seen) {
      EXPECT_EQ(one.second, WORKERS) << "a task gave up waiting for the others";
      threads.push_back(one.first);
    }
    std::sort(threads.begin(), threads.end());
    EXPECT_EQ(std::unique(threads.begin(), threads.end()), threads.end());
  }
}

// Explicit bursts inside a scope's function and inside pool tasks, nested:
// every task runs once and the outer burst goes on counting after the inner
// one closed.
TEST(SpawnBurst, NestedBurstsRunEveryTask) {
  TaskPool pool = pool_of(4);
  std::atomic<int> ran{0};
  const std::size_t count = pool.scope<void>([&](Scope<void>& s) {
    const SpawnBurst outer(s);
    s.spawn_on_pool([&] { ran.fetch_add(1); });
    {
      const SpawnBurst inner(s);
      for (int i = 0; i < 5; ++i) s.spawn_on_pool([&] { ran.fetch_add(1); });
    }
    for (int i = 0; i < 3; ++i) {
      s.spawn_on_pool([&] {
        const SpawnBurst from_task(s);
        for (int j = 0; j < 4; ++j) s.spawn_on_pool([&] { ran.fetch_add(1); });
        ran.fetch_add(1);
      });
    }
  });
  EXPECT_EQ(count, 1u + 5 + 3 + 3 * 4);
  EXPECT_EQ(ran.load(), 1 + 5 + 3 + 3 * 4);
}

// The only worker is busy until the burst's first task has run, and that
// task went to the worker's mailbox: the scope's thread has to take it.
TEST(SpawnBurst, MailOfABusyWorkerIsTakenByAnotherRunner) {
  TaskPool pool = pool_of(1);
  std::atomic<bool> first_ran{false};
  std::atomic<bool> busy_started{false};
  Task<bool> busy = pool.spawn_task([&] {
    busy_started.store(true);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!first_ran.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    return first_ran.load();
  });
  // The worker has taken the busy task before the burst starts.
  while (!busy_started.load()) std::this_thread::yield();
  const std::size_t ran = pool.scope<void>([&](Scope<void>& s) {
    s.spawn_on_pool([&] { first_ran.store(true); });
    s.spawn_on_pool([] {});
  });
  EXPECT_EQ(ran, 2u);
  EXPECT_TRUE(busy.join()) << "the busy worker's mail waited for it";
}

// Bursts of every size, explicit bursts from pool tasks, and single spawns
// joined at once, from several threads, with pauses that let the workers
// fall asleep: a lost wake-up leaves a round unfinished, which the watchdog
// reports instead of a hang.
TEST(SpawnBurst, NoWakeUpIsLostUnderBurstsAndSingleSpawns) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 10'000;
  TaskPool pool = pool_of(4);
  std::atomic<int> rounds_done{0};
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    int seen = -1;
    while (!finished.load()) {
      for (int i = 0; i < 600 && !finished.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int now = rounds_done.load();
      if (!finished.load() && now == seen) {
        std::fprintf(stderr, "no round finished for 60 s after %d of %d: a wake-up was lost\n", now, ROUNDS);
        std::abort();
      }
      seen = now;
    }
  });
  std::atomic<long> ran{0};
  std::vector<std::thread> spawners;
  for (int t = 0; t < THREADS; ++t) {
    spawners.emplace_back([&, t] {
      std::uint32_t random = 2463534242u + static_cast<std::uint32_t>(t);
      for (int round = t; round < ROUNDS; round += THREADS) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        const int tasks = 1 + static_cast<int>(random % 8);
        switch (random / 8 % 3) {
          case 0:
            pool.scope_with_executor<void>((random & 1u) != 0, nullptr, [&](Scope<void>& s) {
              for (int i = 0; i < tasks; ++i) s.spawn_on_pool([&] { ran.fetch_add(1); });
            });
            break;
          case 1:
            pool.scope<void>([&](Scope<void>& s) {
              s.spawn_on_pool([&] {
                const SpawnBurst burst(s);
                for (int i = 0; i < tasks; ++i) s.spawn_on_pool([&] { ran.fetch_add(1); });
              });
            });
            break;
          default:
            pool.spawn_task([&] { ran.fetch_add(1); }).join();
            ran.fetch_add(tasks - 1);
            break;
        }
        if (round % 16 == t) std::this_thread::sleep_for(std::chrono::microseconds(300));
        rounds_done.fetch_add(1);
      }
    });
  }
  for (std::thread& s : spawners) s.join();
  finished.store(true);
  watchdog.join();
  EXPECT_EQ(rounds_done.load(), ROUNDS);
  EXPECT_GE(ran.load(), ROUNDS);
}

// The threads of this process whose names start with `prefix`, and how many
// of them the kernel has asleep. A worker that spins or yields while it has
// nothing to do is never seen asleep.
struct ThreadStates {
  std::size_t threads = 0;
  std::size_t asleep = 0;
};

ThreadStates thread_states(std::string_view prefix) {
  ThreadStates states;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name;
    std::getline(std::ifstream(entry.path() / "comm"), name);
    if (!name.starts_with(prefix)) continue;
    std::string stat;
    std::getline(std::ifstream(entry.path() / "stat"), stat);
    // The state follows the parenthesised name, which may hold spaces.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    ++states.threads;
    if (stat[close + 2] == 'S') ++states.asleep;
  }
  return states;
}

// Waits until exactly `count` threads have names starting with `prefix`, all
// of them asleep.
bool all_fall_asleep(std::string_view prefix, std::size_t count) {
  return platform::testing::wait_until([&] {
    const ThreadStates states = thread_states(prefix);
    return states.threads == count && states.asleep == count;
  });
}

TaskPool named_pool(std::size_t workers, std::string name) {
  return TaskPoolBuilder{}.worker_count(workers).thread_name(std::move(name)).build();
}

// Workers with nothing to do sleep in the kernel; a task spawned while every
// one of them sleeps, alone or in a burst, from a thread that runs none of
// the pool's tasks, still runs on a worker.
TEST(TaskPool, TasksSpawnedWhileEveryWorkerSleepsRun) {
  constexpr std::size_t WORKERS = 4;
  TaskPool pool = named_pool(WORKERS, "Sleepy");
  const auto on_worker = [] { return current_thread_name().starts_with("Sleepy ("); };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(all_fall_asleep("Sleepy (", WORKERS)) << "idle workers keep running";
    EXPECT_TRUE(pool.spawn_task(on_worker).join());
    ASSERT_TRUE(all_fall_asleep("Sleepy (", WORKERS));
    const std::vector<bool> ran = pool.scope_with_executor<bool>(false, nullptr, [&](Scope<bool>& s) {
      for (std::size_t i = 0; i < 2 * WORKERS; ++i) s.spawn_on_pool(on_worker);
    });
    ASSERT_EQ(ran.size(), 2 * WORKERS);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), true), static_cast<std::ptrdiff_t>(2 * WORKERS));
  }
}

// Many threads wait in scopes of one pool whose tasks are held back: every
// waiter, and every worker, sleeps until the tasks may go on, and then each
// waiter gets its own results in spawn order. Half the waiters run the pool's
// tasks while they wait, so they end up held inside a task.
TEST(Scope, ManyWaitersSleepUntilTheirTasksEnd) {
  static constexpr int WAITERS = 6;
  static constexpr int TASKS = 3;
  TaskPool pool = named_pool(2, "Held");
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  const auto hold = [&] {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  };
  std::vector<std::vector<int>> results(WAITERS);
  std::vector<std::thread> waiters;
  for (int w = 0; w < WAITERS; ++w) {
    waiters.emplace_back([&, w] {
      pthread_setname_np(pthread_self(), "Held waiter");
      results[static_cast<std::size_t>(w)] =
          pool.scope_with_executor<int>(w % 2 == 0, nullptr, [&](Scope<int>& s) {
            for (int t = 0; t < TASKS; ++t) {
              s.spawn_on_pool([&hold, w, t] {
                hold();
                return w * TASKS + t;
              });
            }
          });
    });
  }
  // Two workers and every waiter, each parked or held in a task.
  EXPECT_TRUE(all_fall_asleep("Held", WAITERS + 2));
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  opened.notify_all();
  for (std::thread& t : waiters) t.join();
  for (int w = 0; w < WAITERS; ++w) {
    const std::vector<int> expected{w * TASKS, w * TASKS + 1, w * TASKS + 2};
    EXPECT_EQ(results[static_cast<std::size_t>(w)], expected) << "waiter " << w;
  }
}

// Releasing a pool whose workers sleep, or still search after a burst: the
// workers are joined and nothing is left behind.
TEST(TaskPool, ReleasedWithSleepingAndSearchingWorkers) {
  for (int round = 0; round < 20; ++round) {
    auto pool = std::make_unique<TaskPool>(named_pool(8, "Released"));
    std::atomic<int> ran{0};
    pool->scope<void>([&](Scope<void>& s) {
      for (int i = 0; i < 16; ++i) s.spawn_on_pool([&] { ran.fetch_add(1); });
    });
    EXPECT_EQ(ran.load(), 16);
    // Odd rounds: every worker has gone to sleep; even rounds: some may still search.
    if (round % 2 == 1) {
      ASSERT_TRUE(all_fall_asleep("Released (", 8));
    }
    pool.reset();
  }
}

}  // namespace task_pool_test
}  // namespace kelvra_tasks
