/*
 * Checks a view that gives mutable access to an entity's components apart from a listed few, in
 * three settings: built by hand over a cell, as a query term, and in system parameters.
 * AnimatedWorld supplies one entity and the tick it was spawned at, and the tests choose run ticks
 * relative to that one. The conflict tests compare panic texts and access sets instead of data:
 * sharing an excluded component must pass, while overlapping on Pose must be refused.
 */
#include "kelvra_ecs/entity/entity_mut_except.hpp"

#include "kelvra_ecs/query/query.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_ecs {
namespace entity_mut_except_test {

using platform::testing::panic_text;

// Excluded from the views below.
struct Target {
  int id = 0;
};
struct Player {
  int speed = 0;
};
// Reachable through them.
struct Pose {
  int angle = 0;
};
struct Weights {
  // Keeps this component out of the tables, so the tests reach both kinds of storage and a filter
  // on it makes a query non-dense.
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int weight = 0;
};
// Registered but on no entity of the tests, and never registered.
struct Absent {
  int value = 0;
};
struct Unregistered {
  int value = 0;
};

using AnimatedView = EntityMutExcept<Target, Player>;

// Stands in the expected panic texts wherever a type or system name would be, so a build that
// prints real names would fail these comparisons.
const std::string NAME = "Enable the debug feature to see the name";

// An entity with two excluded and two reachable components (one sparse), in a
// world that knows Absent but has never seen Unregistered.
struct AnimatedWorld {
  // Declaration order matters here: members are initialised top to bottom, and the constructor
  // spawns into world to get entity, then looks entity up to get spawned.
  World world;
  Entity entity;
  Tick spawned;

  AnimatedWorld()
      : entity(world.spawn(std::tuple{Target{1}, Player{2}, Pose{3}, Weights{4}}).id()),
        spawned(world.entity(entity).get_change_ticks<Pose>()->changed) {
    world.register_component<Absent>();
  }

  // Looks the placement up on each call, so the view starts from where the entity is now. The
  // spawn tick serves as the last run, and this_run is the tick that mutable access stamps.
  AnimatedView view(Tick this_run) {
    const UnsafeWorldCell cell = world.as_unsafe_world_cell();
    return AnimatedView(
        UnsafeEntityCell(cell, entity, *world.entities().get_placement(entity), spawned, this_run));
  }
  // Dereferences the lookup unchecked, so the entity must hold T.
  template <class T>
  Tick changed() {
    return world.entity(entity).get_change_ticks<T>()->changed;
  }
};

// The panic of building a query state over D, or "<no panic>".
template <class D>
std::string building_panic(World& world) {
  // Constructing the state is enough to trigger the conflict check; nothing is iterated.
  return panic_text([&] { QueryState<D>{world}; });
}

TEST(EcsEntityMutExcept, ReachesEveryComponentButTheExcludedOnes) {
  AnimatedWorld w;
  AnimatedView view = w.view(w.spawned);
  ASSERT_NE(view.get_mut<Pose>(), nullptr);
  view.get_mut<Pose>()->angle = 30;
  view.get_mut<Weights>()->weight = 40;
  EXPECT_EQ(w.world.get<Pose>(w.entity)->angle, 30);
  EXPECT_EQ(view.get<Weights>()->weight, 40);
  EXPECT_EQ(view.id(), w.entity);

  EXPECT_EQ(view.get_mut<Target>(), nullptr) << "excluded";
  EXPECT_EQ(view.get<Player>(), nullptr) << "excluded";
  EXPECT_EQ(view.get_mut<Absent>(), nullptr) << "not on the entity";
  EXPECT_EQ(view.get<Absent>(), nullptr);
  EXPECT_EQ(view.get_mut<Unregistered>(), nullptr) << "not registered";
  EXPECT_EQ(view.get<Unregistered>(), nullptr);
  // Has to follow the two lookups above, since it proves that they left the registry alone.
  EXPECT_FALSE(w.world.components().get_id(type_id<Unregistered>())) << "asking does not register";
  EXPECT_TRUE(view.contains<Target>()) << "presence reads no data";
  EXPECT_FALSE(view.contains<Absent>());
  // Read through the world, to show that the null above came from the exclusion and that the value
  // is still there.
  EXPECT_EQ(w.world.get<Target>(w.entity)->id, 1);
}

TEST(EcsEntityMutExcept, TakingMutableAccessStampsTheChangedTick) {
  AnimatedWorld w;
  // Five ticks past the spawn, so a stamped component differs from an untouched one.
  const Tick this_run{w.spawned.tick + 5};
  AnimatedView view = w.view(this_run);
  (void)view.get<Weights>();
  EXPECT_EQ(w.changed<Weights>(), w.spawned) << "reading stamps nothing";
  (void)view.get_mut<Pose>();
  EXPECT_EQ(w.changed<Pose>(), this_run) << "stamped without a write";
  (void)view.get_mut<Weights>();
  EXPECT_EQ(w.changed<Weights>(), this_run);
  (void)view.get_mut<Target>();
  EXPECT_EQ(w.changed<Target>(), w.spawned) << "an excluded component is left alone";
  EXPECT_EQ(w.world.entity(w.entity).get_change_ticks<Pose>()->added, w.spawned);
}

TEST(EcsEntityMutExcept, QueryTermWritesAllButTheExcludedComponents) {
  AnimatedWorld w;
  // Has neither Player nor Weights: it still matches, because the view term does not demand the
  // components it can reach.
  const Entity other = w.world.spawn(std::tuple{Target{7}, Pose{0}}).id();
  w.world.spawn(Pose{100});  // no Target: the query below requires it
  const ComponentId target = *w.world.components().get_id(type_id<Target>());
  const ComponentId player = *w.world.components().get_id(type_id<Player>());
  const ComponentId pose = *w.world.components().get_id(type_id<Pose>());

  QueryState<std::tuple<const Target&, AnimatedView>> state(w.world);
  const Access& access = state.component_access().access();
  EXPECT_TRUE(access.has_component_read(target)) << "the earlier read of an excluded component stays";
  EXPECT_FALSE(access.has_component_write(target));
  EXPECT_FALSE(access.has_component_read(player));
  EXPECT_TRUE(access.has_component_write(pose));
  // Registered after the state computed its access, so the write check below passes only if that
  // access means everything but the exclusions, not a list of the ids known at the time.
  const ComponentId later = w.world.register_component<Unregistered>();
  EXPECT_TRUE(access.has_component_write(later)) << "components registered later are written too";

  const Tick this_run{w.spawned.tick + 3};
  std::vector<Entity> seen;
  state.query_with_ticks(w.world, w.spawned, this_run).for_each([&](const Target& t, AnimatedView view) {
    seen.push_back(view.id());
    EXPECT_EQ(view.get<Target>(), nullptr);
    // Safe to dereference only because both matching entities hold Pose. Target ids 1 and 7 give
    // angles 10 and 70.
    view.get_mut<Pose>()->angle = t.id * 10;
    // Null for the second entity, which has no Weights; the first gets -1.
    if (Weights* weights = view.get_mut<Weights>()) weights->weight = -t.id;
  });
  EXPECT_EQ(seen, (std::vector<Entity>{w.entity, other}));
  EXPECT_EQ(w.world.get<Pose>(w.entity)->angle, 10);
  EXPECT_EQ(w.world.get<Pose>(other)->angle, 70);
  EXPECT_EQ(w.world.get<Weights>(w.entity)->weight, -1);
  EXPECT_EQ(w.changed<Pose>(), this_run);

  // A lookup, and a query that walks archetypes because its filter names a sparse component.
  auto lookup = state.query_with_ticks(w.world, w.spawned, this_run).get(other);
  ASSERT_TRUE(lookup);
  EXPECT_EQ(std::get<1>(*lookup).get<Pose>()->angle, 70);
  // Only the first entity has Weights, hence one visit, which finds the 10 and -1 written by the
  // earlier pass.
  QueryState<AnimatedView, With<Weights>> sparse(w.world);
  ASSERT_FALSE(sparse.is_dense());
  int visits = 0;
  sparse.query(w.world).for_each([&](AnimatedView view) {
    ++visits;
    EXPECT_EQ(view.get<Pose>()->angle, 10);
    EXPECT_EQ(view.get<Weights>()->weight, -1);
  });
  EXPECT_EQ(visits, 1);
}

TEST(EcsEntityMutExcept, TermsOfOneQueryMayOnlyShareTheExcludedComponents) {
  // The later term reports the clash, so order picks the text: a view after const Pose& fails as a
  // mutable access, while const Pose& after a view fails as a shared one.
  const std::string exclusive =
      "&mut " + NAME +
      " conflicts with a previous access in this query. Mutable component access must be unique.";
  const std::string shared =
      "&" + NAME +
      " conflicts with a previous access in this query. Shared access cannot coincide with exclusive access.";
  World world;
  EXPECT_EQ((building_panic<std::tuple<AnimatedView, const Target&>>(world)), "<no panic>");
  EXPECT_EQ((building_panic<std::tuple<Mut<Player>, AnimatedView>>(world)), "<no panic>");
  // Has asks only for presence, so it may stand beside a view that writes the same component.
  EXPECT_EQ((building_panic<std::tuple<AnimatedView, Has<Pose>>>(world)), "<no panic>");
  EXPECT_EQ((building_panic<std::tuple<const Pose&, AnimatedView>>(world)), exclusive);
  EXPECT_EQ((building_panic<std::tuple<AnimatedView, const Pose&>>(world)), shared);
  EXPECT_EQ((building_panic<std::tuple<AnimatedView, AnimatedView>>(world)), exclusive);
}

TEST(EcsEntityMutExcept, SystemsMayQueryTheExcludedComponentsBesideTheView) {
  const std::string k0001 = "error[K0001]: Query<" + NAME + ", " + NAME + "> in system " + NAME +
                            " accesses component(s) " + NAME +
                            " in a way that conflicts with a previous system parameter. Consider using "
                            "`Without<T>` to create disjoint Queries or merging conflicting Queries into a "
                            "`ParamSet`. See: docs/errors/K0001.md";
  World world;
  world.spawn(std::tuple{Target{}, Player{}, Pose{}});
  // In one system.
  EXPECT_EQ(
      panic_text([&] {
        into_system([](Query<AnimatedView>, Query<const Target&>, Query<Mut<Player>>) {}).initialize(world);
      }),
      "<no panic>");
  EXPECT_EQ(
      panic_text([&] { into_system([](Query<AnimatedView>, Query<const Pose&>) {}).initialize(world); }),
      k0001)
      << "the view writes Pose, as Query<Mut<Pose>> would";
  // A plain mutable query gives the same text, so the view is reported like any other writer of
  // Pose.
  EXPECT_EQ(panic_text([&] { into_system([](Query<Mut<Pose>>, Query<const Pose&>) {}).initialize(world); }),
            k0001);

  // Side by side.
  auto animate = into_system([](Query<std::tuple<const Target&, AnimatedView>>) {});
  auto players = into_system([](Query<Mut<Player>>, Query<const Target&>) {});
  auto poses = into_system([](Query<const Pose&>) {});
  const FilteredAccessSet view_access = animate.initialize(world);
  // Both systems read Target, which is no conflict, and Player is written by one and excluded by
  // the other.
  EXPECT_TRUE(view_access.is_compatible(players.initialize(world)));
  const FilteredAccessSet pose_access = poses.initialize(world);
  EXPECT_FALSE(view_access.is_compatible(pose_access));
  const AccessConflicts conflicts = view_access.get_conflicts(pose_access);
  // The view's access covers nearly everything, yet the conflict narrows to the single id both
  // sides touch. The systems were initialised on one world, so their ids are comparable.
  EXPECT_EQ(conflicts.ids().ones(),
            std::vector<std::size_t>{world.components().get_id(type_id<Pose>())->value});
}

}  // namespace entity_mut_except_test
}  // namespace kelvra_ecs
