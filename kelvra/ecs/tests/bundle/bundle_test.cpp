/*
 * Tests how bundles are described, inserted and removed. Registering a bundle type flattens its
 * tuples into a BundleInfo with an id, and inserts and removals use that id to find the cached
 * edge from one archetype to the next. The small components below differ in storage, size,
 * alignment and requirements, so the tests can combine these cases. C::built and the hook journal
 * live outside the World, so a test that reads one of them clears it first.
 */
#include "kelvra_ecs/bundle/bundle.hpp"

#include "kelvra_ecs/world/world.hpp"
#include "world_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

namespace kelvra_ecs {
namespace bundle_test {

using platform::base::Panic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Hooked;
using ::testing::IsEmpty;
using testing::journal;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

struct P {
  int value = 0;
};
struct Q {
  int value = 0;
};
// Kept in a sparse set, so a bundle with P or Q spans both kinds of storage.
struct Sp {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 0;
};

// Counts the builds of the required component C.
struct C {
  static inline int built = 0;
  int value = 0;
};
// Builds C as 5 instead of the default 0, so a value made by this constructor can be told from one
// given explicitly.
struct RequiresC {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<C>([] {
      ++C::built;
      return C{5};
    });
  }
};

static_assert(Bundle<P>);
static_assert(Bundle<std::tuple<P, std::tuple<Q, Sp>>>);
static_assert(Bundle<std::tuple<>>);
static_assert(!Bundle<int[2]>);
// One unfit element, here the const Q, disqualifies the whole tuple, while the empty tuple above
// is still a bundle.
static_assert(!Bundle<std::tuple<P, const Q>>);

// Registering B also gives its components their ids, required ones included, which is why a test
// can dereference component_id() right after this call.
template <class B>
const BundleInfo& info_of(World& world) {
  return world.bundles()[world.register_bundle_info<B>()];
}

TEST(EcsBundles, NestedTuplesFlattenAndRequiredComponentsFollowTheExplicitOnes) {
  World world;
  const BundleInfo& info = info_of<std::tuple<P, std::tuple<RequiresC, Sp>>>(world);
  const ComponentId p = *world.component_id<P>();
  const ComponentId requires_c = *world.component_id<RequiresC>();
  const ComponentId sp = *world.component_id<Sp>();
  const ComponentId c = *world.component_id<C>();
  // Explicit components keep their flattened tuple order and required ones follow, so c comes last
  // although RequiresC stands in the middle.
  EXPECT_THAT(info.contributed_components(), ElementsAre(p, requires_c, sp, c));
  EXPECT_THAT(info.explicit_components(), ElementsAre(p, requires_c, sp));
  EXPECT_THAT(info.required_components(), ElementsAre(c));
  ASSERT_EQ(info.required_component_constructors().size(), 1u);
  // Sparse-set storage is prepared when the bundle is described.
  EXPECT_NE(world.storages().sparse_sets.get(sp), nullptr);
  // The same type yields the same id.
  EXPECT_EQ((world.register_bundle_info<std::tuple<P, std::tuple<RequiresC, Sp>>>()), info.id());
}

// P occurs at two depths of the tuple, so the repeat shows up only after flattening. The expected
// list has a single entry because P is named once, not once per occurrence.
TEST(EcsBundles, ARepeatedComponentPanicsListingEachRepeatOnce) {
  World world;
  EXPECT_THAT(
      ([&] { (void)world.register_bundle_info<std::tuple<P, std::tuple<Q, P>>>(); }),
      ThrowsMessage<Panic>(AllOf(StartsWith("Bundle std::tuple<"),
                                 HasSubstr("> has duplicate components: [\"Enable the debug feature to see "
                                           "the name\"]"))));
  // A refused bundle must leave no entry behind in the bundle list.
  EXPECT_EQ(world.bundles().len(), 0u);
}

TEST(EcsBundles, RequiredComponentsTheArchetypeHasAreNeitherAddedNorBuilt) {
  World world;
  C::built = 0;
  // The entity already owns a C of 9, which the requirement of RequiresC must neither replace nor
  // construct anew.
  EntityWorldMut entity = world.spawn(C{9});
  (void)entity.insert(bundle(P{}, RequiresC{}));
  EXPECT_EQ(C::built, 0);
  EXPECT_EQ(entity.get<C>()->value, 9);

  const BundleId bundle_id = world.register_bundle_info<std::tuple<P, RequiresC>>();
  // Spawning a lone C leads to the archetype the first entity started from, so the edge cached by
  // the insert above can be looked up there.
  const ArchetypeId source = world.spawn(C{}).location().archetype_id;
  const ArchetypeAfterBundleInsert* entry =
      world.archetypes()[source].edges().get_archetype_after_bundle_insert(bundle_id);
  ASSERT_NE(entry, nullptr);
  EXPECT_THAT(entry->added(), ElementsAre(*world.component_id<P>(), *world.component_id<RequiresC>()));
  EXPECT_THAT(entry->existing(), IsEmpty());
  // C is present in the source archetype, so the edge carries no constructor for it. It is not
  // listed as existing either, since only explicit components of the bundle count there.
  EXPECT_TRUE(entry->required_components.empty());

  EntityWorldMut fresh = world.spawn(RequiresC{});
  // Here no C exists beforehand, so the constructor runs once and the count goes from 0 to 1.
  EXPECT_EQ(C::built, 1);
  EXPECT_EQ(fresh.get<C>()->value, 5);
}

// Requirements too large or too aligned for the inline scratch space, and an owning one kept in a
// sparse set, beside a small one.
struct Wide {
  // Takes 400 bytes with a 4-byte int. Only the last element is set and checked, so a copy cut
  // short would show.
  std::array<int, 100> values{};
};
// The alignment exceeds what ordinary allocation guarantees on common platforms, so both the
// scratch space and the table column must honour it explicitly.
struct alignas(64) Aligned {
  int value = 0;
};
struct OwnedSparse {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  std::string text;
};
struct RequiresMany {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<C>([] { return C{1}; });
    r.require<Wide>([] {
      Wide wide;
      wide.values.back() = 7;
      return wide;
    });
    r.require<Aligned>([] { return Aligned{3}; });
    // Forty characters do not fit the small-string buffer of the common standard libraries, so the
    // text owns heap memory that a wrong move or a double destroy would damage.
    r.require<OwnedSparse>([] { return OwnedSparse{std::string(40, 'x')}; });
  }
};

TEST(EcsBundles, LargeAlignedAndOwningRequirementsArriveIntact) {
  World world;
  // The first round creates the archetype and its table; the later ones reuse them and add rows
  // beside living values.
  for (int i = 0; i < 3; ++i) {
    EntityWorldMut entity = world.spawn(RequiresMany{});
    EXPECT_EQ(entity.get<C>()->value, 1);
    EXPECT_EQ(entity.get<Wide>()->values.back(), 7);
    EXPECT_EQ(entity.get<Aligned>()->value, 3);
    // Checks the address inside the table, and from the second round on also the spacing between
    // rows.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entity.get<Aligned>()) % 64, 0U);
    EXPECT_EQ(entity.get<OwnedSparse>()->text, std::string(40, 'x'));
  }
}

TEST(EcsBundles, InsertingOnlyExistingComponentsKeepsArchetypeAndRow) {
  World world;
  // Occupies the first row, so the entity under test does not sit at row 0, where a wrongly reset
  // placement could go unnoticed.
  world.spawn(bundle(P{}, Q{}));
  EntityWorldMut entity = world.spawn(bundle(P{1}, Q{2}));
  const EntityPlacement before = entity.location();
  const std::size_t archetypes = world.archetypes().len();
  // The order is reversed from the spawn on purpose: values must reach their components by id, not
  // by position in the bundle.
  entity.insert(bundle(Q{20}, P{10}));
  EXPECT_EQ(entity.location(), before);
  EXPECT_EQ(world.archetypes().len(), archetypes);
  EXPECT_EQ(entity.get<P>()->value, 10);
  EXPECT_EQ(entity.get<Q>()->value, 20);
}

// Two inserters for the same source archetype and bundle stand in for two inserts. The first finds
// no edge and creates the target; the second must take the cached edge.
TEST(EcsBundles, OnlyTheFirstInsertFromAnArchetypeCreatesAndAnnouncesTheTarget) {
  World world;
  const BundleId bundle_id = world.register_bundle_info<P>();
  const Tick tick = world.change_tick();
  BundleInserter first(world, ArchetypeId::empty(), bundle_id, tick);
  // The announcement of the new archetype waits in the command queue until a flush, so the queue's
  // byte length tells whether one was made.
  const std::size_t queued = world.command_queue().byte_len();
  EXPECT_GT(queued, 0u);
  BundleInserter second(world, ArchetypeId::empty(), bundle_id, tick);
  // An unchanged length shows that the second inserter announced nothing.
  EXPECT_EQ(world.command_queue().byte_len(), queued);
  EXPECT_EQ(first.target(), second.target());
  world.flush();
  EXPECT_TRUE(world.command_queue().is_empty());
}

TEST(EcsBundles, RemovalCachesItsTargetAndStrictRemovalRefusesMissingComponents) {
  World world;
  EntityWorldMut entity = world.spawn(bundle(P{}, Sp{}));
  const ArchetypeId source = entity.location().archetype_id;
  const BundleId pq = world.register_bundle_info<std::tuple<P, Q>>();
  const BundleInfo& info = world.bundles()[pq];

  // The final false asks for strict removal: the source holds P and Sp but not Q, so the bundle of
  // P and Q cannot be taken.
  const auto [taken, taken_created] = info.remove_bundle_from_archetype(
      world.archetypes(), world.storages(), world.components(), world.observers(), source, false);
  EXPECT_FALSE(taken.has_value());
  EXPECT_FALSE(taken_created);
  // The outer optional tells whether the edge is cached, the inner one whether it has a target. A
  // refusal is therefore remembered and differs from an edge not yet computed.
  EXPECT_EQ(world.archetypes()[source].edges().get_archetype_after_bundle_take(pq),
            std::optional<std::optional<ArchetypeId>>(std::in_place, std::nullopt));

  // With true, missing components are ignored: P and Sp without P and Q leaves Sp alone.
  const auto [removed, removed_created] = info.remove_bundle_from_archetype(
      world.archetypes(), world.storages(), world.components(), world.observers(), source, true);
  ASSERT_TRUE(removed.has_value());
  // No entity with only Sp was spawned before, so this archetype has to be new.
  EXPECT_TRUE(removed_created);
  EXPECT_TRUE(world.archetypes()[*removed].contains(*world.component_id<Sp>()));
  EXPECT_FALSE(world.archetypes()[*removed].contains(*world.component_id<P>()));
  EXPECT_EQ(world.archetypes()[source].edges().get_archetype_after_bundle_remove(pq),
            std::optional<std::optional<ArchetypeId>>(*removed));

  // Nothing of the bundle present: no remover.
  const BundleId q = world.register_bundle_info<Q>();
  EXPECT_FALSE(BundleRemover::new_with_id(world, source, q).has_value());
}

TEST(EcsBundles, IntersectingRemovalReportsOnlyTheComponentsThatWerePresent) {
  World world;
  journal().clear();
  using H1 = Hooked<1>;
  using H2 = Hooked<2>;
  EntityWorldMut entity = world.spawn(bundle(H1{}, P{}));
  // Drops what the hooks logged during the spawn, so only the removal is compared below.
  journal().clear();
  entity.remove<std::tuple<H2, H1>>();
  // The replace hook runs before the remove hook, and H2 logs nothing because the entity never had
  // it.
  EXPECT_THAT(journal(), ElementsAre("replace 1=1", "remove 1=1"));
  // Null, not an empty list: no removal of H2 was ever recorded.
  EXPECT_EQ(world.removed_components().get(*world.component_id<H2>()), nullptr);
  EXPECT_EQ(world.removed_components().get(*world.component_id<H1>())->len(), 1u);
}

TEST(EcsBundles, RemovingFromTheMiddleOfATableFixesTheMovedEntity) {
  World world;
  const Entity first = world.spawn(bundle(P{1}, Q{1})).id();
  const Entity second = world.spawn(bundle(P{2}, Q{2})).id();
  const Entity last = world.spawn(bundle(P{3}, Q{3})).id();
  // The first entity leaves row 0 and the last row fills the gap, so `last` goes from row 2 to row
  // 0 while `second` stays in row 1.
  world.entity_mut(first).remove<Q>();
  const EntityPlacement moved = *world.entities().get(last);
  EXPECT_EQ(moved.table_row.index(), 0u);
  EXPECT_EQ(moved.archetype_slot.index(), 0u);
  // The entity's placement and the archetype's own entry both store the table row, and a move must
  // update the two together.
  EXPECT_EQ(world.archetypes()[moved.archetype_id].entities()[0].table_row, moved.table_row);
  EXPECT_EQ(world.get<Q>(last)->value, 3);
  EXPECT_EQ(world.get<Q>(second)->value, 2);
  EXPECT_EQ(world.get<P>(first)->value, 1);
  EXPECT_FALSE(world.entity(first).contains<Q>());
}

// Components that make new tables and new sparse sets.
template <int N>
struct Column {
  int value = N;
};
template <int N>
struct Set {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = N;
};
// Moved by its own relocation, not by copying bytes.
struct Name {
  std::string text;
};

// The fold spawns one entity per N. Each pair of Column<N> and Set<N> brings a new archetype,
// table and sparse set.
template <int... N>
void make_tables_and_sets(World& world, std::integer_sequence<int, N...>) {
  (world.spawn(bundle(Column<N>{}, Set<N>{})), ...);
}

// Edges cached early must still lead to the right storage after the containers have grown. Name
// holds a string, so each change of table must also relocate an owning value.
TEST(EcsBundles, CachedEdgesStillMoveAndWriteAfterLaterTablesAndSparseSets) {
  World world;
  const Entity first = world.spawn(bundle(P{1}, Name{"first"})).id();
  const Entity second = world.spawn(bundle(P{2}, Name{"second"})).id();
  // Takes the insert and removal edges of both storages once.
  world.entity_mut(first).insert(bundle(Q{10}, Sp{10}));
  world.entity_mut(first).remove<std::tuple<Q, Sp>>();
  // Clears out the removals recorded just above, so the counts of 1 at the end come from the last
  // removal alone.
  world.removed_components().update();
  world.removed_components().update();

  // Many more tables and sparse sets: the lists holding them grow and move.
  make_tables_and_sets(world, std::make_integer_sequence<int, 24>{});

  // A fresh tick cannot match one stamped earlier, so finding it on Q and Sp proves that these
  // inserts wrote it.
  world.increment_change_tick();
  const Tick tick = world.change_tick();
  // `second` goes in before `first` and gets the lower row, which is what makes `first` move when
  // `second` leaves.
  world.entity_mut(second).insert(bundle(Q{20}, Sp{20}));
  world.entity_mut(first).insert(bundle(Q{11}, Sp{11}));
  EXPECT_EQ(world.get<Q>(second)->value, 20);
  EXPECT_EQ(world.get<Sp>(second)->value, 20);
  EXPECT_EQ(world.get<Name>(second)->text, "second");
  EXPECT_EQ(world.get<Q>(first)->value, 11);
  EXPECT_EQ(world.get<Sp>(first)->value, 11);
  EXPECT_EQ(world.get<Name>(first)->text, "first");
  const EntityPlacement placement = *world.entities().get(second);
  // Q keeps its added tick in the table column and Sp in the sparse set, so both write paths are
  // checked.
  EXPECT_EQ(*world.storages().tables[placement.table_id].get_added_tick(*world.component_id<Q>(),
                                                                        placement.table_row),
            tick);
  EXPECT_EQ(world.storages().sparse_sets.get(*world.component_id<Sp>())->get_ticks(second)->added, tick);

  // `second` leaves from the middle of the table; `first` takes its row.
  world.entity_mut(second).remove<std::tuple<Q, Sp>>();
  EXPECT_FALSE(world.entity(second).contains<Q>());
  EXPECT_FALSE(world.entity(second).contains<Sp>());
  // The string has been relocated into the wider table and back again by now.
  EXPECT_EQ(world.get<Name>(second)->text, "second");
  EXPECT_EQ(world.get<Q>(first)->value, 11);
  EXPECT_EQ(world.get<Sp>(first)->value, 11);
  EXPECT_EQ(world.get<Name>(first)->text, "first");
  EXPECT_EQ(world.removed_components().get(*world.component_id<Sp>())->len(), 1u);
  EXPECT_EQ(world.removed_components().get(*world.component_id<Q>())->len(), 1u);
}

}  // namespace bundle_test
}  // namespace kelvra_ecs
