/*
 * Checks that resource views hand out only what their Access set permits and report why a lookup
 * failed. Each view combines a world cell, an access set and two ticks: the last run, against
 * which changes are judged, and the current run, which is stamped on writes.
 */
#include "kelvra_ecs/world/filtered_resources.hpp"

#include "kelvra_ecs/world/world.hpp"

#include <gtest/gtest.h>

namespace kelvra_ecs {
namespace filtered_resources_test {

struct Score {
  int points = 0;
};
struct Weather {
  int wind = 3;
};
struct NeverRegistered {};

using Kind = ResourceViewError::Kind;

TEST(EcsFilteredResources, LookupsFollowTheAccessSet) {
  World world;
  world.insert_resource(Score{10});
  const ComponentId weather = world.register_resource<Weather>();  // registered, no value
  const ComponentId score = *world.components().get_valid_resource_id(type_id<Score>());

  Access reads_score;
  // Weather is granted too, so its failed lookup can only be due to the absent value and not to
  // missing access.
  reads_score.add_resource_read(score);
  reads_score.add_resource_read(weather);
  const FilteredResources view(world.as_unsafe_world_cell(), reads_score, Tick{0}, world.change_tick());
  ASSERT_TRUE(view.get<Score>().has_value());
  EXPECT_EQ(view.get<Score>()->get().points, 10);
  // The resource was inserted after tick 0, the view's last run, so it counts as added.
  EXPECT_TRUE(view.get<Score>()->is_added());
  EXPECT_EQ(view.get<Weather>().error(), (ResourceViewError{Kind::Missing, weather}));
  EXPECT_EQ(view.get<NeverRegistered>().error().kind, Kind::Unregistered);

  // A resource outside the access set is denied even though it exists.
  const FilteredResources nothing(world.as_unsafe_world_cell(), Access{}, Tick{0}, world.change_tick());
  EXPECT_EQ(nothing.get<Score>().error(), (ResourceViewError{Kind::AccessDenied, score}));
  // Registration is checked before access: with an empty set an unregistered type still reports
  // Unregistered, not AccessDenied.
  EXPECT_EQ(nothing.get<NeverRegistered>().error().kind, Kind::Unregistered);

  // Reading does not grant writing.
  const FilteredResourcesMut read_only(world.as_unsafe_world_cell(), reads_score, Tick{0},
                                       world.change_tick());
  EXPECT_EQ(read_only.get_mut<Score>().error(), (ResourceViewError{Kind::AccessDenied, score}));
}

TEST(EcsFilteredResources, WritesThroughTheViewMarkTheResourceChanged) {
  World world;
  world.insert_resource(Score{1});
  const ComponentId score = *world.components().get_valid_resource_id(type_id<Score>());
  world.increment_change_tick();
  const Tick this_run = world.change_tick();

  Access writes_all;
  writes_all.write_all_resources();
  // The insertion happened at tick 1, which equals the last run, so the resource starts out
  // unchanged. The write then stamps tick 2.
  const FilteredResourcesMut view(world.as_unsafe_world_cell(), writes_all, Tick{1}, this_run);
  {
    platform::base::Expected<Mut<Score>, ResourceViewError> handle = view.get_mut<Score>();
    ASSERT_TRUE(handle.has_value());
    // Obtaining a mutable handle is not a change in itself; only the write through it marks the
    // resource.
    EXPECT_FALSE(handle->is_changed());
    (*handle)->points = 2;
    EXPECT_TRUE(handle->is_changed());
    EXPECT_EQ(world.get_resource<Score>()->points, 2);
    EXPECT_EQ(world.get_resource_change_ticks<Score>()->changed, this_run);
  }
  // With the typed handle gone, the by-id path may hand out another.
  EXPECT_TRUE(view.get_mut_by_id_unchecked(score).has_value());
}

}  // namespace filtered_resources_test
}  // namespace kelvra_ecs
