/*
 * Checks what a Query hands out: which entities, in what order, with which items and change ticks.
 * A test builds a QueryState, binds it to a World with query or query_with_ticks, and compares the
 * result with the entities it spawned. The helper entities_of walks a query with both for_each and
 * iter and expects the same sequence from each. Changed and Added judge a row's tick against a
 * last-run and a this-run tick, which tests pass directly or leave to SimulatedSystem, whose runs
 * hand their tick on to the next.
 */
#include "kelvra_ecs/query/query.hpp"

#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_ecs {
namespace query_test {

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
// Stored outside the tables, so a query that names it walks archetypes and finds the value by
// entity instead of by table row.
struct Sparse {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 0;
};
// This type and the next carry no data, one for each kind of storage, so apart from presence their
// ticks are all a query can report.
struct Marker {};
struct SparseMarker {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
};

// Every entity for_each hands out, and every entity the range hands out; the
// two must agree.
template <class D, class F>
std::vector<Entity> entities_of(Query<D, F> query) {
  std::vector<Entity> visited;
  query.for_each([&](auto&& item) {
    // A query for Entity alone yields the entity itself; any other query passed here has to yield
    // a tuple with the Entity first.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(item)>, Entity>) {
      visited.push_back(item);
    } else {
      visited.push_back(std::get<0>(item));
    }
  });
  std::vector<Entity> ranged;
  for (auto&& item : query.iter()) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(item)>, Entity>) {
      ranged.push_back(item);
    } else {
      ranged.push_back(std::get<0>(item));
    }
  }
  // A non-fatal check, because fatal googletest assertions can only be used in functions that
  // return void.
  EXPECT_EQ(visited, ranged) << "for_each and iter disagree";
  return visited;
}

// Stands for one system: each run takes its tick from the world's counter,
// and the run's tick becomes the next run's last-run tick.
class SimulatedSystem {
 public:
  // The initial tick lies far enough back for the first run to see what was spawned before it.
  explicit SimulatedSystem(World& world)
      : world_(world), last_run_(initial_last_run_tick(world.change_tick())) {}

  template <class D, class F>
  std::vector<Entity> run(QueryState<D, F>& state) {
    // Advancing the counter gives writes made after this run a newer tick than the run itself.
    // Without it the next run would take them for already seen.
    const Tick this_run = world_.increment_change_tick();
    std::vector<Entity> seen = entities_of(state.query_with_ticks(world_, last_run_, this_run));
    // Stored only after the walk, which still needs the previous run's tick as its lower bound.
    last_run_ = this_run;
    return seen;
  }

 private:
  // Held by reference, so the world has to outlive the system.
  World& world_;
  Tick last_run_;
};

TEST(EcsQuery, DenseQueryVisitsTablesInMatchOrderAndRowsInTableOrder) {
  World world;
  const Entity e1 = world.spawn(A{1}).id();
  const Entity e2 = world.spawn(A{2}).id();
  const Entity e3 = world.spawn(std::tuple{A{3}, B{}}).id();
  // Matches two tables: {A} with rows e1 and e2, and {A, B} with row e3.
  QueryState<Entity, With<A>> state(world);
  EXPECT_THAT(entities_of(state.query(world)), ElementsAre(e1, e2, e3));

  // A new row of an earlier table comes before later tables; a new table
  // comes after every earlier one.
  const Entity e4 = world.spawn(A{4}).id();
  // Creates the table {A, C} after the state was built; the next call to query picks it up without
  // an explicit update.
  const Entity e5 = world.spawn(std::tuple{A{5}, C{}}).id();
  EXPECT_THAT(entities_of(state.query(world)), ElementsAre(e1, e2, e4, e3, e5));

  // Despawning moves the table's last row into the hole.
  world.despawn(e1);
  // The first table's rows e1, e2, e4 become e4, e2; the other tables keep their order.
  EXPECT_THAT(entities_of(state.query(world)), ElementsAre(e4, e2, e3, e5));
}

TEST(EcsQuery, ArchetypeQueryFollowsEachArchetypesEntityList) {
  World world;
  const Entity a1 = world.spawn(A{}).id();
  const Entity s1 = world.spawn(std::tuple{A{}, Sparse{}}).id();
  const Entity a2 = world.spawn(A{}).id();
  const Entity s2 = world.spawn(std::tuple{A{}, Sparse{}}).id();
  QueryState<std::tuple<Entity, Has<Sparse>>, With<A>> state(world);
  // All four entities share the table of A, where the rows run a1, s1, a2, s2. The order expected
  // below, grouped by archetype, only comes from walking archetypes.
  ASSERT_FALSE(state.is_dense());

  std::vector<std::pair<Entity, bool>> seen;
  state.query(world).for_each([&](Entity e, bool has) { seen.emplace_back(e, has); });
  EXPECT_THAT(seen, ElementsAre(std::pair{a1, false}, std::pair{a2, false}, std::pair{s1, true},
                                std::pair{s2, true}));

  // Opens a new archetype, which is visited after the two already matched.
  const Entity s3 = world.spawn(std::tuple{A{}, Sparse{}, B{}}).id();
  EXPECT_THAT(entities_of(state.query(world)), ElementsAre(a1, a2, s1, s2, s3));
}

TEST(EcsQuery, HandsOutTheItemOfEveryDataTerm) {
  World world;
  const Entity e1 = world.spawn(std::tuple{A{1}, B{2}}).id();
  const Entity e2 = world.spawn(std::tuple{A{3}, B{4}, C{5}}).id();
  QueryState<std::tuple<Entity, const A&, Ref<B>, Option<const C&>, Option<Ref<C>>, Has<C>>> state(world);

  std::vector<std::string> seen;
  for (auto [entity, a, b, c, c_ref, has_c] : state.query(world).iter()) {
    // Structured bindings keep the tuple's element types, so these checks pin what each term hands
    // out. An optional plain reference becomes a pointer, null when absent, while an optional Ref
    // becomes a std::optional.
    static_assert(std::is_same_v<decltype(a), const A&>);
    static_assert(std::is_same_v<decltype(c), const C*>);
    static_assert(std::is_same_v<decltype(c_ref), std::optional<Ref<C>>>);
    // Both optional forms print -1 when C is absent, as for e1, whose archetype has no C.
    seen.push_back(fmt::format("{} a={} b={} c={} c_ref={} has_c={}", entity, a.value, b->value,
                               c ? c->value : -1, c_ref ? (*c_ref)->value : -1, has_c));
  }
  EXPECT_THAT(seen, ElementsAre(fmt::format("{} a=1 b=2 c=-1 c_ref=-1 has_c=false", e1),
                                fmt::format("{} a=3 b=4 c=5 c_ref=5 has_c=true", e2)));
}

TEST(EcsQuery, MutStampsTheChangedTickOnlyOnMutableAccess) {
  World world;
  const Entity written = world.spawn(std::tuple{A{1}, B{10}}).id();
  const Entity read = world.spawn(std::tuple{A{2}, B{20}}).id();
  // The counter does not move between the two spawns, so this one tick serves as the spawn tick of
  // both entities.
  const Tick spawned = world.entity(read).get_change_ticks<A>()->changed;
  // Kept apart from the spawn tick so that a stamp left by the query can be told from the original
  // one.
  const Tick this_run{spawned.tick + 7};

  QueryState<std::tuple<Entity, Mut<A>, const B&>> state(world);
  state.query_with_ticks(world, spawned, this_run).for_each([&](Entity e, Mut<A> a, const B& b) {
    if (e == written) {
      // Going through the arrow operator counts as mutable access and stamps this_run, here along
      // with 1 + 10 = 11.
      a->value += b.value;
    } else {
      // Reading through get leaves the ticks alone, although the term itself asks for write
      // access.
      EXPECT_EQ(a.get().value, 2);
    }
  });
  EXPECT_EQ(world.get<A>(written)->value, 11);
  EXPECT_EQ(world.entity(written).get_change_ticks<A>()->changed, this_run);
  EXPECT_EQ(world.entity(read).get_change_ticks<A>()->changed, spawned);
  // A write moves the changed tick only; the added tick stays at the spawn.
  EXPECT_EQ(world.entity(written).get_change_ticks<A>()->added, spawned);
}

TEST(EcsQuery, ChangedAndAddedFiltersSeeOnlyWhatHappenedSinceTheLastRun) {
  World world;
  const Entity e1 = world.spawn(A{}).id();
  const Entity e2 = world.spawn(A{}).id();
  QueryState<Entity, Changed<A>> changed(world);
  QueryState<Entity, Added<A>> added(world);
  // Each filter gets its own system, since a run moves the last-run tick and would hide changes
  // from the other filter.
  SimulatedSystem changed_system(world);
  SimulatedSystem added_system(world);

  EXPECT_THAT(changed_system.run(changed), ElementsAre(e1, e2));
  EXPECT_THAT(added_system.run(added), ElementsAre(e1, e2));
  EXPECT_THAT(changed_system.run(changed), IsEmpty());
  EXPECT_THAT(added_system.run(added), IsEmpty());

  // Changes a component that already exists, so Changed reports e2 and Added does not.
  world.get_mut<A>(e2)->value = 5;
  const Entity e3 = world.spawn(std::tuple{B{}}).id();
  // Inserting A later counts as both added and changed, even though the entity was spawned without
  // it.
  world.entity_mut(e3).insert(A{});
  EXPECT_THAT(changed_system.run(changed), ElementsAre(e2, e3));
  EXPECT_THAT(added_system.run(added), ElementsAre(e3));
  EXPECT_THAT(changed_system.run(changed), IsEmpty());

  // Writes through a query's Mut count as changes for the next run.
  const Tick this_run = world.increment_change_tick();
  QueryState<std::tuple<Entity, Mut<A>>> writer(world);
  writer.query_with_ticks(world, this_run, this_run).for_each([&](Entity e, Mut<A> a) {
    // The other entities also receive a Mut but do not use it, and so must not appear in the next
    // run.
    if (e == e1) a->value = 1;
  });
  EXPECT_THAT(changed_system.run(changed), ElementsAre(e1));
}

TEST(EcsQuery, RowFiltersJudgeTicksAcrossWrapAroundAndMaximumAge) {
  // One tick triple and the verdict that the filters and Tick::is_more_recent have to share.
  struct Case {
    std::uint32_t tick;
    std::uint32_t last_run;
    std::uint32_t this_run;
    bool recent;
  };
  // A tick is recent when its age, counted back from this_run, is less than the age of last_run.
  // For 15, 10, 20 the ages are 5 and 10, so it is recent; for 10, 10, 20 they are equal, so it is
  // not. Ages wrap around: for 2, 4294967290, 5 they are 3 and 11, while tick 4294967280 has age
  // 21 and fails. In the row with last run 99 both ages exceed the maximum, clamp to the same
  // value and count as equal.
  const std::vector<Case> cases = {
      {15, 10, 20, true},
      {10, 10, 20, false},
      {5, 10, 20, false},
      {20, 10, 20, true},
      {2, 4'294'967'290u, 5, true},
      {4'294'967'280u, 4'294'967'290u, 5, false},
      // Older than the maximum age: judged as if clamped, whatever the last run.
      {100, 99, 100 + MAX_TICK_AGE + 50, false},
      {100, 100 + MAX_TICK_AGE + 49, 100 + MAX_TICK_AGE + 50, false},
  };
  World world;
  // Enough rows for the filter to test whole blocks ahead.
  std::vector<Entity> entities;
  // The value equals the spawn index, which lets the writer below pick out row 130.
  for (int i = 0; i < 200; ++i) entities.push_back(world.spawn(A{i}).id());
  QueryState<Mut<A>> writer(world);
  QueryState<Entity, Changed<A>> changed(world);
  QueryState<Entity, Added<A>> added(world);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("tick {} last {} this {}", c.tick, c.last_run, c.this_run));
    // Only the entity at row 130 carries the tick; every other row is older
    // than any last run.
    writer.query(world).for_each([&](Mut<A> a) {
      // The filler tick has an age of the maximum plus one. The subtraction may wrap below zero
      // for a small this_run, which the wrapping age calculation undoes.
      const Tick tick = a.get().value == 130 ? Tick{c.tick} : Tick{c.this_run - MAX_TICK_AGE - 1};
      // Both ticks get the same value, so one expected list serves the Changed and the Added
      // query.
      a.set_last_changed(tick);
      a.set_last_added(tick);
    });
    const std::vector<Entity> expected =
        c.recent ? std::vector<Entity>{entities[130]} : std::vector<Entity>{};
    EXPECT_EQ(entities_of(changed.query_with_ticks(world, Tick{c.last_run}, Tick{c.this_run})), expected);
    EXPECT_EQ(entities_of(added.query_with_ticks(world, Tick{c.last_run}, Tick{c.this_run})), expected);
    // Ties the filters, which may test many rows at a time, to the verdict for a single tick.
    EXPECT_EQ(Tick{c.tick}.is_more_recent(Tick{c.last_run}, Tick{c.this_run}), c.recent);
  }
}

TEST(EcsQuery, OrOfChangedFiltersPassesWhenAnyAlternativeChanged) {
  World world;
  const Entity both = world.spawn(std::tuple{A{}, B{}}).id();
  const Entity only_b = world.spawn(B{}).id();
  const Entity only_a = world.spawn(A{}).id();
  // Has neither A nor B, so it must stay out of every result below.
  world.spawn(C{});
  // An archetype matches if it has either component, and a row passes if at least one of those it
  // has changed.
  QueryState<Entity, Or<Changed<A>, Changed<B>>> state(world);
  SimulatedSystem system(world);
  EXPECT_THAT(system.run(state), UnorderedElementsAre(both, only_b, only_a));
  EXPECT_THAT(system.run(state), IsEmpty());

  // B changed, A did not; and an entity without A at all.
  world.get_mut<B>(both)->value = 1;
  world.get_mut<B>(only_b)->value = 1;
  EXPECT_THAT(system.run(state), UnorderedElementsAre(both, only_b));

  world.get_mut<A>(only_a)->value = 1;
  EXPECT_THAT(system.run(state), ElementsAre(only_a));
}

TEST(EcsQuery, GetLooksUpOneEntity) {
  World world;
  const Entity matched = world.spawn(std::tuple{A{1}, B{2}}).id();
  const Entity unmatched = world.spawn(A{3}).id();
  const Entity despawned = world.spawn(std::tuple{A{4}, B{5}}).id();
  world.despawn(despawned);
  QueryState<std::tuple<Mut<A>, const B&>> state(world);
  // The same query object serves the three lookups below: a match, a despawned entity and one
  // whose archetype lacks B.
  auto query = state.query(world);

  auto found = query.get(matched);
  ASSERT_TRUE(found.has_value());
  // Binds to the item inside the result, so writing through the Mut reaches the world: 1 + 2 = 3.
  auto& [a, b] = *found;
  a->value += b.value;
  EXPECT_EQ(world.get<A>(matched)->value, 3);

  const auto missing = query.get(despawned);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), QueryEntityError::entity_does_not_exist(EntityDoesNotExistError{despawned, {}}));
  EXPECT_EQ(fmt::format("{}", missing.error()),
            fmt::format("EntityDoesNotExist(EntityDoesNotExistError {{ entity: {}, details: "
                        "EntityDoesNotExistDetails }})",
                        despawned));

  // The mismatch error carries the entity's current archetype, so the expected id is taken from
  // the world.
  const ArchetypeId archetype = world.entities().get(unmatched)->archetype_id;
  const auto mismatch = query.get(unmatched);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().kind(), QueryEntityError::Kind::QueryDoesNotMatch);
  EXPECT_EQ(mismatch.error().archetype_id(), archetype);
  EXPECT_EQ(mismatch.error().debug_string(),
            fmt::format("QueryDoesNotMatch({}, ArchetypeId({}))", unmatched, archetype.value));
  // Built by hand to check its text; none of the lookups in this test leads to this kind.
  EXPECT_EQ(QueryEntityError::aliased_mutability(matched).debug_string(),
            fmt::format("AliasedMutability({})", matched));

  // A plain reference item comes back wrapped; a rejected row does not match.
  QueryState<const A&, Changed<A>> changed(world);
  const Tick now = world.change_tick();
  // The rows carry the current tick, which is newer than a last run one tick earlier. The second
  // query below uses the current tick itself as last run, and an equal tick does not count as
  // newer.
  auto recent = changed.query_with_ticks(world, Tick{now.tick - 1}, now);
  EXPECT_EQ(recent.get(matched)->get().value, 3);
  auto later = changed.query_with_ticks(world, now, Tick{now.tick + 1});
  const ArchetypeId matched_archetype = world.entities().get(matched)->archetype_id;
  // A row turned down by its ticks gives the same error as an archetype that does not match, so
  // callers cannot tell the two apart by kind.
  EXPECT_EQ(later.get(matched).error(), QueryEntityError::query_does_not_match(matched, matched_archetype));
  EXPECT_TRUE(recent.contains(matched));
  EXPECT_FALSE(later.contains(matched));
  EXPECT_FALSE(later.contains(despawned));
}

TEST(EcsQuery, ForEachManyVisitsListedMatchesInListOrderAcrossArchetypes) {
  World world;
  const Entity ab = world.spawn(std::tuple{A{1}, B{10}}).id();
  const Entity a_only = world.spawn(A{2}).id();
  const Entity abc = world.spawn(std::tuple{A{3}, B{30}, C{}}).id();
  const Entity ab2 = world.spawn(std::tuple{A{4}, B{40}}).id();
  const Entity gone = world.spawn(std::tuple{A{5}, B{50}}).id();
  world.despawn(gone);
  QueryState<std::tuple<Entity, Mut<A>, const B&>> state(world);
  auto query = state.query(world);

  // Archetypes alternate, so the fetch must follow each entity's own storage.
  const std::vector<Entity> list{abc, a_only, ab, gone, ab2, abc};
  std::vector<std::pair<Entity, int>> seen;
  query.for_each_many(list, [&](Entity entity, Mut<A> a, const B& b) {
    seen.emplace_back(entity, b.value);
    a->value += 100;
  });
  EXPECT_THAT(seen,
              ElementsAre(std::pair{abc, 30}, std::pair{ab, 10}, std::pair{ab2, 40}, std::pair{abc, 30}));
  // The value is 3 + 100 + 100.
  EXPECT_EQ(world.get<A>(abc)->value, 203);  // listed twice, visited twice
  EXPECT_EQ(world.get<A>(a_only)->value, 2);

  // A row filter rejects rows inside a matched archetype.
  QueryState<Entity, Changed<A>> changed(world);
  // Has to be read before the counter advances. The write to ab2 then gets a later tick, while the
  // writes made by the loop above do not, so only ab2 is newer than this last run.
  const Tick now = world.change_tick();
  (void)world.increment_change_tick();
  world.get_mut<A>(ab2)->value = 7;
  std::vector<Entity> changed_seen;
  changed.query_with_ticks(world, now, Tick{now.tick + 1}).for_each_many(list, [&](Entity e) {
    changed_seen.push_back(e);
  });
  EXPECT_THAT(changed_seen, ElementsAre(ab2));
}

TEST(EcsQuery, SingleNeedsExactlyOneMatch) {
  // An empty error means that one match with value 7 is expected.
  struct Case {
    const char* name;
    std::function<void(World&)> spawn;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"none", [](World&) {}, "NoEntities(DebugName)"},
      {"only an emptied storage", [](World& w) { w.despawn(w.spawn(A{}).id()); }, "NoEntities(DebugName)"},
      {"one", [](World& w) { w.spawn(A{7}); }, std::nullopt},
      {"one after an emptied storage",
       [](World& w) {
         // Leaves the {A, B} archetype in place without entities, so the lookup has to pass over
         // an empty storage before it finds the match.
         w.despawn(w.spawn(std::tuple{A{}, B{}}).id());
         w.spawn(A{7});
       },
       std::nullopt},
      {"two in one table",
       [](World& w) {
         w.spawn(A{});
         w.spawn(A{});
       },
       "MultipleEntities(DebugName)"},
      {"two in two tables",
       [](World& w) {
         // The second match sits in another table, so finding one entity in the first storage is
         // not enough to answer.
         w.spawn(A{});
         w.spawn(std::tuple{A{}, B{}});
       },
       "MultipleEntities(DebugName)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // Runs before the state is built, so the state matches all storages of the case, emptied ones
    // included.
    c.spawn(world);
    QueryState<const A&> state(world);
    const auto single = state.query(world).single();
    if (c.error) {
      ASSERT_FALSE(single.has_value());
      EXPECT_EQ(fmt::format("{}", single.error()), *c.error);
    } else {
      ASSERT_TRUE(single.has_value());
      EXPECT_EQ(single->get().value, 7);
    }
  }
}

TEST(EcsQuery, SparseSetComponentsAreReadWrittenAndFilteredByEntity) {
  World world;
  const Entity e1 = world.spawn(std::tuple{A{1}, Sparse{10}}).id();
  const Entity e2 = world.spawn(std::tuple{A{2}, Sparse{20}, B{}}).id();
  // Shares a table with e1 but has no Sparse, so it must not be visited.
  world.spawn(A{3});
  QueryState<std::tuple<Entity, Mut<Sparse>, const A&>> state(world);
  ASSERT_FALSE(state.is_dense());
  // Pairs each sparse value with the table value of the same entity: 10 + 1 = 11 and 20 + 2 = 22.
  state.query(world).for_each([](Entity, Mut<Sparse> s, const A& a) { s->value += a.value; });
  EXPECT_EQ(world.get<Sparse>(e1)->value, 11);
  EXPECT_EQ(world.get<Sparse>(e2)->value, 22);
  EXPECT_EQ(std::get<1>(*state.query(world).get(e2))->value, 22);

  QueryState<Entity, Changed<Sparse>> changed(world);
  // With<B> does not depend on ticks, so e2 passes on every run, while e1 passes only while its
  // Sparse counts as added.
  QueryState<Entity, Or<Added<Sparse>, With<B>>> added_or_b(world);
  SimulatedSystem system(world);
  SimulatedSystem other(world);
  EXPECT_THAT(system.run(changed), ElementsAre(e1, e2));
  EXPECT_THAT(other.run(added_or_b), ElementsAre(e1, e2));
  EXPECT_THAT(system.run(changed), IsEmpty());
  EXPECT_THAT(other.run(added_or_b), ElementsAre(e2));
  world.get_mut<Sparse>(e2)->value = 0;
  EXPECT_THAT(system.run(changed), ElementsAre(e2));
}

TEST(EcsQuery, ZeroSizeComponentsAreHandedOutWithTheirTicks) {
  World world;
  const Entity e1 = world.spawn(std::tuple{A{}, Marker{}, SparseMarker{}}).id();
  // Without A this entity lands in a different table from e1, so the ticks are read from two
  // tables.
  const Entity e2 = world.spawn(std::tuple{Marker{}, SparseMarker{}}).id();
  QueryState<std::tuple<Entity, Ref<Marker>, const SparseMarker&>> read(world);
  std::vector<Entity> seen;
  read.query(world).for_each([&](Entity e, Ref<Marker> marker, const SparseMarker&) {
    EXPECT_TRUE(marker.is_added());
    seen.push_back(e);
  });
  EXPECT_THAT(seen, UnorderedElementsAre(e1, e2));

  QueryState<std::tuple<Entity, Mut<Marker>>> write(world);
  QueryState<Entity, Changed<Marker>> changed(world);
  SimulatedSystem system(world);
  // Uses up the spawn ticks, so that the last run reports only what the writer marks.
  EXPECT_THAT(system.run(changed), UnorderedElementsAre(e1, e2));
  const Tick this_run = world.increment_change_tick();
  write.query_with_ticks(world, this_run, this_run).for_each([&](Entity e, Mut<Marker> marker) {
    // There is no member to write in an empty type, so the change has to be marked explicitly.
    if (e == e2) marker.set_changed();
  });
  EXPECT_THAT(system.run(changed), ElementsAre(e2));
}

TEST(EcsQuery, DefaultFiltersHideDisabledAndInternalEntities) {
  World world;
  const Entity visible = world.spawn(A{}).id();
  const Entity disabled = world.spawn(std::tuple{A{}, Disabled{}}).id();
  const Entity internal = world.spawn(std::tuple{A{}, Internal{}}).id();

  QueryState<Entity, With<A>> plain(world);
  EXPECT_THAT(entities_of(plain.query(world)), ElementsAre(visible));
  // The entity exists, so the lookup reports a mismatch; default filters apply to single lookups
  // just as to walks.
  EXPECT_EQ(plain.query(world).get(disabled).error().kind(), QueryEntityError::Kind::QueryDoesNotMatch);

  QueryState<std::tuple<Entity, Has<Disabled>>, With<A>> mentions(world);
  EXPECT_THAT(entities_of(mentions.query(world)), UnorderedElementsAre(visible, disabled));
  // A tuple of filters asks for all of them. Naming Internal here is also what keeps the default
  // filter from hiding it.
  QueryState<Entity, std::tuple<With<A>, With<Internal>>> internals(world);
  EXPECT_THAT(entities_of(internals.query(world)), ElementsAre(internal));

  // Moves the entity into the {A} archetype, which the plain state already matches.
  world.entity_mut(disabled).remove<Disabled>();
  EXPECT_THAT(entities_of(plain.query(world)), UnorderedElementsAre(visible, disabled));
}

TEST(EcsQuery, IsEmptyAndContainsFollowTheRowFilters) {
  World world;
  QueryState<Entity, Changed<A>> state(world);
  // Nothing has been spawned yet, so this covers a state without a matching storage.
  EXPECT_TRUE(state.query(world).is_empty());
  const Entity entity = world.spawn(A{}).id();
  world.spawn(B{});

  const Tick now = world.change_tick();
  auto fresh = state.query_with_ticks(world, Tick{now.tick - 1}, now);
  EXPECT_FALSE(fresh.is_empty());
  EXPECT_TRUE(fresh.contains(entity));
  auto stale = state.query_with_ticks(world, now, Tick{now.tick + 1});
  // The storage is matched and holds a row, so emptiness has to be decided by testing rows against
  // the filter, not by counting them.
  EXPECT_TRUE(stale.is_empty());
  EXPECT_FALSE(stale.contains(entity));
  // The single lookup applies the same row filter and therefore finds nothing.
  EXPECT_FALSE(stale.single().has_value());
}

}  // namespace query_test
}  // namespace kelvra_ecs
