// The extraction of cameras' cluster grids and lists.

#include "kelvra_pbr/cluster/systems.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cluster_extraction_test {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_light::cluster::Clusters;
using kelvra_light::cluster::VisibleClusterableObjects;
using kelvra_pbr::cluster::ClusterObjectCounts;
using kelvra_pbr::cluster::ExtractedClusterableObjects;
using kelvra_pbr::cluster::ExtractedClusterConfig;
using kelvra_render::sync_world::RenderEntity;
using Element = kelvra_pbr::cluster::ExtractedClusterableObjectElement;

// Runs the extraction between a main and a render world and checks what it leaves on the render
// twin of each camera. In a frame the extraction runs, its queued commands are applied, and a
// second system then notes in this resource the views whose lists were written since its own last
// run. That tells a view extracted again from one that kept its lists, which equal contents could
// not show. Switching cameras off, changing grids and giving objects their twins late drive the
// cases.
struct ChangedViews {
  std::vector<Entity> entities;
};

// Changed also matches a component that was just added, so a view's first extraction is recorded
// too. It is measured from the previous run of this system, which therefore has to run once in
// every frame.
void record_changed(kelvra_ecs::Query<Entity, kelvra_ecs::Changed<ExtractedClusterableObjects>> views,
                    kelvra_ecs::ResMut<ChangedViews> changed) {
  // Without this, views from earlier frames would stay in the list.
  changed->entities.clear();
  for (const Entity view : views.iter()) changed->entities.push_back(view);
}

// A render world lending a main world, with the extraction initialised on it.
class ClusterExtraction : public ::testing::Test {
 protected:
  ClusterExtraction() {
    render.insert_resource(kelvra_render::MainWorld(main));
    // The recording system takes this resource mutably, so it has to be there before the first
    // frame.
    render.insert_resource(ChangedViews{});
    (void)extract.initialize(render);
    (void)probe.initialize(render);
  }

  // A main-world object with a render twin, or without one.
  Entity object(bool twin) {
    auto spawned = main.spawn_empty();
    // The twin is an empty render entity whose id is stored on the main-world object. That link is
    // how the extraction names a light or decal in the render world.
    if (twin) spawned.insert(RenderEntity{render.spawn_empty().id()});
    return spawned.id();
  }

  // A main-world camera whose render twin is `twin`, with a 2 x 1 x 1 grid of `clusters`.
  Entity camera(Entity twin, std::vector<VisibleClusterableObjects> clusters, bool active = true) {
    Clusters grid;
    // The dimensions are fixed, but a test may pass fewer clusters than two. The number of headers
    // extracted follows the list of clusters, not the dimensions.
    grid.dimensions = vecmath::UVec3{2, 1, 1};
    grid.near = 0.5F;
    grid.far = 100.0F;
    grid.cluster_objects = std::move(clusters);
    kelvra_camera::camera::Camera camera;
    camera.is_active = active;
    return main
        .spawn(std::tuple<RenderEntity, Clusters, kelvra_camera::camera::Camera>(RenderEntity{twin}, std::move(grid),
                                                                                 camera))
        .id();
  }

  void frame() {
    // A failed ASSERT leaves this function alone; the test that called it goes on.
    ASSERT_TRUE(extract.run(render));
    // Components inserted or removed through commands are not visible until this call, so the
    // recording system must come after it.
    extract.apply_deferred(render);
    ASSERT_TRUE(probe.run(render));
  }

  // The render entities whose extracted lists were written in the last frame.
  const std::vector<Entity>& changed() { return render.resource<ChangedViews>().entities; }

  // Declared before the render world, which holds a resource lending it, so it is destroyed after
  // that world.
  World main;
  World render;
  decltype(kelvra_ecs::into_system<&kelvra_pbr::cluster::extract_clusters>()) extract =
      kelvra_ecs::into_system<&kelvra_pbr::cluster::extract_clusters>();
  decltype(kelvra_ecs::into_system<&record_changed>()) probe = kelvra_ecs::into_system<&record_changed>();
};

}  // namespace cluster_extraction_test

using namespace cluster_extraction_test;

TEST_F(ClusterExtraction, AMissingRenderEntityStopsTheProgramEvenForAnInactiveCamera) {
  const Entity gone = render.spawn_empty().id();
  // The id was valid and is now stale, so the camera made next names a twin that no longer exists.
  render.despawn(gone);
  (void)camera(gone, {}, false);
  const std::string text = platform::testing::panic_text([&] { (void)extract.run(render); });
  EXPECT_TRUE(text.starts_with("Clusters entity wasn't synced.")) << text;
}

TEST_F(ClusterExtraction, ListsEachClusterWithReachableObjectsAndLowersCountsForTheRest) {
  const Entity point = object(true);
  const Entity lost_spot = object(false);
  const Entity spot = object(true);
  // Probes and volumes get no twin here on purpose: they are passed on by their main-world entity
  // and need none.
  const Entity probe = object(false);
  const Entity volume = object(false);
  const Entity lost_decal = object(false);
  const Entity view = render.spawn_empty().id();
  // The objects stand in the order of the counts: one point, two spots, one reflection probe, one
  // volume, one decal. An extraction that mixed up the groups would lower the wrong count.
  const Entity cam = camera(view, {VisibleClusterableObjects{{point, lost_spot, spot, probe, volume, lost_decal},
                                                             ClusterObjectCounts{1, 2, 1, 1, 1}},
                                   VisibleClusterableObjects{}});
  frame();

  const auto* extracted = render.entity(view).get<ExtractedClusterableObjects>();
  ASSERT_NE(extracted, nullptr);
  const auto& elements = extracted->elements;
  // Two headers, the point, the spot that has a twin, the probe and the volume. The other spot and
  // the decal leave no element.
  ASSERT_EQ(elements.size(), 6U);
  EXPECT_EQ(elements.capacity(), 8U);  // clusters plus every listed object
  // Spots go from 2 to 1 and decals from 1 to 0. The counts must match the elements that follow,
  // as the reader uses them to tell the kinds apart.
  EXPECT_EQ(std::get<Element::ClusterCounts>(elements[0].value).counts, (ClusterObjectCounts{1, 1, 1, 1, 0}));
  EXPECT_EQ(std::get<Element::ObjectEntity>(elements[1].value).entity, main.entity(point).get<RenderEntity>()->id());
  EXPECT_EQ(std::get<Element::ObjectEntity>(elements[2].value).entity, main.entity(spot).get<RenderEntity>()->id());
  EXPECT_EQ(std::get<Element::LightProbeEntity>(elements[3].value).main_entity, probe);
  EXPECT_EQ(std::get<Element::LightProbeEntity>(elements[4].value).main_entity, volume);
  // The empty cluster keeps its header, since the place of a header among the others is what
  // numbers its cluster.
  EXPECT_EQ(std::get<Element::ClusterCounts>(elements[5].value).counts, ClusterObjectCounts{});
  EXPECT_EQ(*render.entity(view).get<ExtractedClusterConfig>(),
            (ExtractedClusterConfig{0.5F, 100.0F, vecmath::UVec3{2, 1, 1}}));

  // Switched off, the camera loses both components in that frame.
  main.entity_mut(cam).get_mut<kelvra_camera::camera::Camera>()->is_active = false;
  frame();
  EXPECT_EQ(render.entity(view).get<ExtractedClusterableObjects>(), nullptr);
  EXPECT_EQ(render.entity(view).get<ExtractedClusterConfig>(), nullptr);
}

// A grid with no object depends on nothing but itself: unchanged, it keeps its extracted lists;
// changed, switched off and on, or holding an object (even one without a twin yet), it is
// extracted again.
TEST_F(ClusterExtraction, OnlyAnUnchangedGridWithoutObjectsKeepsItsLists) {
  const std::vector<Entity> none;
  const Entity view = render.spawn_empty().id();
  const Entity cam = camera(view, {VisibleClusterableObjects{}, VisibleClusterableObjects{}});
  frame();
  // The first extraction adds the component, which counts as a change.
  EXPECT_EQ(changed(), std::vector<Entity>{view});
  frame();
  EXPECT_EQ(changed(), none);
  ASSERT_NE(render.entity(view).get<ExtractedClusterableObjects>(), nullptr);
  EXPECT_EQ(render.entity(view).get<ExtractedClusterableObjects>()->elements.size(), 2U);

  // Taking the grid mutably marks it as changed. The clusters stay the same, yet the lists are
  // written again along with the new depth.
  main.entity_mut(cam).get_mut<Clusters>()->far = 50.0F;
  frame();
  EXPECT_EQ(changed(), std::vector<Entity>{view});
  EXPECT_EQ(render.entity(view).get<ExtractedClusterConfig>()->far_depth, 50.0F);
  frame();
  EXPECT_EQ(changed(), none);

  main.entity_mut(cam).get_mut<kelvra_camera::camera::Camera>()->is_active = false;
  frame();
  EXPECT_EQ(render.entity(view).get<ExtractedClusterableObjects>(), nullptr);
  main.entity_mut(cam).get_mut<kelvra_camera::camera::Camera>()->is_active = true;
  // The grid was not touched here, only the camera. Skipping it as unchanged would leave the view
  // without the components that switching off removed.
  frame();
  EXPECT_EQ(changed(), std::vector<Entity>{view});
  ASSERT_NE(render.entity(view).get<ExtractedClusterConfig>(), nullptr);

  // An object without a twin leaves no element, yet its twin may come without the grid changing.
  const Entity lost = object(false);
  const Entity other_view = render.spawn_empty().id();
  (void)camera(other_view, {VisibleClusterableObjects{{lost}, ClusterObjectCounts{1, 0, 0, 0, 0}}});
  frame();
  // One header and nothing else, because the object has no twin to name.
  EXPECT_EQ(render.entity(other_view).get<ExtractedClusterableObjects>()->elements.size(), 1U);
  // This touches the object and not the grid, so change detection on the grid alone would miss it.
  main.entity_mut(lost).insert(RenderEntity{render.spawn_empty().id()});
  frame();
  // The first view is not listed: its grid is unchanged and holds no object, so it is skipped
  // while the other is extracted.
  EXPECT_EQ(changed(), std::vector<Entity>{other_view});
  EXPECT_EQ(render.entity(other_view).get<ExtractedClusterableObjects>()->elements.size(), 2U);
}
