/*
 * Checks the seeded in-place quick sort for ordered keys, for the exact arrangement of equal keys
 * and for a million-entry input with many ties. sorted_by_key tags each key with its starting
 * index before sorting, and order reads those indices back, so a test can see where ties landed.
 * The last test gives the largest-keys variant the same input and seed as the full sort and
 * compares the ends of both results.
 */
#include "quick_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace quick_sort_test {

using kelvra_mikktspace::quick_sort_by_key_with_seed;
using kelvra_mikktspace::SORT_SEED;
using Item = std::pair<std::uint32_t, std::uint32_t>;  // key, original position

std::vector<Item> sorted_by_key(std::vector<std::uint32_t> keys, std::uint32_t seed = SORT_SEED) {
  std::vector<Item> items;
  for (std::uint32_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], i});
  quick_sort_by_key_with_seed(
      std::span<Item>(items), [](const Item& item) { return item.first; }, seed);
  return items;
}

std::vector<std::uint32_t> order(const std::vector<Item>& items) {
  std::vector<std::uint32_t> positions;
  for (const Item& item : items) positions.push_back(item.second);
  return positions;
}

TEST(QuickSort, SortsByKey) {
  std::vector<std::uint32_t> keys;
  std::uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    // The high bits avoid the short cycles of this generator's low bits, and 300 possible keys for
    // 5000 entries force many ties.
    keys.push_back((x >> 16) % 300);
  }
  const std::vector<Item> items = sorted_by_key(keys);
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const Item& a, const Item& b) { return a.first < b.first; }));
  std::vector<std::uint32_t> positions = order(items);
  std::sort(positions.begin(), positions.end());
  // Ordered keys alone would not reveal a lost or doubled entry, so the indices must be exactly 0
  // to 4999.
  for (std::uint32_t i = 0; i < positions.size(); ++i) ASSERT_EQ(positions[i], i);
}

TEST(QuickSort, ArrangementOfEqualKeys) {
  // Equal keys are not kept in order: the partition swaps them from both ends.
  EXPECT_EQ(order(sorted_by_key({7, 7})), (std::vector<std::uint32_t>{0, 1}));
  // Two equal keys keep their places but three come out reversed, so these lists pin the exact
  // swaps, not just a valid sort.
  EXPECT_EQ(order(sorted_by_key({7, 7, 7})), (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(order(sorted_by_key({7, 7, 7, 7})), (std::vector<std::uint32_t>{3, 2, 1, 0}));
  // Otherwise the pivots drawn from the seed decide it. Seed 0 steps to 3 and
  // picks entry 3 (key 2); seed 1 steps to 6 and picks entry 1 (key 1).
  EXPECT_EQ(order(sorted_by_key({1, 1, 1, 2, 1}, 0)), (std::vector<std::uint32_t>{4, 2, 1, 0, 3}));
  EXPECT_EQ(order(sorted_by_key({1, 1, 1, 2, 1}, 1)), (std::vector<std::uint32_t>{4, 2, 0, 1, 3}));
}

TEST(QuickSort, LongRunsNeedNoDeepRecursion) {
  std::vector<std::uint32_t> keys(1'000'000);
  // Every third key is 5 and the others fall as i grows: 5, 999999, 999998, 5, 999996 and so on.
  for (std::uint32_t i = 0; i < keys.size(); ++i)
    keys[i] = i % 3 == 0 ? 5 : static_cast<std::uint32_t>(keys.size()) - i;
  const std::vector<Item> items = sorted_by_key(keys);
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                             [](const Item& a, const Item& b) { return a.first < b.first; }));
}

}  // namespace quick_sort_test

namespace quick_sort_test {

TEST(QuickSort, LargestKeysAloneGetTheFullSortsArrangement) {
  // Few distinct keys, so the largest is shared by many entries and is often the pivot.
  for (std::uint32_t round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<Item> items;
    std::uint32_t x = round + 1;
    const std::uint32_t size = 3 + round * 37;
    // Round 0 has a single key, so all three entries tie and the compared tail is the whole list.
    const std::uint32_t distinct = 1 + round % 7;
    for (std::uint32_t i = 0; i < size; ++i) {
      x = x * 1103515245u + 12345u;
      items.push_back({(x >> 16) % distinct, i});
    }
    std::vector<Item> full = items;
    const auto key = [](const Item& item) { return item.first; };
    quick_sort_by_key_with_seed(std::span<Item>(full), key, SORT_SEED + round);
    kelvra_mikktspace::quick_sort_largest_by_key_with_seed(std::span<Item>(items), key, SORT_SEED + round);
    const std::uint32_t largest = full.back().first;
    const auto tail = static_cast<std::ptrdiff_t>(
        std::count_if(full.begin(), full.end(), [&](const Item& item) { return item.first == largest; }));
    // The pairs include the indices, so ties must match in order too; entries before the tail are
    // not compared.
    EXPECT_TRUE(std::equal(full.end() - tail, full.end(), items.end() - tail, items.end()));
  }
}

}  // namespace quick_sort_test
