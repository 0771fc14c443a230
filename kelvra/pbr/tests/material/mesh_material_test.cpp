/*
 * Runs the render-side extraction of StandardMaterial assets for MeshMaterial3d and checks which
 * copies, additions, modifications and removals a frame reports. The fixture's frame method
 * carries the flow: it writes asset events into the main world's queue, runs the extraction on the
 * render world, applies what that deferred and hands back the resulting ExtractedAssets. The
 * worlds, the queue and the extraction system live through a whole test, so a later frame can show
 * what is carried over. The component test uses a plain world instead and looks at archetypes and
 * change ticks.
 */
#include "kelvra_pbr/mesh_material.hpp"

#include "kelvra_pbr/pbr_material/standard_material.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/main_world.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::mesh_material::mesh_material_test {

using kelvra_asset::AssetEvent;
using kelvra_asset::AssetEventKind;
using kelvra_asset::AssetId;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using pbr_material::StandardMaterial;
using Component = MeshMaterial3d<StandardMaterial>;
namespace era = kelvra_render::erased_render_asset;
using Extracted = era::ExtractedAssets<Component>;

static_assert(era::ErasedRenderAsset<Component>);

StandardMaterial with_roughness(float roughness) {
  StandardMaterial material;
  material.perceptual_roughness = roughness;
  return material;
}

// A render world lending a main world that holds standard materials, their event queue and the
// extraction's cached state. Events are written by hand, so each case states exactly what the
// frame's extraction reads.
class MaterialExtraction : public ::testing::Test {
 protected:
  // Everything the extraction reads from the main world is in place before the system is
  // initialized. The materials are added after MainWorld is made, yet the extraction must find
  // them, so MainWorld has to refer to this world and not to a snapshot of it.
  MaterialExtraction() {
    main.insert_resource(Assets<StandardMaterial>());
    kelvra_ecs::MessageRegistry::register_message<AssetEvent<StandardMaterial>>(main);
    main.insert_resource(era::CachedExtractErasedRenderAssetSystemState<Component>(main));
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
    // The two roughness values differ so that a copy can be matched to its source. Adding them
    // writes no event to the queue, so the first frame sees just what a test passes in.
    first = materials().add(with_roughness(0.25F));
    second = materials().add(with_roughness(0.75F));
  }

  Assets<StandardMaterial>& materials() { return main.resource_mut<Assets<StandardMaterial>>(); }

  // The result refers to the resource inside the render world. Check it before calling frame
  // again, because the next extraction replaces its contents.
  const Extracted& frame(const std::vector<AssetEvent<StandardMaterial>>& events) {
    auto& queue = main.resource_mut<kelvra_ecs::Messages<AssetEvent<StandardMaterial>>>();
    for (const AssetEvent<StandardMaterial>& event : events) queue.write(event);
    EXPECT_TRUE(extract.run(render));
    // Work the system deferred reaches the render world only here, so the result must be read
    // after this step.
    extract.apply_deferred(render);
    return render.resource<Extracted>();
  }

  static std::vector<AssetId<StandardMaterial>> ids(
      const kelvra_render::render_asset::AssetIdSet<StandardMaterial>& set) {
    return {set.begin(), set.end()};
  }

  // Members are destroyed in reverse order, so the main world outlives the render world that
  // borrows it.
  World main;
  World render;
  // One system object serves all frames of a test and is initialized once, in the constructor.
  decltype(kelvra_ecs::into_system<&era::extract_erased_render_asset<Component>>()) extract =
      kelvra_ecs::into_system<&era::extract_erased_render_asset<Component>>();
  Handle<StandardMaterial> first;
  Handle<StandardMaterial> second;
};

TEST_F(MaterialExtraction, EventsFoldIntoOneExtractionPerFrame) {
  struct Case {
    std::string name;
    std::vector<AssetEventKind> kinds;
    bool asset_present;
    bool extracted;
    bool modified;
    bool removed;
  };
  using K = AssetEventKind;
  // The last event decides whether a copy is made. Modified then Unused withdraws both the pending
  // copy and the modified mark and leaves a removal, while Unused then Added reports the removal
  // and the new copy together. A Removed event on its own reports nothing.
  const std::vector<Case> cases = {
      {"added then modified", {K::Added, K::Modified}, true, true, true, false},
      {"modified twice", {K::Modified, K::Modified}, true, true, true, false},
      {"modified then unused", {K::Modified, K::Unused}, true, false, false, true},
      {"unused then added", {K::Unused, K::Added}, true, true, false, true},
      {"removed alone", {K::Removed}, false, false, false, false},
      {"added, asset gone since", {K::Added}, false, false, false, false},
      {"loaded with dependencies", {K::LoadedWithDependencies}, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle<StandardMaterial> material = materials().add(with_roughness(0.5F));
    // The asset goes before the frame runs, but the handle still supplies its id, so events can
    // name an asset that no longer exists.
    if (!c.asset_present) (void)materials().remove(material.id());
    std::vector<AssetEvent<StandardMaterial>> events;
    for (const AssetEventKind kind : c.kinds) events.push_back({kind, material.id()});
    const Extracted& out = frame(events);
    if (c.extracted) {
      ASSERT_EQ(out.extracted.size(), 1U);
      EXPECT_EQ(out.extracted[0].first, material.id());
      EXPECT_FLOAT_EQ(out.extracted[0].second.perceptual_roughness, 0.5F);
      // The added set holds the id of what was copied, even when the events were only Modified.
      EXPECT_THAT(ids(out.added), ::testing::ElementsAre(material.id()));
    } else {
      EXPECT_TRUE(out.extracted.empty());
      EXPECT_TRUE(out.added.empty());
    }
    // The lookup and the size together show that the set holds this id and nothing left from an
    // earlier row.
    EXPECT_EQ(out.modified.contains(material.id()), c.modified);
    EXPECT_EQ(ids(out.modified).size(), c.modified ? 1U : 0U);
    EXPECT_EQ(out.removed.contains(material.id()), c.removed);
    EXPECT_EQ(ids(out.removed).size(), c.removed ? 1U : 0U);
  }
}

TEST_F(MaterialExtraction, CopiesInFirstEventOrderAndTheMainWorldKeepsItsMaterials) {
  // Second is named twice, but its later Added folds into the place its Modified took. The result
  // is two entries: second with 0.75, then first with 0.25.
  const Extracted& out = frame({{AssetEventKind::Modified, second.id()},
                                {AssetEventKind::Added, first.id()},
                                {AssetEventKind::Added, second.id()}});
  ASSERT_EQ(out.extracted.size(), 2U);
  EXPECT_EQ(out.extracted[0].first, second.id());
  EXPECT_EQ(out.extracted[1].first, first.id());
  EXPECT_FLOAT_EQ(out.extracted[0].second.perceptual_roughness, 0.75F);
  EXPECT_FLOAT_EQ(out.extracted[1].second.perceptual_roughness, 0.25F);
  // Extraction copies the materials, so both are still stored in the main world with their own
  // values.
  ASSERT_NE(materials().get(first.id()), nullptr);
  ASSERT_NE(materials().get(second.id()), nullptr);
  EXPECT_FLOAT_EQ(materials().get(first.id())->perceptual_roughness, 0.25F);
  EXPECT_FLOAT_EQ(materials().get(second.id())->perceptual_roughness, 0.75F);
  EXPECT_EQ(materials().len(), 2U);
}

TEST_F(MaterialExtraction, EachFrameReplacesTheLastAndReadsEveryEventOnce) {
  EXPECT_EQ(frame({{AssetEventKind::Added, first.id()}}).extracted.size(), 1U);
  // The fixture never clears the queue, so an empty result here means the extraction remembered
  // how far it had read.
  const Extracted& quiet = frame({});
  EXPECT_TRUE(quiet.extracted.empty());
  EXPECT_TRUE(quiet.added.empty());
  const Extracted& unused = frame({{AssetEventKind::Unused, first.id()}});
  EXPECT_TRUE(unused.extracted.empty());
  EXPECT_TRUE(unused.removed.contains(first.id()));
  // A removal is reported for one frame and is gone in the next.
  EXPECT_TRUE(frame({}).removed.empty());
}

TEST(MeshMaterialComponent, InsertingAddsOnlyItselfAndEveryInsertMarksItChanged) {
  World world;
  Assets<StandardMaterial> materials;
  const Handle<StandardMaterial> material = materials.add(StandardMaterial{});
  const Entity entity = world.spawn_empty().id();
  world.entity_mut(entity).insert(Component{material});
  // The entity was spawned empty, so a count of one shows that the insert brought no other
  // component with it.
  EXPECT_EQ(world.entity(entity).archetype().components().size(), 1U);
  const kelvra_ecs::Tick first = world.entity(entity).get_change_ticks<Component>()->changed;

  // The same handle again is still a change.
  (void)world.increment_change_tick();
  world.entity_mut(entity).insert(Component{material});
  const kelvra_ecs::Tick again = world.entity(entity).get_change_ticks<Component>()->changed;
  // The world's tick was advanced between the inserts. Without that step both could carry the same
  // tick and the second change would not show.
  EXPECT_NE(again, first);
  EXPECT_TRUE(again.is_more_recent(first, world.change_tick()));
  EXPECT_EQ(world.entity(entity).get<Component>()->handle.id(), material.id());
  EXPECT_EQ(world.entity(entity).archetype().components().size(), 1U);
}

}  // namespace kelvra_pbr::mesh_material::mesh_material_test
