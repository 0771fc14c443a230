// Material instances and specialization ticks across frames: the main world runs the material
// plugins' `PostUpdate` systems, then the render world runs the extraction systems as the plugins
// order them in `ExtractSchedule`, with the main world parked as `MainWorld`.

#include "kelvra_pbr/material/extraction_systems.hpp"
#include "kelvra_pbr/material/instances.hpp"
#include "kelvra_pbr/material/lightmap_tracking.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material/render_specialization_tracking.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/sub_app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/view/view.hpp>

#include <platform/base/uuid.hpp>

#include "../schedule_support.hpp"

#include <gmock/gmock.h>
#include "../draw_functions_support.hpp"

#include <kelvra_render/shader_assets.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace material_extraction_test {

namespace rr = kelvra_render::render_resource;

// A material the plugin accepts: its bind group is one uniform buffer.
struct BufferMaterial {
  // The same value for every instance, so materials of one type do not differ in their bind group
  // data.
  [[nodiscard]] std::uint32_t bind_group_data() const { return 0; }
  static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice&, bool) {
    return {{0, platform::gpu::ShaderStages::FRAGMENT, platform::gpu::BindingType::uniform_buffer(),
             std::nullopt}};
  }
  // Succeeds with an empty group and ignores its arguments, because these tests look at ids, ticks
  // and schedules and never bind the material.
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice&, rr::NoBindGroupParam&,
      bool) const {
    return rr::UnpreparedBindGroup{};
  }
};
// Two distinct types with the same behaviour. The systems under test are templates on the material
// type, so an entity can move from one type's systems to the other's.
struct StoneMaterial : BufferMaterial {};
struct GlassMaterial : BufferMaterial {};

// Namespace-scope constants, because the specializations below take them as template arguments and
// these need static storage.
inline constexpr kelvra_reflect::NamedPath STONE_PATH =
    KELVRA_NAMED_PATH("material_extraction_test", "StoneMaterial");
inline constexpr kelvra_reflect::NamedPath GLASS_PATH =
    KELVRA_NAMED_PATH("material_extraction_test", "GlassMaterial");

}  // namespace material_extraction_test

// A specialization has to be declared in a namespace enclosing the primary template, so the test
// namespace is closed around these two. They must come before the first use that needs the type's
// path.
template <>
struct kelvra_reflect::TypePath<material_extraction_test::StoneMaterial>
    : kelvra_reflect::NamedTypePath<material_extraction_test::STONE_PATH> {};
template <>
struct kelvra_reflect::TypePath<material_extraction_test::GlassMaterial>
    : kelvra_reflect::NamedTypePath<material_extraction_test::GLASS_PATH> {};

namespace material_extraction_test {

using namespace kelvra_pbr::material;
using kelvra_asset::Handle;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::Tick;
using kelvra_mesh::Mesh3d;
using kelvra_pbr::lightmap::Lightmap;
using kelvra_pbr::mesh_material::MeshMaterial3d;
using kelvra_pbr::prepass::SpecializedPrepassMaterialPipelineCache;
using kelvra_pbr::render::light::SpecializedShadowMaterialPipelineCache;
using kelvra_render::MainEntity;
using kelvra_render::RetainedViewEntity;
using kelvra_render::render_resource::CachedRenderPipelineId;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Makes a handle from a number without loading anything. The same n gives the same id within a
// type, so a test can spawn with `handle<StoneMaterial>(1)` and later expect
// `id_of<StoneMaterial>(1)`; equal numbers of different types are still different ids.
template <class M>
Handle<M> handle(unsigned n) {
  return Handle<M>(platform::base::Uuid::from_u128(0x700 + n));
}
template <class M>
kelvra_asset::UntypedAssetId id_of(unsigned n) {
  return handle<M>(n).id().untyped();
}

// The main app holds the two material plugins' main-world steps; the render sub-app holds the
// shared resources, both types' extraction systems and the one late sweep.
class MaterialInstanceExtraction : public ::testing::Test {
 protected:
  // `main` has no render sub-app, so the extraction side is assembled by hand in the separate
  // `render`. The asset plugin goes in before the mesh asset and the material plugins, which
  // register asset types of their own.
  MaterialInstanceExtraction() {
    main.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(main);
    main.add_plugins(MaterialPlugin<StoneMaterial>(false, false),
                     MaterialPlugin<GlassMaterial>(false, false));
    render.world().init_resource<RenderMaterialInstances>();
    render.world().init_resource<EntitySpecializationTicks>();
    // The prepass and shadow caches are left out here on purpose of the shared systems: the tests
    // of this fixture run the sweeps with the main cache alone, and the derived fixture adds the
    // other two.
    render.world().init_resource<SpecializedMaterialPipelineCache>();
    add_material_extraction_systems<StoneMaterial>(render);
    add_material_extraction_systems<GlassMaterial>(render);
    // Added once for both types, after their own systems, since it deals with entries regardless
    // of the material type.
    add_late_sweep_material_instances(render);
  }

  // One frame: the main world's update, then the extraction.
  void frame() {
    // The main world updates first so that its lists of entities needing specialization are
    // current when the extraction reads them. Each call uses the present `extraction_tick` and
    // leaves it one higher, so the first frame is extraction 0 and the n-th is n - 1.
    main.update();
    // The main world is present as a resource just while the schedule runs, and is taken out again
    // before the test touches either world.
    render.world().insert_resource(kelvra_render::MainWorld(main.world()));
    render.world().run_schedule(kelvra_render::ExtractSchedule{});
    (void)render.world().remove_resource<kelvra_render::MainWorld>();
  }

  template <class M>
  Entity spawn(unsigned material, bool visible = true) {
    // All entities share mesh 1, because the tests depend on whether a mesh is present and not on
    // which one. Visibility is given directly rather than computed from cameras.
    return main.world()
        .spawn(std::tuple{Mesh3d{handle<kelvra_mesh::Mesh>(1)}, ViewVisibility{visible},
                          MeshMaterial3d<M>{handle<M>(material)}})
        .id();
  }
  template <class From, class To>
  void switch_material(Entity entity, unsigned material) {
    // Removal and insertion happen between two frames, so one extraction sees both: the old type's
    // sweep is told of a removal while the new type's extraction writes an entry for the same
    // entity.
    main.world().entity_mut(entity).remove<MeshMaterial3d<From>>().insert(
        MeshMaterial3d<To>{handle<To>(material)});
  }
  // Writing through `get_mut` marks the component as changed even if the value stays the same. One
  // test relies on this to have an already visible entity extracted again.
  void set_visible(Entity entity, bool visible) {
    *main.world().get_mut<ViewVisibility>(entity) = ViewVisibility{visible};
  }

  RenderMaterialInstances& instances() { return render.world().resource_mut<RenderMaterialInstances>(); }
  // Null means the entity has no entry. The pointer leads into the map, so the tests ask again
  // after a frame instead of keeping it.
  const RenderMaterialInstance* instance(Entity entity) { return instances().get(MainEntity{entity}); }
  EntitySpecializationTicks& ticks() { return render.world().resource_mut<EntitySpecializationTicks>(); }
  // A pair holds two different clocks: `marked_tick` is a change tick of the render world, and
  // `instances_tick` is the number of the extraction that stamped it.
  const EntitySpecializationTickPair* pair(Entity entity) { return ticks().get(MainEntity{entity}); }
  template <class M>
  const std::vector<Entity>& listed() {
    // The list the main world built in its latest update. It is rebuilt per frame, so a quiet
    // frame leaves it empty.
    return main.world().resource<EntitiesNeedingSpecialization<M>>().marked_entities;
  }

  kelvra_app::App main;
  kelvra_app::SubApp render;
};

// Of four entities, two qualify: one is hidden and one has no material. The entries carry tick 0
// because the counter is raised at the end of the extraction, from 0 to 1, after they are written.
TEST_F(MaterialInstanceExtraction, TheFirstExtractionRecordsEveryVisibleEntityWithTickZero) {
  const Entity stone = spawn<StoneMaterial>(1);
  const Entity glass = spawn<GlassMaterial>(2);
  const Entity hidden = spawn<StoneMaterial>(3, false);
  const Entity bare =
      main.world().spawn(std::tuple{Mesh3d{handle<kelvra_mesh::Mesh>(1)}, ViewVisibility{true}}).id();
  frame();
  EXPECT_EQ(instances().entity_materials.size(), 2U);
  ASSERT_NE(instance(stone), nullptr);
  EXPECT_EQ(instance(stone)->material_id, id_of<StoneMaterial>(1));
  EXPECT_EQ(instance(stone)->written_tick, Tick{0});
  ASSERT_NE(instance(glass), nullptr);
  EXPECT_EQ(instance(glass)->material_id, id_of<GlassMaterial>(2));
  EXPECT_EQ(instance(glass)->written_tick, Tick{0});
  EXPECT_EQ(instance(hidden), nullptr);
  EXPECT_EQ(instance(bare), nullptr);
  // The two lookups differ on a missing entry: `get` answers null, while `material_id` falls back
  // to the placeholder id.
  EXPECT_EQ(instances().material_id(MainEntity{bare}), placeholder_material_id());
  EXPECT_EQ(instances().extraction_tick, Tick{1});

  // Quiet frames keep the entries as written and still advance the counter.
  frame();
  frame();
  // Unchanged entities are not written again, so the tick stays at 0 although three extractions
  // have run and the counter stands at 3.
  EXPECT_EQ(instance(stone)->written_tick, Tick{0});
  EXPECT_EQ(instances().entity_materials.size(), 2U);
  EXPECT_EQ(instances().extraction_tick, Tick{3});
}

// The danger is the old type's sweep deleting what the new type has just written. The sweep tells
// them apart by the tick: an entry stamped by the running extraction is kept.
TEST_F(MaterialInstanceExtraction, ATypeSwitchEndsWithTheNewTypesId) {
  const Entity entity = spawn<StoneMaterial>(1);
  frame();
  frame();
  switch_material<StoneMaterial, GlassMaterial>(entity, 5);
  frame();
  ASSERT_NE(instance(entity), nullptr);
  EXPECT_EQ(instance(entity)->material_id, id_of<GlassMaterial>(5));
  // Extractions 0 and 1 ran before the switch, so the new entry is stamped 2.
  EXPECT_EQ(instance(entity)->written_tick, Tick{2});

  // Back again, then a removal for good in a later frame.
  switch_material<GlassMaterial, StoneMaterial>(entity, 1);
  // The reverse direction matters because the stone systems were added first: now the glass sweep
  // sees the removal and the stone extraction writes the entry.
  frame();
  EXPECT_EQ(instance(entity)->material_id, id_of<StoneMaterial>(1));
  // No other type takes over this time. The entry was stamped in extraction 3 and the sweep runs
  // in extraction 4, so it counts as stale and goes.
  main.world().entity_mut(entity).remove<MeshMaterial3d<StoneMaterial>>();
  frame();
  EXPECT_EQ(instance(entity), nullptr);
}

// The extraction itself drops the entry when an entity turns invisible; the material component is
// still there, so no removal is reported for a sweep to act on.
TEST_F(MaterialInstanceExtraction, HiddenEntitiesHaveNoEntryUntilTheyShowAgain) {
  const Entity entity = spawn<StoneMaterial>(1);
  frame();
  set_visible(entity, false);
  frame();
  EXPECT_EQ(instance(entity), nullptr);
  // A material change while hidden keeps it absent.
  main.world().entity_mut(entity).insert(MeshMaterial3d<StoneMaterial>{handle<StoneMaterial>(2)});
  frame();
  EXPECT_EQ(instance(entity), nullptr);
  // The visibility change alone triggers the extraction, which reads the handle the entity has
  // now, number 2, and not the one it had when it was hidden.
  set_visible(entity, true);
  frame();
  ASSERT_NE(instance(entity), nullptr);
  EXPECT_EQ(instance(entity)->material_id, id_of<StoneMaterial>(2));
  // Shown in extraction 0, hidden in 1, changed in 2, shown again in 3.
  EXPECT_EQ(instance(entity)->written_tick, Tick{3});
}

// Four fates in one extraction, number 1, over entries stamped 0. `kept` shares its type and
// material with `despawned`, so it shows that the removal goes by entity and not by material.
TEST_F(MaterialInstanceExtraction, LostMeshesAndDespawnsDropTheirEntries) {
  const Entity lost = spawn<StoneMaterial>(1);
  const Entity rewritten = spawn<StoneMaterial>(1);
  const Entity despawned = spawn<GlassMaterial>(2);
  const Entity kept = spawn<GlassMaterial>(2);
  frame();
  main.world().entity_mut(lost).remove<Mesh3d>();
  // Losing the mesh in the frame the visibility changes: the extraction rewrote the entry.
  main.world().entity_mut(rewritten).remove<Mesh3d>();
  // Already visible, so the value does not change, but the write marks it changed. The extraction
  // then stamps the entry with 1, and the sweep for lost meshes takes it for a current one.
  set_visible(rewritten, true);
  // Reported by the glass sweep and by the late sweep: the first removes, the second finds nothing.
  ASSERT_TRUE(main.world().despawn(despawned));
  frame();
  EXPECT_EQ(instance(lost), nullptr);
  // Follows from the rewrite above: the entry outlives the mesh because its tick equals that of
  // the running extraction.
  EXPECT_NE(instance(rewritten), nullptr);
  EXPECT_EQ(instance(despawned), nullptr);
  EXPECT_NE(instance(kept), nullptr);

  // A new mesh alone does not bring the entry back.
  main.world().entity_mut(lost).insert(Mesh3d{handle<kelvra_mesh::Mesh>(1)});
  // The extraction reacts to changes of the material or the visibility, and neither has changed
  // here, so the entity stays without an entry.
  frame();
  EXPECT_EQ(instance(lost), nullptr);
}

TEST_F(MaterialInstanceExtraction, TheExtractionTickWrapsAndIsOnlyComparedForEquality) {
  const Entity entity = spawn<StoneMaterial>(1);
  frame();
  // The largest 32-bit value, set between frames so that the next extraction is stamped with it
  // and the raise at its end wraps to 0.
  instances().extraction_tick = Tick{4294967295U};
  switch_material<StoneMaterial, GlassMaterial>(entity, 2);
  frame();
  ASSERT_NE(instance(entity), nullptr);
  EXPECT_EQ(instance(entity)->written_tick, Tick{4294967295U});
  ASSERT_NE(pair(entity), nullptr);
  EXPECT_EQ(pair(entity)->instances_tick, Tick{4294967295U});
  EXPECT_EQ(instances().extraction_tick, Tick{0});

  // After the wrap the entry is older than the extraction, however the numbers compare.
  main.world().entity_mut(entity).remove<MeshMaterial3d<GlassMaterial>>();
  // The entry carries 4294967295 and the running extraction is 0. A test for "older than" would
  // find the entry newer and keep it; a test for equality finds them different and removes it.
  frame();
  EXPECT_EQ(instance(entity), nullptr);
  EXPECT_EQ(pair(entity), nullptr);
  EXPECT_EQ(instances().extraction_tick, Tick{1});
}

// The specialization side of the same frames, with two views and all three pipeline caches.
class MaterialSpecializationTicks : public MaterialInstanceExtraction {
 protected:
  // The base constructor has already added the main cache. Adding the other two here gives three
  // caches with two views each, the source of the 6 in the tests.
  MaterialSpecializationTicks() {
    render.world().init_resource<SpecializedPrepassMaterialPipelineCache>();
    render.world().init_resource<SpecializedShadowMaterialPipelineCache>();
    for (std::uint32_t n = 0; n < 2; ++n) {
      kelvra_render::view::ExtractedView view;
      // The views differ in both the main entity and the last number. The main entities are mere
      // keys and are not spawned in the main world.
      view.retained_view_entity =
          RetainedViewEntity{MainEntity{Entity::from_index(900 + n)}, kelvra_ecs::PLACEHOLDER, n};
      views.push_back(view.retained_view_entity);
      (void)render.world().spawn(view);
    }
  }

  // Gives `entity` a pipeline in every view of every cache present.
  void cache_pipelines(Entity entity, std::size_t pipeline) {
    // One entry reused in all maps. The tests count the entries and do not read the tick or the
    // pipeline id back.
    const std::pair entry{Tick{1}, CachedRenderPipelineId{pipeline}};
    for (const RetainedViewEntity& view : views) {
      render.world().resource_mut<SpecializedMaterialPipelineCache>().views[view][MainEntity{entity}] = entry;
      // The prepass and shadow caches may have been removed by a test, so they are looked up as
      // optional, while the main cache is required.
      if (auto* prepass = render.world().get_resource_mut<SpecializedPrepassMaterialPipelineCache>())
        prepass->views[view][MainEntity{entity}] = entry;
      if (auto* shadow = render.world().get_resource_mut<SpecializedShadowMaterialPipelineCache>())
        shadow->views[view][MainEntity{entity}] = entry;
    }
  }
  // In how many (cache, view) maps `entity` has a pipeline.
  std::size_t cached_pipelines(Entity entity) {
    // Adds one for each map that holds the entity, so the most it can reach is 3 caches times 2
    // views, 6. A missing cache adds nothing.
    std::size_t found = 0;
    // Generic because the three caches are different types that share just the shape of `views`.
    const auto count = [&](const auto* cache) {
      if (cache == nullptr) return;
      for (const auto& [view, entities] : cache->views) found += entities.count(MainEntity{entity});
    };
    count(render.world().get_resource<SpecializedMaterialPipelineCache>());
    count(render.world().get_resource<SpecializedPrepassMaterialPipelineCache>());
    count(render.world().get_resource<SpecializedShadowMaterialPipelineCache>());
    return found;
  }

  std::vector<RetainedViewEntity> views;
};

TEST_F(MaterialSpecializationTicks, ListedEntitiesAreStampedAndAQuietFrameStampsNothing) {
  const Entity stone = spawn<StoneMaterial>(1);
  const Entity hidden = spawn<GlassMaterial>(2, false);
  // Read before the frame, so that a mark made by a system during the frame must be newer than it.
  const Tick before = render.world().change_tick();
  frame();
  // Visibility plays no part: every entity with a material is listed.
  EXPECT_THAT(listed<StoneMaterial>(), UnorderedElementsAre(stone));
  ASSERT_NE(pair(stone), nullptr);
  // A hidden entity has a pair although it has no material instance; the two maps follow different
  // rules.
  ASSERT_NE(pair(hidden), nullptr);
  EXPECT_GT(pair(stone)->marked_tick.get(), before.get());
  EXPECT_EQ(pair(stone)->instances_tick, Tick{0});
  // Copied, because a later frame may stamp the stored pair again.
  const EntitySpecializationTickPair first = *pair(stone);

  frame();  // The main-world marking of the first frame lists once more.
  const auto settled = ticks().entity_ticks;
  frame();
  EXPECT_THAT(listed<StoneMaterial>(), IsEmpty());
  EXPECT_THAT(listed<GlassMaterial>(), IsEmpty());
  // Comparing the whole map shows that the quiet frame neither changed a pair nor added or dropped
  // one.
  EXPECT_EQ(ticks().entity_ticks, settled);

  // A new handle lists the entity again with a newer run tick and this extraction's number.
  main.world().entity_mut(stone).insert(MeshMaterial3d<StoneMaterial>{handle<StoneMaterial>(3)});
  frame();
  EXPECT_GT(pair(stone)->marked_tick.get(), settled.at(MainEntity{stone}).marked_tick.get());
  EXPECT_GT(pair(stone)->marked_tick.get(), first.marked_tick.get());
  // Three extractions, 0 to 2, ran before this one. The hidden entity's pair below must be
  // untouched, since the new handle concerns another entity.
  EXPECT_EQ(pair(stone)->instances_tick, Tick{3});
  EXPECT_EQ(*pair(hidden), settled.at(MainEntity{hidden}));
}

// The old type reports a removal, but the new type lists the same entity in that frame. The sweep
// must recognise this and leave both the pair and the pipelines alone, or the entity would lose
// pipelines while it is still drawn.
TEST_F(MaterialSpecializationTicks, ATypeSwitchKeepsThePairAndTheCachedPipelines) {
  const Entity entity = spawn<StoneMaterial>(1);
  frame();
  frame();
  cache_pipelines(entity, 7);
  const Tick old_mark = pair(entity)->marked_tick;
  switch_material<StoneMaterial, GlassMaterial>(entity, 2);
  frame();
  EXPECT_THAT(listed<GlassMaterial>(), UnorderedElementsAre(entity));
  ASSERT_NE(pair(entity), nullptr);
  EXPECT_EQ(pair(entity)->instances_tick, Tick{2});
  EXPECT_GT(pair(entity)->marked_tick.get(), old_mark.get());
  EXPECT_EQ(cached_pipelines(entity), 6U);
}

// The entity `stays` has the same material and is cached in the same maps, so a sweep that cleared
// whole views would be caught.
TEST_F(MaterialSpecializationTicks, ARemovalClearsEveryCacheInEveryView) {
  struct Case {
    const char* name;
    bool optional_caches;
    bool despawn;
  };
  // The cases share one fixture, so state carries over from case to case. The one without the
  // optional caches has to come last, because it removes them and nothing puts them back.
  for (const Case c :
       {Case{"removed, three caches", true, false}, Case{"despawned, three caches", true, true},
        Case{"removed, main cache only", false, false}}) {
    SCOPED_TRACE(c.name);
    if (!c.optional_caches) {
      (void)render.world().remove_resource<SpecializedPrepassMaterialPipelineCache>();
      (void)render.world().remove_resource<SpecializedShadowMaterialPipelineCache>();
    }
    const Entity gone = spawn<StoneMaterial>(1);
    const Entity stays = spawn<StoneMaterial>(1);
    frame();
    cache_pipelines(gone, 4);
    cache_pipelines(stays, 5);
    // Three caches in two views make 6 maps; the main cache alone makes 2.
    const std::size_t maps = c.optional_caches ? 6U : 2U;
    ASSERT_EQ(cached_pipelines(gone), maps);
    if (c.despawn) {
      ASSERT_TRUE(main.world().despawn(gone));
    } else {
      main.world().entity_mut(gone).remove<MeshMaterial3d<StoneMaterial>>();
    }
    frame();
    EXPECT_EQ(pair(gone), nullptr);
    EXPECT_EQ(cached_pipelines(gone), 0U);
    EXPECT_NE(pair(stays), nullptr);
    EXPECT_EQ(cached_pipelines(stays), maps);

    if (!c.despawn) {
      // A material added later is listed and stamped afresh.
      main.world().entity_mut(gone).insert(MeshMaterial3d<GlassMaterial>{handle<GlassMaterial>(2)});
      frame();
      ASSERT_NE(pair(gone), nullptr);
      // Earlier cases have already advanced the counter, so the expected number is derived: it was
      // raised at the end of the extraction, and the stamp is one less.
      EXPECT_EQ(pair(gone)->instances_tick, Tick{instances().extraction_tick.get() - 1U});
    }
  }
}

// A lightmap affects how a material is specialized, so adding, changing or losing one must list
// the entity again, under its own material type and without touching other entities.
TEST_F(MaterialSpecializationTicks, LightmapChangesListTheEntity) {
  const Entity stone = spawn<StoneMaterial>(1);
  const Entity glass = spawn<GlassMaterial>(2);
  const Entity leaving = spawn<StoneMaterial>(1);
  const Entity plain = main.world().spawn(Mesh3d{handle<kelvra_mesh::Mesh>(1)}).id();
  frame();
  frame();
  // Three frames to settle: the first two still list the new entities, and the third lists none,
  // so whatever is listed later is due to the lightmaps.
  frame();
  ASSERT_THAT(listed<StoneMaterial>(), IsEmpty());

  main.world().entity_mut(stone).insert(Lightmap{});
  main.world().entity_mut(leaving).insert(Lightmap{});
  // This entity has a mesh but no material, so it must not turn up in either type's list below.
  main.world().entity_mut(plain).insert(Lightmap{});
  const Tick old_mark = pair(stone)->marked_tick;
  const EntitySpecializationTickPair glass_pair = *pair(glass);
  frame();
  EXPECT_THAT(listed<StoneMaterial>(), UnorderedElementsAre(stone, leaving));
  EXPECT_THAT(listed<GlassMaterial>(), IsEmpty());
  EXPECT_GT(pair(stone)->marked_tick.get(), old_mark.get());
  EXPECT_EQ(*pair(glass), glass_pair);

  // A change inside the existing component counts as much as adding one; the other entity with a
  // lightmap is not listed again.
  main.world().get_mut<Lightmap>(stone)->bicubic_sampling = true;
  frame();
  EXPECT_THAT(listed<StoneMaterial>(), UnorderedElementsAre(stone));

  // A lost lightmap lists the entity while it keeps its material; one leaving with its material is
  // the removal sweep's.
  main.world().entity_mut(stone).remove<Lightmap>();
  // Loses both in the same frame. Listing it would stamp a pair for an entity without a material,
  // so it must be missing from the list and its pair must be gone.
  main.world().entity_mut(leaving).remove<Lightmap>().remove<MeshMaterial3d<StoneMaterial>>();
  main.world().entity_mut(glass).insert(Lightmap{});
  frame();
  EXPECT_THAT(listed<StoneMaterial>(), UnorderedElementsAre(stone));
  EXPECT_THAT(listed<GlassMaterial>(), UnorderedElementsAre(glass));
  EXPECT_EQ(pair(leaving), nullptr);
  // A lost lightmap is reported for one frame, so the entity does not stay on the list.
  frame();
  EXPECT_THAT(listed<StoneMaterial>(), IsEmpty());
}

TEST(MaterialExtractionPlugin, PluginsAddTheExtractionSystemsAndSharedResources) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  // The render sub-app has to exist before the material plugins are added, since they put their
  // extraction systems and resources into it.
  kelvra_render::initialize_render_app(app);
  kelvra_render::register_shader_assets(app);
  // The core 3D plugin's registries, which the material and prepass draw commands are added to.
  kelvra_pbr::draw_functions_support::insert_3d_draw_functions(app.get_sub_app_mut(kelvra_render::RenderApp{})->world());
  // The types use different constructor arguments, and the checks below expect the extraction
  // systems from both.
  app.add_plugins(MaterialsPlugin(), MaterialPlugin<StoneMaterial>(),
                  MaterialPlugin<GlassMaterial>(false, false));
  kelvra_app::SubApp& render_app = *app.get_sub_app_mut(kelvra_render::RenderApp{});
  kelvra_ecs::World& render = render_app.world();
  EXPECT_TRUE(render.contains_resource<EntitySpecializationTicks>());
  EXPECT_TRUE(render.contains_resource<SpecializedMaterialPipelineCache>());
  EXPECT_TRUE(render.contains_resource<RenderMaterialInstances>());
  // No frame has run, so the counter still has its starting value.
  EXPECT_EQ(render.resource<RenderMaterialInstances>().extraction_tick, Tick{0});

  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  // The lightmap check belongs to the main world's `PostUpdate`, while the systems checked after
  // it belong to the render world; each has to be looked for in its own schedule.
  const auto post_update = systems_in(app.world(), kelvra_app::PostUpdate{});
  EXPECT_TRUE(
      contains(post_update, system_of<&check_lightmap_entities_needing_specialization<StoneMaterial>>()));
  EXPECT_TRUE(
      contains(post_update, system_of<&check_lightmap_entities_needing_specialization<GlassMaterial>>()));
  const auto extract = systems_in(render, kelvra_render::ExtractSchedule{});
  for (const auto system : {system_of<&extract_mesh_materials<StoneMaterial>>(),
                            system_of<&early_sweep_material_instances<StoneMaterial>>(),
                            system_of<&extract_entities_needs_specialization<StoneMaterial>>(),
                            system_of<&sweep_entities_needing_specialization<StoneMaterial>>(),
                            system_of<&extract_mesh_materials<GlassMaterial>>(),
                            system_of<&sweep_entities_needing_specialization<GlassMaterial>>()}) {
    EXPECT_TRUE(contains(extract, system));
  }
  // The late sweep is the root plugin's to add, once.
  EXPECT_FALSE(contains(extract, system_of<&late_sweep_material_instances>()));
  // Adding it by hand and finding it also shows that the negative check above was looking for the
  // right system.
  add_late_sweep_material_instances(render_app);
  EXPECT_TRUE(contains(systems_in(render, kelvra_render::ExtractSchedule{}),
                       system_of<&late_sweep_material_instances>()));
}

}  // namespace material_extraction_test
