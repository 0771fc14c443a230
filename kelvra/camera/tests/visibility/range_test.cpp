/*
 * Checks how a distance band decides which views an entity is in range of, first as a plain test
 * on one distance, then as a table built by a system run over a world, and last as a reflected
 * value. The table joins two maps: one gives a view its bit index, the other gives an entity a
 * 32-bit mask, and an entity is in range when its mask holds the view's bit. The world tests spawn
 * views and ranged entities, run the system through a small harness and read the table back from
 * the world. The reflection tests build, patch, hash, compare and parse ranges, and pin what is
 * refused as well as what is accepted.
 */
#include "kelvra_camera/visibility/range.hpp"

#include "kelvra_camera/visibility/range_reflect.hpp"

#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/primitives/aabb.hpp"
#include "kelvra_camera/visibility/plugins.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_camera::visibility {
namespace range_test {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::GlobalTransform;
using platform::base::Range;
using range::RangedEntityQuery;
using range::RangeMaskQueues;
using range::RangeViewQuery;

// An ordered comparison with a NaN is false, so a band test made of such comparisons turns a NaN
// bound or distance into "not visible" without a check of its own.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Visible from 10 up to, not including, 20.
VisibilityRange band_10_20(bool use_aabb = false) {
  // Each margin starts and ends at the same value (10..10 and 20..20), so no fading span
  // complicates the distances used in the tests.
  return VisibilityRange{Range<float>{10, 10}, Range<float>{20, 20}, use_aabb};
}

// The band is half open: 10 is inside and 20 is outside, so two bands that meet at 20 would never
// both admit that distance.
TEST(VisibilityRange, BandAdmitsItsStartAndNotItsEnd) {
  struct Case {
    VisibilityRange range;
    float distance;
    bool expected;
  };
  const VisibilityRange band = band_10_20();
  // The inner bounds of the margins take no part in the test.
  const VisibilityRange faded{Range<float>{10, 15}, Range<float>{12, 20}};
  // For the faded range only the outer bounds, 10 and 20, decide. Distance 11 lies short of the
  // start margin's end at 15, and 19 lies beyond the end margin's start at 12, yet both are
  // visible. The last row shows that an infinite end admits a huge finite distance, while the INF
  // row shows that an infinite distance is outside a finite band.
  const Case cases[] = {
      {band, 10.0f, true},
      {band, 19.999f, true},
      {band, 20.0f, false},
      {band, 9.999f, false},
      {band, NAN_F, false},
      {band, INF, false},
      {faded, 11.0f, true},
      {faded, 19.0f, true},
      {faded, 20.0f, false},
      {VisibilityRange{Range<float>{NAN_F, 0}, Range<float>{0, 20}}, 5.0f, false},
      {VisibilityRange{Range<float>{0, 0}, Range<float>{0, NAN_F}}, 5.0f, false},
      // Unordered bounds hold no distance.
      {VisibilityRange{Range<float>{20, 20}, Range<float>{10, 10}}, 15.0f, false},
      {VisibilityRange{Range<float>{0, 0}, Range<float>{INF, INF}}, 1e30f, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.range.is_visible_at_distance(c.distance), c.expected) << c.distance;
  }
}

// Three things must hold at once: the entity has a mask, the view has an index, and the mask holds
// the bit at that index. A missing piece gives false, not a failure.
TEST(VisibleEntityRanges, InRangeNeedsAnEntryAnIndexAndTheBit) {
  // Makes bare ids with no world behind them, which is enough because the table uses entities only
  // as keys.
  const auto e = [](unsigned i) { return Entity::from_index(i); };
  VisibleEntityRanges ranges;
  // An existing but empty table has no entity in range of any view.
  EXPECT_FALSE(ranges.in_range_of_view(e(1), e(100)));

  // Indices 0 and 31 are the two ends of a 32-bit mask, and 5 is one in between.
  ranges.view_indices = {{e(100), 0}, {e(101), 5}, {e(102), 31}};
  // Entity 2 has bits 5 and 31 set, so it is in range of views 101 and 102 but not of view 100,
  // whose bit 0 is clear. The shifts use an unsigned 1 because bit 31 is the sign bit of a 32-bit
  // signed int.
  ranges.entity_view_masks = {{e(1), 0b1}, {e(2), (1u << 5) | (1u << 31)}};
  EXPECT_TRUE(ranges.in_range_of_view(e(1), e(100)));
  EXPECT_FALSE(ranges.in_range_of_view(e(1), e(101)));
  EXPECT_FALSE(ranges.in_range_of_view(e(2), e(100)));
  EXPECT_TRUE(ranges.in_range_of_view(e(2), e(101)));
  EXPECT_TRUE(ranges.in_range_of_view(e(2), e(102)));
  EXPECT_FALSE(ranges.in_range_of_view(e(3), e(100)));  // no entry
  EXPECT_FALSE(ranges.in_range_of_view(e(1), e(103)));  // no index
  // Both maps must be emptied together: a mask left behind would be read against the indices of a
  // later set of views.
  ranges.clear();
  EXPECT_FALSE(ranges.in_range_of_view(e(1), e(100)));
  EXPECT_TRUE(ranges.view_indices.empty());
  EXPECT_TRUE(ranges.entity_view_masks.empty());
}

// Runs check_visibility_ranges on a world with a pool of the given width.
class RangeCheck {
 public:
  // Inserts the table before the system is set up, since the system asks for it as a resource, and
  // initializes the system once so that run can be called repeatedly on the same world.
  RangeCheck(World& world, std::size_t threads)
      : pool_(kelvra_tasks::TaskPoolBuilder().worker_count(threads).build()) {
    world.init_resource<VisibleEntityRanges>();
    // The closure holds the address of pool_, so this object must stay where it was built for as
    // long as the system may run.
    auto system = kelvra_ecs::into_system(
        [pool = &pool_](kelvra_ecs::ResMut<VisibleEntityRanges> ranges, RangeViewQuery views,
                        kelvra_ecs::Local<RangeMaskQueues> queues, RangedEntityQuery entities) {
          range::check_visibility_ranges_in(*pool, ranges.get_mut(), views, *queues, entities);
        });
    // The system has a type of its own made from the closure; boxing it lets a plain member hold
    // it. It must be initialized on the same world that run is later given.
    system_ = std::make_unique<decltype(system)>(std::move(system));
    (void)system_->initialize(world);
  }

  // Returns a reference to the table inside the world, not a copy, so finish reading one result
  // before the next run rewrites it.
  const VisibleEntityRanges& run(World& world) {
    EXPECT_TRUE(system_->run(world));
    return *world.get_resource<VisibleEntityRanges>();
  }

 private:
  // Declared before system_ because members are destroyed in reverse order: the system, which
  // points at the pool, goes first.
  kelvra_tasks::TaskPool pool_;
  // Kept between runs together with its Local queues, so a second run starts with queues that have
  // already been used.
  kelvra_ecs::BoxedSystem system_;
};

// Puts an entity in a table of its own.
struct OtherTable {};

// Writes the position straight into GlobalTransform, so the measured distance is right without a
// transform propagation pass.
Entity spawn_view(World& world, float x, float y = 0.0f, float z = 0.0f) {
  return world.spawn(std::tuple{camera::Camera{}, GlobalTransform::from_xyz(x, y, z)}).id();
}

// Seen from the near view at the origin, the entities are 10, 20 and 15 away, so the first and
// third are admitted and the second falls on the excluded end. The far view at x = -100 is more
// than 100 away from all three.
TEST(CheckVisibilityRanges, MarksEachViewWhoseDistanceTheBandAdmits) {
  World world;
  RangeCheck check(world, 1);
  const Entity near_view = spawn_view(world, 0.0f);
  const Entity far_view = spawn_view(world, -100.0f);
  const Entity at_10 = world.spawn(std::tuple{GlobalTransform::from_xyz(10, 0, 0), band_10_20()}).id();
  const Entity at_20 = world.spawn(std::tuple{GlobalTransform::from_xyz(0, 20, 0), band_10_20()}).id();
  const Entity at_15 = world.spawn(std::tuple{GlobalTransform::from_xyz(0, 0, -15), band_10_20()}).id();

  const VisibleEntityRanges& ranges = check.run(world);
  // Indices follow the order in which the views were spawned here, and the index is the position
  // of the view's bit in the masks.
  EXPECT_EQ(ranges.view_indices.at(near_view), 0);
  EXPECT_EQ(ranges.view_indices.at(far_view), 1);
  EXPECT_TRUE(ranges.in_range_of_view(at_10, near_view));
  EXPECT_FALSE(ranges.in_range_of_view(at_10, far_view));
  EXPECT_FALSE(ranges.in_range_of_view(at_20, near_view));
  EXPECT_TRUE(ranges.in_range_of_view(at_15, near_view));
  // Out of range of every view: no entry at all.
  EXPECT_FALSE(ranges.entity_view_masks.contains(at_20));
  // Only bit 0 is set: the near view is 10 away, while the far view is 110 away and leaves bit 1
  // clear.
  EXPECT_EQ(ranges.entity_view_masks.at(at_10), 0b01u);

  // The table follows the entities and views of each run: moved, the entity leaves the band.
  *world.get_mut<GlobalTransform>(at_10) = GlobalTransform::from_xyz(30, 0, 0);
  // With the near view gone, the far view moves from index 1 to index 0. An index therefore has
  // meaning only within the table of one run and must not be stored across runs.
  world.despawn(near_view);
  const VisibleEntityRanges& next = check.run(world);
  EXPECT_EQ(next.view_indices.size(), 1u);
  EXPECT_EQ(next.view_indices.at(far_view), 0);
  // The moved entity is now 130 from the remaining view and the other two are still more than 100
  // away, so no mask is left, including those written by the first run.
  EXPECT_TRUE(next.entity_view_masks.empty());
}

// The box centre replaces the translation only when the range asks for it and the entity has a
// box; otherwise the translation is measured.
TEST(CheckVisibilityRanges, MeasuresToTheBoxCentreOnlyWhenAskedAndPresent) {
  World world;
  RangeCheck check(world, 1);
  const Entity view = spawn_view(world, 0.0f);
  // Translation 5 (out of the band), box centre at 12 in world space (scale 2, local centre 3.5).
  const GlobalTransform transform(
      vecmath::Affine3A(vecmath::Mat3A::from_diagonal(vecmath::Vec3A(2, 2, 2)), vecmath::Vec3A(5, 0, 0)));
  const primitives::Aabb box{vecmath::Vec3A(3.5f, 0, 0), vecmath::Vec3A(1, 1, 1)};
  // The same transform gives different answers: measured to the box centre the distance is 12 and
  // in the band, measured to the translation it is 5 and below it. A wrong choice of point
  // therefore flips the result.
  const Entity with_box = world.spawn(std::tuple{transform, box, band_10_20(true)}).id();
  const Entity box_unused = world.spawn(std::tuple{transform, box, band_10_20(false)}).id();
  const Entity no_box = world.spawn(std::tuple{transform, band_10_20(true)}).id();
  // Needed beside no_box, whose false result could also mean that an entity without its box is
  // never in range. At translation 11 the fallback has to admit it.
  const Entity no_box_in_band =
      world.spawn(std::tuple{GlobalTransform::from_xyz(11, 0, 0), band_10_20(true)}).id();

  const VisibleEntityRanges& ranges = check.run(world);
  EXPECT_TRUE(ranges.in_range_of_view(with_box, view));
  EXPECT_FALSE(ranges.in_range_of_view(box_unused, view));
  EXPECT_FALSE(ranges.in_range_of_view(no_box, view));
  EXPECT_TRUE(ranges.in_range_of_view(no_box_in_band, view));
}

// A mask has 32 bits, so only 32 views can have an index; one more view gets none and sees no
// ranged entity.
TEST(CheckVisibilityRanges, TheThirtyThirdViewSeesNoRangedEntity) {
  World world;
  RangeCheck check(world, 1);
  std::vector<Entity> views;
  // The views sit at y = 0 to 0.32, so each is between 15 and about 15.004 from the ranged entity
  // and well inside the band. A missing bit can then come only from the limit on indices, not from
  // distance.
  for (int i = 0; i < 33; ++i) views.push_back(spawn_view(world, 0.0f, static_cast<float>(i) * 0.01f));
  // Inactive cameras are views too.
  world.get_mut<camera::Camera>(views[3])->is_active = false;
  const Entity ranged = world.spawn(std::tuple{GlobalTransform::from_xyz(15, 0, 0), band_10_20()}).id();

  const VisibleEntityRanges& ranges = check.run(world);
  ASSERT_EQ(ranges.view_indices.size(), 32u);
  // All 32 bits are set, including bit 3, which belongs to the inactive camera.
  EXPECT_EQ(ranges.entity_view_masks.at(ranged), 0xFFFF'FFFFu);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(ranges.view_indices.at(views[i]), i);
    EXPECT_TRUE(ranges.in_range_of_view(ranged, views[i])) << i;
  }
  // The last view gets no index at all instead of sharing one, since a shared bit would mix up the
  // results of two views.
  EXPECT_FALSE(ranges.view_indices.contains(views[32]));
  EXPECT_FALSE(ranges.in_range_of_view(ranged, views[32]));
}

// Each entity has a NaN in one place and would otherwise be admitted at distance 15, so the NaN
// alone must keep it out.
TEST(CheckVisibilityRanges, NaNBoundsAndPositionsAreNeverInRange) {
  World world;
  RangeCheck check(world, 1);
  const Entity view = spawn_view(world, 0.0f);
  const Entity nan_start =
      world
          .spawn(std::tuple{GlobalTransform::from_xyz(15, 0, 0),
                            VisibilityRange{Range<float>{NAN_F, NAN_F}, Range<float>{20, 20}}})
          .id();
  const Entity nan_end = world
                             .spawn(std::tuple{GlobalTransform::from_xyz(15, 0, 0),
                                               VisibilityRange{Range<float>{0, 0}, Range<float>{0, NAN_F}}})
                             .id();
  const Entity nan_position =
      world.spawn(std::tuple{GlobalTransform::from_xyz(NAN_F, 0, 0), band_10_20()}).id();
  // The translation of 15 is in the band, so this entity would be admitted if a NaN box centre
  // fell back to the translation. It must not.
  const Entity nan_box_centre =
      world
          .spawn(std::tuple{GlobalTransform::from_xyz(15, 0, 0),
                            primitives::Aabb{vecmath::Vec3A(NAN_F, 0, 0), vecmath::Vec3A(1, 1, 1)},
                            band_10_20(true)})
          .id();
  const VisibleEntityRanges& ranges = check.run(world);
  for (const Entity e : {nan_start, nan_end, nan_position, nan_box_centre}) {
    EXPECT_FALSE(ranges.in_range_of_view(e, view));
  }
  // An entity in range of no view has no entry, which is a stronger check than a mask of zero.
  EXPECT_TRUE(ranges.entity_view_masks.empty());
}

// The entity at 15 carries no range, so there is nothing to test and even the camera gets no
// index. Readers of the table must accept a view without an index.
TEST(CheckVisibilityRanges, WithoutRangedEntitiesIndexesNoView) {
  World world;
  RangeCheck check(world, 1);
  spawn_view(world, 0.0f);
  world.spawn(GlobalTransform::from_xyz(15, 0, 0));
  const VisibleEntityRanges& ranges = check.run(world);
  EXPECT_TRUE(ranges.view_indices.empty());
  EXPECT_TRUE(ranges.entity_view_masks.empty());

  // No camera: the ranged entities are in range of nothing.
  World no_views;
  // A second world covers the opposite case, a ranged entity with no view, which must end in no
  // entry.
  RangeCheck check_empty(no_views, 1);
  no_views.spawn(std::tuple{GlobalTransform::from_xyz(15, 0, 0), band_10_20()});
  EXPECT_TRUE(check_empty.run(no_views).entity_view_masks.empty());
}

// Both worlds receive the same spawns in the same order, so their entity ids match and the two
// tables can be compared key by key.
TEST(CheckVisibilityRanges, ParallelBatchesGiveTheSameTableAsOneThread) {
  // The fixed seed repeats the same scene on each run with a given standard library.
  std::mt19937 random(43);
  std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
  std::uniform_real_distribution<float> bound(0.0f, 60.0f);
  World one;
  World many;
  RangeCheck serial(one, 1);
  RangeCheck parallel(many, 4);
  for (int i = 0; i < 4; ++i) {
    const float x = coordinate(random);
    const float y = coordinate(random);
    spawn_view(one, x, y);
    spawn_view(many, x, y);
  }
  for (int i = 0; i < 5000; ++i) {
    // Computed once and used for both worlds. The order in which the three draws are evaluated is
    // unspecified, so drawing separately for each world could place the same entity at different
    // points.
    const GlobalTransform at =
        GlobalTransform::from_xyz(coordinate(random), coordinate(random), coordinate(random));
    const float lo = bound(random);
    // The second draw is not negative, so the end never lies below the start and the bands stay
    // ordered.
    const float hi = lo + bound(random);
    const VisibilityRange band{Range<float>{lo, lo}, Range<float>{hi, hi}};
    // Three tables of different sizes, so the batches both split and group storages.
    switch (i % 3) {
      case 0:
        one.spawn(std::tuple{at, band});
        many.spawn(std::tuple{at, band});
        break;
      case 1:
        one.spawn(std::tuple{at, band, kelvra_transform::Transform{}});
        many.spawn(std::tuple{at, band, kelvra_transform::Transform{}});
        break;
      default:
        // Picks i = 14, 35, 56 and so on, 238 entities in all, for the smallest table. The rest of
        // this case joins the first table, which ends with 3095 entities against 1667 in the
        // second.
        if (i % 7 == 0) {
          one.spawn(std::tuple{at, band, OtherTable{}});
          many.spawn(std::tuple{at, band, OtherTable{}});
        } else {
          one.spawn(std::tuple{at, band});
          many.spawn(std::tuple{at, band});
        }
    }
  }
  // Copies the masks into a map ordered by entity id, so the comparison does not depend on the
  // order in which batches were merged or the table is walked.
  const auto sorted = [](const VisibleEntityRanges& r) {
    std::map<std::uint64_t, std::uint32_t> out;
    for (const auto& [e, mask] : r.entity_view_masks) out.emplace(e.to_u64(), mask);
    return out;
  };
  const auto expected = sorted(serial.run(one));
  // Guards the comparisons below: two empty tables would also be equal and would prove nothing.
  EXPECT_GT(expected.size(), 500u);
  EXPECT_EQ(sorted(parallel.run(many)), expected);
  // And again, with the per-thread queues reused.
  EXPECT_EQ(sorted(parallel.run(many)), expected);
}

// Covers the plugin's two duties: the table exists as soon as the plugin is added, and its system
// runs on each update inside the culling set.
TEST(VisibilityRangePlugin, InstallsTheTableAndRebuildsItInTheCullingSetEveryFrame) {
  kelvra_app::App app;
  app.add_plugins(VisibilityRangePlugin{});
  World& world = app.world();
  ASSERT_NE(world.get_resource<VisibleEntityRanges>(), nullptr);
  const Entity view = spawn_view(world, 0.0f);
  const Entity ranged = world.spawn(std::tuple{GlobalTransform::from_xyz(12, 0, 0), band_10_20()}).id();

  // A probe after the culling set sees this frame's table, changed.
  std::vector<bool> seen;
  // The order after the CheckVisibility set is what makes the probe meaningful; without it the
  // scheduler could run the probe before the table is rebuilt.
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system([&](kelvra_ecs::Res<VisibleEntityRanges> ranges) {
        // The entity is 12 from the view, so it is in range. The change flag shows that the table
        // was written again and is not merely left over from the previous frame.
        seen.push_back(ranges.is_changed() && ranges->in_range_of_view(ranged, view));
      })).after(VisibilitySystems(VisibilitySystems::CheckVisibility)));
  // Two updates are needed: the first could pass with a table built just once, the second only if
  // it is rebuilt.
  app.update();
  app.update();
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));

  // An existing table is kept.
  kelvra_app::App kept;
  // The made-up entry serves as a marker: if the plugin put in a fresh table, the size would be 0.
  // No update is run here, since a rebuild would drop the marker.
  VisibleEntityRanges table;
  table.view_indices.emplace(Entity::from_index(7), 3);
  kept.insert_resource(std::move(table));
  kept.add_plugins(VisibilityRangePlugin{});
  EXPECT_EQ(kept.world().get_resource<VisibleEntityRanges>()->view_indices.size(), 1u);
}

// ---- Reflection ----

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::type_id_of;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

// A struct value with the three fields of a range, as a scene reader makes it.
DynamicStruct range_struct(Range<float> start, Range<float> end, bool use_aabb) {
  // The names must match the fields of VisibilityRange exactly, because building and applying look
  // them up by name.
  DynamicStruct value;
  value.insert("start_margin", start);
  value.insert("end_margin", end);
  value.insert("use_aabb", use_aabb);
  return value;
}

// The range has no default value, so it is registered with no ReflectDefault; code that loads one
// has to supply all its fields.
TEST(VisibilityRangeReflect, StartUpRegistersTheRangeWithoutADefault) {
  const auto types = kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = types.write();
  const kelvra_reflect::TypeRegistration* range = registry->get(type_id_of<VisibilityRange>());
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->type_path(), "kelvra_camera::visibility::range::VisibilityRange");
  const VisibilityRange value = band_10_20();
  EXPECT_EQ(as_partial_reflect(value).short_type_path(), "VisibilityRange");
  EXPECT_EQ(as_partial_reflect(value).module_path(),
            std::optional<std::string_view>("kelvra_camera::visibility::range"));
  EXPECT_EQ(as_partial_reflect(value).crate_name(), std::optional<std::string_view>("kelvra_camera"));
  // The count closes the list: the three records checked next are all there are, so adding another
  // one to the type fails here.
  EXPECT_EQ(range->len(), 3u);
  EXPECT_TRUE(range->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(range->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(range->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_FALSE(range->contains<kelvra_reflect::ReflectDefault>());
  ASSERT_NE(range->type_info().as_struct(), nullptr);
  EXPECT_EQ(range->type_info().as_struct()->field_names(),
            (std::vector<std::string_view>{"start_margin", "end_margin", "use_aabb"}));
  // Registering the range brings in the types of its fields as well, which readers need in order
  // to look up how each field is read.
  EXPECT_TRUE(registry->contains(type_id_of<Range<float>>()));
  EXPECT_TRUE(registry->contains(type_id_of<bool>()));
}

TEST(VisibilityRangeReflect, FieldsByNameAndIndex) {
  VisibilityRange value = band_10_20(true);
  const kelvra_reflect::StructRef fields = *kelvra_reflect::as_struct(as_partial_reflect(value));
  EXPECT_EQ(fields.field_len(), 3u);
  EXPECT_EQ(fields.name_at(2), std::optional<std::string_view>("use_aabb"));
  // Names are matched whole, so a prefix such as "start" finds nothing, and index 3 is one past
  // the last field. Both give an empty result, not a failure.
  EXPECT_FALSE(fields.field("start").has_value());
  EXPECT_FALSE(fields.field_at(3).has_value());
  EXPECT_EQ(FromReflect<Range<float>>::from_reflect(*fields.field("end_margin")), (Range<float>{20, 20}));
  EXPECT_EQ(FromReflect<bool>::from_reflect(*fields.field_at(2)), std::optional(true));
}

// Floats that should count as the same must hash alike even when their bits differ, as with two
// NaNs or the two zeros.
TEST(VisibilityRangeReflect, HashesTheBoundsWithOneNaNAndOneZero) {
  const auto hash = [](VisibilityRange v) { return as_partial_reflect(v).reflect_hash(); };
  // A NaN with other bits than NAN_F, so a hash over the raw bytes would tell the two apart.
  const float other_nan = std::bit_cast<float>(0xFFC0'1234u);
  const VisibilityRange base{Range<float>{0.0f, 1.0f}, Range<float>{NAN_F, 2.0f}};
  ASSERT_TRUE(hash(base).has_value());
  EXPECT_EQ(hash(base), hash(VisibilityRange{Range<float>{-0.0f, 1.0f}, Range<float>{other_nan, 2.0f}}));
  // The flag takes no part in the hash. Ranges that differ only in it collide, which a hash may
  // do, while equality still tells them apart.
  EXPECT_EQ(hash(base), hash(VisibilityRange{Range<float>{0.0f, 1.0f}, Range<float>{NAN_F, 2.0f}, true}));
  EXPECT_NE(hash(base), hash(VisibilityRange{Range<float>{0.0f, 1.0f}, Range<float>{NAN_F, 3.0f}}));
  // The same bounds in swapped order must differ, so the hash has to depend on position and not
  // just on the set of values.
  EXPECT_NE(hash(base), hash(VisibilityRange{Range<float>{1.0f, 0.0f}, Range<float>{NAN_F, 2.0f}}));
}

// Equality needs the same concrete type, equal bounds and an equal flag. The answer is a definite
// false otherwise, never an empty optional.
TEST(VisibilityRangeReflect, EqualOnlyToConcreteRangesWithEqualBounds) {
  const auto eq = [](VisibilityRange a, kelvra_reflect::PartialReflectRef b) {
    return as_partial_reflect(a).reflect_partial_eq(b);
  };
  EXPECT_EQ(eq(band_10_20(), as_partial_reflect(band_10_20())), std::optional(true));
  EXPECT_EQ(eq(band_10_20(), as_partial_reflect(band_10_20(true))), std::optional(false));
  const VisibilityRange nan{Range<float>{NAN_F, 0}, Range<float>{0, 1}};
  // A NaN is not equal to itself, so a range that holds one does not even equal itself, although
  // its hash is stable.
  EXPECT_EQ(eq(nan, as_partial_reflect(nan)), std::optional(false));
  const DynamicStruct same = range_struct({10, 10}, {20, 20}, false);
  // The fields hold the same values, but a dynamic struct is not a VisibilityRange. Build a range
  // from it first if the values are to be compared.
  EXPECT_EQ(eq(band_10_20(), same.as_partial()), std::optional(false));
}

TEST(VisibilityRangeReflect, BuildsOnlyFromAllThreeFieldsOfExactTypes) {
  const auto from = [](const DynamicStruct& s) {
    return FromReflect<VisibilityRange>::from_reflect(s.as_partial());
  };
  EXPECT_EQ(from(range_struct({10, 10}, {20, 20}, true)), std::optional(band_10_20(true)));
  // A NaN bound is carried as it is, and the range it makes is in range of nothing.
  const std::optional<VisibilityRange> nan = from(range_struct({NAN_F, 0}, {0, 30}, false));
  ASSERT_TRUE(nan.has_value());
  EXPECT_FALSE(nan->is_visible_at_distance(5.0f));

  // Each value from here on has a single flaw: a missing margin, a bare float, an inclusive range,
  // a range of doubles, or a byte in place of the flag. No near match is converted, so each one
  // must give an empty result.
  DynamicStruct missing;
  missing.insert("start_margin", Range<float>{0, 0});
  missing.insert("use_aabb", false);
  DynamicStruct float_margin = range_struct({0, 0}, {1, 1}, false);
  // Inserting under a name already present replaces the value, so this struct still has three
  // fields, one of the wrong type.
  float_margin.insert("end_margin", 1.0f);
  DynamicStruct closed_margin;
  closed_margin.insert("start_margin", platform::base::RangeInclusive<float>{0, 1});
  closed_margin.insert("end_margin", Range<float>{0, 1});
  closed_margin.insert("use_aabb", false);
  DynamicStruct wide_margin;
  wide_margin.insert("start_margin", Range<double>{0, 1});
  wide_margin.insert("end_margin", Range<float>{0, 1});
  wide_margin.insert("use_aabb", false);
  DynamicStruct byte_flag;
  byte_flag.insert("start_margin", Range<float>{0, 1});
  byte_flag.insert("end_margin", Range<float>{0, 1});
  byte_flag.insert("use_aabb", std::uint8_t{1});
  for (const DynamicStruct* bad : {&missing, &float_margin, &closed_margin, &wide_margin, &byte_flag}) {
    EXPECT_EQ(from(*bad), std::nullopt);
  }
  // A value of another kind, here a tuple struct, has no named fields and is refused too.
  EXPECT_EQ(FromReflect<VisibilityRange>::from_reflect(kelvra_reflect::DynamicTupleStruct().as_partial()),
            std::nullopt);
}

TEST(VisibilityRangeReflect, AppliesFieldsByNameAndStopsOnAnotherKind) {
  VisibilityRange value = band_10_20();
  DynamicStruct patch;
  patch.insert("use_aabb", true);
  patch.insert("fade", 3.0f);  // no such field: passed over
  // Applying changes just the fields named in the patch: the margins keep 10 and 20 and only the
  // flag turns true. Building a range, in contrast, needs all three fields.
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(patch.as_partial()));
  EXPECT_EQ(value, band_10_20(true));

  DynamicStruct wrong;
  wrong.insert("end_margin", 5.0f);
  // A known field with a value of the wrong type is an error, unlike an unknown name, which is
  // passed over. The margin that could not be set keeps its old value.
  const auto types = error_as<kelvra_reflect::ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(value).try_apply(wrong.as_partial()));
  EXPECT_EQ(types.to_type, "core::ops::Range<f32>");
  EXPECT_EQ(value, band_10_20(true));
  const auto kinds = error_as<kelvra_reflect::ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(value).try_apply(kelvra_reflect::DynamicTupleStruct().as_partial()));
  EXPECT_EQ(kinds.to_kind, kelvra_reflect::ReflectKind::Struct);
  // The form without "try" panics with the error instead of returning it. A find result of 0 means
  // the message begins with this text.
  EXPECT_EQ(platform::testing::panic_text([&] {
              as_partial_reflect_mut(value).apply(kelvra_reflect::DynamicTupleStruct().as_partial());
            }).find("unexpected failure result: MismatchedKinds"),
            0u);
}

TEST(VisibilityRangeReflect, CopiesSetsAndShowsItself) {
  const VisibilityRange value{Range<float>{10, 12.5f}, Range<float>{18, 20}, true};
  EXPECT_EQ(debug_of(as_partial_reflect(value)),
            "VisibilityRange { start_margin: 10.0..12.5, end_margin: 18.0..20.0, use_aabb: true }");

  // The dynamic copy is a plain struct of named fields that still remembers which type it stands
  // for, and it holds enough to build an equal range again.
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(value).to_dynamic();
  const std::optional<kelvra_reflect::StructRef> fields = kelvra_reflect::as_struct(dynamic.as_ref());
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->field_len(), 3u);
  EXPECT_EQ(fields->name_at(0), std::optional<std::string_view>("start_margin"));
  ASSERT_NE(dynamic.as_ref().get_represented_type_info(), nullptr);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_path(),
            "kelvra_camera::visibility::range::VisibilityRange");
  EXPECT_EQ(FromReflect<VisibilityRange>::from_reflect(dynamic.as_ref()), std::optional(value));

  // Unlike the dynamic copy, this clone has the concrete type, which is why it can be downcast
  // directly.
  auto clone = as_partial_reflect(value).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<VisibilityRange>(), value);

  VisibilityRange target = band_10_20();
  // Setting replaces the whole value and accepts only a box of the same type, while applying works
  // field by field.
  ASSERT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(value)));
  EXPECT_EQ(target, value);
  // A refused box comes back inside the error, so the caller does not lose the value it handed
  // over, and the target is unchanged.
  auto refused = kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(true));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().as_ref().downcast_ref<bool>(), nullptr);
  EXPECT_EQ(target, value);
}

TEST(VisibilityRangeReflect, ComponentRecordsNeedACompleteRange) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<VisibilityRange>();
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type_id_of<VisibilityRange>());
  ASSERT_NE(component, nullptr);
  World world;
  const Entity id = world.spawn_empty().id();
  {
    // The block ends the handle's life before the world is read directly again.
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    component->insert(entity, range_struct({10, 10}, {20, 20}, false), registry);
  }
  EXPECT_EQ(*world.get<VisibilityRange>(id), band_10_20());
  // Nothing can stand in for a missing field.
  DynamicStruct partial;
  partial.insert("use_aabb", true);
  // With two fields missing no range can be built, so the insert panics. This happens before the
  // entity is touched, which the last check confirms: the earlier component is still there.
  const std::string stop = platform::testing::panic_text([&] {
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(id);
    component->insert(entity, partial, registry);
  });
  EXPECT_EQ(stop.find("Couldn't create an instance of"), 0u) << stop;
  EXPECT_EQ(*world.get<VisibilityRange>(id), band_10_20());
}

// The margins have no text form of their own, so scene text cannot spell a range: a text naming a
// margin ends in an error saying so, and what reads without one (a bare flag) is a partial value
// that builds no range.
TEST(VisibilityRangeReflect, SceneTextEndsInAClearError) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<VisibilityRange>();
  const kelvra_reflect::TypeRegistration& range = *registry.get(type_id_of<VisibilityRange>());
  // Ten thousand nested parentheses check that the reader ends in an error and does not exhaust
  // the stack by recursing once per level.
  const std::string deep = std::string(10000, '(') + std::string(10000, ')');
  for (const std::string& text : std::vector<std::string>{
           "(start_margin: (start: 10.0, end: 10.0), end_margin: (start: 20.0, end: 20.0), use_aabb: false)",
           "(start_margin: 10.0..10.0, end_margin: 20.0..20.0, use_aabb: false)", "(use_aabb: true)",
           "(use_aabb: maybe)",
           "(start_margin: (start: NaN, end: inf), end_margin: (start: -inf, end: NaN), use_aabb: true)", "",
           "(", "(start_margin: ", "[1, 2]", "(end_margin: " + deep + ")", deep}) {
    auto value = kelvra_reflect::read_reflect_text(text, range, registry);
    if (value) {
      // Of all the texts only the bare flag may be read, and even then the value lacks both
      // margins, so no range can be built from it.
      EXPECT_EQ(text, "(use_aabb: true)");
      EXPECT_EQ(FromReflect<VisibilityRange>::from_reflect(value->as_ref()), std::nullopt);
      continue;
    }
    EXPECT_FALSE(value.error().message().empty());
    // Picks the texts that get as far as a margin's value, including the deeply nested one. Their
    // error must name the margin's type; the others, which break off earlier or have another
    // shape, only need some message.
    if (text.find("margin: (") != std::string::npos || text.find("margin: 1") != std::string::npos) {
      EXPECT_NE(value.error().message().find("core::ops::Range<f32>"), std::string::npos)
          << value.error().message();
    }
  }
}

}  // namespace range_test
}  // namespace kelvra_camera::visibility
