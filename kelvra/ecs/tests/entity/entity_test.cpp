/*
 * Pins down the bit layout of an entity id and what depends on it: conversion to and from 64-bit
 * integers, serialized and printed forms, hashing, and the hash tables keyed by entity. An id
 * packs a generation in the high half and the bitwise complement of its row in the low half, so a
 * valid id never has a zero low half. The hash tests start from those same bits, and the table
 * tests then check membership and iteration order on top of the hash.
 */
#include "kelvra_ecs/entity/entity.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace kelvra_ecs {
namespace entity_test {

TEST(EcsEntity, BitsPutStoredRowLowAndGenerationHigh) {
  // Row 0 is stored as its complement 0xFFFFFFFF, and row 5 as 0xFFFFFFFA. The placeholder's bits
  // are 1, whose complement gives row 4294967294.
  EXPECT_EQ(Entity::from_index(0).to_u64(), 4'294'967'295ull);
  EXPECT_EQ(Entity::from_index(5, EntityGeneration{2}).to_u64(), 0x0000'0002'FFFF'FFFAull);
  EXPECT_EQ(PLACEHOLDER.to_u64(), 1ull);
  EXPECT_EQ(PLACEHOLDER.index(), 4'294'967'294u);
  EXPECT_EQ(PLACEHOLDER.generation, EntityGeneration{0});
}

TEST(EcsEntity, TryFromU64RejectsZeroLowHalf) {
  // A zero low half would stand for row 4294967295, which the layout excludes, so it is refused
  // whatever the generation: 0, 1 and the maximum are tried here.
  for (std::uint64_t bits : {0ull, 0x0000'0001'0000'0000ull, 0xFFFF'FFFF'0000'0000ull}) {
    EXPECT_FALSE(Entity::try_from_u64(bits).has_value()) << bits;
  }
  // The edges of the valid range: 1 is the placeholder, and all bits set means row 0 with the
  // highest generation.
  const std::uint64_t round_trips[] = {1ull, 4'294'967'295ull, 0x0000'0002'FFFF'FFFAull, ~0ull};
  for (std::uint64_t bits : round_trips) {
    const auto entity = Entity::try_from_u64(bits);
    ASSERT_TRUE(entity.has_value()) << bits;
    EXPECT_EQ(entity->to_u64(), bits);
  }
  EXPECT_EQ(Entity::try_from_u64(0x0000'0002'FFFF'FFFAull), Entity::from_index(5, EntityGeneration{2}));
}

TEST(EcsEntity, SerializesAsU64) {
  EXPECT_EQ(serialize_entity(Entity::from_index(0)), 4'294'967'295ull);
  const auto read = deserialize_entity(4'294'967'295ull);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, Entity::from_index(0));
  EXPECT_EQ(read->generation, EntityGeneration{0});

  // A bad id comes back as an error value with a fixed text, so callers can compare the message
  // exactly.
  const auto bad = deserialize_entity(0x0000'0007'0000'0000ull);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Attempting to deserialize an invalid entity.");
}

TEST(EcsEntity, DisplayForms) {
  EXPECT_EQ(fmt::format("{}", PLACEHOLDER), "PLACEHOLDER");
  EXPECT_EQ(fmt::format("{}", Entity::from_index(0)), "0v0");
  EXPECT_EQ(fmt::format("{}", Entity::from_index(5, EntityGeneration{2})), "5v2");
  EXPECT_EQ(fmt::format("{}", Entity::from_index(12, EntityGeneration{3})), "12v3");
  // Generation 1 on the placeholder's row is an ordinary id.
  EXPECT_EQ(fmt::format("{}", Entity::from_index(4'294'967'294u, EntityGeneration{1})), "4294967294v1");
  EXPECT_EQ(fmt::format("{}", EntityRow::from_index(5)), "5");
  EXPECT_EQ(fmt::format("{}", EntityGeneration{4'294'967'295u}), "4294967295");
}

TEST(EcsEntity, HashMultipliesBits) {
  // The hash is a wrapping 64-bit multiply that leaves the low half as it was and mixes it into
  // the high half. For row 5, generation 2, the low half is -6 modulo 2^32; -6 times 0x9E3779B9
  // gives 0x4AB325AA, and adding the generation gives 0x4AB325AC.
  EXPECT_EQ(EntityHash::hash(Entity::from_index(0)), 0x61C8'8647'FFFF'FFFFull);
  EXPECT_EQ(EntityHash::hash(Entity::from_index(5, EntityGeneration{2})), 0x4AB3'25AC'FFFF'FFFAull);
  // The function object rotates the multiplied value left by seven bits. The top seven bits of
  // 0x61C88647FFFFFFFF are 0x30, so they land at the bottom and the last byte becomes 0x80 + 0x30
  // = 0xB0.
  EXPECT_EQ(EntityHash{}(Entity::from_index(0)), static_cast<std::size_t>(0xE443'23FF'FFFF'FFB0ull));
}

// The tables start a lookup from the bits above the low seven: neighbouring rows must not share
// them, and the tag in the low seven must come from the mixed half.
TEST(EcsEntity, TableHashSpreadsNeighbouringRows) {
  std::set<std::size_t> slots;
  std::set<std::size_t> tags;
  for (std::uint32_t row = 0; row < 128; ++row) {
    const std::size_t h = EntityHash{}(Entity::from_index(row));
    // After the rotation these sixteen bits are the low bits of the complemented row, so 128
    // consecutive rows give 128 different values.
    slots.insert((h >> 7) & 0xFFFF);
    tags.insert(h & 0x7F);
  }
  EXPECT_EQ(slots.size(), 128u);
  EXPECT_GT(tags.size(), 32u);
}

TEST(EcsEntity, HashSetDrainYieldsEachMemberOnceAndEmpties) {
  EntityHashSet set;
  for (std::uint32_t i = 0; i < 100; ++i) set.insert(Entity::from_index(i, EntityGeneration{i % 3}));
  // 7 % 3 is 1, so this equals the member inserted by the loop and the size must stay 100.
  set.insert(Entity::from_index(7, EntityGeneration{1}));  // already present

  auto drained = set.drain();
  EXPECT_TRUE(set.empty());
  ASSERT_EQ(drained.size(), 100u);
  // The order of a drain is not part of what is checked. Rows are unique here, so sorting by index
  // alone gives one definite order.
  std::sort(drained.begin(), drained.end(), [](Entity a, Entity b) { return a.index() < b.index(); });
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(drained[i], Entity::from_index(i, EntityGeneration{i % 3}));

  EntityHashMap<int> map;
  map[Entity::from_index(3)] = 1;
  // The same row with another generation is a separate key, so both entries must survive.
  map[Entity::from_index(3, EntityGeneration{1})] = 2;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(Entity::from_index(3)), 1);
}

// Entity tables iterate in an order that follows from their history alone, wherever their storage
// lies: two sets and two maps given the same insertions and removals list their members alike.
TEST(EcsEntity, TablesWithOneHistoryIterateInOneOrder) {
  const auto fill = [](auto& table, auto insert) {
    // 37 and 1000 share no factor, so the 700 rows are distinct and scattered. Removing every
    // third one afterwards takes out 234 and leaves 466, so erased slots also play a part in the
    // order.
    for (std::uint32_t i = 0; i < 700; ++i) insert(table, Entity::from_index(i * 37 % 1000, EntityGeneration{i % 5}));
    for (std::uint32_t i = 0; i < 700; i += 3) table.erase(Entity::from_index(i * 37 % 1000, EntityGeneration{i % 5}));
  };
  const auto to_set = [](EntityHashSet& set, Entity e) { set.insert(e); };
  const auto to_map = [](EntityHashMap<int>& map, Entity e) { map[e] = 1; };
  EntityHashSet first_set;
  fill(first_set, to_set);
  const std::vector<char> spacer(4096);
  EntityHashSet second_set;
  fill(second_set, to_set);
  EXPECT_TRUE(std::equal(first_set.begin(), first_set.end(), second_set.begin(), second_set.end()));

  EntityHashMap<int> first_map;
  fill(first_map, to_map);
  EntityHashMap<int> second_map;
  fill(second_map, to_map);
  std::vector<Entity> first_keys, second_keys;
  for (const auto& [key, value] : first_map) first_keys.push_back(key);
  for (const auto& [key, value] : second_map) second_keys.push_back(key);
  EXPECT_EQ(first_keys, second_keys);
}

TEST(EcsEntity, DoesNotExistErrorForms) {
  const EntityDoesNotExistError error{Entity::from_index(3, EntityGeneration{1}), {}};
  const char* display =
      "The entity with ID 3v1 does not exist (enable `track_location` feature for more details)";
  EXPECT_EQ(error.to_string(), display);
  EXPECT_EQ(fmt::format("{}", error), display);
  EXPECT_EQ(error.debug_string(), "EntityDoesNotExistError { entity: 3v1, details: EntityDoesNotExistDetails }");
}

}  // namespace entity_test
}  // namespace kelvra_ecs
