#include "kelvra_tasks/channel.hpp"

#include "kelvra_tasks/task_pool.hpp"
#include "kelvra_tasks/thread_executor.hpp"

#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace kelvra_tasks {
namespace channel_test {

using namespace std::chrono_literals;
using platform::base::Expected;

// A value that counts its live copies and remembers the thread that dropped
// the last one.
struct Tracked {
  struct Counts {
    std::atomic<int> alive{0};
    std::atomic<std::thread::id> dropped_on{};
  };
  explicit Tracked(std::shared_ptr<Counts> c) : counts(std::move(c)) { counts->alive.fetch_add(1); }
  Tracked(Tracked&& other) noexcept : counts(std::move(other.counts)) {}
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (!counts) return;
    counts->dropped_on.store(std::this_thread::get_id());
    counts->alive.fetch_sub(1);
  }
  std::shared_ptr<Counts> counts;
};

TEST(Channel, KeepsOrderUpToItsCapacity) {
  auto [sender, receiver] = bounded<int>(3);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(sender.try_send(i).has_value());
  auto full = sender.try_send(4);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().kind, SendErrorKind::Full);
  EXPECT_EQ(full.error().value, 4);
  EXPECT_EQ(receiver.len(), 3u);

  // The ring wraps: a slot freed at the front takes the next value.
  EXPECT_EQ(*receiver.try_recv(), 1);
  ASSERT_TRUE(sender.try_send(5).has_value());
  for (int expected : {2, 3, 5}) EXPECT_EQ(*receiver.recv_blocking(), expected);
  auto empty = receiver.try_recv();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), RecvError::Empty);
}

TEST(Channel, NeedsASlot) {
  try {
    (void)bounded<int>(0);
    FAIL() << "a channel without slots was made";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "a channel needs at least one slot");
  }
}

TEST(Channel, BlockingEndsWaitForEachOther) {
  auto [sender, receiver] = bounded<int>(1);
  ASSERT_TRUE(sender.send_blocking(1).has_value());
  std::atomic<bool> second_sent{false};
  std::thread producer([&, tx = sender] {
    // Waits for the slot, which the receive below frees.
    EXPECT_TRUE(tx.send_blocking(2).has_value());
    second_sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_sent.load());
  EXPECT_EQ(*receiver.recv_blocking(), 1);
  EXPECT_EQ(*receiver.recv_blocking(), 2);
  producer.join();
  EXPECT_TRUE(second_sent.load());

  std::thread late([tx = sender] {
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(tx.send_blocking(3).has_value());
  });
  EXPECT_EQ(*receiver.recv_blocking(), 3);
  late.join();
}

TEST(Channel, LastSenderGoneClosesAfterTheBufferedValues) {
  auto [sender, receiver] = bounded<int>(2);
  ASSERT_TRUE(sender.send_blocking(7).has_value());
  {
    const Sender<int> copy = sender;
    sender = Sender<int>(copy);  // a copy keeps the side open
  }
  EXPECT_FALSE(receiver.is_closed());
  std::thread dropper([tx = std::move(sender)]() mutable {
    std::this_thread::sleep_for(10ms);
    const Sender<int> gone = std::move(tx);
  });
  EXPECT_EQ(*receiver.recv_blocking(), 7);
  // Wakes when the last sender goes.
  auto closed = receiver.recv_blocking();
  dropper.join();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), RecvError::Disconnected);
  EXPECT_EQ(receiver.try_recv().error(), RecvError::Disconnected);
  EXPECT_TRUE(receiver.is_closed());
}

TEST(Channel, LastReceiverGoneFailsSendersAndDropsTheBufferAtOnce) {
  auto counts = std::make_shared<Tracked::Counts>();
  auto [sender, receiver] = bounded<Tracked>(1);
  ASSERT_TRUE(sender.send_blocking(Tracked(counts)).has_value());

  // A sender waiting for the full slot wakes with its value handed back.
  std::thread blocked([&, tx = sender] {
    auto failed = tx.send_blocking(Tracked(counts));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, SendErrorKind::Disconnected);
    EXPECT_TRUE(failed.error().value.counts != nullptr);
  });
  std::this_thread::sleep_for(20ms);
  { const Receiver<Tracked> gone = std::move(receiver); }
  blocked.join();
  // The buffered value went with the receiver, on this thread, while a
  // sender still holds the channel.
  EXPECT_EQ(counts->alive.load(), 0);
  EXPECT_TRUE(sender.is_closed());
  auto after = sender.try_send(Tracked(counts));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().kind, SendErrorKind::Disconnected);
}

TEST(Channel, BufferedValueDropsOnTheThreadOfTheLastReceiver) {
  auto counts = std::make_shared<Tracked::Counts>();
  auto [sender, receiver] = bounded<Tracked>(1);
  ASSERT_TRUE(sender.send_blocking(Tracked(counts)).has_value());
  std::thread other([rx = std::move(receiver)]() mutable { const Receiver<Tracked> gone = std::move(rx); });
  const std::thread::id other_id = other.get_id();
  other.join();
  EXPECT_EQ(counts->alive.load(), 0);
  EXPECT_EQ(counts->dropped_on.load(), other_id);
}

TEST(Channel, ManySendersAndReceiversPassEachValueOnce) {
  constexpr int SENDERS = 4;
  constexpr int PER_SENDER = 2000;
  auto [sender, receiver] = bounded<int>(1);
  std::vector<std::atomic<int>> seen(SENDERS * PER_SENDER);
  std::vector<std::thread> threads;
  for (int s = 0; s < SENDERS; ++s) {
    threads.emplace_back([s, tx = sender] {
      for (int i = 0; i < PER_SENDER; ++i) ASSERT_TRUE(tx.send_blocking(s * PER_SENDER + i).has_value());
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&seen, rx = receiver] {
      while (auto value = rx.recv_blocking()) seen[*value].fetch_add(1);
    });
  }
  { const Sender<int> gone = std::move(sender); }
  for (std::thread& t : threads) t.join();
  for (const std::atomic<int>& count : seen) ASSERT_EQ(count.load(), 1);
}

TEST(Channel, ReceiveFutureWaitsWithoutAThread) {
  TaskPool pool = TaskPoolBuilder().worker_count(1).build();
  auto [sender, receiver] = bounded<int>(1);
  Task<Expected<int, RecvError>> value = pool.spawn_future(receiver.recv());
  // The one worker is free while the future waits: it runs this.
  EXPECT_EQ(pool.spawn_task([] { return 5; }).join(), 5);
  ASSERT_TRUE(sender.send_blocking(1).has_value());
  EXPECT_EQ(*value.join(), 1);
  Task<Expected<int, RecvError>> closed = pool.spawn_future(receiver.recv());
  { const Sender<int> gone = std::move(sender); }
  EXPECT_EQ(closed.join().error(), RecvError::Disconnected);
}

TEST(Channel, PendingReceiveFutureHoldsTheReceivingSide) {
  TaskPool pool = TaskPoolBuilder().worker_count(1).build();
  auto [sender, receiver] = bounded<int>(1);
  Task<Expected<int, RecvError>> pending = pool.spawn_future(receiver.recv());
  { const Receiver<int> gone = std::move(receiver); }
  EXPECT_FALSE(sender.is_closed());
  ASSERT_TRUE(sender.send_blocking(9).has_value());
  EXPECT_EQ(*pending.join(), 9);
  EXPECT_TRUE(sender.is_closed());

  // A dropped future leaves no waker behind for a later send to wake.
  auto [tx, rx] = bounded<int>(1);
  {
    Task<Expected<int, RecvError>> dropped = pool.spawn_future(rx.recv());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(tx.send_blocking(1).has_value());
  EXPECT_EQ(*rx.try_recv(), 1);
}

// A scope that awaits a receive keeps its thread working: the value is sent
// by a task that only the waiting thread can run.
TEST(Channel, ScopeAwaitingAReceiveRunsItsThreadsTasks) {
  TaskPool pool = TaskPoolBuilder().worker_count(2).build();
  ThreadExecutor main_thread;
  // Named ends, since the lambdas below use them (Clang 14 does not capture structured bindings).
  auto channel = bounded<int>(1);
  const Sender<int>& sender = channel.first;
  const Receiver<int>& receiver = channel.second;
  std::thread remote([&, tx = sender] {
    std::this_thread::sleep_for(10ms);
    main_thread
        .spawn([&, tx] {
          EXPECT_TRUE(main_thread.is_owned_by_current_thread());
          EXPECT_TRUE(tx.send_blocking(42).has_value());
        })
        .detach();
  });
  auto results = pool.scope_with_executor<Expected<int, RecvError>>(
      false, &main_thread,
      [&](const Scope<Expected<int, RecvError>>& scope) { scope.spawn_future(receiver.recv()); });
  remote.join();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(*results[0], 42);
}

// The hand-over of a value between two threads that wait for it in scopes:
// with every worker held busy, the waiting thread itself must poll the
// receive, both when it starts and when the send wakes it; with the workers
// free, the value arrives all the same, however the polls are shared.
TEST(Channel, ScopeAwaitingAReceivePollsItOnItsOwnThreadWhenNoWorkerIsFree) {
  for (const bool workers_busy : {true, false}) {
    SCOPED_TRACE(workers_busy ? "every worker busy" : "workers free");
    constexpr std::size_t WORKERS = 2;
    TaskPool pool = TaskPoolBuilder().worker_count(WORKERS).build();
    std::atomic<bool> release{false};
    std::atomic<std::size_t> holding{0};
    std::vector<Task<void>> held;
    if (workers_busy) {
      for (std::size_t i = 0; i < WORKERS; ++i) {
        held.push_back(pool.spawn_task([&] {
          holding.fetch_add(1);
          while (!release.load()) std::this_thread::yield();
        }));
      }
      while (holding.load() != WORKERS) std::this_thread::yield();
    }
    auto channel = bounded<int>(1);
    const Sender<int>& sender = channel.first;
    const Receiver<int>& receiver = channel.second;
    std::atomic<int> polls{0};
    std::atomic<int> polls_elsewhere{0};
    const std::thread::id waiting_thread = std::this_thread::get_id();
    std::thread remote([&, tx = sender] {
      // Sent once the receive waits for it, so that the send has a waker to wake.
      while (polls.load() == 0) std::this_thread::yield();
      EXPECT_TRUE(tx.send_blocking(7).has_value());
    });
    auto results = pool.scope<int>([&](const Scope<int>& scope) {
      scope.spawn_future(poll_fn([&, rx = receiver.recv()](Context& cx) mutable -> Poll<int> {
        if (std::this_thread::get_id() != waiting_thread) polls_elsewhere.fetch_add(1);
        Poll<Expected<int, RecvError>> got = rx.poll(cx);
        polls.fetch_add(1);
        if (got.is_pending()) return PENDING;
        return got.take().value_or(-1);
      }));
    });
    remote.join();
    release = true;
    for (Task<void>& task : held) task.join();
    EXPECT_EQ(results, (std::vector<int>{7}));
    EXPECT_GE(polls.load(), 2);
    if (workers_busy) {
      EXPECT_EQ(polls_elsewhere.load(), 0);
    }
  }
}

TEST(Channel, ScopeListsFuturesAndClosuresInSpawnOrder) {
  TaskPool pool = TaskPoolBuilder().worker_count(2).build();
  // Named ends, since the lambdas below use them (Clang 14 does not capture structured bindings).
  auto channel = bounded<int>(1);
  const Sender<int>& sender = channel.first;
  const Receiver<int>& receiver = channel.second;
  auto results = pool.scope<int>([&](const Scope<int>& scope) {
    scope.spawn_future(poll_fn([rx = receiver.recv()](Context& cx) mutable -> Poll<int> {
      Poll<Expected<int, RecvError>> got = rx.poll(cx);
      if (got.is_pending()) return PENDING;
      return got.take().value_or(-1);
    }));
    scope.spawn_on_pool([tx = sender] {
      EXPECT_TRUE(tx.send_blocking(3).has_value());
      return 2;
    });
  });
  EXPECT_EQ(results, (std::vector<int>{3, 2}));
}

}  // namespace channel_test
}  // namespace kelvra_tasks
