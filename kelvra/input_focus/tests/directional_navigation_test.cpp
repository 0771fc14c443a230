/*
 * Drives `NavNeighbors` and `DirectionalNavigationMap` through reflection and checks what
 * applying, converting, comparing and inserting them into a world does. Patches are built as
 * dynamic values that mirror the nesting of the real types: a struct with a `neighbors` field,
 * holding either an array of eight optional entities or a tuple struct around a map. Success is
 * judged by comparing the typed value afterwards, failure by the error's debug text together with
 * proof that the target kept its contents. The map tests share a fixture that starts each of them
 * with two entries.
 */
#include "kelvra_input_focus/reflect/directional_navigation.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_input_focus::directional_navigation_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;

// Handles made from an index alone. No world spawns them, since the tests use them just as keys
// and slot values.
const Entity A = Entity::from_index(1);
const Entity B = Entity::from_index(2);
const Entity C = Entity::from_index(3);

// Every slot other than `slot` stays empty, so comparing with such a record also proves that
// nothing else was written. `slot` must lie in 0 to 7.
NavNeighbors record_with(std::size_t slot, Entity entity) {
  NavNeighbors record;
  record.neighbors[slot] = entity;
  return record;
}

// A dynamic array of `n` optional entities, slot 0 holding `first`.
kr::DynamicArray slots(std::size_t n, Entity first) {
  std::vector<kr::PartialReflectBox> values;
  for (std::size_t i = 0; i < n; ++i) {
    // `to_dynamic` gives an owned box, so nothing refers to the temporary optional once the
    // statement ends.
    values.push_back(
        kr::as_partial_reflect(i == 0 ? std::optional<Entity>(first) : std::nullopt).to_dynamic());
  }
  return kr::DynamicArray(std::move(values));
}

// Both the record and the resource map call their field `neighbors`, so this one wrapper builds
// patches for either type.
kr::DynamicStruct neighbors_struct(kr::PartialReflectBox value) {
  kr::DynamicStruct out;
  out.insert_boxed("neighbors", std::move(value));
  return out;
}

TEST(NavNeighbors, TheArrayAppliesOnlyWithEightSlots) {
  NavNeighbors record = record_with(4, B);
  struct Case {
    std::size_t length;
    std::string error;
  };
  // `from_size` is the patch's length and `to_size` the record's, so one slot too few and one too
  // many are both refused.
  for (const Case& c : {Case{7, "DifferentSize { from_size: 7, to_size: 8 }"},
                        Case{9, "DifferentSize { from_size: 9, to_size: 8 }"}}) {
    const kr::ApplyResult applied = kr::as_partial_reflect_mut(record).try_apply(
        neighbors_struct(kr::partial_reflect_box(slots(c.length, A))));
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(kr::debug_string(applied.error()), c.error);
    // The patch carried A in slot 0, yet B still sits alone in slot 4: the length is checked
    // before any slot is written.
    EXPECT_EQ(record, record_with(4, B));
  }
  // An empty list fails on its kind; its length of 0 is not what gets reported.
  const kr::ApplyResult list = kr::as_partial_reflect_mut(record).try_apply(
      neighbors_struct(kr::partial_reflect_box(kr::DynamicList{})));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(kr::debug_string(list.error()), "MismatchedKinds { from_kind: List, to_kind: Array }");

  ASSERT_TRUE(
      kr::as_partial_reflect_mut(record).try_apply(neighbors_struct(kr::partial_reflect_box(slots(8, A)))));
  // The patch's empty slots overwrite too: B is cleared from slot 4 while A lands in slot 0.
  EXPECT_EQ(record, record_with(0, A));
  kr::DynamicStruct other_name;
  // A field name the record lacks is skipped and the apply still succeeds, so C appears nowhere.
  other_name.insert_boxed("neighbours", kr::partial_reflect_box(slots(8, C)));
  ASSERT_TRUE(kr::as_partial_reflect_mut(record).try_apply(other_name));
  EXPECT_EQ(record, record_with(0, A));
}

TEST(NavNeighbors, ConversionEqualityAndTheArrayItself) {
  // Conversion is more lenient than applying: seven slots do not fit the field, which then keeps
  // its default instead of failing the whole record.
  EXPECT_EQ(
      kr::FromReflect<NavNeighbors>::from_reflect(neighbors_struct(kr::partial_reflect_box(slots(7, A)))),
      NavNeighbors{});
  EXPECT_EQ(
      kr::FromReflect<NavNeighbors>::from_reflect(neighbors_struct(kr::partial_reflect_box(slots(8, A)))),
      record_with(0, A));
  EXPECT_EQ(kr::FromReflect<NavNeighbors>::from_reflect(kr::DynamicStruct{}), NavNeighbors{});
  // A missing field falls back to the default, but a value that is not a struct at all converts to
  // nothing.
  EXPECT_EQ(kr::FromReflect<NavNeighbors>::from_reflect(kr::partial_reflect_box(kr::DynamicList{}).as_ref()),
            std::nullopt);

  const NavNeighbors record = record_with(2, C);
  const kr::PartialReflectRef reflected = kr::as_partial_reflect(record);
  EXPECT_EQ(reflected.reflect_partial_eq(kr::as_partial_reflect(record_with(2, C))), true);
  // The dynamic copy has the same contents but is not a `NavNeighbors`, and the record's equality
  // demands the concrete type.
  EXPECT_EQ(reflected.reflect_partial_eq(reflected.to_dynamic().as_ref()), false);
  EXPECT_EQ(reflected.reflect_hash(), std::nullopt);
  EXPECT_TRUE(reflected.reflect_clone().has_value());

  std::optional<kr::ArrayRef> array = kr::as_array(*kr::as_struct(reflected)->field("neighbors"));
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->len(), 8U);
  // Valid indices are 0 to 7; one past the end yields an empty result.
  EXPECT_FALSE(array->get(8).has_value());
  EXPECT_EQ(array->as_partial().type_path(), "[std::Option<kelvra_ecs::entity::Entity>; 8]");
  EXPECT_EQ(array->as_partial().type_ident(), std::nullopt);
  // The array alone cannot be cloned by reflection, although the record that contains it can.
  EXPECT_FALSE(array->as_partial().reflect_clone().has_value());
}

// A resource map holding A and B, each with a record naming C somewhere.
class NavigationMap : public ::testing::Test {
 protected:
  void SetUp() override {
    map.neighbors.emplace(A, record_with(0, C));
    map.neighbors.emplace(B, record_with(1, C));
  }

  // A live view into `map.neighbors`, not a copy: changes on either side are seen by the other.
  kr::MapMut table() { return *kr::as_map_mut(kr::as_partial_reflect_mut(map.neighbors.table())); }
  // Adds the two layers around the entries, a one-field tuple struct and then the `neighbors`
  // struct, because applying matches kinds level by level.
  kr::ApplyResult apply_map(kr::DynamicMap entries) {
    kr::DynamicTupleStruct wrapped;
    wrapped.insert_boxed(kr::partial_reflect_box(std::move(entries)));
    return kr::as_partial_reflect_mut(map).try_apply(neighbors_struct(std::move(wrapped).into_box()));
  }

  DirectionalNavigationMap map;
};

// Applying makes the map's keys equal the patch's: A is updated, C is inserted, and B, absent from
// the patch, is removed. A's old C in slot 0 is cleared by the patch's empty slot.
TEST_F(NavigationMap, ApplyingUpdatesInsertsAndRemoves) {
  kr::DynamicMap entries;
  (void)entries.insert(A, record_with(5, B));
  (void)entries.insert(C, record_with(6, A));
  ASSERT_TRUE(apply_map(std::move(entries)).has_value());
  DirectionalNavigationMap expected;
  expected.neighbors.emplace(A, record_with(5, B));
  expected.neighbors.emplace(C, record_with(6, A));
  EXPECT_EQ(map, expected);
}

TEST_F(NavigationMap, ApplyErrorsStopBeforeTheRemoval) {
  kr::DynamicMap held_list;
  // A is already held, so the list is applied onto its existing record, a struct, and the kinds
  // clash.
  held_list.insert_boxed(kr::partial_reflect_box(A), kr::partial_reflect_box(kr::DynamicList{}));
  const kr::ApplyResult list = apply_map(std::move(held_list));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(kr::debug_string(list.error()), "MismatchedKinds { from_kind: List, to_kind: Struct }");
  // B is missing from the patch but survives, because the error returns before absent keys are
  // removed.
  EXPECT_EQ(map.neighbors.size(), 2U);

  // A new key that is no entity, or a new value that is no record, is refused, not inserted.
  kr::DynamicMap number_key;
  (void)number_key.insert(std::int32_t{4}, record_with(0, A));
  const kr::ApplyResult key = apply_map(std::move(number_key));
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(kr::debug_string(key.error()),
            "MismatchedTypes { from_type: \"i32\", to_type: \"kelvra_ecs::entity::Entity\" }");
  kr::DynamicMap new_list;
  new_list.insert_boxed(kr::partial_reflect_box(C), kr::partial_reflect_box(kr::DynamicList{}));
  ASSERT_FALSE(apply_map(std::move(new_list)).has_value());
  EXPECT_EQ(map.neighbors.size(), 2U);

  // The map sits directly in the field without the tuple struct layer, so the mismatch is reported
  // at that level.
  kr::DynamicStruct not_a_tuple = neighbors_struct(kr::partial_reflect_box(kr::DynamicMap{}));
  const kr::ApplyResult kinds = kr::as_partial_reflect_mut(map).try_apply(not_a_tuple);
  ASSERT_FALSE(kinds.has_value());
  EXPECT_EQ(kr::debug_string(kinds.error()), "MismatchedKinds { from_kind: Map, to_kind: TupleStruct }");
}

TEST_F(NavigationMap, TableLookupsEqualityDrainAndPaths) {
  kr::MapMut entries = table();
  // A key of another type is simply not found; neither lookup nor removal treats it as an error.
  EXPECT_FALSE(entries.as_ref().get(kr::as_partial_reflect(std::int32_t{1})).has_value());
  EXPECT_FALSE(entries.remove(kr::as_partial_reflect(std::int32_t{1})).has_value());
  EXPECT_TRUE(entries.as_ref().get(kr::as_partial_reflect(A)).has_value());

  // Equal to a concrete clone, not to a map of dynamic records.
  const kr::PartialReflectRef reflected = entries.as_ref().as_partial();
  auto clone = reflected.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(reflected.reflect_partial_eq(clone->as_partial()), true);
  EXPECT_EQ(reflected.reflect_partial_eq(reflected.to_dynamic().as_ref()), false);
  EXPECT_EQ(kr::as_partial_reflect(map).reflect_partial_eq(kr::as_partial_reflect(map).to_dynamic().as_ref()),
            false);

  EXPECT_EQ(
      reflected.type_path(),
      "kelvra_platform::collections::HashMap<kelvra_ecs::entity::Entity, "
      "kelvra_input_focus::directional_navigation::NavNeighbors, kelvra_ecs::entity::hash::EntityHash>");
  EXPECT_EQ(reflected.short_type_path(), "HashMap<Entity, NavNeighbors, EntityHash>");
  const kr::PartialReflectRef entity_map = kr::as_partial_reflect(map.neighbors);
  EXPECT_EQ(entity_map.crate_name(), kr::OptionalText(std::string_view("kelvra_ecs")));
  // `rfind` with position 0 returns 0 just when the text starts with the prefix, so the order of
  // the hashed entries does not matter.
  EXPECT_EQ(kr::debug_string(entity_map)
                .rfind("kelvra_ecs::entity::hash_map::EntityHashMap<kelvra_input_focus::directional_"
                       "navigation::NavNeighbors>(",
                       0),
            0U);

  // Added after `entries` was taken, yet the drain returns it too: two from the fixture plus this
  // one make three.
  map.neighbors.emplace(C, NavNeighbors{});
  EXPECT_EQ(entries.drain().size(), 3U);
  EXPECT_EQ(entries.len(), 0U);
}

TEST_F(NavigationMap, TheResourceReachesAWorldByReflection) {
  kr::TypeRegistry registry;
  registry.register_type<DirectionalNavigationMap>();
  const auto* resource = registry.get_type_data<kelvra_ecs::reflect::ReflectResource>(
      kr::type_id_of<DirectionalNavigationMap>());
  ASSERT_NE(resource, nullptr);
  kelvra_ecs::World world;
  // The copy is a dynamic struct, so the insertion has to build a concrete map from it before the
  // world can hold it as a typed resource.
  const kr::PartialReflectBox copy = kr::as_partial_reflect(map).to_dynamic();
  resource->insert(world, copy.as_ref(), registry);
  ASSERT_NE(world.get_resource<DirectionalNavigationMap>(), nullptr);
  EXPECT_EQ(*world.get_resource<DirectionalNavigationMap>(), map);
}

}  // namespace kelvra_input_focus::directional_navigation_test
