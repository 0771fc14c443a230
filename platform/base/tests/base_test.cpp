/*
 * Tests the small building blocks of the base library: panic messages, the fixed hash, the growing
 * bit set and the insertion-ordered map and set. The map tests check the order of the entries
 * together with index_of, because each removal or sort must keep the entries and the lookup index
 * in step.
 */
#include "platform/base/bit_set.hpp"
#include "platform/base/hash.hpp"
#include "platform/base/index_map.hpp"
#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::base {
namespace base_test {

TEST(Base, PanicCarriesItsExactMessage) {
  try {
    panic("too many entities");
    // Reached only if panic returns instead of throwing.
    FAIL() << "panic returned";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "too many entities");
  }
}

TEST(Base, FixedHashIsStableAndSpreads) {
  // A fixed seed: the value is part of the contract (orders built from it
  // must not change between runs or builds).
  EXPECT_EQ(hash_u64(0), hash_u64(0));
  EXPECT_NE(hash_u64(1), hash_u64(2));
  // Both texts give the same zero-padded word, so only the length mixed into the hash tells them
  // apart.
  EXPECT_NE(hash_bytes("a"), hash_bytes(std::string("a") + '\0'));
  // Text must hash the same whether it is held as a string or as a view.
  EXPECT_EQ(FixedHash<std::string>{}("entity"), FixedHash<std::string_view>{}("entity"));
  // Low bits of consecutive keys differ, so small tables do not collide.
  HashSet<std::uint64_t> low_bits;
  for (std::uint64_t i = 0; i < 64; ++i) low_bits.insert(hash_u64(i) & 0xFF);
  // The 64 keys may share some low bytes, but at least 33 different ones must remain.
  EXPECT_GT(low_bits.size(), 32u);
}

TEST(Base, BitSetGrowsAndCombines) {
  FixedBitSet a;
  EXPECT_FALSE(a.contains(1000));
  a.insert(1);
  a.insert(64);
  a.insert(130);
  // The length follows the highest index inserted, 130, plus one; it is not the number of members.
  EXPECT_EQ(a.len(), 131u);
  EXPECT_EQ(a.ones(), (std::vector<std::size_t>{1, 64, 130}));

  FixedBitSet b;
  b.insert(64);
  EXPECT_TRUE(b.is_subset(a));
  EXPECT_FALSE(a.is_subset(b));
  EXPECT_FALSE(a.is_disjoint(b));

  FixedBitSet c = a;
  // Taking {64} from {1, 64, 130} leaves {1, 130}, which shares nothing with b, so the
  // intersection below must come out empty.
  c.difference_with(b);
  EXPECT_EQ(c.ones(), (std::vector<std::size_t>{1, 130}));
  EXPECT_TRUE(c.is_disjoint(b));
  c.intersect_with(b);
  EXPECT_TRUE(c.is_empty());

  // b held only 64 and has to grow to take in 130 before the two can be equal.
  b.union_with(a);
  EXPECT_EQ(b, a);
  b.remove(130);
  EXPECT_EQ(b.count_ones(), 2u);
}

TEST(Base, BitSetVisitsItsZerosFromTheTopDown) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> members;
    std::vector<std::size_t> zeros;
  };
  const std::vector<Case> cases = {
      {0, {}, {}},
      {3, {}, {2, 1, 0}},  // the unused bits of the last block are not visited
      {64, {0, 63}, {62}},
      {65, {64}, {63, 62}},
      {130, {1, 64, 129}, {128, 127}},
  };
  for (const Case& c : cases) {
    FixedBitSet bits(c.length);
    for (std::size_t member : c.members) bits.insert(member);
    std::vector<std::size_t> seen;
    bits.for_each_zero_descending([&](std::size_t index) { seen.push_back(index); });
    // Only the top of the walk is compared where the set is long; the rest runs on down to 0.
    ASSERT_GE(seen.size(), c.zeros.size()) << "length " << c.length;
    EXPECT_EQ(std::vector<std::size_t>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(c.zeros.size())),
              c.zeros)
        << "length " << c.length;
    // Each index that is not a member is visited once: length 130 with 3 members gives 127 visits.
    EXPECT_EQ(seen.size(), c.length - c.members.size()) << "length " << c.length;
    // Read backwards, a descending walk must be sorted upwards.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "length " << c.length;
  }
}

TEST(Base, IndexMapKeepsInsertionOrder) {
  IndexMap<int, std::string> map;
  for (int key : {42, 7, 19, 3}) map.insert(key, std::to_string(key));
  EXPECT_FALSE(map.insert(7, "seven").second);  // replaced in place
  // Removing the first entry shifts the others down one place, so 3 moves from position 3 to 2.
  ASSERT_NE(map.shift_remove(42), std::nullopt);
  std::vector<std::pair<int, std::string>> seen(map.begin(), map.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{7, "seven"}, {19, "19"}, {3, "3"}}));
  EXPECT_EQ(map.index_of(3), 2u);

  IndexSet<int> set;
  set.insert(5);
  set.insert(1);
  EXPECT_FALSE(set.insert(5));
  set.insert(9);
  // The set was {5, 1, 9}; taking out 1 moves 9 from position 2 to 1.
  set.shift_remove(1);
  EXPECT_EQ(set.as_slice(), (std::vector<int>{5, 9}));
  EXPECT_EQ(set.index_of(9), 1u);
}

TEST(Base, IndexMapSwapRemoveMovesTheLastEntryIntoTheGap) {
  IndexMap<int, std::string> map;
  for (int key : {1, 2, 3}) map.insert(key, std::to_string(key));
  // The last entry, 3, fills position 0, giving the order 3, 2. A lookup index left unchanged
  // would still place 3 at position 2.
  EXPECT_EQ(map.swap_remove(1), "1");
  EXPECT_EQ(map.swap_remove(1), std::nullopt);
  std::vector<std::pair<int, std::string>> seen(map.begin(), map.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{3, "3"}, {2, "2"}}));
  EXPECT_EQ(map.index_of(3), 0u);
  EXPECT_EQ(map.swap_remove(2), "2");  // the last entry: nothing moves
  EXPECT_EQ(map.index_of(3), 0u);
  EXPECT_EQ(map.size(), 1u);
}

TEST(Base, IndexMapSwapRemoveIndexTakesThePositionsEntry) {
  IndexMap<int, std::string> map;
  for (int key : {1, 2, 3, 4}) map.insert(key, std::to_string(key));
  // With four entries, 4 is the first position past the end.
  EXPECT_EQ(map.swap_remove_index(4), std::nullopt) << "past the end removes nothing";
  // Entry 4 moves from position 3 to position 1, so the order becomes 1, 4, 3.
  EXPECT_EQ(map.swap_remove_index(1), (std::pair<int, std::string>{2, "2"}));
  std::vector<std::pair<int, std::string>> seen(map.begin(), map.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "1"}, {4, "4"}, {3, "3"}}));
  EXPECT_EQ(map.index_of(4), 1u);
  EXPECT_FALSE(map.contains(2));
  EXPECT_EQ(map.swap_remove_index(2), (std::pair<int, std::string>{3, "3"}));  // the last: nothing moves
  EXPECT_EQ(map.index_of(4), 1u);
  EXPECT_EQ(map.size(), 2u);
}

TEST(Base, IndexMapGetOrInsertLeavesAPresentEntryInPlace) {
  IndexMap<int, std::string> map;
  for (int key : {1, 2, 3, 4}) map.insert(key, std::to_string(key));
  // The address is kept so that the test notices if the entries move, even when their values stay
  // equal.
  const std::string* first = &map.at_index(0).second;
  std::string& found = map.get_or_insert(1, "one");
  EXPECT_EQ(&found, first) << "a present key must not move the entries";
  EXPECT_EQ(found, "1");
  // An absent key is appended with the given value, so 5 lands at position 4.
  EXPECT_EQ(map.get_or_insert(5, "5"), "5");
  EXPECT_EQ(map.index_of(5), 4u);
  EXPECT_EQ(map.size(), 5u);
}

// Orders by `rank` alone, so two keys can tie.
struct RankedKey {
  int rank = 0;
  int id = 0;
  friend bool operator<(const RankedKey& a, const RankedKey& b) { return a.rank < b.rank; }
  // Equality compares both fields, unlike the order, so keys with the same rank stay separate
  // entries in the map.
  friend bool operator==(const RankedKey&, const RankedKey&) = default;
  // Uses both fields, as equality does: rank 3 with id 2 hashes 3002, and rank 3 with id 0 hashes
  // 3000.
  [[nodiscard]] std::uint64_t fixed_hash() const { return hash_u64(static_cast<std::uint64_t>(rank * 1000 + id)); }
};

TEST(Base, IndexMapSortByKeyIsStableAndRenumbersTheIndex) {
  IndexMap<RankedKey, int> map;
  // The ranks arrive as 3, 1, 3, 0, 1. Sorted, rank 0 gives id 3, rank 1 gives ids 1 and 4, and
  // rank 3 gives ids 0 and 2.
  for (const auto& key : {RankedKey{3, 0}, RankedKey{1, 1}, RankedKey{3, 2}, RankedKey{0, 3}, RankedKey{1, 4}}) {
    map.insert(key, key.id);
  }
  map.sort_by_key();
  std::vector<int> order;
  for (const auto& [key, id] : map) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 0, 2})) << "tied keys keep their insertion order";
  // Sorting moves the entries, so every key must now be found at its new position.
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(map.index_of(map.at_index(i).first), i);
  }
  ASSERT_NE(map.get(RankedKey{3, 2}), nullptr);
  EXPECT_EQ(*map.get(RankedKey{3, 2}), 2);
}

}  // namespace base_test
}  // namespace platform::base
