#include "kelvra_camera/visibility/propagate.hpp"

#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_camera::visibility {
namespace propagate_test {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Entity;
using ::testing::UnorderedElementsAreArray;

// A world whose schedule runs the propagation system, then records which entities' inherited
// visibility it wrote (insertion alone does not count).
class Propagation : public ::testing::Test {
 protected:
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  std::vector<Entity> written;

  Propagation() {
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    auto record = kelvra_ecs::into_system(
        [this](kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Ref<InheritedVisibility>>,
                                 kelvra_ecs::Changed<InheritedVisibility>>
                   changed) {
          // A value inserted this frame and never written keeps its changed tick at its added tick.
          for (auto [e, value] : changed.iter()) {
            if (!value.is_added() || !(value.last_changed() == value.added())) written.push_back(e);
          }
        });
    schedule.add_systems(
        kelvra_ecs::group(kelvra_ecs::into_system<&visibility_propagate_system>(), std::move(record))
            .chain());
  }

  // Runs one frame and answers the entities written in it. The tick moves on first, as other
  // systems would move it, so that a write is told apart from the test's own insertions.
  std::vector<Entity> run() {
    written.clear();
    world.increment_change_tick();
    schedule.run(world);
    return written;
  }

  Entity spawn(Visibility visibility) { return world.spawn(visibility).id(); }
  Entity spawn(Visibility visibility, Entity parent) {
    return world.spawn(std::tuple{visibility, ChildOf(parent)}).id();
  }

  bool inherited(Entity e) { return world.get<InheritedVisibility>(e)->get(); }
  void set(Entity e, Visibility v) { *world.get_mut<Visibility>(e) = v; }
};

TEST_F(Propagation, ResolvesEachSettingAgainstItsParent) {
  const Entity root = spawn(Visibility::Inherited);
  const Entity hidden = spawn(Visibility::Hidden, root);
  const Entity child = spawn(Visibility::Inherited, hidden);
  const Entity grandchild = spawn(Visibility::Visible, child);
  const Entity great = spawn(Visibility::Inherited, grandchild);
  // A parent without the visibility components counts as visible.
  const Entity bare_parent = world.spawn_empty().id();
  const Entity under_bare = spawn(Visibility::Inherited, bare_parent);
  const Entity fresh_hidden = spawn(Visibility::Hidden);

  const std::vector<Entity> frame = run();
  EXPECT_TRUE(inherited(root));
  EXPECT_FALSE(inherited(hidden));
  EXPECT_FALSE(inherited(child));
  EXPECT_TRUE(inherited(grandchild));
  EXPECT_TRUE(inherited(great));
  EXPECT_TRUE(inherited(under_bare));
  EXPECT_FALSE(inherited(fresh_hidden));
  // Entities that end where they started (false) report no change.
  EXPECT_THAT(frame, UnorderedElementsAreArray({root, grandchild, great, under_bare}));

  // An unchanged frame writes nothing.
  EXPECT_TRUE(run().empty());
}

TEST_F(Propagation, WalksOnlyWhereValuesChange) {
  const Entity root = spawn(Visibility::Hidden);
  const Entity a = spawn(Visibility::Inherited, root);
  const Entity a1 = spawn(Visibility::Inherited, a);
  const Entity b = spawn(Visibility::Hidden, root);
  const Entity b1 = spawn(Visibility::Inherited, b);
  const Entity c = spawn(Visibility::Visible, root);
  const Entity c1 = spawn(Visibility::Inherited, c);
  run();
  EXPECT_FALSE(inherited(a1));
  EXPECT_TRUE(inherited(c1));

  // Showing the root walks into `a`; `b` stays hidden and its subtree is not visited; `c` keeps
  // its value, so the walk stops there.
  set(root, Visibility::Visible);
  EXPECT_THAT(run(), UnorderedElementsAreArray({root, a, a1}));
  EXPECT_FALSE(inherited(b1));

  // Setting the same value again marks the setting changed but writes nothing.
  set(root, Visibility::Visible);
  set(b, Visibility::Hidden);
  EXPECT_TRUE(run().empty());

  set(root, Visibility::Hidden);
  EXPECT_THAT(run(), UnorderedElementsAreArray({root, a, a1}));
}

TEST_F(Propagation, ANewParentReevaluatesARemovedOneDoesNot) {
  const Entity hidden = spawn(Visibility::Hidden);
  const Entity visible = spawn(Visibility::Visible);
  const Entity child = spawn(Visibility::Inherited, visible);
  run();
  ASSERT_TRUE(inherited(child));

  world.entity_mut(child).insert(ChildOf(hidden));
  EXPECT_THAT(run(), UnorderedElementsAreArray({child}));
  EXPECT_FALSE(inherited(child));

  // Without a parent it would be visible, but nothing re-evaluates it.
  world.entity_mut(child).remove<ChildOf>();
  EXPECT_TRUE(run().empty());
  EXPECT_FALSE(inherited(child));

  set(child, Visibility::Inherited);
  EXPECT_THAT(run(), UnorderedElementsAreArray({child}));
  EXPECT_TRUE(inherited(child));
}

TEST_F(Propagation, AFreshChildOfAVisibleParentBecomesVisible) {
  const Entity parent = spawn(Visibility::Visible);
  run();
  const Entity child = spawn(Visibility::Inherited, parent);
  EXPECT_THAT(run(), UnorderedElementsAreArray({child}));
  EXPECT_TRUE(inherited(child));
}

// Scene files can carry arbitrarily deep chains; the walk must not use the call stack per level.
TEST_F(Propagation, WalksAChainOfAHundredThousandWithoutOverflow) {
  constexpr std::size_t DEPTH = 100'000;
  std::vector<Entity> chain{spawn(Visibility::Inherited)};
  chain.reserve(DEPTH);
  while (chain.size() < DEPTH) chain.push_back(spawn(Visibility::Inherited, chain.back()));
  run();
  EXPECT_TRUE(inherited(chain.back()));

  set(chain.front(), Visibility::Hidden);
  EXPECT_EQ(run().size(), DEPTH);
  EXPECT_FALSE(inherited(chain.back()));
}

// A parent cycle is malformed but must not hang the walk: values settle and the walk stops.
TEST_F(Propagation, AParentCycleEndsTheWalk) {
  const Entity a = spawn(Visibility::Inherited);
  const Entity b = spawn(Visibility::Inherited, a);
  const Entity c = spawn(Visibility::Hidden, b);
  run();
  world.entity_mut(a).insert(ChildOf(c));
  ASSERT_NE(world.get<ChildOf>(a), nullptr);
  set(c, Visibility::Visible);
  run();
  EXPECT_TRUE(inherited(a));
  EXPECT_TRUE(inherited(b));
  EXPECT_TRUE(inherited(c));
}

TEST_F(Propagation, RecursiveStepFailsOnlyForAnEntityWithoutVisibility) {
  const Entity bare = world.spawn_empty().id();
  const Entity root = spawn(Visibility::Inherited);
  const Entity child = spawn(Visibility::Inherited, root);
  const Entity hidden = spawn(Visibility::Hidden, child);
  std::vector<bool> results;
  kelvra_ecs::Schedule direct{kelvra_app::PostUpdate{}};
  direct.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
  direct.add_systems(
      kelvra_ecs::into_system([&](VisibilityQuery visibility, VisibilityChildrenQuery children) {
        results.push_back(propagate_recursive(true, bare, visibility, children));
        results.push_back(propagate_recursive(true, root, visibility, children));
      }));
  direct.run(world);
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
  EXPECT_TRUE(inherited(root));
  EXPECT_TRUE(inherited(child));
  EXPECT_FALSE(inherited(hidden));
}

}  // namespace propagate_test
}  // namespace kelvra_camera::visibility
