/*
 * Runs the visibility pass over worlds built for each test and compares the per-view lists, the
 * `ViewVisibility` flags, the batch sizes and the record of previously visible entities with
 * expected ones. Most tests spawn cameras and entities, build a `Frames`, run frames and read the
 * result through `listed`, `view_visible` or `outcome_of`. `expected_outcome` repeats the culling
 * decisions in a plain loop and serves as the reference for random and changing worlds. The last
 * tests derive boxes from meshes and let the plugins order the systems inside an `App`. Worker
 * pools are shared between tests through `pool_of`.
 */
#include "kelvra_camera/visibility/culling.hpp"

#include "kelvra_camera/visibility/plugins.hpp"
#include "kelvra_camera/visibility/range.hpp"
#include "kelvra_camera/visibility/render_layers.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_camera::visibility {
namespace culling_test {

using camera::Camera;
using kelvra_ecs::Entity;
using kelvra_ecs::Local;
using kelvra_ecs::TypeId;
using kelvra_ecs::World;
using kelvra_tasks::TaskPool;
using kelvra_tasks::TaskPoolBuilder;
using kelvra_transform::GlobalTransform;
using primitives::Aabb;
using primitives::Frustum;
using primitives::HalfSpace;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Empty tags whose type ids serve as keys of the per-class lists.
struct MeshClass {};
struct LightClass {};

// Creates a pool the first time a thread count is asked for and hands out the same one afterwards.
// The returned reference stays valid for later calls, because the map owns each pool through a
// pointer and entries are not removed. The lock covers both lookup and creation.
const TaskPool& pool_of(std::size_t threads) {
  static std::mutex mutex;
  static std::map<std::size_t, std::unique_ptr<TaskPool>> pools;
  const std::lock_guard lock(mutex);
  auto& pool = pools[threads];
  if (!pool) pool = std::make_unique<TaskPool>(TaskPoolBuilder().worker_count(threads).build());
  return *pool;
}

// The axis-aligned box -10 < x < 10, -10 < y < 10, -100 < z < 0, the last one the far half-space.
Frustum box_frustum() {
  Frustum frustum;
  // Each half-space is a normal and an offset d, and a point is inside where n·p + d is positive.
  // For the first one, x = -9 gives -9 + 10 = 1, inside, and x = -11 gives -1, outside.
  frustum.half_spaces = {HalfSpace{{1, 0, 0, 10}},  HalfSpace{{-1, 0, 0, 10}}, HalfSpace{{0, 1, 0, 10}},
                         HalfSpace{{0, -1, 0, 10}}, HalfSpace{{0, 0, -1, 0}},  HalfSpace{{0, 0, 1, 100}}};
  return frustum;
}

// Only the camera and its frustum are given here, yet `listed` dereferences `VisibleEntities` on
// the same entity, so that component must be present by the time a list is read.
Entity spawn_camera(World& world, const Frustum& frustum = box_frustum()) {
  return world.spawn(std::make_tuple(Camera{}, frustum)).id();
}

VisibilityClass classes_of(std::initializer_list<TypeId> ids) {
  VisibilityClass classes;
  for (const TypeId id : ids) classes.push(id);
  return classes;
}

// A visible, classed mesh entity at `at`, with a box when `aabb` is given.
Entity spawn_entity(World& world, vecmath::Vec3 at, std::optional<Aabb> aabb = Aabb{{0, 0, 0}, {1, 1, 1}}) {
  // Inherited visibility and the global transform are written by hand, because `Frames` runs no
  // system that would derive them from parents or local transforms.
  auto entity = world.spawn(std::make_tuple(InheritedVisibility{true}, ViewVisibility{},
                                            classes_of({kelvra_ecs::type_id<MeshClass>()}),
                                            GlobalTransform::from_xyz(at.x, at.y, at.z)));
  if (aabb) entity.insert(*aabb);
  return entity.id();
}

// The frame's three culling systems, in order, on one pool, with a reader after them that records
// which `ViewVisibility` values were written during the frame.
class Frames {
 public:
  // The systems capture `this`, so the object must stay at its address while they exist; the mutex
  // member already rules out copying and moving it.
  Frames(World& world, const TaskPool& pool) : pool_(&pool) {
    world.init_resource<PreviousVisibleEntities>();
    systems_.push_back(boxed(kelvra_ecs::into_system<&reset_view_visibility>()));
    // `pool_` is read on each run, so a changed pool takes effect with the next frame, while the
    // `Local` scratch is kept from frame to frame. A missing range table is passed as null, which
    // is a different case from an empty one.
    systems_.push_back(boxed(
        kelvra_ecs::into_system([this](Local<CheckVisibilityScratch> scratch, CheckVisibilityViewQuery views,
                                       CheckVisibilityEntityQuery entities,
                                       std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                                       kelvra_ecs::ResMut<PreviousVisibleEntities> previous) {
          check_visibility_in(*pool_, *scratch, views, entities, ranges ? &ranges->get() : nullptr,
                              previous.get_mut(), &on_batch_);
        })));
    systems_.push_back(boxed(kelvra_ecs::into_system<&mark_newly_hidden_entities_invisible>()));
    // Has to come last: `is_changed` covers writes since this system's own previous run, so from
    // here it sees what the three systems before it wrote in the current frame.
    systems_.push_back(boxed(kelvra_ecs::into_system(
        [this](kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Ref<ViewVisibility>>> entities) {
          written_.clear();
          entities.for_each([this](Entity entity, kelvra_ecs::Ref<ViewVisibility> visibility) {
            if (visibility.is_changed()) written_.push_back(entity);
          });
        })));
    for (auto& system : systems_) (void)system->initialize(world);
    // What the world was spawned with counts as written before the first frame.
    (void)systems_.back()->run(world);
  }

  // Batch sizes are cleared first, so `batches()` describes one frame alone. A failing assertion
  // leaves this function but not the test that called it.
  void frame(World& world) {
    batches_.clear();
    for (auto& system : systems_) ASSERT_TRUE(system->run(world));
    world.clear_trackers();
  }

  // Keeps the systems and their scratch, so a test can go on with another thread count on top of
  // what earlier frames left behind. The pool must outlive its use here.
  void use_pool(const TaskPool& pool) { pool_ = &pool; }
  // The entities whose `ViewVisibility` was written in the last frame.
  [[nodiscard]] const std::vector<Entity>& written() const { return written_; }
  // The entity counts of the last frame's batches, sorted.
  [[nodiscard]] std::vector<std::size_t> batches() const {
    // Batches may finish in any order on the workers, so the sizes are sorted in a copy before
    // they are compared.
    std::vector<std::size_t> sizes = batches_;
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  }

 private:
  template <class S>
  static kelvra_ecs::BoxedSystem boxed(S system) {
    return std::make_unique<S>(std::move(system));
  }

  const TaskPool* pool_;
  std::vector<kelvra_ecs::BoxedSystem> systems_;
  std::vector<Entity> written_;
  // Guards `batches_` while the observer is called from several workers. The other accesses happen
  // before or after the pass, when no batch is running.
  std::mutex batch_mutex_;
  std::vector<std::size_t> batches_;
  CheckVisibilityBatchObserver on_batch_ = [this](std::size_t visited) {
    const std::lock_guard lock(batch_mutex_);
    batches_.push_back(visited);
  };
};

// Returns a copy, so the result stays usable after a later frame has rebuilt the list. Its order
// depends on the pass; tests with more than one entry compare without order.
std::vector<Entity> listed(World& world, Entity view, TypeId class_id = kelvra_ecs::type_id<MeshClass>()) {
  const auto span = world.get<VisibleEntities>(view)->get(class_id);
  return std::vector<Entity>(span.begin(), span.end());
}

bool view_visible(World& world, Entity entity) { return world.get<ViewVisibility>(entity)->get(); }

TEST(CheckVisibility, TestsBoxesAgainstTheFirstFiveHalfSpaces) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    vecmath::Vec3 at;
    std::optional<Aabb> aabb;
    bool visible;
  };
  // For the plane x > -10 the value is x + 10 plus the reach. The radius 1 sphere at -10.5 gives
  // -0.5 + 1 = 0.5 and is kept. The square at -11.2 gives -1.2 + 1.414 for its sphere, which
  // passes, but -1.2 + 1 for the box, which culls. The offset box has its centre at -12 + 3 = -9.
  // Half extents of -1 at -9.5 give 0.5 - 1 = -0.5. An entity at z = -1000 is past the sixth plane
  // and still visible, as that plane is not consulted.
  const Case cases[] = {
      {"inside", {0, 0, -50}, Aabb{{0, 0, 0}, {1, 1, 1}}, true},
      // The sphere of radius 1 exactly touches x = -10 from outside: n·C + w + r = 0.
      {"sphere touching from outside", {-11, 0, -50}, Aabb{{0, 0, 0}, {1, 0, 0}}, false},
      {"sphere crossing the plane", {-10.5f, 0, -50}, Aabb{{0, 0, 0}, {1, 0, 0}}, true},
      // The flat square's sphere (radius sqrt 2) reaches inside; the box itself does not.
      {"only the box test culls", {-11.2f, 0, -50}, Aabb{{0, 0, 0}, {1, 1, 0}}, false},
      {"box centre offset into view", {-12, 0, -50}, Aabb{{3, 0, 0}, {1, 1, 1}}, true},
      // A reversed box reaches less far than its centre: the box test culls it just inside.
      {"negative half extents", {-9.5f, 0, -50}, Aabb{{0, 0, 0}, {-1, -1, -1}}, false},
      {"beyond the far plane", {0, 0, -1000}, Aabb{{0, 0, 0}, {1, 1, 1}}, true},
      {"behind the near plane", {0, 0, 5}, Aabb{{0, 0, 0}, {1, 1, 1}}, false},
      {"no box", {500, 0, 5}, std::nullopt, true},
      {"NaN centre", {500, 0, 0}, Aabb{{nan, 0, 0}, {1, 1, 1}}, true},
      {"NaN extent", {500, 0, 0}, Aabb{{0, 0, 0}, {nan, 1, 1}}, true},
      {"NaN translation", {nan, 0, 0}, Aabb{{0, 0, 0}, {1, 1, 1}}, true},
      {"infinite translation", {-INFINITY, 0, -50}, Aabb{{0, 0, 0}, {1, 1, 1}}, false},
  };
  World world;
  const Entity view = spawn_camera(world);
  std::vector<Entity> entities;
  for (const Case& c : cases) entities.push_back(spawn_entity(world, c.at, c.aabb));
  Frames frames(world, pool_of(4));
  frames.frame(world);
  const std::vector<Entity> visible = listed(world, view);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // List and flag are checked separately, since an entity could be flagged visible without being
    // listed.
    const bool is_listed = std::find(visible.begin(), visible.end(), entities[i]) != visible.end();
    EXPECT_EQ(is_listed, cases[i].visible) << cases[i].what;
    EXPECT_EQ(view_visible(world, entities[i]), cases[i].visible) << cases[i].what;
  }
}

TEST(CheckVisibility, CullingMarkersSkipOnlyTheFrustumTests) {
  World world;
  const Entity plain_view = spawn_camera(world);
  const Entity no_cpu_view = spawn_camera(world);
  world.entity_mut(no_cpu_view).insert(NoCpuCulling{});
  const Entity layer_view = spawn_camera(world);
  world.entity_mut(layer_view).insert(RenderLayers::layer(1));

  // x = 500 is far outside the box frustum, so whatever is listed from there got in by skipping
  // the frustum tests, not by passing them.
  const Entity outside = spawn_entity(world, {500, 0, -50});
  const Entity outside_unculled = spawn_entity(world, {500, 0, -50});
  world.entity_mut(outside_unculled).insert(NoFrustumCulling{});
  const Entity outside_on_layer_1 = spawn_entity(world, {500, 0, -50});
  world.entity_mut(outside_on_layer_1).insert(std::make_tuple(NoFrustumCulling{}, RenderLayers::layer(1)));
  const Entity hidden = spawn_entity(world, {0, 0, -50});
  // This one stands inside the frustum, so its inherited visibility is the one thing that keeps it
  // out of the lists.
  world.get_mut<InheritedVisibility>(hidden)->value = false;

  Frames frames(world, pool_of(1));
  frames.frame(world);
  EXPECT_THAT(listed(world, plain_view), ElementsAre(outside_unculled));
  // The marker on the view admits `outside` as well, but not the layer 1 entity, which shares no
  // layer with a view that has no `RenderLayers`.
  EXPECT_THAT(listed(world, no_cpu_view), UnorderedElementsAre(outside, outside_unculled));
  // The layer test still applies to entities that skip the frustum tests.
  EXPECT_THAT(listed(world, layer_view), ElementsAre(outside_on_layer_1));
  EXPECT_FALSE(view_visible(world, hidden));
}

TEST(CheckVisibility, RangedEntitiesNeedTheirViewsBitWhenTheTableExists) {
  World world;
  const Entity near_view = spawn_camera(world);
  const Entity far_view = spawn_camera(world);
  const Entity ranged = spawn_entity(world, {0, 0, -50});
  world.entity_mut(ranged).insert(VisibilityRange({0, 0}, {10, 10}));
  const Entity unranged = spawn_entity(world, {0, 0, -50});
  Frames frames(world, pool_of(4));

  // Without the table nothing is range-culled.
  frames.frame(world);
  EXPECT_THAT(listed(world, near_view), UnorderedElementsAre(ranged, unranged));

  // An existing empty table culls every ranged entity in every view.
  world.insert_resource(VisibleEntityRanges{});
  frames.frame(world);
  EXPECT_THAT(listed(world, near_view), ElementsAre(unranged));
  EXPECT_THAT(listed(world, far_view), ElementsAre(unranged));
  EXPECT_FALSE(view_visible(world, ranged));

  // Only the view whose bit is set keeps it.
  VisibleEntityRanges& table = world.resource_mut<VisibleEntityRanges>();
  // The view's index selects a bit of the entity's mask. Mask 0b01 has bit 0 set, so the near view
  // at index 0 keeps the entity and the far view at index 1 does not.
  table.view_indices[near_view] = 0;
  table.view_indices[far_view] = 1;
  table.entity_view_masks[ranged] = 0b01;
  frames.frame(world);
  EXPECT_THAT(listed(world, near_view), UnorderedElementsAre(ranged, unranged));
  EXPECT_THAT(listed(world, far_view), ElementsAre(unranged));
  EXPECT_TRUE(view_visible(world, ranged));
}

TEST(CheckVisibility, InactiveCamerasKeepTheirListsWhileTheirEntitiesTurnOff) {
  World world;
  const Entity active = spawn_camera(world);
  const Entity other = spawn_camera(world);
  world.entity_mut(other).insert(RenderLayers::layer(2));
  const Entity seen_by_both = spawn_entity(world, {0, 0, -50});
  // On layer 0 it is seen by `active`, which has no layers of its own, and on layer 2 by `other`.
  world.entity_mut(seen_by_both).insert(RenderLayers::from_layers({0, 2}));
  const Entity seen_by_other = spawn_entity(world, {0, 0, -50});
  world.entity_mut(seen_by_other).insert(RenderLayers::layer(2));
  Frames frames(world, pool_of(4));
  frames.frame(world);
  // Makes sure the flag was on first; otherwise finding it off after the camera is disabled would
  // prove nothing.
  ASSERT_TRUE(view_visible(world, seen_by_other));

  world.get_mut<Camera>(other)->is_active = false;
  frames.frame(world);
  // The list is stale on purpose: an inactive view is not rebuilt. The flags count active views
  // alone, so `seen_by_other` is still listed here and yet no longer visible.
  EXPECT_THAT(listed(world, other), UnorderedElementsAre(seen_by_both, seen_by_other));
  EXPECT_THAT(listed(world, active), ElementsAre(seen_by_both));
  EXPECT_FALSE(view_visible(world, seen_by_other));
  EXPECT_TRUE(view_visible(world, seen_by_both));
}

TEST(CheckVisibility, ViewVisibilityIsWrittenOnlyWhenItFlips) {
  World world;
  spawn_camera(world);
  spawn_camera(world);  // a second view that sees the same entities must not write them again
  const Entity mover = spawn_entity(world, {0, 0, -50});
  const Entity still = spawn_entity(world, {0, 0, -50});
  const Entity outside = spawn_entity(world, {500, 0, -50});
  // No class: set visible, listed nowhere, and kept visible from frame to frame.
  const Entity unclassed = spawn_entity(world, {0, 0, -50});
  world.get_mut<VisibilityClass>(unclassed)->classes.clear();
  Frames frames(world, pool_of(4));

  // Where the mover stands each frame, and whether it is visible there.
  const std::vector<std::pair<float, bool>> path = {{0, true},  {1, true},  {500, false}, {600, false},
                                                    {-2, true}, {-3, true}, {0, true},    {-500, false}};
  // Everything starts invisible, so the mover flips in frames 0, 2, 4 and 7. Moves that stay on
  // one side, such as 500 to 600 or -2 to -3, must cause no write.
  bool was_visible = false;
  for (std::size_t frame = 0; frame < path.size(); ++frame) {
    *world.get_mut<GlobalTransform>(mover) = GlobalTransform::from_xyz(path[frame].first, 0, -50);
    frames.frame(world);
    SCOPED_TRACE(frame);
    EXPECT_EQ(view_visible(world, mover), path[frame].second);
    EXPECT_TRUE(view_visible(world, still));
    EXPECT_TRUE(view_visible(world, unclassed));
    EXPECT_FALSE(view_visible(world, outside));
    std::vector<Entity> expected;
    // Both become visible in the first frame and stay so; a write in a later frame would mean the
    // flag was turned off and on again. `outside` is not expected in any frame.
    if (frame == 0) expected = {still, unclassed};

    if (path[frame].second != was_visible) expected.push_back(mover);
    EXPECT_THAT(frames.written(), UnorderedElementsAreArray(expected));
    was_visible = path[frame].second;
  }
  // What is still recorded after the pass gets hidden by the system that follows, and the record
  // ends the frame empty.
  EXPECT_THAT(world.resource<PreviousVisibleEntities>().entities, IsEmpty());
}

TEST(CheckVisibility, ListsEveryClassAndRebuildsTheListsEachFrame) {
  World world;
  const Entity view = spawn_camera(world);
  const TypeId mesh = kelvra_ecs::type_id<MeshClass>();
  const TypeId light = kelvra_ecs::type_id<LightClass>();
  const Entity both = spawn_entity(world, {0, 0, -50});
  world.get_mut<VisibilityClass>(both)->push(light);
  const Entity twice = spawn_entity(world, {0, 0, -50});
  // Its class is already `MeshClass`, so the entity now carries the same class twice and is listed
  // twice; repeats are not merged.
  world.get_mut<VisibilityClass>(twice)->push(mesh);
  Frames frames(world, pool_of(1));
  frames.frame(world);
  EXPECT_THAT(listed(world, view, mesh), UnorderedElementsAre(both, twice, twice));
  EXPECT_THAT(listed(world, view, light), ElementsAre(both));

  // A class that sees nothing keeps an empty list.
  world.get_mut<InheritedVisibility>(both)->value = false;
  frames.frame(world);
  EXPECT_THAT(listed(world, view, mesh), ElementsAre(twice, twice));
  // The key stays in the map with an empty list, so it is the entry that is counted here, not its
  // entities.
  EXPECT_EQ(world.get<VisibleEntities>(view)->entities.count(light), 1u);
  EXPECT_THAT(listed(world, view, light), IsEmpty());
}

// Entities in tables of the given sizes (each size its own archetype), one view.
void spawn_tables(World& world, std::initializer_list<std::size_t> sizes) {
  spawn_camera(world);
  // The three lowest bits choose the markers, which gives eight distinct sets. A ninth size would
  // share a table with the first and upset the batch counts.
  std::size_t table = 0;
  for (const std::size_t size : sizes) {
    for (std::size_t i = 0; i < size; ++i) {
      const Entity entity = spawn_entity(world, {0, 0, -50});
      // Distinct marker sets give each size a table of its own.
      if (table & 1u) world.entity_mut(entity).insert(NoFrustumCulling{});
      if (table & 2u) world.entity_mut(entity).insert(RenderLayers{});
      if (table & 4u) world.entity_mut(entity).insert(VisibilityRange({0, 0}, {1, 1}));
    }
    ++table;
  }
}

TEST(CheckVisibility, BatchesFollowTheLargestTable) {
  struct Case {
    std::initializer_list<std::size_t> tables;
    std::size_t threads;
    std::vector<std::size_t> batches;
  };
  // The batch size is the largest table divided by the thread count, rounded up: 10,000 over 3
  // threads gives 3334, so the batches are 3334, 3334 and the remaining 3332. With tables of 100,
  // 10, 10, 10 and 7 on 4 threads the size is 25: four batches from the first table, one of 30
  // from the next three, and a last one of 7.
  const Case cases[] = {
      {{1}, 4, {1}},
      {{100}, 4, {25, 25, 25, 25}},
      {{10'000}, 4, {2500, 2500, 2500, 2500}},
      {{10'000}, 3, {3332, 3334, 3334}},
      // Small tables are grouped until they hold one batch: 10 + 10 + 10 reaches 25.
      {{100, 10, 10, 10, 7}, 4, {7, 25, 25, 25, 25, 30}},
      // One thread: the whole pass is one batch on the calling thread.
      {{10'000, 100}, 1, {10'100}},
  };
  for (const Case& c : cases) {
    World world;
    spawn_tables(world, c.tables);
    Frames frames(world, pool_of(c.threads));
    frames.frame(world);
    EXPECT_EQ(frames.batches(), c.batches) << "threads " << c.threads;
  }
}

// What each view lists, per class, sorted, and which entities are visible.
struct Outcome {
  // Keyed by view and class id. Plain integers and sorted lists make two outcomes comparable even
  // when batches finished in another order.
  std::map<std::pair<std::uint64_t, std::size_t>, std::vector<std::uint64_t>> lists;
  std::vector<std::uint64_t> visible;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcome_of(World& world) {
  Outcome out;
  kelvra_ecs::QueryState<std::tuple<Entity, const VisibleEntities&>> views(world);
  views.query(world).for_each([&](Entity view, const VisibleEntities& visible) {
    for (const auto& [class_id, list] : visible.entities) {
      // Indexing creates the entry even when the list is empty, so an empty list and an absent one
      // count as different outcomes.
      auto& sorted = out.lists[{view.to_u64(), class_id.value}];
      for (const Entity e : list) sorted.push_back(e.to_u64());
      std::sort(sorted.begin(), sorted.end());
    }
  });
  kelvra_ecs::QueryState<std::tuple<Entity, const ViewVisibility&>> entities(world);
  entities.query(world).for_each([&](Entity entity, const ViewVisibility& visibility) {
    if (visibility.get()) out.visible.push_back(entity.to_u64());
  });
  std::sort(out.visible.begin(), out.visible.end());
  return out;
}

// The same decisions made one entity at a time with the frustum's own sphere and box tests.
Outcome expected_outcome(World& world) {
  // Call this after a frame has run. The class keys, and the whole lists of inactive views, are
  // taken from the lists that the pass left in the world; the rest is worked out anew.
  Outcome out;
  std::vector<std::uint64_t> visible;
  kelvra_ecs::QueryState<
      std::tuple<Entity, const VisibleEntities&, const Frustum&, kelvra_ecs::Option<const RenderLayers&>,
                 const Camera&, kelvra_ecs::Has<NoCpuCulling>>>
      views(world);
  kelvra_ecs::QueryState<std::tuple<Entity, const InheritedVisibility&, const VisibilityClass&,
                                    kelvra_ecs::Option<const RenderLayers&>, kelvra_ecs::Option<const Aabb&>,
                                    const GlobalTransform&, kelvra_ecs::Has<NoFrustumCulling>>>
      entities(world);
  views.query(world).for_each([&](Entity view, const VisibleEntities& lists, const Frustum& frustum,
                                  const RenderLayers* view_layers, const Camera& camera, bool no_cpu) {
    // Creates an entry for each class the view already knows, so that a class that now sees
    // nothing appears as an empty list, as it does in `outcome_of`.
    for (const auto& [class_id, list] : lists.entities) out.lists[{view.to_u64(), class_id.value}];
    // An inactive view keeps its old lists and adds nothing to the visible set, hence the early
    // return.
    if (!camera.is_active) {
      for (const auto& [class_id, list] : lists.entities) {
        auto& kept = out.lists[{view.to_u64(), class_id.value}];
        for (const Entity e : list) kept.push_back(e.to_u64());
      }
      return;
    }
    const RenderLayers& view_mask = view_layers ? *view_layers : RenderLayers::shared_default();
    entities.query(world).for_each([&](Entity entity, const InheritedVisibility& inherited,
                                       const VisibilityClass& classes, const RenderLayers* layers,
                                       const Aabb* aabb, const GlobalTransform& transform, bool no_frustum) {
      if (!inherited.get()) return;
      if (!view_mask.intersects(layers ? *layers : RenderLayers::shared_default())) return;
      // Any one of three things skips the frustum tests: the marker on the view, the marker on the
      // entity, or the lack of a box. The visibility and layer tests above apply regardless.
      if (!no_cpu && !no_frustum && aabb != nullptr) {
        const vecmath::Mat3A& m = transform.matrix3();
        // The sphere's radius is the length of the half extents taken through the transform. Scale
        // (1, 2, 0.5) and half extents (1, 1, 0) give a vector of length sqrt 5, about 2.24,
        // whatever the rotation.
        const vecmath::Vec3A reach = m.x_axis * aabb->half_extents.x + m.y_axis * aabb->half_extents.y +
                                     m.z_axis * aabb->half_extents.z;
        const primitives::Sphere sphere{transform.affine().transform_point3(aabb->center), reach.length()};
        if (!frustum.intersects_sphere(sphere, false)) return;
        if (!frustum.intersects_obb(*aabb, transform.affine(), true, false)) return;
      }
      visible.push_back(entity.to_u64());
      // Goes through the classes as they stand, so an entity with a repeated class is listed
      // repeatedly and one without classes is visible but unlisted.
      for (const TypeId id : classes) out.lists[{view.to_u64(), id.value}].push_back(entity.to_u64());
    });
  });
  for (auto& [key, list] : out.lists) std::sort(list.begin(), list.end());
  std::sort(visible.begin(), visible.end());
  // An entity seen by several views was pushed once for each. `unique` removes neighbouring
  // duplicates only, so the sort has to come first.
  visible.erase(std::unique(visible.begin(), visible.end()), visible.end());
  out.visible = visible;
  return out;
}

TEST(CheckVisibility, OneThreadAndManyGiveTheSameSetsOnRandomWorlds) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    // A fixed seed makes a failure repeatable on one toolchain. Distributions may give other
    // worlds elsewhere, which does no harm, as each comparison stays within one world.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coordinate(-40, 40);
    std::uniform_real_distribution<float> extent(0, 4);
    std::uniform_int_distribution<int> pick(0, 7);
    World world;
    for (int v = 0; v < 4; ++v) {
      Frustum frustum = box_frustum();
      // Moves the four side planes to offsets between 0 and 20, so the views differ in what they
      // cull; the last two planes stay as they are.
      for (std::size_t i = 0; i < 4; ++i) frustum.half_spaces[i].normal_d.w = extent(rng) * 5;
      const Entity view = spawn_camera(world, frustum);
      // Layer 70 lies beyond the first 64, so a layer mask held in a single 64-bit word could not
      // represent it.
      if (v == 1) world.entity_mut(view).insert(RenderLayers::from_layers({1, 70}));
      if (v == 2) world.entity_mut(view).insert(NoCpuCulling{});
    }
    const Entity inactive = spawn_camera(world);
    for (int i = 0; i < 3000; ++i) {
      const Entity entity = spawn_entity(
          world, {coordinate(rng), coordinate(rng), coordinate(rng) - 40},
          pick(rng) == 0 ? std::nullopt
                         : std::optional(Aabb{{extent(rng) - 2, 0, 0}, {extent(rng), extent(rng), 0}}));
      // Values 0 and 7 match no branch, so about a quarter of the entities stay plain.
      const int kind = pick(rng);
      auto e = world.entity_mut(entity);
      if (kind == 1) e.insert(NoFrustumCulling{});
      if (kind == 2) e.insert(RenderLayers::layer(70));
      if (kind == 3) e.get_mut<VisibilityClass>()->push(kelvra_ecs::type_id<LightClass>());
      if (kind == 4) e.get_mut<InheritedVisibility>()->value = false;
      if (kind == 5) e.get_mut<VisibilityClass>()->classes.clear();
      // Uneven scale together with rotation makes the box oblique to the planes. The translation
      // is read from the old transform so that the entity stays in place.
      if (kind == 6) {
        const float turn = extent(rng);
        e.insert(GlobalTransform(vecmath::Affine3A::from_scale_rotation_translation(
            vecmath::Vec3(1, 2, 0.5f), vecmath::Quat::from_rotation_z(turn),
            vecmath::Vec3(e.get<GlobalTransform>()->translation()))));
      }
    }
    // Switched off before the first frame, so this view is skipped in both runs.
    world.get_mut<Camera>(inactive)->is_active = false;

    Frames frames(world, pool_of(1));
    frames.frame(world);
    const Outcome serial = outcome_of(world);
    EXPECT_EQ(serial, expected_outcome(world));
    // The second frame reuses the same systems and their scratch, so it also checks that nothing
    // kept from the one-thread run distorts the result.
    frames.use_pool(pool_of(8));
    frames.frame(world);
    EXPECT_EQ(outcome_of(world), serial);
    // Nothing in the world changed between the two frames, so no flag may be written although the
    // lists were rebuilt.
    EXPECT_THAT(frames.written(), IsEmpty());
  }
}

// The pass alone on a record the test fills: every entity any active view lists leaves it, and only
// those. The entities: `both` is seen by both views, `second_only` by the layer-1 view alone, `hidden`
// by neither; `reused` took the index of the despawned `gone`. The `crowd` seen by the first view is
// large enough for a record of many parts, which the batches mark while they find entities visible;
// one of them, `unrecorded`, is left out of some records. A record as large as what the first view
// sees, but with one entity it does not see in place of one it sees, is emptied at once, wrongly, if
// the pass takes a mark a previous pass (an earlier case) made, or the mark of a despawned entity,
// for the record's.
TEST(CheckVisibility, TakesExactlyTheListedEntitiesOutOfTheRecord) {
  World world;
  world.init_resource<PreviousVisibleEntities>();
  spawn_camera(world);
  const Entity layer_one_view = spawn_camera(world);
  world.entity_mut(layer_one_view).insert(RenderLayers::layer(1));
  const Entity both = spawn_entity(world, {0, 0, -50});
  world.entity_mut(both).insert(RenderLayers::from_layers({0, 1}));
  const Entity second_only = spawn_entity(world, {0, 0, -50});
  world.entity_mut(second_only).insert(RenderLayers::layer(1));
  const Entity hidden = spawn_entity(world, {500, 0, -50});
  const Entity gone = spawn_entity(world, {500, 0, -50});
  world.despawn(gone);
  const Entity reused = spawn_entity(world, {0, 0, -50});
  // The cases with `gone` and `reused` mean something only if the index was really taken again, so
  // this is asserted first.
  ASSERT_EQ(reused.index(), gone.index());
  ASSERT_NE(reused, gone);
  std::vector<Entity> crowd;
  for (int i = 0; i < 20'000; ++i) crowd.push_back(spawn_entity(world, {0, 0, -50}));
  const Entity unrecorded = crowd[crowd.size() / 2];
  const auto with_crowd = [&](std::vector<Entity> record, bool all) {
    for (const Entity entity : crowd) {
      if (all || entity != unrecorded) record.push_back(entity);
    }
    return record;
  };

  struct Case {
    const char* what;
    std::vector<Entity> record;
    std::vector<Entity> left;
  };
  // The first view sees `both`, `reused` and the 20,000 of the crowd, 20,002 in all. The record
  // with `hidden` in place of `unrecorded` also has 20,002 entries, and so has the one with `gone`
  // in place of `reused`. A shortcut that compared counts alone would empty both, yet one entity
  // must stay in each.
  const Case cases[] = {
      {"everything recorded is seen", {both, second_only, reused}, {}},
      {"an entity no view sees stays", {both, hidden}, {hidden}},
      {"the second view claims what the first left", {both, second_only, hidden}, {hidden}},
      {"a despawned entity is not the one that took its index", {gone, both}, {gone}},
      {"a despawned entity alone", {gone}, {gone}},
      {"a despawned entity beside the one that took its index", {gone, reused, both}, {gone}},
      {"everything seen, crowd included, is recorded", with_crowd({both, second_only, reused}, true), {}},
      {"one seen entity unrecorded, one recorded unseen", with_crowd({both, reused, hidden}, false), {hidden}},
      {"a despawned entity in place of the one that took its index", with_crowd({gone, both}, true), {gone}},
  };
  for (const std::size_t threads : {1, 4, 8}) {
    // One system serves all cases of a thread count, so its `Local` scratch still carries the
    // marks of the earlier cases. Building a new one per case would hide errors from stale marks.
    auto check = kelvra_ecs::into_system(
        [&](Local<CheckVisibilityScratch> scratch, CheckVisibilityViewQuery views,
            CheckVisibilityEntityQuery entities, kelvra_ecs::ResMut<PreviousVisibleEntities> previous) {
          check_visibility_in(pool_of(threads), *scratch, views, entities, nullptr, previous.get_mut());
        });
    (void)check.initialize(world);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
      kelvra_ecs::EntityHashSet& record = world.resource_mut<PreviousVisibleEntities>().entities;
      record.clear();
      for (const Entity entity : c.record) record.insert(entity);
      ASSERT_TRUE(check.run(world));
      const kelvra_ecs::EntityHashSet& left = world.resource<PreviousVisibleEntities>().entities;
      EXPECT_THAT(std::vector<Entity>(left.begin(), left.end()), UnorderedElementsAreArray(c.left));
    }
  }
}

// An empty marker; inserting or removing it moves an entity to another table and so changes its
// row.
struct Parked {};

// What the culling keeps for each row from frame to frame must never show: after every change to a
// transform, a box or the rows of a table, the next frame decides as if nothing had been kept.
TEST(CheckVisibility, FollowsEveryChangeToTransformsBoxesAndRows) {
  World world;
  const Entity view = spawn_camera(world);
  // Even entities inside the view, odd ones beside it; 300 rows cut into batches of 75.
  std::vector<Entity> entities;
  for (int i = 0; i < 300; ++i) entities.push_back(spawn_entity(world, {i % 2 == 0 ? 0.0f : 500.0f, 0, -50}));
  // The last row once the last entity has taken the place of entities[2].
  const Entity wanderer = entities[298];
  const auto move = [&](Entity entity, float x) {
    *world.get_mut<GlobalTransform>(entity) = GlobalTransform::from_xyz(x, 0, -50);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on each other, so their order must be kept. The box with half extent 600
  // around x = 500 reaches from -100 to 1100 and so covers the view. The wanderer leaves its
  // table, moves out while parked and returns to its old row, where anything remembered for that
  // row would still call it visible.
  const Step steps[] = {
      {"first frame", [] {}},
      {"nothing changed", [] {}},
      {"a transform moves out", [&] { move(entities[0], 500); }},
      {"a box grows into view", [&] { *world.get_mut<Aabb>(entities[1]) = Aabb{{0, 0, 0}, {600, 1, 1}}; }},
      {"a row is taken over by the last one", [&] { world.despawn(entities[2]); }},
      {"the last row leaves its table", [&] { world.entity_mut(wanderer).insert(Parked{}); }},
      {"it moves out while away", [&] { move(wanderer, 500); }},
      {"it comes back to the row it left", [&] { world.entity_mut(wanderer).remove<Parked>(); }},
      {"a frame without the camera", [&] {
         // No active view examines the entity in the frame in which it moves, so the change must
         // still be noticed when the camera comes back.
         world.get_mut<Camera>(view)->is_active = false;
         move(entities[4], 500);
       }},
      {"the camera again", [&] { world.get_mut<Camera>(view)->is_active = true; }},
  };
  // A single `Frames` runs through all steps, as the state kept between frames is what is being
  // tested.
  Frames frames(world, pool_of(4));
  for (const Step& step : steps) {
    step.change();
    frames.frame(world);
    EXPECT_EQ(outcome_of(world), expected_outcome(world)) << step.what;
  }
  EXPECT_FALSE(view_visible(world, wanderer));
  EXPECT_FALSE(view_visible(world, entities[4]));
  EXPECT_TRUE(view_visible(world, entities[1]));
}

// The bounds depend on positions alone, so the tests may pass counts that do not make up whole
// triangles.
kelvra_mesh::Mesh mesh_with_positions(std::vector<std::array<float, 3>> positions) {
  kelvra_mesh::Mesh mesh(
      platform::gpu::PrimitiveTopology::TriangleList,
      kelvra_asset::RenderAssetUsages::MAIN_WORLD | kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  mesh.insert_attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION,
                        std::span<const std::array<float, 3>>(positions));
  return mesh;
}

TEST(CalculateBounds, BoxesThePositionsOfAMesh) {
  const kelvra_mesh::Mesh no_positions(platform::gpu::PrimitiveTopology::TriangleList,
                                       kelvra_asset::RenderAssetUsages::MAIN_WORLD);
  // A mesh without the attribute and one with an empty attribute both give no box, whereas a
  // single point gives a box of zero size.
  EXPECT_EQ(mesh_positions_aabb(no_positions), std::nullopt);
  EXPECT_EQ(mesh_positions_aabb(mesh_with_positions({})), std::nullopt);
  EXPECT_EQ(mesh_positions_aabb(mesh_with_positions({{1, 2, 3}})), (Aabb{{1, 2, 3}, {0, 0, 0}}));
  // x runs from -3 to 1, so its centre is -1 and its half extent 2. y from -2 to 4 gives 1 and 3,
  // and z from 3 to 7 gives 5 and 2.
  EXPECT_EQ(mesh_positions_aabb(mesh_with_positions({{1, -2, 3}, {-3, 4, 3}, {0, 0, 7}})),
            (Aabb{{-1, 1, 5}, {2, 3, 2}}));
}

TEST(CalculateBounds, ALateMeshIsBoxedOnItsFirstFrameAndCulledTheSameFrame) {
  kelvra_app::App app;
  app.add_plugins(VisibilityPlugin{});
  World& world = app.world();
  world.insert_resource(kelvra_asset::Assets<kelvra_mesh::Mesh>{});
  const Entity view = spawn_camera(world);
  // A handle with a fixed id can be given to entities before any mesh exists; the mesh is stored
  // under the same id later on.
  const kelvra_asset::Handle<kelvra_mesh::Mesh> late(platform::base::Uuid::from_u128(0x5eed));
  const Entity mesh = world.spawn(kelvra_mesh::Mesh3d{late}).id();
  const Entity unculled = world.spawn(std::make_tuple(kelvra_mesh::Mesh3d{late}, NoFrustumCulling{})).id();
  const Entity flat = world.spawn(kelvra_mesh::Mesh2d{late}).id();
  const TypeId mesh3d = kelvra_ecs::type_id<kelvra_mesh::Mesh3d>();

  // Until the mesh is there nothing has a box, so nothing is culled.
  for (int frame = 0; frame < 3; ++frame) {
    app.update();
    EXPECT_EQ(world.get<Aabb>(mesh), nullptr);
    EXPECT_TRUE(view_visible(world, mesh));
    EXPECT_THAT(listed(world, view, mesh3d), UnorderedElementsAre(mesh, unculled));
  }

  // Far to the side of the view: boxed and culled in the same frame.
  ASSERT_TRUE(world.resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>()
                  .insert(late.id(), mesh_with_positions({{500, -1, -50}, {502, 1, -52}}))
                  .has_value());
  app.update();
  // The two positions span 500 to 502, -1 to 1 and -52 to -50, which gives centre (501, 0, -51)
  // and half extents of 1. Culling in this same update means that the box was in place before the
  // visibility check ran.
  ASSERT_NE(world.get<Aabb>(mesh), nullptr);
  EXPECT_EQ(*world.get<Aabb>(mesh), (Aabb{{501, 0, -51}, {1, 1, 1}}));
  EXPECT_FALSE(view_visible(world, mesh));
  EXPECT_THAT(listed(world, view, mesh3d), ElementsAre(unculled));
  // The mesh marked `NoFrustumCulling` gets no box, and neither does the `Mesh2d` entity here, so
  // both remain visible far off to the side.
  EXPECT_EQ(world.get<Aabb>(unculled), nullptr);
  EXPECT_EQ(world.get<Aabb>(flat), nullptr);
  EXPECT_TRUE(view_visible(world, flat));
}

TEST(CheckVisibility, SeesTheRangeTableOfTheSameFrame) {
  kelvra_app::App app;
  app.add_plugins(VisibilityPlugin{});
  app.add_plugins(VisibilityRangePlugin{});
  World& world = app.world();
  world.insert_resource(kelvra_asset::Assets<kelvra_mesh::Mesh>{});
  spawn_camera(world);
  // Five units from the origin lies within the range that ends at 10. Moving the entity to 50
  // keeps it in front of the view but out of range.
  const Entity ranged = spawn_entity(world, {0, 0, -5});
  world.entity_mut(ranged).insert(VisibilityRange({0, 0}, {10, 10}));
  app.update();
  EXPECT_TRUE(view_visible(world, ranged));
  *world.get_mut<GlobalTransform>(ranged) = GlobalTransform::from_xyz(0, 0, -50);
  // One update must be enough: the range table has to be rebuilt before the visibility check reads
  // it. With the table of the previous update the entity would still count as visible.
  app.update();
  EXPECT_FALSE(view_visible(world, ranged));
}

}  // namespace culling_test
}  // namespace kelvra_camera::visibility
