// How deep a thread's scope waits nest: a thread waiting in a scope runs other
// tasks on its own stack, and a scope opened deep inside such waits keeps to
// itself (its tasks run only on its waiting thread).

#include "kelvra_tasks/channel.hpp"
#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/task_pool.hpp"

#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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

// A future that, at its first poll, spawns unrelated pool tasks from the
// polling thread and is ready once they have all run: the thread waiting in
// its scope has nothing of the scope's own to run meanwhile, with other work
// queued right beside it.
struct SpawnsUnrelatedWork {
  using Output = int;
  struct Shared {
    std::mutex mutex;
    Waker waker;
    int left = 64;
    std::thread::id waiting;
    std::atomic<bool>* in_wait;
    std::atomic<int> ran_on_waiting{0};
  };
  const TaskPool* pool;
  std::shared_ptr<Shared> shared;
  bool spawned = false;
  Poll<int> poll(Context& cx) {
    const std::lock_guard lock(shared->mutex);
    if (shared->left == 0) return 0;
    shared->waker = cx.waker();
    if (!spawned) {
      spawned = true;
      for (int i = 0; i < 64; ++i) {
        pool->spawn_task([s = shared] {
              if (s->in_wait->load() && std::this_thread::get_id() == s->waiting) s->ran_on_waiting.fetch_add(1);
              Waker wake;
              {
                const std::lock_guard inner(s->mutex);
                if (--s->left == 0) wake = std::move(s->waker);
              }
              std::move(wake).wake();
            })
            .detach();
      }
    }
    return PENDING;
  }
};

// A scope opened inside as many waits as the bound allows keeps to itself:
// its waiting thread runs only the scope's own tasks (none of the unrelated
// tasks queued meanwhile), its task for the scope thread runs there, and a
// future woken from another thread and a task spawned into it from there
// come back in spawn order with the rest. Workers may run its pool tasks.
TEST(NestedWaits, ScopeOpenedAtTheBoundRunsNoOtherWork) {
  TaskPool pool = TaskPoolBuilder{}.worker_count(2).thread_name("Nested").build();
  for (const std::uint32_t depth : {DEEP - 1, DEEP}) {
    SCOPED_TRACE(depth);
    std::vector<int> results;
    std::atomic<bool> in_wait{false};
    auto shared = std::make_shared<SpawnsUnrelatedWork::Shared>();
    shared->waiting = std::this_thread::get_id();
    shared->in_wait = &in_wait;
    inside_waits(pool, depth, [&] {
      in_wait.store(true);
      results = pool.scope<int>([&](const Scope<int>& s) {
        s.spawn_future(SpawnsUnrelatedWork{&pool, shared});
        for (int i = 1; i < 64; ++i) s.spawn_on_pool([i] { return i; });
        s.spawn_on_scope_thread([&] { return std::this_thread::get_id() == shared->waiting ? 100 : -100; });
        s.spawn_future(WokenFromOutside(&s));
      });
      in_wait.store(false);
    });
    ASSERT_EQ(results.size(), 67u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(results[64], 100);
    EXPECT_EQ(results[65], 7);
    if (depth < DEEP) continue;
    EXPECT_EQ(shared->ran_on_waiting.load(), 0)
        << "the waiting thread of a scope that keeps to itself ran other work";
  }
}

// A failing task of a scope that keeps to itself is raised after the tasks
// before it, and the tasks after it that nobody started are cancelled and
// given back; the thread's next scopes work as before. Without workers only
// the waiting thread runs the scope's tasks, in list order, so none after
// the failing one starts.
TEST(NestedWaits, FailureInAScopeThatKeepsToItselfCancelsTheRest) {
  for (const std::size_t workers : {0u, 2u}) {
    SCOPED_TRACE(workers);
    TaskPool pool = TaskPoolBuilder{}.worker_count(workers).build();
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
      if (workers == 0) {
        EXPECT_EQ(ran.load(), 1) << "the tasks after the failing one ran";
      } else {
        EXPECT_GE(ran.load(), 1);
      }
      EXPECT_EQ(pool.scope<int>([](const Scope<int>& s) { s.spawn_on_pool([] { return 3; }); }),
                std::vector<int>{3});
    });
  }
}

// Ends the program with a message when a case does not end in time: a hang
// shows as a failure that names the case, not as a test run that never ends.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      quitting_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void arm(std::string what) {
    {
      const std::lock_guard lock(mutex_);
      what_ = std::move(what);
      ++generation_;
    }
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (quitting_) return;
      const std::uint64_t seen = generation_;
      if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return quitting_ || generation_ != seen; })) {
        std::fprintf(stderr, "still waiting after 60 s: %s\n", what_.c_str());
        std::abort();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string what_ = "nothing yet";
  std::uint64_t generation_ = 0;
  bool quitting_ = false;
  std::thread thread_;
};

// Spawns into the scope a task that waits for something the scope's next
// task provides, and that next task.
using SiblingWait = void (*)(const TaskPool& pool, const Scope<int>& s);

void recv_from_next(const TaskPool&, const Scope<int>& s) {
  auto [tx, rx] = bounded<int>(1);
  s.spawn_on_pool([rx = rx] { return *rx.recv_blocking(); });
  s.spawn_on_pool([tx = tx] { return tx.send_blocking(1) ? 1 : -1; });
}

void second_send_into_full(const TaskPool&, const Scope<int>& s) {
  auto [tx, rx] = bounded<int>(1);
  s.spawn_on_pool([tx = tx] { return tx.send_blocking(1) && tx.send_blocking(2) ? 1 : -1; });
  s.spawn_on_pool([rx = rx] { return *rx.recv_blocking() == 1 && *rx.recv_blocking() == 2 ? 1 : -1; });
}

void block_on_next(const TaskPool&, const Scope<int>& s) {
  auto [tx, rx] = bounded<int>(1);
  s.spawn_on_pool([rx = rx] { return *block_on(rx.recv()); });
  s.spawn_on_pool([tx = tx] { return tx.send_blocking(1) ? 1 : -1; });
}

// The provider is an async task of the scope.
void recv_from_next_future(const TaskPool&, const Scope<int>& s) {
  auto [tx, rx] = bounded<int>(1);
  s.spawn_on_pool([rx = rx] { return *rx.recv_blocking(); });
  s.spawn_future(poll_fn([tx = tx](Context&) -> Poll<int> { return tx.try_send(1) ? 1 : -1; }));
}

// An async receive that answers the value.
struct Recv {
  using Output = int;
  RecvFuture<int> inner;
  Poll<int> poll(Context& cx) {
    Poll<platform::base::Expected<int, RecvError>> got = inner.poll(cx);
    if (!got.is_ready()) return PENDING;
    return *got.take();
  }
};

// The waiting task is an async task of the scope.
void await_next(const TaskPool&, const Scope<int>& s) {
  auto [tx, rx] = bounded<int>(1);
  s.spawn_future(Recv{rx.recv()});
  s.spawn_on_pool([tx = tx] { return tx.send_blocking(1) ? 1 : -1; });
}

// The joined task holds no thread while it waits.
void join_what_next_feeds(const TaskPool& pool, const Scope<int>& s) {
  auto [tx, rx] = bounded<int>(1);
  auto fed = std::make_shared<Task<int>>(pool.spawn_future(Recv{rx.recv()}));
  s.spawn_on_pool([fed] { return fed->join(); });
  s.spawn_on_pool([tx = tx] { return tx.send_blocking(1) ? 1 : -1; });
}

// The wait sits in a scope of its own inside the scope's task.
void nested_scope_waits_for_next(const TaskPool& pool, const Scope<int>& s) {
  auto [tx, rx] = bounded<int>(1);
  s.spawn_on_pool([&pool, rx = rx] {
    const std::vector<int> got =
        pool.scope<int>([&](const Scope<int>& inner) { inner.spawn_on_pool([&] { return *rx.recv_blocking(); }); });
    return got.at(0);
  });
  s.spawn_on_pool([tx = tx] { return tx.send_blocking(1) ? 1 : -1; });
}

// Every wait a task can make on its scope's next task ends, in a scope that
// helps (below the bound) and in one that keeps to itself (at and past it),
// whether the scope's thread runs the pool's tasks or not.
TEST(NestedWaits, WaitsOnALaterTaskOfTheSameScopeEnd) {
  struct Case {
    const char* name;
    SiblingWait spawn;
  };
  const Case cases[] = {
      {"recv_blocking from the next task", &recv_from_next},
      {"a second send_blocking into a full channel", &second_send_into_full},
      {"block_on a receive from the next task", &block_on_next},
      {"join of a task the next task feeds", &join_what_next_feeds},
      {"recv_blocking from the next async task", &recv_from_next_future},
      {"an async receive from the next task", &await_next},
      {"a nested scope's receive from the next task", &nested_scope_waits_for_next},
  };
  TaskPool pool = TaskPoolBuilder{}.worker_count(2).build();
  Watchdog watchdog;
  for (const Case& c : cases) {
    for (const std::uint32_t depth : {DEEP - 1, DEEP, DEEP + 2}) {
      for (const bool tick : {true, false}) {
        const std::string what = std::string(c.name) + " at depth " + std::to_string(depth) +
                                 (tick ? ", ticking the pool" : ", not ticking the pool");
        SCOPED_TRACE(what);
        watchdog.arm(what);
        std::vector<int> results;
        inside_waits(pool, depth, [&] {
          results = pool.scope_with_executor<int>(tick, nullptr, [&](const Scope<int>& s) { c.spawn(pool, s); });
        });
        EXPECT_EQ(results, (std::vector<int>{1, 1}));
      }
    }
  }
  watchdog.arm("done");
}

// A task of a scope fails while others, one on each worker, wait in a
// blocking receive fed by later tasks of the scope that nobody has started:
// the scope returns with the failure. The later tasks are dropped unstarted,
// and with them the channel's senders, so the receives end empty. Without
// workers the waiting thread runs the failing task first, and nothing else
// starts.
TEST(NestedWaits, FailureWhileATaskWaitsForALaterOneReturns) {
  Watchdog watchdog;
  for (const std::size_t workers : {0u, 1u, 2u}) {
    TaskPool pool = TaskPoolBuilder{}.worker_count(workers).build();
    const std::size_t feeds = std::max<std::size_t>(workers, 1);
    for (const std::uint32_t depth : {0u, 3u, DEEP, DEEP + 2}) {
      for (const bool tick : {true, false}) {
        const std::string what = std::to_string(workers) + " worker(s), depth " + std::to_string(depth) +
                                 (tick ? ", ticking the pool" : ", not ticking the pool");
        SCOPED_TRACE(what);
        watchdog.arm(what);
        std::atomic<std::size_t> waiting{0};
        std::atomic<int> ended_empty{0};
        std::atomic<int> senders_ran{0};
        inside_waits(pool, depth, [&] {
          try {
            (void)pool.scope_with_executor<int>(tick, nullptr, [&](const Scope<int>& s) {
              s.spawn_on_scope_thread([]() -> int { throw std::runtime_error("load failed"); });
              // One channel: a receive ends only once every sender is gone.
              auto [tx, rx] = bounded<int>(feeds);
              for (std::size_t i = 0; i < feeds; ++i) {
                s.spawn_on_pool([&, rx = rx] {
                  waiting.fetch_add(1);
                  if (rx.recv_blocking()) return 1;
                  ended_empty.fetch_add(1);
                  return -1;
                });
              }
              // Every worker sits in its receive before the feeding tasks
              // are spawned.
              while (waiting.load() != workers) std::this_thread::yield();
              for (std::size_t i = 0; i < feeds; ++i) {
                s.spawn_on_pool([&, tx = tx] {
                  senders_ran.fetch_add(1);
                  return tx.send_blocking(1) ? 1 : -1;
                });
              }
            });
            ADD_FAILURE() << "the failure was not raised";
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "load failed");
          }
        });
        EXPECT_EQ(senders_ran.load(), 0) << "a task after the failure was started";
        EXPECT_EQ(ended_empty.load(), static_cast<int>(workers)) << "a receive did not see its sender dropped";
      }
    }
  }
  watchdog.arm("done");
}

// A spawn into a scope that is closing after a failure, made once the close
// has begun (once it dropped a task nobody started) by a thread outside the
// pool or by a task of the scope that still runs, while every worker waits
// in a receive that only the spawned task could feed: the close cancels the
// new task too, its sender goes with it, the receives end empty and the
// scope returns the failure.
TEST(NestedWaits, SpawnIntoAClosingScopeIsCancelled) {
  // Signals once it is gone, run or not.
  struct DropSignal {
    std::atomic<bool>* dropped;
    explicit DropSignal(std::atomic<bool>* d) noexcept : dropped(d) {}
    DropSignal(DropSignal&& other) noexcept : dropped(std::exchange(other.dropped, nullptr)) {}
    DropSignal(const DropSignal&) = delete;
    DropSignal& operator=(const DropSignal&) = delete;
    DropSignal& operator=(DropSignal&&) = delete;
    ~DropSignal() {
      if (dropped == nullptr) return;
      dropped->store(true);
      dropped->notify_all();
    }
  };
  Watchdog watchdog;
  for (const std::size_t workers : {1u, 2u, 4u}) {
    TaskPool pool = TaskPoolBuilder{}.worker_count(workers).build();
    for (const std::uint32_t depth : {0u, DEEP}) {
      for (const bool from_task : {false, true}) {
        for (const bool tick : {true, false}) {
          const std::string what = std::to_string(workers) + " worker(s), depth " + std::to_string(depth) +
                                   (from_task ? ", spawned by a running task" : ", spawned from outside") +
                                   (tick ? ", ticking the pool" : ", not ticking the pool");
          SCOPED_TRACE(what);
          watchdog.arm(what);
          for (int round = 0; round < 10; ++round) {
            std::atomic<std::size_t> waiting{0};
            std::atomic<bool> dropped{false};
            std::atomic<int> senders_ran{0};
            std::atomic<int> ended_empty{0};
            std::thread outside;
            inside_waits(pool, depth, [&] {
              try {
                (void)pool.scope_with_executor<int>(tick, nullptr, [&](const Scope<int>& s) {
                  auto [tx, rx] = bounded<int>(1);
                  // The channel's only sender, handed to the late spawn.
                  auto sender = std::make_shared<Sender<int>>(std::move(tx));
                  auto feed = [&s, &senders_ran, &dropped, sender] {
                    dropped.wait(false);
                    s.spawn_on_pool([&senders_ran, tx = std::move(*sender)] {
                      senders_ran.fetch_add(1);
                      return tx.send_blocking(1) ? 1 : -1;
                    });
                  };
                  s.spawn_on_scope_thread([]() -> int { throw std::runtime_error("load failed"); });
                  for (std::size_t i = 0; i < workers; ++i) {
                    s.spawn_on_pool([&, rx = rx, i, feed] {
                      waiting.fetch_add(1);
                      if (from_task && i == 0) feed();
                      if (rx.recv_blocking()) return 1;
                      ended_empty.fetch_add(1);
                      return -1;
                    });
                  }
                  // Every worker sits in its receive (or waits to feed)
                  // before the scope's thread runs anything.
                  while (waiting.load() != workers) std::this_thread::yield();
                  // Dropped unstarted as the close begins.
                  s.spawn_on_scope_thread([signal = DropSignal(&dropped)] { return 0; });
                  if (!from_task) outside = std::thread(feed);
                });
                ADD_FAILURE() << "the failure was not raised";
              } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "load failed");
              }
            });
            if (outside.joinable()) outside.join();
            EXPECT_EQ(senders_ran.load(), 0) << "the late spawn ran";
            EXPECT_EQ(ended_empty.load(), static_cast<int>(workers)) << "a receive did not see its sender dropped";
          }
        }
      }
    }
  }
  watchdog.arm("done");
}

// A thread outside the pool that runs the jobs handed to it, one at a time.
class Outside {
 public:
  Outside() : thread_([this] { serve(); }) {}
  ~Outside() {
    {
      const std::lock_guard lock(mutex_);
      quitting_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;

  void start(std::function<void()> job) {
    {
      const std::lock_guard lock(mutex_);
      job_ = std::move(job);
    }
    changed_.notify_all();
  }
  // Waits until the job handed over last has returned.
  void finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quitting_ || job_; });
      if (quitting_) return;
      lock.unlock();
      job_();
      lock.lock();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool quitting_ = false;
  std::thread thread_;
};

// A task of a scope that keeps to itself waits for what a task spawned into
// the scope from another thread sends: the spawned task is part of the
// scope's results every time, and nothing of it is left behind.
TEST(NestedWaits, SpawnFromAnotherThreadIntoAScopeThatKeepsToItselfIsCollected) {
  Watchdog watchdog;
  Outside outside;
  for (const std::size_t workers : {2u, 4u}) {
    TaskPool pool = TaskPoolBuilder{}.worker_count(workers).build();
    const std::string what = std::to_string(workers) + " worker(s)";
    SCOPED_TRACE(what);
    watchdog.arm(what);
    int lost = 0;
    for (int round = 0; round < 10000; ++round) {
      std::vector<int> results;
      inside_waits(pool, DEEP, [&] {
        results = pool.scope<int>([&](const Scope<int>& s) {
          auto [tx, rx] = bounded<int>(1);
          s.spawn_future(Recv{rx.recv()});
          auto sender = std::make_shared<Sender<int>>(std::move(tx));
          outside.start([&s, sender] {
            s.spawn_on_pool([tx = std::move(*sender)] { return tx.try_send(1) ? 2 : -2; });
          });
        });
      });
      outside.finish();
      if (results != std::vector<int>{1, 2}) ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds whose outside spawn was not collected";
  }
  watchdog.arm("done");
}

}  // namespace nested_wait_test
}  // namespace kelvra_tasks
