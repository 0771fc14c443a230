#include "platform/base/concurrent_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform::base {
namespace {

TEST(ConcurrentQueue, BoundedRefusesWhenFullAndKeepsOrder) {
  for (std::size_t capacity : {1u, 3u, 8u}) {
    SCOPED_TRACE(capacity);
    ConcurrentQueue<std::unique_ptr<int>> q(capacity);
    EXPECT_EQ(q.capacity(), capacity);
    // Several rounds so that positions wrap around the ring.
    int next_in = 0;
    int next_out = 0;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < capacity; ++i) EXPECT_TRUE(q.push(std::make_unique<int>(next_in++)));
      auto refused = std::make_unique<int>(-1);
      EXPECT_FALSE(q.push(std::move(refused)));
      ASSERT_NE(refused, nullptr) << "a refused value must stay with the caller";
      while (auto v = q.pop()) EXPECT_EQ(**v, next_out++);
      EXPECT_TRUE(q.empty());
    }
    EXPECT_EQ(next_out, next_in);
  }
}

TEST(ConcurrentQueue, UnboundedGrowsAndDestroysWhatItHolds) {
  auto counted = std::make_shared<int>(0);
  {
    ConcurrentQueue<std::shared_ptr<int>> q;
    EXPECT_FALSE(q.capacity().has_value());
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(q.push(counted));
    EXPECT_EQ(counted.use_count(), 1001);
    EXPECT_EQ(q.pop().value(), counted);
  }
  {
    ConcurrentQueue<std::shared_ptr<int>> bounded(4);
    EXPECT_TRUE(bounded.push(counted));
  }
  EXPECT_EQ(counted.use_count(), 1);
}

// Every value pushed by four producers is popped exactly once by two
// consumers, and each producer's values leave in the order they entered.
TEST(ConcurrentQueue, ManyProducersAndConsumersLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded);
    ConcurrentQueue<int> q = bounded ? ConcurrentQueue<int>(64) : ConcurrentQueue<int>();
    std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
    std::atomic<int> popped{0};
    std::atomic<bool> out_of_order{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) {
          while (!q.push(p * kPerProducer + i)) std::this_thread::yield();
        }
      });
    }
    for (int c = 0; c < 2; ++c) {
      threads.emplace_back([&] {
        std::vector<int> last(kProducers, -1);
        while (popped.load() < kProducers * kPerProducer) {
          if (auto v = q.pop()) {
            seen[*v].fetch_add(1);
            const int producer = *v / kPerProducer;
            if (*v <= last[producer]) out_of_order = true;
            last[producer] = *v;
            popped.fetch_add(1);
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& s : seen) ASSERT_EQ(s.load(), 1);
    EXPECT_FALSE(out_of_order.load());
    EXPECT_TRUE(q.empty());
  }
}

}  // namespace
}  // namespace platform::base
