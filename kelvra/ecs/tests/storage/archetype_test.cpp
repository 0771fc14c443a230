/*
 * Checks how archetypes are created and looked up, how they derive flags, how they list their
 * entities, and how edges cache the results of bundle changes. Components are registered first;
 * creating an archetype then reads their hooks and the observers to set its flags. Later changes
 * reach existing archetypes only through `update_flags`, so the order of these calls decides what
 * a test sees. Slots in an entity list and rows in a table are separate numbers, and the tests
 * keep them different on purpose.
 */
#include "kelvra_ecs/storage/archetype.hpp"

#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/observer/observer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>

#include <cstdint>

namespace kelvra_ecs {
namespace archetype_test {

using platform::base::Panic;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct Position {
  float x = 0;
};
// The constant is picked up at registration, so this type lands in a sparse set; `Position`
// declares none and lands in a table.
struct Velocity {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  float dx = 0;
};
struct Marker {};

void placeholder_target() {}
// Archetype flags only test whether a hook slot is filled; this one is never called.
ComponentHook placeholder_hook() { return reinterpret_cast<ComponentHook>(&placeholder_target); }

// Member order matters: `registrator` is built from `components` and `ids`, so both must be
// declared, and thus constructed, before it.
struct Fixture {
  Components components;
  ComponentIds ids;
  ComponentsRegistrator registrator{components, ids};
  Observers observers;
  Archetypes archetypes;

  template <class T>
  ComponentId id() {
    return registrator.register_component_checked<T>();
  }
  // Indexing the map creates a default entry for the component. The presence of that key is enough
  // to raise the observer flag, so no real observer is needed. Archetypes that already exist are
  // not touched.
  void watch(EventKey event, ComponentId component) {
    observers.get_observers_mut(event).component_observers[component];
  }
};

TEST(EcsArchetypes, ANewRegistryHoldsOnlyTheEmptyArchetype) {
  Fixture f;
  ASSERT_EQ(f.archetypes.len(), 1u);
  const Archetype& empty = f.archetypes[ArchetypeId::empty()];
  EXPECT_EQ(empty.id(), ArchetypeId::empty());
  EXPECT_EQ(empty.table_id(), TableId::empty());
  EXPECT_TRUE(empty.components().empty());
  EXPECT_EQ(empty.flags(), 0u);
  // No components and the empty table match the archetype that is already there, so the flag in
  // the returned pair is false.
  EXPECT_EQ(f.archetypes.get_id_or_insert(f.components, f.observers, TableId::empty(), {}, {}),
            std::make_pair(ArchetypeId::empty(), false));
  EXPECT_THAT([&] { (void)f.archetypes[ArchetypeId{1}]; },
              ThrowsMessage<Panic>(StrEq("index out of bounds: the len is 1 but the index is 1")));
}

TEST(EcsArchetypes, FlagsAndComponentIndexFollowHooksAndObservers) {
  Fixture f;
  const ComponentId a = f.id<Position>();
  const ComponentId b = f.id<Velocity>();
  // The hook and the observer must be in place before the archetype is created, because its flags
  // are worked out at that moment.
  f.components.get_info_mut(a)->hooks_mut().on_add(placeholder_hook());
  f.watch(INSERT, b);

  const auto [id, created] = f.archetypes.get_id_or_insert(f.components, f.observers, TableId{1}, {a}, {b});
  ASSERT_TRUE(created);
  const Archetype& archetype = f.archetypes[id];
  // One bit comes from the add hook on `a`, the other from the insert observer on `b`. Comparing
  // the whole value also shows that no further bit is set.
  EXPECT_EQ(archetype.flags(), 1u + 64u);
  EXPECT_TRUE(archetype.has_add_hook());
  EXPECT_TRUE(archetype.has_insert_observer());
  EXPECT_FALSE(archetype.has_remove_observer());
  EXPECT_EQ(archetype.get_storage_type(a), StorageType::Table);
  EXPECT_EQ(archetype.get_storage_type(b), StorageType::SparseSet);
  EXPECT_EQ(archetype.table_components(), std::vector<ComponentId>{a});
  EXPECT_EQ(archetype.sparse_set_components(), std::vector<ComponentId>{b});

  const auto& index = f.archetypes.component_index();
  ASSERT_TRUE(index.contains(a) && index.contains(b));
  // `a` is the only table component, so its column is 0. `b` lives in a sparse set and has no
  // column, yet the index still lists the archetype for it.
  EXPECT_EQ(index.at(a).at(id).column, std::optional<std::size_t>{0});
  EXPECT_EQ(index.at(b).at(id).column, std::nullopt);

  EXPECT_EQ(f.archetypes.get_id_or_insert(f.components, f.observers, TableId{1}, {a}, {b}),
            std::make_pair(id, false));
  EXPECT_EQ(f.archetypes.len(), 2u);
}

TEST(EcsArchetypes, ObserverFlagsReachExistingAndLaterArchetypes) {
  Fixture f;
  const ComponentId a = f.id<Position>();
  const ComponentId m = f.id<Marker>();
  const ArchetypeId before =
      f.archetypes.get_id_or_insert(f.components, f.observers, TableId{1}, {a}, {}).first;
  const ArchetypeId other =
      f.archetypes.get_id_or_insert(f.components, f.observers, TableId{2}, {m}, {}).first;

  // Registering a Remove observer for `a` marks every archetype that holds it.
  f.watch(REMOVE, a);
  // `before` already exists, so it needs this explicit update. `after` is created later and gets
  // the same bit from the observers.
  f.archetypes.update_flags(a, ArchetypeFlagBits::observer_bit(REMOVE.id.value), true);
  const ArchetypeId after =
      f.archetypes.get_id_or_insert(f.components, f.observers, TableId{3}, {a, m}, {}).first;
  EXPECT_EQ(f.archetypes[before].flags(), ArchetypeFlagBits::REMOVE_OBSERVER);
  EXPECT_EQ(f.archetypes[after].flags(), ArchetypeFlagBits::REMOVE_OBSERVER);
  EXPECT_EQ(f.archetypes[other].flags(), 0u);

  // The call is not handed the observers, so it clears the bit on the archetypes and leaves the
  // entry made by `watch` alone.
  f.archetypes.update_flags(a, ArchetypeFlagBits::REMOVE_OBSERVER, false);
  EXPECT_EQ(f.archetypes[before].flags(), 0u);
  EXPECT_EQ(f.archetypes[after].flags(), 0u);
}

TEST(EcsArchetypes, EntityListKeepsSlotsDense) {
  Fixture f;
  Archetype& archetype = f.archetypes[ArchetypeId::empty()];
  // Table rows 10 to 12 differ from slots 0 to 2, so mixing up the two numbers would fail the
  // checks.
  const Entity e0 = Entity::from_index(0), e1 = Entity::from_index(1), e2 = Entity::from_index(2);
  const EntityPlacement p0 = archetype.allocate(e0, TableRow::from_index(10));
  archetype.allocate(e1, TableRow::from_index(11));
  const EntityPlacement p2 = archetype.allocate(e2, TableRow::from_index(12));
  EXPECT_EQ(p0.archetype_slot.index(), 0u);
  EXPECT_EQ(p2.archetype_slot.index(), 2u);
  EXPECT_EQ(p2.table_row.index(), 12u);
  EXPECT_EQ(p2.table_id, TableId::empty());

  // Removing the first moves the last into its slot.
  const auto removed = archetype.swap_remove(ArchetypeSlot::from_index(0));
  // The result carries the removed entity's table row, and names the entity that now sits in the
  // freed slot so that its recorded location can be updated. The list is now e2, e1.
  EXPECT_EQ(removed.table_row.index(), 10u);
  EXPECT_EQ(removed.swapped_entity, e2);
  EXPECT_EQ(archetype.entities()[0].entity, e2);
  // Removing the last moves nothing.
  EXPECT_EQ(archetype.swap_remove(ArchetypeSlot::from_index(1)).swapped_entity, std::nullopt);
  // One entry is left, so slot 1, valid a moment ago, is now out of range.
  EXPECT_THAT([&] { archetype.swap_remove(ArchetypeSlot::from_index(1)); },
              ThrowsMessage<Panic>(StrEq("index out of bounds: the len is 1 but the index is 1")));
  archetype.set_entity_table_row(ArchetypeSlot::from_index(0), TableRow::from_index(3));
  EXPECT_EQ(archetype.entities()[0].table_row.index(), 3u);
}

// The list grows several times on the way: every entry and every placement
// handed out stays as it was appended.
TEST(EcsArchetypes, EntityListKeepsEveryEntryAcrossGrowth) {
  Fixture f;
  Archetype& archetype = f.archetypes[ArchetypeId::empty()];
  constexpr std::uint32_t COUNT = 100;
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    // Rows count down from 100 to 1 while slots count up from 0, so an entry that lands in the
    // wrong place cannot match by chance.
    const EntityPlacement placement = archetype.allocate(Entity::from_index(i), TableRow::from_index(COUNT - i));
    ASSERT_EQ(placement.archetype_id, ArchetypeId::empty());
    ASSERT_EQ(placement.archetype_slot.index(), i);
    ASSERT_EQ(placement.table_row.index(), COUNT - i);
  }
  ASSERT_EQ(archetype.len(), COUNT);
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    EXPECT_EQ(archetype.entities()[i].entity, Entity::from_index(i));
    EXPECT_EQ(archetype.entities()[i].table_row.index(), COUNT - i);
  }
}

TEST(EcsArchetypes, EdgeCachesGrowOnDemandAndReplaceEntries) {
  Edges edges;
  const BundleId far{40};
  EXPECT_EQ(edges.get_archetype_after_bundle_insert(far), nullptr);
  EXPECT_EQ(edges.get_archetype_after_bundle_remove(far), std::nullopt);

  const ComponentId x{3}, y{4}, z{5};
  edges.cache_archetype_after_bundle_insert(far, ArchetypeId{2},
                                            {ComponentStatus::Added, ComponentStatus::Existing}, {}, {x, z},
                                            std::vector<ComponentId>{y});
  // The same call again must replace the entry; appending would leave six ids in `inserted`
  // instead of three.
  edges.cache_archetype_after_bundle_insert(far, ArchetypeId{2},
                                            {ComponentStatus::Added, ComponentStatus::Existing}, {}, {x, z},
                                            std::vector<ComponentId>{y});
  const ArchetypeAfterBundleInsert* cached = edges.get_archetype_after_bundle_insert(far);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->archetype_id, ArchetypeId{2});
  // Added ids come first and existing ones after them, here 3, 5, then 4. `added()` and
  // `existing()` return the two parts of that list.
  EXPECT_EQ(cached->inserted, (std::vector<ComponentId>{x, z, y}));
  EXPECT_EQ(std::vector<ComponentId>(cached->added().begin(), cached->added().end()),
            (std::vector<ComponentId>{x, z}));
  EXPECT_EQ(std::vector<ComponentId>(cached->existing().begin(), cached->existing().end()),
            std::vector<ComponentId>{y});
  // Bundle 3 lies below the cached bundle 40, so growing the cache must leave the gap absent, not
  // filled with default entries.
  EXPECT_EQ(edges.get_archetype_after_bundle_insert(BundleId{3}), nullptr);

  edges.cache_archetype_after_bundle_remove(BundleId{1}, std::nullopt);
  edges.cache_archetype_after_bundle_take(BundleId{1}, ArchetypeId{7});
  // The outer optional tells whether a result is cached, the inner one whether that result names
  // an archetype. `std::in_place` is needed because plain `std::nullopt` would make the outer one
  // empty.
  EXPECT_EQ(edges.get_archetype_after_bundle_remove(BundleId{1}),
            std::optional<std::optional<ArchetypeId>>(std::in_place, std::nullopt));
  EXPECT_EQ(edges.get_archetype_after_bundle_take(BundleId{1}),
            std::optional<std::optional<ArchetypeId>>{ArchetypeId{7}});
  EXPECT_EQ(edges.get_archetype_after_bundle_take(BundleId{0}), std::nullopt);
}

}  // namespace archetype_test
}  // namespace kelvra_ecs
