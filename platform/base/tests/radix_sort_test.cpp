/*
 * Checks radix_sort_by_key against std::stable_sort, and f32_sort_key against the order of floats.
 * Integer cases turn a list of keys into records numbered by position, sort one copy each way and
 * compare the two results whole. Further tests sort records that hold strings, and floats through
 * their integer keys.
 */
#include <platform/base/radix_sort.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace radix_sort_test {

using platform::base::f32_sort_key;
using platform::base::radix_sort_by_key;

// A record whose `seq` is its position before the sort, so stability shows.
struct Item {
  std::uint32_t key = 0;
  // Equality includes this field, so two records with the same key that changed places make the
  // comparison fail. Keys {3, 1, 3} must give the positions 1, 0, 2.
  std::uint32_t seq = 0;
  friend bool operator==(const Item&, const Item&) = default;
};

std::vector<Item> items_of(const std::vector<std::uint32_t>& keys) {
  std::vector<Item> items;
  for (std::uint32_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], i});
  return items;
}

// Takes its records by value, as the comparison sort does, so both start from the same unsorted
// input.
std::vector<Item> sorted_by_radix(std::vector<Item> items) {
  radix_sort_by_key(std::span(items), [](const Item& item) { return item.key; });
  return items;
}

std::vector<Item> sorted_by_comparison(std::vector<Item> items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  return items;
}

TEST(RadixSort, OrdersAscendingAndKeepsEqualKeysInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> keys;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one", {5}},
      {"equal keys interleaved", {3, 1, 3, 2, 1, 3, 2}},
      {"already sorted", {1, 2, 2, 3, 9, 10}},
      {"reversed", {10, 9, 3, 2, 1, 0}},
      {"all equal", {7, 7, 7, 7, 7}},
      // Only the top byte differs: the three lower passes are skipped.
      {"high bytes only", {0x0300'0000, 0x0100'0000, 0xFF00'0000, 0x0100'0000, 0x0000'0000}},
      // Each byte differs somewhere, and the extremes of the key.
      {"every byte", {0xFFFF'FFFF, 0, 0x0000'0100, 0x0001'0000, 0x0100'0000, 0x0000'0001, 0xFFFF'FFFF, 0}},
  };
  for (const Case& c : cases) {
    const auto items = items_of(c.keys);
    EXPECT_EQ(sorted_by_radix(items), sorted_by_comparison(items)) << c.name;
  }
}

TEST(RadixSort, MatchesStableSortOnLargeRandomInput) {
  std::mt19937 rng(53);
  // The masks choose which bytes vary. 0x0000'00FF leaves 256 possible keys for 20,000 records,
  // about 78 records to a key, so stability is tested hard. 0xF000'000F varies the lowest and
  // highest bytes while the two between stay zero.
  for (const std::uint32_t key_mask : {0xFFFF'FFFFu, 0x0000'00FFu, 0xF000'000Fu}) {
    std::vector<std::uint32_t> keys(20'000);
    for (auto& k : keys) k = static_cast<std::uint32_t>(rng()) & key_mask;
    const auto items = items_of(keys);
    EXPECT_EQ(sorted_by_radix(items), sorted_by_comparison(items)) << std::hex << key_mask;
  }
}

TEST(RadixSort, MovesRecordsThatOwnMemory) {
  struct Named {
    std::uint32_t key;
    std::string name;
  };
  std::vector<Named> items;
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    const auto key = static_cast<std::uint32_t>(rng() % 50);
    // Text this long lives on the heap, so a record copied as raw bytes, dropped or destroyed
    // twice would show as a wrong name or a memory error. With 500 records over 50 keys, about ten
    // share each key and their names reveal their order.
    items.push_back({key, "record number " + std::to_string(i) + " with a name past the small buffer"});
  }
  auto expected = items;
  std::stable_sort(expected.begin(), expected.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
  radix_sort_by_key(std::span(items), [](const Named& item) { return item.key; });
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].key, expected[i].key);
    EXPECT_EQ(items[i].name, expected[i].name);
  }
}

TEST(RadixSort, FloatKeysFollowTheFloatsTotalOrder) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float negative_nan = -nan;
  // The order below puts this NaN before negative infinity, which holds only if its sign bit is
  // set.
  ASSERT_TRUE(std::signbit(negative_nan));
  // In ascending order.
  const std::vector<float> ordered = {negative_nan, -inf, -5.0f, -1.0f, -std::numeric_limits<float>::denorm_min(),
                                      -0.0f,        0.0f, std::numeric_limits<float>::denorm_min(), 2.0f,
                                      inf,          nan};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    // The comparison is strict, so -0.0f and 0.0f need different keys although they compare equal
    // as floats.
    EXPECT_LT(f32_sort_key(ordered[i]), f32_sort_key(ordered[i + 1])) << ordered[i] << " before " << ordered[i + 1];
  }

  std::vector<float> distances = {-5.0f, 2.0f, -0.0f, 0.0f, -1.0f};
  radix_sort_by_key(std::span(distances), [](float d) { return f32_sort_key(d); });
  const std::vector<float> expected = {-5.0f, -1.0f, -0.0f, 0.0f, 2.0f};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(distances[i], expected[i]);
    // -0.0f == 0.0f is true, so the value check alone would accept the two zeros swapped; the sign
    // bit tells them apart.
    EXPECT_EQ(std::signbit(distances[i]), std::signbit(expected[i])) << i;
  }
}

}  // namespace radix_sort_test
