#include "kelvra_tasks/future.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace kelvra_tasks {
namespace future_test {

// A waker over a counter: counts clones, wakes and drops of its references.
struct WakerCounts {
  std::atomic<int> live{1};
  std::atomic<int> wakes{0};
};

void* counting_clone(void* data) noexcept {
  static_cast<WakerCounts*>(data)->live.fetch_add(1);
  return data;
}
void counting_wake_by_ref(void* data) noexcept { static_cast<WakerCounts*>(data)->wakes.fetch_add(1); }
void counting_drop(void* data) noexcept { static_cast<WakerCounts*>(data)->live.fetch_sub(1); }
void counting_wake(void* data) noexcept {
  counting_wake_by_ref(data);
  counting_drop(data);
}
constexpr WakerVTable COUNTING_VTABLE{&counting_clone, &counting_wake, &counting_wake_by_ref, &counting_drop};

// A future of `Bytes` bytes whose destruction is counted.
template <std::size_t Bytes>
struct Sized {
  using Output = int;
  explicit Sized(int* drops) noexcept : drops(drops) {}
  Sized(Sized&& other) noexcept : drops(std::exchange(other.drops, nullptr)) {}
  ~Sized() {
    if (drops) ++*drops;
  }
  Poll<int> poll(Context&) { return static_cast<int>(Bytes); }

  int* drops;
  alignas(8) unsigned char pad[Bytes - sizeof(int*)] = {};
};
static_assert(sizeof(Sized<80>) == 80 && sizeof(Sized<88>) == 88);

struct OverAligned {
  using Output = int;
  Poll<int> poll(Context&) { return 1; }
  alignas(32) unsigned char bytes[32];
};

struct ThrowingMove {
  using Output = int;
  ThrowingMove() = default;
  ThrowingMove(ThrowingMove&&) {}
  Poll<int> poll(Context&) { return 1; }
};

// The inline buffer refuses at compile time what does not fit it: a future
// one pointer too large, one aligned beyond the buffer, one whose move may
// throw (it is relocated from buffer to buffer).
static_assert(std::is_constructible_v<InlineFuture<int, 80>, Sized<80>>);
static_assert(!std::is_constructible_v<InlineFuture<int, 80>, Sized<88>>);
static_assert(std::is_constructible_v<InlineFuture<int, 88>, Sized<88>>);
static_assert(!std::is_constructible_v<InlineFuture<int, 80>, OverAligned>);
static_assert(std::is_constructible_v<InlineFuture<int, 80, 32>, OverAligned>);
static_assert(!std::is_constructible_v<InlineFuture<int, 80>, ThrowingMove>);
// Only futures of the same output.
static_assert(!std::is_constructible_v<InlineFuture<long, 80>, Sized<80>>);
static_assert(!std::is_constructible_v<BoxFuture<long>, Sized<80>>);
static_assert(Future<InlineFuture<int, 80>> && Future<BoxFuture<int>> && Future<Ready<void>>);
static_assert(!Future<int> && !Future<std::string>);

TEST(Poll, ReadyAndPendingHoldWhatTheySay) {
  Poll<std::unique_ptr<int>> pending = PENDING;
  EXPECT_TRUE(pending.is_pending());
  Poll<std::unique_ptr<int>> ready = std::make_unique<int>(7);
  ASSERT_TRUE(ready.is_ready());
  EXPECT_EQ(*ready.value(), 7);
  pending = std::move(ready);
  ASSERT_TRUE(pending.is_ready());
  EXPECT_EQ(*pending.take(), 7);

  auto shared = std::make_shared<int>(1);
  {
    Poll<std::shared_ptr<int>> copy = shared;
    Poll<std::shared_ptr<int>> second = copy;
    EXPECT_EQ(shared.use_count(), 3);
    second = PENDING;
    EXPECT_EQ(shared.use_count(), 2);
  }
  EXPECT_EQ(shared.use_count(), 1);

  EXPECT_TRUE(Poll<void>(PENDING).is_pending());
  EXPECT_TRUE(Poll<void>::ready().is_ready());
}

TEST(Waker, CopiesCloneAndEveryReferenceIsDroppedOnce) {
  WakerCounts counts;
  {
    Waker waker(&COUNTING_VTABLE, &counts);
    Waker copy = waker;
    EXPECT_EQ(counts.live.load(), 2);
    EXPECT_TRUE(copy.will_wake(waker));
    copy.wake_by_ref();
    EXPECT_EQ(counts.live.load(), 2);
    std::move(copy).wake();
    EXPECT_EQ(counts.live.load(), 1);
    EXPECT_EQ(counts.wakes.load(), 2);
    // A woken or moved-from waker wakes nothing and drops nothing.
    copy.wake_by_ref();
    Waker moved = std::move(waker);
    waker.wake_by_ref();
    EXPECT_EQ(counts.wakes.load(), 2);
    EXPECT_FALSE(waker.will_wake(moved));
    waker = moved;
    EXPECT_EQ(counts.live.load(), 2);
    moved = Waker::noop();
    EXPECT_EQ(counts.live.load(), 1);
  }
  EXPECT_EQ(counts.live.load(), 0);
}

TEST(Waker, WakesFromManyThreadsAreAllDelivered) {
  WakerCounts counts;
  {
    const Waker waker(&COUNTING_VTABLE, &counts);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&waker] {
        for (int i = 0; i < 1000; ++i) Waker(waker).wake();
      });
    }
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(counts.wakes.load(), 4000);
  EXPECT_EQ(counts.live.load(), 0);
}

// Inline and boxed futures poll what they hold, destroy it once (as soon as
// it is ready, or when they are dropped), and carry it through moves.
TEST(ErasedFuture, HoldsPollsAndDestroysOnce) {
  const Waker waker = Waker::noop();
  Context cx(waker);
  int drops = 0;
  {
    InlineFuture<int, 80> held{Sized<80>(&drops)};
    InlineFuture<int, 80> moved(std::move(held));
    EXPECT_FALSE(held.valid());
    EXPECT_EQ(drops, 0);
    Poll<int> p = moved.poll(cx);
    ASSERT_TRUE(p.is_ready());
    EXPECT_EQ(p.value(), 80);
    EXPECT_EQ(drops, 1) << "destroyed as soon as it was ready";
    EXPECT_FALSE(moved.valid());
  }
  EXPECT_EQ(drops, 1);
  {
    InlineFuture<int, 80> dropped{Sized<80>(&drops)};
    InlineFuture<int, 80> target{Sized<16>(&drops)};
    target = std::move(dropped);
    EXPECT_EQ(drops, 2);
  }
  EXPECT_EQ(drops, 3);
  {
    BoxFuture<int> boxed{Sized<88>(&drops)};
    BoxFuture<int> moved = std::move(boxed);
    EXPECT_EQ(moved.poll(cx).value(), 88);
    EXPECT_EQ(drops, 4);
    BoxFuture<int> unpolled{Sized<16>(&drops)};
  }
  EXPECT_EQ(drops, 5);
  // Erased futures nest.
  BoxFuture<int> nested(InlineFuture<int, 32>(ready(5)));
  EXPECT_EQ(nested.poll(cx).value(), 5);
}

TEST(BlockOn, ReadyFuturesAnswerAtOnce) {
  EXPECT_EQ(block_on(ready(1)), 1);
  EXPECT_EQ(block_on(ready(std::string("text"))), "text");
  block_on(ready());
  EXPECT_EQ(*block_on(ready(std::make_unique<int>(3))), 3);
}

// The value is produced by another thread, which wakes the waiting one; the
// first wakes come before the value (spurious for the future), and one comes
// before the first poll has even returned.
TEST(BlockOn, WaitsForAWakeFromAnotherThread) {
  for (int round = 0; round < 50; ++round) {
    std::mutex m;
    std::optional<int> value;
    std::optional<Waker> stored;
    std::thread producer;
    int polls = 0;
    auto future = poll_fn([&](Context& cx) -> Poll<int> {
      ++polls;
      std::lock_guard lock(m);
      if (value) return *value;
      stored = cx.waker();
      if (!producer.joinable()) {
        producer = std::thread([&] {
          for (int i = 0; i < 3; ++i) {
            std::unique_lock lock(m);
            if (stored) stored->wake_by_ref();
            lock.unlock();
            std::this_thread::yield();
          }
          std::lock_guard lock(m);
          value = 42 + round;
          if (stored) std::move(*stored).wake();
        });
      }
      return PENDING;
    });
    EXPECT_EQ(block_on(std::move(future)), 42 + round);
    producer.join();
    EXPECT_GE(polls, 2);
  }
}

TEST(BlockOn, AnExceptionOfAPollLeaves) {
  int polls = 0;
  auto failing = poll_fn([&](Context& cx) -> Poll<int> {
    if (++polls == 1) {
      cx.waker().wake_by_ref();
      return PENDING;
    }
    throw std::runtime_error("poll failed");
  });
  EXPECT_THROW(block_on(std::move(failing)), std::runtime_error);
  EXPECT_EQ(polls, 2);
}

}  // namespace future_test
}  // namespace kelvra_tasks
