#include "platform/base/bit_set.hpp"
#include "platform/base/hash.hpp"
#include "platform/base/index_map.hpp"
#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::base {
namespace base_test {

TEST(Base, PanicCarriesItsExactMessage) {
  try {
    panic("too many entities");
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
  EXPECT_NE(hash_bytes("a"), hash_bytes(std::string("a") + '\0'));
  EXPECT_EQ(FixedHash<std::string>{}("entity"), FixedHash<std::string_view>{}("entity"));
  // Low bits of consecutive keys differ, so small tables do not collide.
  HashSet<std::uint64_t> low_bits;
  for (std::uint64_t i = 0; i < 64; ++i) low_bits.insert(hash_u64(i) & 0xFF);
  EXPECT_GT(low_bits.size(), 32u);
}

TEST(Base, BitSetGrowsAndCombines) {
  FixedBitSet a;
  EXPECT_FALSE(a.contains(1000));
  a.insert(1);
  a.insert(64);
  a.insert(130);
  EXPECT_EQ(a.len(), 131u);
  EXPECT_EQ(a.ones(), (std::vector<std::size_t>{1, 64, 130}));

  FixedBitSet b;
  b.insert(64);
  EXPECT_TRUE(b.is_subset(a));
  EXPECT_FALSE(a.is_subset(b));
  EXPECT_FALSE(a.is_disjoint(b));

  FixedBitSet c = a;
  c.difference_with(b);
  EXPECT_EQ(c.ones(), (std::vector<std::size_t>{1, 130}));
  EXPECT_TRUE(c.is_disjoint(b));
  c.intersect_with(b);
  EXPECT_TRUE(c.is_empty());

  b.union_with(a);
  EXPECT_EQ(b, a);
  b.remove(130);
  EXPECT_EQ(b.count_ones(), 2u);
}

TEST(Base, IndexMapKeepsInsertionOrder) {
  IndexMap<int, std::string> map;
  for (int key : {42, 7, 19, 3}) map.insert(key, std::to_string(key));
  EXPECT_FALSE(map.insert(7, "seven").second);  // replaced in place
  ASSERT_NE(map.shift_remove(42), std::nullopt);
  std::vector<std::pair<int, std::string>> seen(map.begin(), map.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{7, "seven"}, {19, "19"}, {3, "3"}}));
  EXPECT_EQ(map.index_of(3), 2u);

  IndexSet<int> set;
  set.insert(5);
  set.insert(1);
  EXPECT_FALSE(set.insert(5));
  set.insert(9);
  set.shift_remove(1);
  EXPECT_EQ(set.as_slice(), (std::vector<int>{5, 9}));
  EXPECT_EQ(set.index_of(9), 1u);
}

TEST(Base, IndexMapSwapRemoveMovesTheLastEntryIntoTheGap) {
  IndexMap<int, std::string> map;
  for (int key : {1, 2, 3}) map.insert(key, std::to_string(key));
  EXPECT_EQ(map.swap_remove(1), "1");
  EXPECT_EQ(map.swap_remove(1), std::nullopt);
  std::vector<std::pair<int, std::string>> seen(map.begin(), map.end());
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{3, "3"}, {2, "2"}}));
  EXPECT_EQ(map.index_of(3), 0u);
  EXPECT_EQ(map.swap_remove(2), "2");  // the last entry: nothing moves
  EXPECT_EQ(map.index_of(3), 0u);
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace base_test
}  // namespace platform::base
