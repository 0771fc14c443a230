/*
 * Races threads on lazily filled cells and checks which object each caller is given: one kind of
 * cell builds a single value, the other keeps items by type id. The threaded tests hand a body to
 * run_threads, which releases the threads together and joins them before returning. Each thread
 * writes only to its own element of a vector sized beforehand, so the results need no lock and are
 * read after the joins. Many checks compare addresses, because equal text could still come from
 * two separate objects.
 */
#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/declare/declare.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace cell_test {

using namespace kelvra_reflect;

constexpr int THREADS = 8;

// Cells live for the whole run, as the real ones do: their items are never
// freed. One cell per test.
template <class Tag>
GenericTypeCell<std::string>& test_cell() {
  return leaked_cell<Tag, GenericTypeCell<std::string>>();
}

template <class Body>
void run_threads(Body body) {
  // A start gate: without it the early threads could finish before the later ones exist, and the
  // first use would seldom be contended.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    // The index is copied because the loop goes on changing it; the gate and the body can be held
    // by reference because the joins below come before they go out of scope.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      body(i);
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
}

TEST(OnceCell, ConcurrentFirstUseBuildsOnceAndAnswersOneReference) {
  static constinit OnceCell<std::string> cell{};
  std::atomic<int> builds{0};
  std::vector<const std::string*> seen(THREADS);
  run_threads([&](int i) {
    seen[i] = &cell.get_or_init([&] {
      ++builds;
      // Keeps the first build running long enough for other threads to arrive while the cell is
      // still unfilled.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return std::string("built");
    });
  });
  EXPECT_EQ(builds.load(), 1);
  for (const std::string* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(*seen[0], "built");
}

TEST(OnceCell, ABuilderThatThrowsLeavesTheCellForTheNextCaller) {
  static constinit OnceCell<int> cell{};
  EXPECT_THROW(cell.get_or_init([]() -> int { throw std::runtime_error("first"); }), std::runtime_error);
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_EQ(cell.get_or_init([] { return 7; }), 7);
  // The stored 7 wins and this builder's 8 never shows, whereas the throw above stored nothing.
  EXPECT_EQ(cell.get_or_init([] { return 8; }), 7);
}

TEST(OnceCell, TypeInfoOfADeclaredTypeIsOneRecordAcrossThreads) {
  std::vector<const TypeInfo*> seen(THREADS);
  run_threads([&](int i) { seen[i] = &type_info<i16>(); });
  for (const TypeInfo* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->type_id(), type_id_of<i16>());
}

TEST(GenericTypeCell, GetInsertAndReplace) {
  struct Tag;
  auto& cell = test_cell<Tag>();
  EXPECT_EQ(cell.get_by_type_id(type_id_of<u8>()), nullptr);
  const std::string& first = cell.insert_by_type_id(type_id_of<u8>(), "first");
  const std::string& second = cell.insert_by_type_id(type_id_of<u8>(), "second");
  EXPECT_EQ(cell.get_by_type_id(type_id_of<u8>()), &second);
  EXPECT_EQ(first, "first");  // still usable after being replaced
  EXPECT_EQ(cell.get_by_type_id(type_id_of<u16>()), nullptr);
}

TEST(GenericTypeCell, ConcurrentFirstUseGivesEqualItemsAndKeepsOne) {
  struct Tag;
  auto& cell = test_cell<Tag>();
  std::vector<const std::string*> seen(THREADS);
  std::vector<int> built(THREADS, 0);  // one element per thread, so no two threads share one
  run_threads([&](int i) {
    seen[i] = &cell.get_or_insert_by_type_id(type_id_of<u32>(), [&] {
      built[i] = 1;
      return "std::vector<u32> from thread " + std::to_string(i);
    });
  });
  // A thread that built gets its own item back; one that found an item gets one that some thread built.
  for (int i = 0; i < THREADS; ++i) {
    ASSERT_TRUE(seen[i]->starts_with("std::vector<u32> from thread "));
    if (built[i] != 0) {
      EXPECT_EQ(*seen[i], "std::vector<u32> from thread " + std::to_string(i));
    }
  }
  const std::string* kept = cell.get_by_type_id(type_id_of<u32>());
  ASSERT_NE(kept, nullptr);
  // The racing builders may each make an item, but the one kept must be an item that some thread
  // was handed.
  EXPECT_NE(std::find(seen.begin(), seen.end(), kept), seen.end());
  EXPECT_EQ(&cell.get_or_insert_by_type_id(type_id_of<u32>(), [] { return std::string("again"); }), kept);
}

TEST(GenericTypeCell, BuilderMayAskTheSameCellForAnotherType) {
  struct Tag;
  auto& cell = test_cell<Tag>();
  const std::string& outer = cell.get_or_insert_by_type_id(type_id_of<std::tuple<u8>>(), [&] {
    // This call runs while the outer builder is still in progress, so a cell that held a
    // non-recursive lock during building would deadlock here.
    const std::string& inner =
        cell.get_or_insert_by_type_id(type_id_of<u8>(), [] { return std::string("u8"); });
    return "List<" + inner + ">";
  });
  EXPECT_EQ(outer, "List<u8>");
  EXPECT_NE(cell.get_by_type_id(type_id_of<u8>()), nullptr);
}

}  // namespace cell_test
