// A first program against the one ECS header: a world, a schedule with a
// system that moves every entity by its velocity, and a query that reads the
// results back.
#include <kelvra_ecs/kelvra_ecs.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kelvra_ecs {
namespace kelvra_ecs_test {

struct Position {
  int x = 0;
};
struct Velocity {
  int dx = 0;
};
struct Update : ScheduleLabelBase<Update> {
  static constexpr std::string_view NAME = "Update";
};

void advance(Query<std::tuple<Mut<Position>, const Velocity&>> moving) {
  moving.for_each([](Mut<Position> position, const Velocity& velocity) { position->x += velocity.dx; });
}

TEST(EcsUmbrella, OneIncludeRunsAFirstProgram) {
  World world;
  world.spawn(bundle(Position{0}, Velocity{2}));
  world.spawn(bundle(Position{10}, Velocity{-1}));
  world.spawn(Position{5});
  Schedule schedule(Update{});
  schedule.add_systems(into_system<advance>());
  schedule.run(world);
  schedule.run(world);

  std::vector<int> xs;
  QueryState<const Position&> positions(world);
  positions.query(world).for_each([&](const Position& p) { xs.push_back(p.x); });
  EXPECT_THAT(xs, ::testing::UnorderedElementsAre(4, 8, 5));
}

}  // namespace kelvra_ecs_test
}  // namespace kelvra_ecs
