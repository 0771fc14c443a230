/*
 * Checks how a QueryState chooses the storages it will walk, which accesses it records and which
 * combinations of terms it refuses. Each test builds a World, creates archetypes by spawning
 * entities, and reads the state's matched sets and generation. A state matches the archetypes
 * present when it is built and picks up later ones through update_archetypes. The update cost is
 * measured with a data term that bumps a shared counter, which has to be zeroed right before the
 * call being measured. Panics are caught and turned into text so that their messages can be
 * compared.
 */
#include "kelvra_ecs/query/query_state.hpp"

#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "kelvra_ecs/query/query.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/base/panic.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_ecs {

// A data term that counts the archetypes a state examines: every examined
// archetype is put to the data terms' matches_component_set first, element by
// element, so the counter goes first in a tuple.
struct CountExamined {
  // One counter serves every state in the process, so anything examined earlier, by another state
  // too, would add to the number unless a test zeroes it first.
  static inline int examined = 0;
};

// Takes everything but the archetype check from the Entity term, so it can stand in any query
// without requiring a component.
template <>
struct QueryDataTraits<CountExamined> : QueryDataTraits<Entity> {
  // Hides the inherited check and accepts everything, so adding the term changes the count but not
  // the set of matches.
  template <class Contains>
  static bool matches_component_set(const State&, const Contains&) noexcept {
    ++CountExamined::examined;
    return true;
  }
};

namespace query_state_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

struct A {
  int value = 0;
};
struct B {
  int value = 0;
};
struct C {
  int value = 0;
};
struct D {
  int value = 0;
};
// Kept outside the tables, so adding it to an entity leads to another archetype but not to another
// table.
struct Sparse {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 0;
};

// Gives the index that the state's bit sets use for T. Tests take it before building a state, so
// they rely on a second registration of the same type giving the same id.
template <class T>
std::size_t id_of(World& world) {
  return world.register_component<T>().value;
}

std::vector<std::size_t> ones(const FixedBitSet& set) { return set.ones(); }

// Runs f and returns the panic's message, or a fixed text when nothing is thrown, so a missing
// panic shows up as a plain string mismatch. Exceptions of other types pass through to the test.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.what();
  }
  return "no panic";
}

TEST(EcsQueryState, PicksUpArchetypesCreatedAfterIt) {
  World world;
  QueryState<const A&> state(world);
  EXPECT_THAT(state.matched_storage_ids(), IsEmpty());
  // The generation equals the number of archetypes already accounted for, so it marks where the
  // next update starts.
  EXPECT_EQ(state.archetype_generation(), world.archetypes().len());

  const Entity entity = world.spawn(A{1}).id();
  // This query names only a table component and therefore walks tables: its storage ids are table
  // ids, not archetype ids.
  const std::uint32_t table = world.entities().get(entity)->table_id.value;
  EXPECT_THAT(state.matched_storage_ids(), IsEmpty()) << "nothing changes before the next update";
  state.update_archetypes(world);
  EXPECT_THAT(state.matched_storage_ids(), ElementsAre(table));
  EXPECT_EQ(state.archetype_generation(), world.archetypes().len());
  EXPECT_TRUE(state.matched_archetypes().contains(world.entities().get(entity)->archetype_id.value));
  EXPECT_TRUE(state.matched_tables().contains(table));
}

TEST(EcsQueryState, DenseStateListsASharedTableOnceAndArchetypeStateListsEveryArchetype) {
  World world;
  // {A} and {A, Sparse} share the table of A.
  const Entity plain = world.spawn(A{}).id();
  const Entity with_sparse = world.spawn(std::tuple{A{}, Sparse{}}).id();
  const EntityPlacement first = *world.entities().get(plain);
  const EntityPlacement second = *world.entities().get(with_sparse);
  // These two checks are the premise of the test. With separate tables, a list holding the table
  // once would prove nothing.
  ASSERT_EQ(first.table_id, second.table_id);
  ASSERT_NE(first.archetype_id, second.archetype_id);

  QueryState<const A&> dense(world);
  EXPECT_TRUE(dense.is_dense());
  EXPECT_THAT(dense.matched_storage_ids(), ElementsAre(first.table_id.value));
  // Only the list to walk is free of repeats by table; the archetype set still records both
  // archetypes behind that table.
  EXPECT_THAT(ones(dense.matched_archetypes()), ElementsAre(first.archetype_id.value, second.archetype_id.value));

  // Naming a sparse-set component, even only to test its presence, walks
  // archetypes.
  QueryState<std::tuple<const A&, Has<Sparse>>> by_archetype(world);
  EXPECT_FALSE(by_archetype.is_dense());
  EXPECT_THAT(by_archetype.matched_storage_ids(), ElementsAre(first.archetype_id.value, second.archetype_id.value));
  EXPECT_THAT(ones(by_archetype.matched_tables()), ElementsAre(first.table_id.value));
}

TEST(EcsQueryState, UpdatesExamineOnlyTheArchetypesOfTheRarestRequiredComponent) {
  World world;
  // Both states are built before the spawns, so all the archetypes created below are new to them.
  QueryState<std::tuple<CountExamined, const A&, const B&>> both(world);
  QueryState<CountExamined> anything(world);

  // A is in five new archetypes, B in two of them.
  world.spawn(A{});
  world.spawn(std::tuple{A{}, C{}});
  world.spawn(std::tuple{A{}, D{}});
  world.spawn(std::tuple{A{}, B{}});
  world.spawn(std::tuple{A{}, B{}, C{}});

  CountExamined::examined = 0;
  both.update_archetypes(world);
  // Going through B's archetypes costs 2 checks; going through A's would cost 5 for the same two
  // matches.
  EXPECT_EQ(CountExamined::examined, 2);
  EXPECT_EQ(both.matched_storage_ids().size(), 2u);

  CountExamined::examined = 0;
  both.update_archetypes(world);
  EXPECT_EQ(CountExamined::examined, 0) << "no new archetype: returns at once";

  // This is the third archetype with B. A count of 1 shows that the two already handled are
  // skipped, while the matches grow from 2 to 3.
  world.spawn(std::tuple{A{}, B{}, D{}});
  CountExamined::examined = 0;
  both.update_archetypes(world);
  EXPECT_EQ(CountExamined::examined, 1) << "only the archetype created since the last update";
  EXPECT_EQ(both.matched_storage_ids().size(), 3u);

  // Without required components every new archetype is examined, once.
  const std::uint32_t before = anything.archetype_generation();
  CountExamined::examined = 0;
  anything.update_archetypes(world);
  EXPECT_EQ(CountExamined::examined, static_cast<int>(world.archetypes().len() - before));
  CountExamined::examined = 0;
  anything.update_archetypes(world);
  EXPECT_EQ(CountExamined::examined, 0);
  EXPECT_EQ(anything.archetype_generation(), world.archetypes().len());
}

TEST(EcsQueryState, RequiredComponentWithoutArchetypesStillAdvancesTheGeneration) {
  World world;
  QueryState<std::tuple<const A&, const B&>> state(world);
  // No archetype holds A or B, so there is nothing to examine, yet the generation has to move or
  // the state would stay behind the world.
  world.spawn(C{});
  state.update_archetypes(world);
  EXPECT_EQ(state.archetype_generation(), world.archetypes().len());
  EXPECT_THAT(state.matched_storage_ids(), IsEmpty());
}

// Terms are added in order, each against the access of those before it, so the later term picks
// the message: a read after a write gives the shared text, a write after a read or a write gives
// the exclusive one.
TEST(EcsQueryState, ConflictingAccessWithinOneQueryAborts) {
  const std::string shared =
      "&Enable the debug feature to see the name conflicts with a previous access in this query. Shared access "
      "cannot coincide with exclusive access.";
  const std::string exclusive =
      "&mut Enable the debug feature to see the name conflicts with a previous access in this query. Mutable "
      "component access must be unique.";
  struct Case {
    const char* name;
    // Building the state is enough to trigger the panic; no query is run.
    std::function<void(World&)> build;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"read after write", [](World& w) { QueryState<std::tuple<Mut<A>, const A&>> s(w); }, shared},
      {"ref after write", [](World& w) { QueryState<std::tuple<Mut<A>, Ref<A>>> s(w); }, shared},
      {"optional read after write", [](World& w) { QueryState<std::tuple<Mut<A>, Option<const A&>>> s(w); },
       shared},
      {"write after read", [](World& w) { QueryState<std::tuple<const A&, Mut<A>>> s(w); }, exclusive},
      {"two writes", [](World& w) { QueryState<std::tuple<Mut<A>, Mut<A>>> s(w); }, exclusive},
      {"optional write after write", [](World& w) { QueryState<std::tuple<Mut<A>, Option<Mut<A>>>> s(w); },
       exclusive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    EXPECT_EQ(panic_text([&] { c.build(world); }), c.expected);
  }

  // Two reads, a presence test next to a write, and a write filtered on its
  // own change are all fine.
  World world;
  // The extra parentheses keep the commas between template arguments from splitting the macro's
  // argument.
  EXPECT_NO_THROW((QueryState<std::tuple<const A&, Ref<A>>>(world)));
  EXPECT_NO_THROW((QueryState<std::tuple<Mut<A>, Has<A>>>(world)));
  EXPECT_NO_THROW((QueryState<Mut<A>, Changed<A>>(world)));
}

TEST(EcsQueryState, AccessRecordsReadsWritesRequirementsAndFilters) {
  World world;
  // Registering up front settles the ids before the queries name the types; the ordered checks
  // below expect a and b to be listed before c.
  const std::size_t a = id_of<A>(world);
  const std::size_t b = id_of<B>(world);
  const std::size_t c = id_of<C>(world);
  const std::size_t d = id_of<D>(world);
  const std::size_t disabled = id_of<Disabled>(world);
  const std::size_t internal = id_of<Internal>(world);

  // An optional component is read but neither required nor filtered on.
  QueryState<std::tuple<Mut<A>, Option<const B&>, Has<C>>, Without<D>> state(world);
  const FilteredAccess& access = state.component_access();
  EXPECT_TRUE(access.access().has_component_write(ComponentId{a}));
  EXPECT_TRUE(access.access().has_component_read(ComponentId{b}));
  EXPECT_FALSE(access.access().has_component_read(ComponentId{c}));
  // A presence test is recorded apart from reads, which is why C may be written elsewhere without
  // a conflict.
  EXPECT_THAT(ones(access.access().archetypal()), ElementsAre(c));
  EXPECT_THAT(ones(access.required()), ElementsAre(a));
  ASSERT_EQ(access.filter_sets().size(), 1u);
  EXPECT_THAT(ones(access.filter_sets()[0].with), ElementsAre(a));
  // Only d comes from the query. The other two are added by the world's default filters, because
  // no term mentions them.
  EXPECT_THAT(ones(access.filter_sets()[0].without), UnorderedElementsAre(d, disabled, internal));

  // Or: one filter set per alternative, reads of every alternative, and only
  // the outer required set.
  QueryState<const C&, Or<Changed<A>, Changed<B>>> either(world);
  const FilteredAccess& or_access = either.component_access();
  // A match may lack A or lack B, so requiring either would lose the archetypes of the other
  // alternative.
  EXPECT_THAT(ones(or_access.required()), ElementsAre(c));
  EXPECT_TRUE(or_access.access().has_component_read(ComponentId{a}));
  EXPECT_TRUE(or_access.access().has_component_read(ComponentId{b}));
  ASSERT_EQ(or_access.filter_sets().size(), 2u);
  // Each alternative is joined with the outer C, giving {A, C} and {B, C}.
  EXPECT_THAT(ones(or_access.filter_sets()[0].with), ElementsAre(a, c));
  EXPECT_THAT(ones(or_access.filter_sets()[1].with), ElementsAre(b, c));
}

TEST(EcsQueryState, OptionalComponentDoesNotNarrowTheMatch) {
  World world;
  world.spawn(A{});
  world.spawn(std::tuple{A{}, B{}});
  // Spawned beforehand, {A} and {A, B} are found at construction: the optional term accepts both,
  // the required one only the second.
  QueryState<std::tuple<const A&, Option<const B&>>> optional(world);
  QueryState<std::tuple<const A&, const B&>> required(world);
  EXPECT_EQ(optional.matched_storage_ids().size(), 2u);
  EXPECT_EQ(required.matched_storage_ids().size(), 1u);
}

TEST(EcsQueryState, DefaultFiltersHideDisablingComponentsTheQueryDoesNotMention) {
  World world;
  const Entity visible = world.spawn(A{}).id();
  const Entity disabled = world.spawn(std::tuple{A{}, Disabled{}}).id();
  const Entity internal = world.spawn(std::tuple{A{}, Internal{}}).id();
  const auto archetype = [&](Entity e) { return world.entities().get(e)->archetype_id.value; };

  QueryState<const A&> plain(world);
  EXPECT_THAT(ones(plain.matched_archetypes()), ElementsAre(archetype(visible)));

  // Mentioning Disabled, even as a presence test, lifts the default filter for that component
  // alone; the internal entity stays hidden.
  QueryState<std::tuple<const A&, Has<Disabled>>> presence(world);
  EXPECT_THAT(ones(presence.matched_archetypes()), ElementsAre(archetype(visible), archetype(disabled)));
  QueryState<const A&, With<Disabled>> with(world);
  EXPECT_THAT(ones(with.matched_archetypes()), ElementsAre(archetype(disabled)));
  QueryState<const A&, With<Internal>> with_internal(world);
  EXPECT_THAT(ones(with_internal.matched_archetypes()), ElementsAre(archetype(internal)));

  // A world without the resource adds no filter.
  world.remove_resource<DefaultQueryFilters>();
  QueryState<const A&> unfiltered(world);
  // The three are {A}, {A, Disabled} and {A, Internal}.
  EXPECT_EQ(unfiltered.matched_archetypes().count_ones(), 3u);
}

TEST(EcsQueryState, SparseDisablingComponentMakesLaterStatesWalkArchetypes) {
  World world;
  QueryState<const A&> before(world);
  // The filters are read when a state is built, so the earlier state stays dense and only the
  // later one is affected.
  world.resource_mut<DefaultQueryFilters>().add_disabling_component(world.register_component<Sparse>());
  QueryState<const A&> after(world);
  EXPECT_TRUE(before.is_dense());
  EXPECT_FALSE(after.is_dense());
  // The static constant covers the query's own terms; is_dense also takes the world's default
  // filters into account.
  static_assert(QueryState<const A&>::STATICALLY_DENSE);
  static_assert(!QueryState<const A&, With<Sparse>>::STATICALLY_DENSE);

  // Its statically dense terms still have to walk archetypes: {A} and {A, D}
  // are two archetypes over two tables, {A} and {A, Sparse} share a table.
  const Entity plain = world.spawn(A{1}).id();
  const Entity hidden = world.spawn(std::tuple{A{2}, Sparse{}}).id();
  const Entity with_d = world.spawn(std::tuple{A{3}, D{}}).id();
  QueryState<std::tuple<Entity, const A&>> walker(world);
  ASSERT_FALSE(walker.is_dense());
  std::vector<Entity> by_for_each;
  walker.query(world).for_each([&](Entity e, const A&) { by_for_each.push_back(e); });
  std::vector<Entity> by_iter;
  for (auto [e, a] : walker.query(world).iter()) by_iter.push_back(e);
  // The hidden entity has a row in the same table as the plain one, so walking whole tables would
  // hand it out too.
  EXPECT_EQ(by_for_each, (std::vector<Entity>{plain, with_d}));
  EXPECT_EQ(by_iter, by_for_each);
  (void)hidden;
}

TEST(EcsQueryState, UseWithAnotherWorldAbortsAndLeavesTheStateAlone) {
  World home;
  World other;
  // Gives the foreign world something to match, so that the empty match list checked below means
  // it was never looked at.
  other.spawn(A{});
  QueryState<const A&> state(home);
  const std::string expected =
      fmt::format("Encountered a mismatched World. This QueryState was created from WorldId({}), but a method was "
                  "called using WorldId({}).",
                  home.id().value, other.id().value);
  EXPECT_EQ(panic_text([&] { state.update_archetypes(other); }), expected);
  // Making a query goes through the same world check as an explicit update.
  EXPECT_EQ(panic_text([&] { (void)state.query(other); }), expected);
  EXPECT_EQ(state.archetype_generation(), home.archetypes().len());
  EXPECT_THAT(state.matched_storage_ids(), IsEmpty());
  EXPECT_NO_THROW(state.validate_world(home.id()));
}

}  // namespace query_state_test
}  // namespace kelvra_ecs
