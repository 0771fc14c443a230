/*
 * Tests that Parallel gives each thread its own lasting value and lets a thread hold only one
 * borrow of it at a time.
 */
#include "kelvra_tasks/parallel.hpp"

#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace parallel_test {

using kelvra_tasks::Parallel;

TEST(Parallel, EachThreadGetsItsOwnDefaultValueKeptBetweenBorrows) {
  Parallel<std::vector<int>> values;
  values.borrow_local_mut()->push_back(1);
  // The borrow above was a temporary that ended with its statement, so this one does not panic.
  values.borrow_local_mut()->push_back(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&values, t] {
      auto borrow = values.borrow_local_mut();
      EXPECT_TRUE(borrow->empty());  // a fresh default on this thread
      borrow->push_back(10 + t);
    });
  }
  // Joined before the reads below, which take no borrow and would otherwise race with the pushes.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(values.len(), 4u);
  std::vector<std::vector<int>> seen;
  values.for_each([&](std::vector<int>& value) { seen.push_back(value); });
  EXPECT_EQ(seen.front(), (std::vector{1, 2}));  // first-use order: this thread came first
  // The three threads may borrow first in any order, say 12, 10, 11, so only the entries after the
  // front are sorted.
  std::sort(seen.begin() + 1, seen.end());
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 2}, {10}, {11}, {12}}));
}

TEST(Parallel, SecondBorrowOnTheSameThreadPanicsUntilTheFirstEnds) {
  Parallel<int> values;
  {
    auto first = values.borrow_local_mut();
    *first = 5;
    EXPECT_THROW((void)values.borrow_local_mut(), platform::base::Panic);
    // Another thread is not affected by this thread's open borrow.
    std::thread([&values] { EXPECT_EQ(*values.borrow_local_mut(), 0); }).join();
    // The open borrow passes to `moved`, so the moved-from `first` must not count as its end.
    auto moved = std::move(first);
    EXPECT_THROW((void)values.borrow_local_mut(), platform::base::Panic);
  }
  EXPECT_EQ(*values.borrow_local_mut(), 5);
}

}  // namespace parallel_test
