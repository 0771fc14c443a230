#include "platform/base/concurrent_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform::base {
namespace concurrent_queue_test {

TEST(ConcurrentQueue, BoundedRefusesWhenFullAndKeepsOrder) {
  for (std::size_t capacity : {1u, 3u, 8u}) {
    SCOPED_TRACE(capacity);
    ConcurrentQueue<std::unique_ptr<int>> q(capacity);
    EXPECT_EQ(q.capacity(), capacity);
    // Several rounds so that positions wrap around the ring.
    int next_in = 0;
    int next_out = 0;
    for (int round = 0; round < 3; ++round) {
      // One single push, then a bulk push asked for more than fits: it fills
      // the ring and takes no value beyond what it appended.
      EXPECT_TRUE(q.push(std::make_unique<int>(next_in++)));
      std::size_t produced = 0;
      EXPECT_EQ(q.push_bulk(capacity + 2,
                            [&] {
                              ++produced;
                              return std::make_unique<int>(next_in++);
                            }),
                capacity - 1);
      EXPECT_EQ(produced, capacity - 1);
      EXPECT_EQ(q.push_bulk(0, [] { return std::make_unique<int>(-1); }), 0u);
      EXPECT_EQ(q.pop_bulk(0, [](std::unique_ptr<int>&&) { ADD_FAILURE() << "popped with a zero limit"; }),
                0u);
      auto refused = std::make_unique<int>(-1);
      EXPECT_FALSE(q.push(std::move(refused)));
      ASSERT_NE(refused, nullptr) << "a refused value must stay with the caller";
      // A bulk pop takes no more than asked, oldest first; then single pops.
      std::vector<int> bulk;
      EXPECT_EQ(q.pop_bulk(2, [&](std::unique_ptr<int>&& v) { bulk.push_back(*v); }),
                std::min<std::size_t>(2, capacity));
      for (int v : bulk) EXPECT_EQ(v, next_out++);
      while (auto v = q.pop()) EXPECT_EQ(**v, next_out++);
      EXPECT_TRUE(q.empty());
      EXPECT_EQ(q.pop_bulk(4, [](std::unique_ptr<int>&&) { ADD_FAILURE() << "popped from an empty queue"; }),
                0u);
    }
    EXPECT_EQ(next_out, next_in);
  }
}

TEST(ConcurrentQueue, UnboundedGrowsAndDestroysWhatItHolds) {
  auto counted = std::make_shared<int>(0);
  {
    ConcurrentQueue<std::shared_ptr<int>> q;
    EXPECT_FALSE(q.capacity().has_value());
    for (int i = 0; i < 990; ++i) EXPECT_TRUE(q.push(counted));
    EXPECT_EQ(q.push_bulk(10, [&] { return counted; }), 10u);
    EXPECT_EQ(counted.use_count(), 1001);
    EXPECT_EQ(q.pop().value(), counted);
    std::size_t taken = 0;
    EXPECT_EQ(q.pop_bulk(5, [&](std::shared_ptr<int>&& v) { taken += v == counted; }), 5u);
    EXPECT_EQ(taken, 5u);
  }
  {
    ConcurrentQueue<std::shared_ptr<int>> bounded(4);
    EXPECT_TRUE(bounded.push(counted));
  }
  EXPECT_EQ(counted.use_count(), 1);
}

// Every value pushed by four producers (one of them in bulk) is popped
// exactly once by two consumers (one of them in bulk), and each producer's
// values leave in the order they entered.
TEST(ConcurrentQueue, ManyProducersAndConsumersLoseNothing) {
  constexpr int PRODUCERS = 4;
  constexpr int PER_PRODUCER = 20000;
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded);
    ConcurrentQueue<int> q = bounded ? ConcurrentQueue<int>(64) : ConcurrentQueue<int>();
    std::vector<std::atomic<int>> seen(PRODUCERS * PER_PRODUCER);
    std::atomic<int> popped{0};
    std::atomic<bool> out_of_order{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < PRODUCERS; ++p) {
      threads.emplace_back([&, p] {
        // The last producer pushes in bulk.
        for (int i = 0; i < PER_PRODUCER;) {
          const int first = p * PER_PRODUCER + i;
          const std::size_t wanted = p == PRODUCERS - 1 ? std::min(5, PER_PRODUCER - i) : 1;
          int next = first;
          const std::size_t pushed = wanted == 1 ? static_cast<std::size_t>(q.push(first))
                                                 : q.push_bulk(wanted, [&] { return next++; });
          i += static_cast<int>(pushed);
          if (pushed == 0) std::this_thread::yield();
        }
      });
    }
    for (bool bulk : {false, true}) {
      threads.emplace_back([&, bulk] {
        std::vector<int> last(PRODUCERS, -1);
        auto take = [&](int v) {
          seen[v].fetch_add(1);
          const int producer = v / PER_PRODUCER;
          if (v <= last[producer]) out_of_order = true;
          last[producer] = v;
          popped.fetch_add(1);
        };
        while (popped.load() < PRODUCERS * PER_PRODUCER) {
          if (bulk) {
            q.pop_bulk(7, take);
          } else if (auto v = q.pop()) {
            take(*v);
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

}  // namespace concurrent_queue_test
}  // namespace platform::base
