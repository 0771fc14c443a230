/*
 * Exercises the AssetChanged filter in two ways. The fixture tests edit assets through Assets and
 * then run a PostUpdate schedule, where asset_events turns the queued changes into messages and
 * entries of AssetChanges before a watching system queries them, so a step covers the path from
 * edit to matched entity. The AssetChangedFilter tests that need a query build it by hand, fill
 * the record directly and choose the run ticks themselves, which separates tick comparison and
 * access claims from the event system. An entity matches through the asset its component names, so
 * one changed asset can match several entities.
 */
#include "kelvra_asset/asset_changed.hpp"

#include "kelvra_asset/asset_events.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <fmt/format.h>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset::asset_changed_test {

struct Mesh {
  int vertices = 0;
};

// The handle component of a reflected type: its type path names it.
struct MeshHandle {
  using Asset = Mesh;
  Handle<Mesh> handle;
  [[nodiscard]] AssetId<Mesh> as_asset_id() const { return handle; }
};

// A handle component without reflection.
struct BareMeshHandle {
  using Asset = Mesh;
  Handle<Mesh> handle;
  [[nodiscard]] AssetId<Mesh> as_asset_id() const { return handle; }
};

// Has neither an Asset type nor as_asset_id, so the filter can never match an entity that carries
// only this.
struct Unrelated {};

}  // namespace kelvra_asset::asset_changed_test

template <>
struct kelvra_reflect::TypePath<kelvra_asset::asset_changed_test::Mesh> {
  static std::string_view type_path() { return "kelvra_mesh::mesh::Mesh"; }
  static std::string_view short_type_path() { return "Mesh"; }
};

// The short name differs from the struct's own name on purpose of the lookup: an expected "Mesh3d"
// in a report can only come from this specialisation.
template <>
struct kelvra_reflect::TypePath<kelvra_asset::asset_changed_test::MeshHandle> {
  static std::string_view type_path() { return "kelvra_mesh::components::Mesh3d"; }
  static std::string_view short_type_path() { return "Mesh3d"; }
};

namespace kelvra_asset::asset_changed_test {

using kelvra_ecs::Entity;
using kelvra_ecs::Tick;

static_assert(AsAssetId<MeshHandle>);
static_assert(!AsAssetId<Unrelated>);
static_assert(!AsAssetId<Handle<Mesh>>, "a component names its asset type");

// Iteration order is no part of what the tests check, so both sides of a comparison pass through
// here. The index alone is enough as a key because no test despawns an entity, so no index is used
// twice.
std::vector<Entity> sorted(std::vector<Entity> entities) {
  std::sort(entities.begin(), entities.end(), [](Entity a, Entity b) { return a.index() < b.index(); });
  return entities;
}

std::string missing_record_text(std::string_view component) {
  return fmt::format(
      "AssetChanges<{0}> resource was removed, please do not remove AssetChanges<{0}> when using the "
      "AssetChanged<{0}> world query",
      component);
}

// Keeps the messages in the order logged, so comparing the whole vector checks the count as well
// as the text.
std::vector<std::string> errors(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Error) out.push_back(record.message);
  }
  return out;
}

// A world with the storage of Mesh, its queue and its event system in
// PostUpdate; `watch` adds a querying system after the event set.
class AssetChangedFixture : public ::testing::Test {
 protected:
  AssetChangedFixture() {
    world.insert_resource(Assets<Mesh>{});
    kelvra_ecs::MessageRegistry::register_message<AssetEvent<Mesh>>(world);
    // With a single thread the watching system, which writes to the fixture's own members, never
    // runs beside another system.
    post_update.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    post_update.add_systems(kelvra_ecs::into_configs(kelvra_ecs::into_system<&asset_events<Mesh>>())
                                .run_if(kelvra_ecs::into_system<&asset_events_condition<Mesh>>())
                                .in_set(AssetEventSystems{}));
  }

  // A system listing, in each run, what AssetChanged<C> passes: while
  // iterating, and then once more by testing each spawned entity.
  template <class C>
  void watch() {
    // Running after the event set lets the query see what asset_events recorded in the same run;
    // without that order a change could show up one frame late. The lambda holds `this`, so the
    // fixture must stay in place as long as the schedule does.
    post_update.add_systems(
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system([this](kelvra_ecs::Query<Entity, AssetChanged<C>> changed) {
              std::vector<Entity> listed;
              for (const Entity entity : changed.iter()) listed.push_back(entity);
              std::vector<Entity> tested;
              // The lookup also covers entities without the component, which both ways must leave
              // out.
              for (const Entity entity : spawned) {
                if (changed.contains(entity)) tested.push_back(entity);
              }
              EXPECT_EQ(sorted(listed), sorted(tested)) << "iteration and lookup agree";
              matched = sorted(std::move(listed));
            }))
            .after(AssetEventSystems{}));
  }
  // Remembers the entity for the lookup half of `watch`. One spawned straight on the world is
  // missing there, and would make the two lists differ if it matched, unless the test adds it to
  // `spawned` by hand.
  template <class C = MeshHandle>
  Entity spawn(const Handle<Mesh>& handle) {
    const Entity entity = world.spawn(C{handle}).id();
    spawned.push_back(entity);
    return entity;
  }

  Assets<Mesh>& assets() { return world.resource_mut<Assets<Mesh>>(); }
  // Runs PostUpdate; answers the entities the watching system matched.
  std::vector<Entity> run_frame() {
    // The watching system is the only writer of `matched`. Without this reset, a run in which no
    // such system takes part would answer the previous frame's entities.
    matched.clear();
    post_update.run(world);
    return matched;
  }

  kelvra_ecs::World world;
  kelvra_ecs::Schedule post_update{kelvra_app::PostUpdate{}};
  std::vector<Entity> spawned;
  std::vector<Entity> matched;
};

using AssetChangedQuery = AssetChangedFixture;

TEST_F(AssetChangedQuery, AModifiedAssetMatchesOnceAndARemovedOneNever) {
  watch<MeshHandle>();
  const Handle<Mesh> cube = assets().add(Mesh{8});
  const Handle<Mesh> cone = assets().add(Mesh{5});
  const Entity on_cube = spawn(cube);
  const Entity on_cone = spawn(cone);
  const Entity also_on_cube = spawn(cube);
  // Added by hand so that the lookup is also tried on an entity with no handle component.
  spawned.push_back(world.spawn(Unrelated{}).id());

  EXPECT_EQ(run_frame(), sorted({on_cube, on_cone, also_on_cube})) << "both assets were just added";
  EXPECT_TRUE(run_frame().empty());

  // Asking for mutable access already counts as a modification; nothing is written through the
  // pointer.
  ASSERT_NE(assets().get_mut(cone), nullptr);
  EXPECT_EQ(run_frame(), std::vector{on_cone});
  EXPECT_TRUE(run_frame().empty()) << "a change matches once";
  EXPECT_TRUE(run_frame().empty());

  // The entity on_cone still holds its handle, yet the removal must not count as a change for it.
  ASSERT_TRUE(assets().remove(cone));
  EXPECT_TRUE(run_frame().empty());
  ASSERT_NE(assets().get_mut(cube), nullptr);
  EXPECT_EQ(run_frame(), sorted({on_cube, also_on_cube})) << "the removed asset's entry is gone";
  // The first run recorded two entries, cube and cone; the removal took one out, and modifying the
  // cube again only renewed its own.
  EXPECT_EQ(world.resource<AssetChanges<Mesh>>().change_ticks.size(), 1u);
}

TEST_F(AssetChangedQuery, ARecordMadeLaterKnowsOnlyLaterChanges) {
  const Handle<Mesh> cube = assets().add(Mesh{8});
  // This run uses up the cube's added event while no record exists, so the later run has nothing
  // left to record for it.
  EXPECT_TRUE(run_frame().empty());
  EXPECT_FALSE(world.contains_resource<AssetChanges<Mesh>>()) << "nothing is recorded until a query asks";

  watch<MeshHandle>();
  const Handle<Mesh> cone = assets().add(Mesh{5});
  spawn(cube);
  const Entity on_cone = spawn(cone);
  EXPECT_EQ(run_frame(), std::vector{on_cone}) << "the cube was added before the record existed";
  const AssetChanges<Mesh>& record = world.resource<AssetChanges<Mesh>>();
  EXPECT_EQ(record.change_ticks.size(), 1u);
  EXPECT_EQ(record.get(cube), nullptr);
}

class MissingRecord : public AssetChangedFixture {
 protected:
  // Removes the record of a watched query and checks that every later run
  // reports it exactly once, however often the query is used in the run, and
  // matches nothing while the events are still published.
  template <class C>
  void expect_one_report_per_run(std::string_view short_name) {
    watch<C>();
    const Handle<Mesh> cube = assets().add(Mesh{8});
    const Entity on_cube = spawn<C>(cube);
    // The first run must come before the removal: it is what builds the query and with it the
    // record.
    ASSERT_EQ(run_frame(), std::vector{on_cube});
    ASSERT_TRUE(world.remove_resource<AssetChanges<Mesh>>());

    const std::size_t published = world.resource<kelvra_ecs::Messages<AssetEvent<Mesh>>>().message_count();
    for (int frame = 1; frame <= 2; ++frame) {
      // One modification per frame gives the event system one message to publish, hence the count
      // of published + 1 and then published + 2.
      ASSERT_NE(assets().get_mut(cube), nullptr);
      // Made anew in each round, so the errors of one frame are not counted in the next.
      const platform::log::CaptureLogs logs;
      EXPECT_TRUE(run_frame().empty());
      // The watching system uses the query twice here, by iterating and by testing the one spawned
      // entity, and still a single error is expected.
      EXPECT_EQ(errors(logs), std::vector{missing_record_text(short_name)}) << "frame " << frame;
      EXPECT_EQ(world.resource<kelvra_ecs::Messages<AssetEvent<Mesh>>>().message_count(), published + frame)
          << "the event system only publishes";
    }
    EXPECT_FALSE(world.contains_resource<AssetChanges<Mesh>>()) << "nothing puts the record back";
  }
};

TEST_F(MissingRecord, IsReportedEachRunAndMatchesNothing) { expect_one_report_per_run<MeshHandle>("Mesh3d"); }

// BareMeshHandle has no TypePath, so the report has to fall back on the name of the C++ type,
// without its namespaces.
TEST_F(MissingRecord, NamesAComponentWithoutReflectionByItsOwnName) {
  expect_one_report_per_run<BareMeshHandle>("BareMeshHandle");
}

TEST(AssetChangedFilter, BuildingAQueryCreatesTheRecordOnlyWhenAbsentAndClaimsItsReads) {
  kelvra_ecs::World world;
  const AssetId<Mesh> kept(Uuid::from_u128(1));
  AssetChanges<Mesh> existing;
  existing.insert(kept, Tick{3});
  world.insert_resource(std::move(existing));

  const kelvra_ecs::QueryState<Entity, AssetChanged<MeshHandle>> state(world);
  ASSERT_NE(world.resource<AssetChanges<Mesh>>().get(kept), nullptr) << "an existing record is kept";
  const kelvra_ecs::Access& access = state.component_access().access();
  // Both types are already known to the world through the query, so registering them again just
  // answers the ids under which the access was claimed.
  const kelvra_ecs::ComponentId record = world.register_resource<AssetChanges<Mesh>>();
  const kelvra_ecs::ComponentId component = world.register_component<MeshHandle>();
  EXPECT_TRUE(access.has_resource_read(record));
  EXPECT_FALSE(access.has_resource_write(record));
  EXPECT_TRUE(access.has_component_read(component));
  EXPECT_FALSE(access.has_component_write(component));

  kelvra_ecs::World fresh;
  // Read before the query is built, to show below that the record is stamped with the tick current
  // at that moment.
  const kelvra_ecs::Tick created_at = fresh.change_tick();
  const kelvra_ecs::QueryState<Entity, AssetChanged<MeshHandle>> made(fresh);
  ASSERT_TRUE(fresh.contains_resource<AssetChanges<Mesh>>());
  EXPECT_TRUE(fresh.resource<AssetChanges<Mesh>>().change_ticks.empty());
  EXPECT_EQ(fresh.resource<AssetChanges<Mesh>>().newest_change_tick, Tick{0});
  EXPECT_EQ(fresh.get_resource_change_ticks<AssetChanges<Mesh>>()->added, created_at);

  // The scheduler relies on the claim: a system cannot also write the record.
  kelvra_ecs::World other;
  // The body is empty because it is never reached: the conflict between the two parameters already
  // panics in `initialize`.
  auto writer = kelvra_ecs::into_system(
      [](kelvra_ecs::ResMut<AssetChanges<Mesh>>, kelvra_ecs::Query<Entity, AssetChanged<MeshHandle>>) {});
  EXPECT_NE(platform::testing::panic_text([&] { writer.initialize(other); }).find("error[K0001]"),
            std::string::npos);
}

// An entry against the querying system's last run L, seen from this run T,
// with the type's newest change tick deciding first whether to look at all.
struct TickCase {
  const char* name;
  std::uint32_t entry;
  std::uint32_t newest;
  std::uint32_t last_run;
  std::uint32_t this_run;
  bool matches;
};

constexpr std::uint32_t T_LATE = 4'000'000'000u;
// Lies 100 ticks beyond the maximum age as seen from T_LATE, so a last run at this tick has to be
// clamped.
constexpr std::uint32_t ANCIENT = T_LATE - kelvra_ecs::MAX_TICK_AGE - 100;

// Ticks compare by their age, the wrapping distance back from this run, capped at the maximum age;
// an entry matches when it is younger than the last run. In the first case the ages are 5 and 6, a
// match. Across the wrap, a last run at 0xFFFFFFF0 seen from 5 has age 21, so entry 2 with age 3
// matches and 0xFFFFFFEF with age 22 does not. In the final case the entry is 99 ticks later than
// the last run, but both ages are capped to the same value, so it fails.
constexpr TickCase TICK_CASES[] = {
    {"after the last run", 5, 5, 4, 10, true},
    {"at the last run", 4, 4, 4, 10, false},
    {"before the last run, though another asset changed since", 3, 9, 4, 10, false},
    {"no asset of the type changed since the last run", 9, 3, 4, 10, false},
    {"after the last run across the wrap", 2, 2, 0xFFFF'FFF0u, 5, true},
    {"before the last run across the wrap", 0xFFFF'FFEFu, 0xFFFF'FFEFu, 0xFFFF'FFF0u, 5, false},
    {"an ancient last run counts as the maximum age", T_LATE - kelvra_ecs::MAX_TICK_AGE + 1,
     T_LATE - kelvra_ecs::MAX_TICK_AGE + 1, ANCIENT, T_LATE, true},
    {"an entry older than the maximum age", T_LATE - kelvra_ecs::MAX_TICK_AGE - 1,
     T_LATE - kelvra_ecs::MAX_TICK_AGE - 1, ANCIENT, T_LATE, false},
};

TEST(AssetChangedFilter, JudgesEntriesByTheQuerysRunTicks) {
  kelvra_ecs::World world;
  // Building the state creates the record that the loop fetches; one state then serves all cases.
  kelvra_ecs::QueryState<Entity, AssetChanged<MeshHandle>> state(world);
  const AssetId<Mesh> id(Uuid::from_u128(42));
  // This world has no Assets storage: handles made from plain ids are enough, since the filter
  // goes by the record alone.
  const Entity entity = world.spawn(MeshHandle{Handle<Mesh>(*id.as_uuid())}).id();
  // Its asset never gets an entry, so it must be absent from every listing.
  world.spawn(MeshHandle{Handle<Mesh>(Uuid::from_u128(43))});
  for (const TickCase& c : TICK_CASES) {
    AssetChanges<Mesh>& record = world.resource_mut<AssetChanges<Mesh>>();
    record.change_ticks.clear();
    record.insert(id, Tick{c.entry});
    // Set after the insert so that the case's own value stands, even where it contradicts the
    // entry: with entry 9 and newest 3 against a last run of 4, the entry alone would match, but
    // the newest tick rules it out first.
    record.newest_change_tick = Tick{c.newest};
    auto query = state.query_with_ticks(world, Tick{c.last_run}, Tick{c.this_run});
    EXPECT_EQ(query.contains(entity), c.matches) << c.name;
    std::vector<Entity> listed;
    for (const Entity found : query.iter()) listed.push_back(found);
    EXPECT_EQ(listed, c.matches ? std::vector{entity} : std::vector<Entity>{}) << c.name;
  }
}

TEST(AssetChangedFilter, ComposesAsAnAlternative) {
  kelvra_ecs::World world;
  kelvra_ecs::QueryState<Entity, kelvra_ecs::Or<kelvra_ecs::Changed<MeshHandle>, AssetChanged<MeshHandle>>>
      state(world);
  const AssetId<Mesh> changed_asset(Uuid::from_u128(1));
  // Spawned before `last_run`, so only the entry inserted for its asset further down can make it
  // match.
  const Entity asset_changed = world.spawn(MeshHandle{Handle<Mesh>(*changed_asset.as_uuid())}).id();
  world.spawn(MeshHandle{Handle<Mesh>(Uuid::from_u128(2))});
  world.spawn(Unrelated{});
  // Splits the setup: what was spawned above is not newer than this tick, while the spawn and the
  // insert after the next increment are.
  const Tick last_run = world.increment_change_tick();
  (void)world.increment_change_tick();
  // Its asset 3 has no entry in the record, so it can match only as a freshly added component.
  const Entity component_changed = world.spawn(MeshHandle{Handle<Mesh>(Uuid::from_u128(3))}).id();
  world.resource_mut<AssetChanges<Mesh>>().insert(changed_asset, world.change_tick());
  (void)world.increment_change_tick();

  auto query = state.query_with_ticks(world, last_run, world.change_tick());
  std::vector<Entity> listed;
  for (const Entity found : query.iter()) listed.push_back(found);
  // Each of the two passes by a different branch of the Or. The entity on asset 2 fails both, and
  // the Unrelated one has no MeshHandle to judge.
  EXPECT_EQ(sorted(listed), sorted({asset_changed, component_changed}));
}

struct StripCase {
  std::string_view full;
  std::string_view stripped;
};

TEST(AssetChangedFilter, ShortNamesDropEveryModulePath) {
  // Every name inside the text loses its own path, up to its last `::`, while brackets, commas,
  // spaces, qualifiers and extents stay. In "a::Wrap<const b::C&, d::E*>" the paths `a::`, `b::`
  // and `d::` go separately, which leaves "Wrap<const C&, E*>"; cutting once at the last `::` of
  // the whole text would leave just "E*>".
  constexpr StripCase CASES[] = {
      {"Plain", "Plain"},
      {"", ""},
      {"kelvra_mesh::components::Mesh3d", "Mesh3d"},
      {"::Rooted", "Rooted"},
      {"a::b::Outer<c::Inner, d::e::Other>", "Outer<Inner, Other>"},
      {"a::B<c::D<e::F>>", "B<D<F>>"},
      {"a::Wrap<const b::C&, d::E*>", "Wrap<const C&, E*>"},
      {"a::Fixed<b::C[4]>", "Fixed<C[4]>"},
  };
  for (const StripCase& c : CASES) {
    EXPECT_EQ(asset_changed_detail::strip_module_paths(c.full), c.stripped) << c.full;
  }
}

}  // namespace kelvra_asset::asset_changed_test
