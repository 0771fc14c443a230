/*
 * Checks that removing an entry makes its key stale for good, and that a side table matches index
 * and version together. Both tests free a slot and insert again, so an old and a new key differ by
 * version alone.
 */
#include <platform/base/slot_map.hpp>

#include <gtest/gtest.h>

#include <string>

namespace slot_map_test {

using platform::base::KeyData;
using platform::base::SecondaryMap;
using platform::base::SlotMap;

struct Key {
  KeyData key;
  [[nodiscard]] KeyData data() const noexcept { return key; }
};

TEST(SlotMap, KeysAreGenerationalAndFreedSlotsAreReused) {
  SlotMap<Key, std::string> map;
  const Key a = map.insert("a");
  const Key b = map.insert("b");
  EXPECT_EQ(a.key, (KeyData{0, 1}));
  EXPECT_EQ(b.key, (KeyData{1, 1}));

  EXPECT_EQ(map.remove(a), "a");
  EXPECT_FALSE(map.contains(a));
  EXPECT_EQ(map.remove(a), std::nullopt);

  const Key c = map.insert("c");
  EXPECT_EQ(c.key.index, 0u);  // the freed slot comes back first
  // One removal and one reuse moved the version from 1 to 3.
  EXPECT_EQ(c.key.version, 3u);
  EXPECT_EQ(map.get(a), nullptr);  // a stale key never reaches the new occupant
  EXPECT_EQ(*map.get(c), "c");
  EXPECT_EQ(map.size(), 2u);

  std::string seen;
  map.for_each([&](Key, const std::string& v) { seen += v; });
  // Visiting follows slot order, not insertion order.
  EXPECT_EQ(seen, "cb");
}

TEST(SecondaryMap, AnswersOnlyToTheExactKey) {
  SlotMap<Key, int> slots;
  SecondaryMap<Key, std::string> names;
  const Key a = slots.insert(1);
  EXPECT_EQ(names.insert(a, "first"), std::nullopt);
  EXPECT_EQ(names.insert(a, "second"), "first");
  slots.remove(a);
  const Key b = slots.insert(2);
  // Removing from `slots` leaves `names` untouched, so the entry of `a` is still stored here.
  EXPECT_FALSE(names.contains(b));
  names.insert(b, "reused");
  EXPECT_FALSE(names.contains(a));
  EXPECT_EQ(*names.get(b), "reused");
  EXPECT_EQ(names.remove(b), "reused");
  EXPECT_EQ(names.get(b), nullptr);
}

}  // namespace slot_map_test
