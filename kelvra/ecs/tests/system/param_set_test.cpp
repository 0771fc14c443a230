#include "kelvra_ecs/system/param_set.hpp"

#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace kelvra_ecs {
namespace param_set_test {

using ::testing::HasSubstr;
using testing::panic_text;

struct Position {
  int value = 0;
};
struct Player {};
struct Score {
  int value = 0;
};

TEST(EcsParamSet, ConflictingMembersAreHandedOutOneAtATime) {
  World world;
  const Entity player = world.spawn(std::tuple{Position{1}, Player{}}).id();
  const Entity other = world.spawn(Position{2}).id();
  world.insert_resource(Score{0});

  // Both members write Position, and the second one writes Score after the
  // first one read it: neither conflict is reported inside the set.
  auto system = into_system(
      [](ParamSet<Query<Mut<Position>>, Query<Mut<Position>, With<Player>>, ResMut<Score>, Res<Score>> set) {
        for (auto position : set.p0().iter()) position->value += 10;
        for (auto position : set.p1().iter()) position->value *= 2;
        set.p2()->value += 1;
        EXPECT_EQ(set.p3()->value, 1);
      });
  const FilteredAccessSet access = system.initialize(world);
  const ComponentId position = *world.component_id<Position>();
  EXPECT_TRUE(access.combined().has_component_write(position));
  EXPECT_TRUE(access.combined().has_resource_write(*world.resource_id<Score>()));
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(world.get<Position>(player)->value, 22);
  EXPECT_EQ(world.get<Position>(other)->value, 12);
  EXPECT_EQ(world.resource<Score>().value, 1);
}

TEST(EcsParamSet, MembersStillConflictWithTheSystemsOtherParameters) {
  World world;
  // A member clashing with an earlier parameter is K0001, as it would be alone.
  auto before = into_system([](Query<const Position&>, ParamSet<Query<Mut<Position>>>) {});
  EXPECT_THAT(panic_text([&] { (void)before.initialize(world); }), HasSubstr("error[K0001]"));
  // A later parameter sees the union of the members' claims.
  auto after = into_system([](ParamSet<Query<const Position&>, ResMut<Score>>, Res<Score>) {});
  EXPECT_THAT(panic_text([&] { (void)after.initialize(world); }), HasSubstr("error[K0002]"));
  auto disjoint = into_system(
      [](Query<const Position&, With<Player>>, ParamSet<Query<Mut<Position>, Without<Player>>>) {});
  EXPECT_EQ(panic_text([&] { (void)disjoint.initialize(world); }), "<no panic>");
}

}  // namespace param_set_test
}  // namespace kelvra_ecs
