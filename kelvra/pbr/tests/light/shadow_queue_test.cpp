// Queueing of shadow casters into the shadow phases, run as a frame runs it: the phases made or reset
// for the live shadow views, the queueing over this frame's pipeline cache, then the phases' sweep.
// And the shadow draw function: registered by the shared material plugin, found by preparation.

#include "kelvra_pbr/render/light/shadow_queue.hpp"

#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material/prepare.hpp"
#include "kelvra_pbr/prepass/draw.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include "../draw_functions_support.hpp"
#include "../render/render_device_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace shadow_queue_test {

namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
namespace light = kelvra_pbr::render::light;
namespace mesh = kelvra_pbr::render::mesh;
namespace material = kelvra_pbr::material;
namespace components = kelvra_pbr::components;
using kelvra_camera::visibility::RenderLayers;
using kelvra_ecs::Entity;
using kelvra_ecs::Tick;
using kelvra_render::MainEntity;
using kelvra_render::RetainedViewEntity;
using kelvra_render::batching::GpuPreprocessingLevel;
using kelvra_render::mesh::allocator::SlabId;
using MeshId = kelvra_asset::AssetId<kelvra_mesh::Mesh>;
using Phases = rp::ViewBinnedRenderPhases<light::Shadow>;
using Cached = rp::CachedBinnedEntity<light::ShadowBatchSetKey, light::ShadowBinKey>;

// Runs the shadow queueing system and the phase sweep over a small render world, then checks how
// the shadow draw function is registered and recorded for a material. The world fixture owns the
// lights, the camera, the caster tables and the two systems. A test makes shadow views and
// casters, links them through the light's visible list and the view's pipeline cache, runs a frame
// and reads the caster's entry back from the view's phase. Views must exist before casters are
// shown to them, and entries from earlier frames carry over, which the confirm and sweep tests
// rely on. The last tests build whole apps instead and need no fixture.
constexpr rp::DrawFunctionId SHADOW_DRAW = 7;
// The queueing needs the shadow-caster flag to file a mesh at all, while the batching flag only
// affects which kind of bin it gets.
constexpr std::uint8_t BATCHED_CASTER =
    mesh::mesh_instance_flags::CASTS_SHADOWS | mesh::mesh_instance_flags::AUTO_BATCH;

// Serves two purposes: its value is the erased material key of a prepared material, and its type
// tags the asset ids that material_id() makes.
struct ShadowQueueKey {
  std::uint64_t word = 0;
  friend bool operator==(ShadowQueueKey, ShadowQueueKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return word; }
};

// Point and spot lights share one record type; the presence of the angles is what marks a spot
// light, so both kinds come from the same base values.
light::ExtractedPointLight point_record(bool spot) {
  light::ExtractedPointLight record{{1.0F, 1.0F, 1.0F, 1.0F},
                                    100.0F,
                                    10.0F,
                                    0.5F,
                                    {},
                                    true,
                                    0.08F,
                                    0.002F,
                                    0.1F,
                                    std::nullopt,
                                    false,
                                    false,
                                    true};
  if (spot) record.spot_light_angles = std::pair{0.2F, 0.4F};
  return record;
}

light::ExtractedDirectionalLight directional_record() {
  return light::ExtractedDirectionalLight{{1.0F, 1.0F, 1.0F, 1.0F},
                                          1000.0F,
                                          {},
                                          false,
                                          true,
                                          std::nullopt,
                                          true,
                                          0.02F,
                                          2.5F,
                                          kelvra_light::CascadeShadowConfig{},
                                          {},
                                          {},
                                          RenderLayers{},
                                          false,
                                          0.0093F,
                                          1.0F};
}

// A render world with one camera view, a point light, a spot light and a directional light with
// two cascades for that camera, the caster tables and an empty pipeline cache.
struct ShadowQueueWorld {
  // Everything the systems look up is inserted before they are initialized. The camera has to be
  // spawned before the directional light, whose cascade lists are keyed by the camera entity.
  // Member initializers have already run, so indexed_mesh is set when its slabs are added.
  ShadowQueueWorld() {
    // The tests reach into the map behind gpu() without checking it, so the mesh instances must be
    // made in this mode.
    world.insert_resource(mesh::RenderMeshInstances(true));
    world.init_resource<material::PreparedMaterials>();
    world.init_resource<material::RenderMaterialInstances>();
    world.init_resource<Phases>();
    // This level gives batchable casters multi-draw bins by default; the bin kind test replaces
    // the resource for other levels.
    world.insert_resource(
        kelvra_render::batching::GpuPreprocessingSupport{GpuPreprocessingLevel::WithCulling});
    world.insert_resource(kelvra_render::mesh::allocator::MeshAllocator{});
    world.init_resource<light::SpecializedShadowMaterialPipelineCache>();
    camera = add_camera();
    point = world.spawn(std::tuple{point_record(false), components::RenderCubemapVisibleEntities{}}).id();
    spot = world.spawn(std::tuple{point_record(true), components::RenderVisibleMeshEntities{}}).id();
    components::RenderCascadesVisibleEntities cascades;
    // Only cascades 0 and 1 exist for this camera, which makes cascade 2 the first one out of
    // range in the failure test.
    cascades.entities[camera].resize(2);
    directional = world.spawn(std::tuple{directional_record(), std::move(cascades)}).id();
    add_material(1);
    add_mesh(indexed_mesh, SlabId{2}, SlabId{5});
    (void)queue.initialize(world);
    (void)sweep.initialize(world);
  }

  // With a null pointer the camera gets no layers component at all, which is a separate case from
  // a camera explicitly on layer 0.
  Entity add_camera(const RenderLayers* layers = nullptr) {
    kelvra_ecs::EntityWorldMut e =
        world.spawn(std::tuple{kelvra_render::view::ExtractedView{}, light::ViewLightEntities{}});
    if (layers != nullptr) e.insert(*layers);
    return e.id();
  }

  // A shadow view of `camera` with a live phase; the camera lists it last.
  RetainedViewEntity add_shadow_view(light::LightEntity which,
                                     std::optional<Entity> of_camera = std::nullopt) {
    // Without an explicit camera the view belongs to the fixture's own. The owner must carry
    // ViewLightEntities, because the new view is appended to its list.
    const Entity owner = of_camera.value_or(camera);
    const Entity e = world.spawn_empty().id();
    kelvra_render::view::ExtractedView extracted;
    // The key names the shadow view's own entity as main and the camera as auxiliary. list_of()
    // depends on both: it finds the light through the first and picks the cascade lists through
    // the second.
    extracted.retained_view_entity = RetainedViewEntity{MainEntity{e}, owner, 0};
    world.entity_mut(e).insert(std::tuple{which, extracted});
    world.get_mut<light::ViewLightEntities>(owner)->shadow_views.push_back(e);
    // Being in this list is what gets the view a phase in frame(); a test can take it out to leave
    // the view listed by its camera but without a phase.
    live.push_back(extracted.retained_view_entity);
    return extracted.retained_view_entity;
  }
  // The index is not checked, so the failure test can ask for a cascade the light has no list for.
  RetainedViewEntity cascade_view(std::uint32_t cascade) {
    return add_shadow_view(light::LightEntity{light::LightEntity::Directional{directional, cascade}});
  }
  RetainedViewEntity face_view(std::uint32_t face) {
    return add_shadow_view(light::LightEntity{light::LightEntity::Point{point, face}});
  }
  RetainedViewEntity spot_view() {
    return add_shadow_view(light::LightEntity{light::LightEntity::Spot{spot}});
  }

  static kelvra_asset::UntypedAssetId material_id(std::uint32_t n) {
    return kelvra_asset::AssetId<ShadowQueueKey>(kelvra_asset::AssetIndex{0, n}).untyped();
  }

  // Prepares (or replaces) material `n` with bind group `n`, drawn in shadows with `draw`.
  void add_material(std::uint32_t n, std::optional<rp::DrawFunctionId> draw = SHADOW_DRAW) {
    // The same number serves as key, bind group index and asset id, so a batch set key with group
    // 3 must have come from material 3.
    auto properties = std::make_shared<material::MaterialProperties>(
        material::MaterialProperties{.alpha_mode = {},
                                     .material_key = material::ErasedMaterialKey(ShadowQueueKey{n}),
                                     .mesh_pipeline_key_bits = {},
                                     .material_layout = {},
                                     .draw_functions = {},
                                     .shaders = {},
                                     .shadows_enabled = true,
                                     .render_method = {}});
    // The shadow entry after another label's, as preparation orders them.
    properties->draw_functions.push_back({material::PrepassDrawFunction{}.intern(), 1});
    // Without a draw id only the prepass entry remains, so the material is prepared but a lookup
    // by the shadow label finds nothing.
    if (draw) properties->draw_functions.push_back({material::ShadowsDrawFunction{}.intern(), *draw});
    // Inserting under an id that is already there replaces the material, which lets tests change
    // its draw function between frames.
    world.resource_mut<material::PreparedMaterials>().insert(
        material_id(n),
        material::PreparedMaterial{{kelvra_pbr::material_bind_groups::MaterialBindGroupIndex{n}, {}},
                                   std::move(properties)});
  }

  // An absent slab leaves no map entry instead of storing a default, so the queueing meets a mesh
  // the allocator does not know.
  void add_mesh(MeshId id, std::optional<SlabId> vertex, std::optional<SlabId> index) {
    auto& allocator = world.resource_mut<kelvra_render::mesh::allocator::MeshAllocator>();
    if (vertex) allocator.vertex_slab_of_mesh[id] = *vertex;
    if (index) allocator.index_slab_of_mesh[id] = *index;
  }

  struct Caster {
    Entity render;
    MainEntity main;
  };

  // A mesh entity with material 1 and input slot 100 + its index, seen by no light yet.
  Caster add_caster(std::uint8_t flags = BATCHED_CASTER, std::optional<RenderLayers> layers = std::nullopt,
                    MeshId mesh_id = MeshId(kelvra_asset::AssetIndex{0, 1})) {
    // Render and main entity are two separate spawns and so never equal, which exposes a lookup
    // that uses the wrong one of the pair.
    const Caster caster{world.spawn_empty().id(), MainEntity{world.spawn_empty().id()}};
    mesh::RenderMeshInstanceGpu instance;
    instance.shared.mesh_asset_id = mesh_id;
    instance.shared.flags = flags;
    instance.shared.render_layers = std::move(layers);
    // The slot is derived from the main entity's index, so it differs between casters: index 12
    // gives slot 112. bin_input() returns this number when the caster sits in the right bin.
    instance.input_uniform_index = 100 + static_cast<std::uint32_t>(caster.main.entity.index());
    (*world.resource_mut<mesh::RenderMeshInstances>().gpu())[caster.main] = instance;
    // New casters start on material 1, which the constructor has prepared; a test that wants
    // another material overwrites this entry.
    world.resource_mut<material::RenderMaterialInstances>().entity_materials.insert_or_assign(
        caster.main, material::RenderMaterialInstance{material_id(1), {}});
    return caster;
  }

  // The light's list the shadow view `view` reads.
  components::RenderVisibleMeshEntities& list_of(const RetainedViewEntity& view) {
    // The view's main entity is the shadow view itself, and its light component tells which of the
    // three list layouts applies.
    const light::LightEntity& which = *world.get<light::LightEntity>(view.main_entity.entity);
    if (const auto* d = std::get_if<light::LightEntity::Directional>(&which.value)) {
      // The outer lookup is by camera and needs an existing entry. The fixture fills one only for
      // its own camera, so a view of another camera has to use a point or spot light here.
      return world.get_mut<components::RenderCascadesVisibleEntities>(d->light_entity)
          ->entities.at(view.auxiliary_entity)[d->cascade_index];
    }
    if (const auto* p = std::get_if<light::LightEntity::Point>(&which.value)) {
      return world.get_mut<components::RenderCubemapVisibleEntities>(p->light_entity)->data[p->face_index];
    }
    return *world.get_mut<components::RenderVisibleMeshEntities>(
        std::get<light::LightEntity::Spot>(which.value).light_entity);
  }

  // The view's light sees the caster, and the view's cache holds (tick, pipeline) for it.
  void see(const RetainedViewEntity& view, const Caster& caster, Tick tick = Tick{3},
           rr::CachedRenderPipelineId pipeline = rr::CachedRenderPipelineId{9}) {
    // The light's list pairs render and main entity, while the pipeline cache is keyed by the main
    // entity alone. A caster needs both to be queued, and tests that want only one of them write
    // it directly.
    list_of(view).entities.emplace_back(caster.render, caster.main);
    cache(view, caster, tick, pipeline);
  }
  void cache(const RetainedViewEntity& view, const Caster& caster, Tick tick,
             rr::CachedRenderPipelineId pipeline = rr::CachedRenderPipelineId{9}) {
    // The view's cache is created on first use, and an existing entry is overwritten. Storing a
    // new tick therefore plays the part of a fresh specialization.
    world.resource_mut<light::SpecializedShadowMaterialPipelineCache>().views[view].insert_or_assign(
        caster.main, std::pair{tick, pipeline});
  }

  // One frame: the live views' phases are made or reset, then the queueing and the sweep run.
  void frame() {
    // Phases are prepared first because the queueing skips a view that has none. Preparing an
    // existing view keeps its binned entries, so the queueing can confirm them before the sweep
    // drops those that were not.
    for (const RetainedViewEntity& view : live) {
      world.resource_mut<Phases>().prepare_for_new_frame(view, rp::InstanceBuildMode::GpuBuiltCulled);
    }
    // The sweep must follow the queueing: it removes what this frame's queueing neither confirmed
    // nor filed, so in the reverse order it would judge entries before they had their chance.
    ASSERT_TRUE(queue.run(world));
    ASSERT_TRUE(sweep.run(world));
    // Moves the world's tick on so that the next frame's changes are told apart from this one's.
    world.increment_change_tick();
  }

  // The caster's entry in the view's phase; null without the phase or the entry.
  const Cached* filed(const RetainedViewEntity& view, const Caster& caster) {
    // Reads the phase's record of which entity is binned where, not the bins themselves. A missing
    // phase and a missing entry both give null, so tests that need to tell them apart look at the
    // phase directly.
    const rp::BinnedRenderPhase<light::Shadow>* phase = world.resource<Phases>().get(view);
    if (phase == nullptr) return nullptr;
    return phase->entity_bins.get(caster.main);
  }

  // The input slot the caster's batched or multi-drawn bin holds it under; none when it is not there.
  std::optional<std::uint32_t> bin_input(const RetainedViewEntity& view, const Caster& caster) {
    // A found entry proves that the phase exists, so the phase can be dereferenced below without
    // another check.
    const Cached* entry = filed(view, caster);
    if (entry == nullptr || !entry->cached_bin_key) return std::nullopt;
    const auto& key = *entry->cached_bin_key;
    const rp::BinnedRenderPhase<light::Shadow>& phase = *world.resource<Phases>().get(view);
    const rp::RenderBin* bin = nullptr;
    // Multi-draw bins are nested, batch set first and mesh second, while batched bins are keyed by
    // the pair. Both are tried because the kind of bin depends on the batching level. Unbatchable
    // bins are not searched, so a caster there yields none.
    if (const auto* set = phase.multi_draw_bins.get(key.batch_set_key)) bin = set->get(key.bin_key);
    if (bin == nullptr) bin = phase.batched_bins.get({key.batch_set_key, key.bin_key});
    if (bin == nullptr) return std::nullopt;
    const std::uint32_t* index = bin->entities().get(caster.main);
    return index != nullptr ? std::optional(*index) : std::nullopt;
  }

  // Declared before the systems, so the world is built first and destroyed last.
  kelvra_ecs::World world;
  Entity camera;
  Entity point;
  Entity spot;
  Entity directional;
  MeshId indexed_mesh{kelvra_asset::AssetIndex{0, 1}};
  // Views in creation order; removing the first element drops the view that was made first.
  std::vector<RetainedViewEntity> live;
  decltype(kelvra_ecs::into_system<&light::queue_shadows>()) queue =
      kelvra_ecs::into_system<&light::queue_shadows>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<light::Shadow>>()) sweep =
      kelvra_ecs::into_system<&rp::sweep_old_entities<light::Shadow>>();
};

// The world is a plain base class, so a table-driven test can also build a fresh ShadowQueueWorld
// for each case and keep state from leaking between them.
class ShadowQueue : public ::testing::Test, public ShadowQueueWorld {};

}  // namespace shadow_queue_test

using namespace shadow_queue_test;

TEST_F(ShadowQueue, FilesCastersOfEveryLightKindUnderTheirCachedPipelineMaterialAndSlabs) {
  // Cascade 1 and face 4 are deliberately not index 0, so queueing that ignored the index would
  // read an empty list and fail.
  const RetainedViewEntity cascade = cascade_view(1);
  const RetainedViewEntity face = face_view(4);
  const RetainedViewEntity spotlight = spot_view();
  const MeshId plain_mesh(kelvra_asset::AssetIndex{0, 2});  // no slab of either kind
  // Material 3 gets draw function 8 against 7 for material 1, so the two casters differ in
  // pipeline, draw function, bind group, slabs and mesh, and a mix-up in any field shows.
  add_material(3, SHADOW_DRAW + 1);
  const Caster indexed = add_caster();
  const Caster plain = add_caster(BATCHED_CASTER, std::nullopt, plain_mesh);
  world.resource_mut<material::RenderMaterialInstances>().entity_materials.insert_or_assign(
      plain.main, material::RenderMaterialInstance{material_id(3), {}});
  for (const RetainedViewEntity& view : {cascade, face, spotlight}) {
    see(view, indexed, Tick{3}, rr::CachedRenderPipelineId{9});
    see(view, plain, Tick{4}, rr::CachedRenderPipelineId{11});
  }
  frame();

  for (const RetainedViewEntity& view : {cascade, face, spotlight}) {
    const Cached* first = filed(view, indexed);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->cached_bin_key.has_value());
    EXPECT_EQ(first->change_tick, Tick{3}) << "filed under the tick of its pipeline";
    // Each field has its own source: pipeline 9 from the view's cache, draw function 7 and group 1
    // from the material, slabs 2 and 5 from the mesh allocator.
    EXPECT_EQ(
        first->cached_bin_key->batch_set_key,
        (light::ShadowBatchSetKey{rr::CachedRenderPipelineId{9}, SHADOW_DRAW, 1, SlabId{2}, SlabId{5}}));
    EXPECT_EQ(first->cached_bin_key->bin_key, light::ShadowBinKey{indexed_mesh.untyped()});
    EXPECT_EQ(bin_input(view, indexed), std::optional<std::uint32_t>(100 + indexed.main.entity.index()));

    const Cached* second = filed(view, plain);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->change_tick, Tick{4});
    EXPECT_EQ(second->cached_bin_key->batch_set_key,
              (light::ShadowBatchSetKey{rr::CachedRenderPipelineId{11}, SHADOW_DRAW + 1, 3, SlabId{0},
                                        std::nullopt}))
        << "slab 0 without vertex data, no index slab without indices";
    EXPECT_EQ(second->cached_bin_key->bin_key, light::ShadowBinKey{plain_mesh.untyped()});
  }
  // Only the lists the views read count: the other cascade and face are empty, and a caster in them
  // would not be queued for these views.
  const Caster elsewhere = add_caster();
  // The caster goes into cascade 0 and face 5, neighbours of the lists that the views read.
  world.get_mut<components::RenderCascadesVisibleEntities>(directional)
      ->entities.at(camera)[0]
      .entities.emplace_back(elsewhere.render, elsewhere.main);
  world.get_mut<components::RenderCubemapVisibleEntities>(point)->data[5].entities.emplace_back(
      elsewhere.render, elsewhere.main);
  // With a cache entry in place, the unread list is the only reason left for the caster not to be
  // queued.
  cache(cascade, elsewhere, Tick{3});
  cache(face, elsewhere, Tick{3});
  frame();
  EXPECT_EQ(filed(cascade, elsewhere), nullptr);
  EXPECT_EQ(filed(face, elsewhere), nullptr);
}

TEST_F(ShadowQueue, ACasterMissingAnyInputIsNotQueuedAndLeavesByTheSweep) {
  // `before_validation`: looked at before the phase is asked whether it holds the caster under its
  // tick, so a binned caster leaves at once; the others only once it is filed again.
  struct Case {
    // A case names one input, says when its loss is noticed, and removes it from an otherwise
    // complete world.
    const char* what;
    bool before_validation;
    std::function<void(ShadowQueueWorld&, const RetainedViewEntity&, const Caster&)> break_it;
  };
  const std::vector<Case> cases = {
      {"no cache entry (failed or skipped specialization)", true,
       [](ShadowQueueWorld& t, const RetainedViewEntity& view, const Caster& c) {
         // Erases only the caster's entry; the view's cache itself stays, so the view is still
         // looked at.
         t.world.resource_mut<light::SpecializedShadowMaterialPipelineCache>().views[view].erase(c.main);
       }},
      {"no mesh queue data", true,
       [](ShadowQueueWorld& t, const RetainedViewEntity&, const Caster& c) {
         t.world.resource_mut<mesh::RenderMeshInstances>().gpu()->erase(c.main);
       }},
      {"the shadow-caster flag is clear", true,
       [](ShadowQueueWorld& t, const RetainedViewEntity&, const Caster& c) {
         (*t.world.resource_mut<mesh::RenderMeshInstances>().gpu())[c.main].shared.flags =
             mesh::mesh_instance_flags::AUTO_BATCH;
       }},
      {"no material instance", false,
       [](ShadowQueueWorld& t, const RetainedViewEntity&, const Caster& c) {
         t.world.resource_mut<material::RenderMaterialInstances>().entity_materials.erase(c.main);
       }},
      {"no prepared material", false,
       [](ShadowQueueWorld& t, const RetainedViewEntity&, const Caster&) {
         (void)t.world.resource_mut<material::PreparedMaterials>().remove(material_id(1));
       }},
      {"a material without a shadow draw function", false,
       [](ShadowQueueWorld& t, const RetainedViewEntity&, const Caster&) {
         // Replaces the material in place, so the lookup of the prepared material succeeds and
         // only the search for the shadow label fails.
         t.add_material(1, std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Never queued when the input is missing from the start.
      ShadowQueueWorld t;
      const RetainedViewEntity view = t.face_view(0);
      const Caster caster = t.add_caster();
      t.see(view, caster);
      // The input is removed before the first frame, so no older entry exists that could be
      // confirmed.
      c.break_it(t, view, caster);
      t.frame();
      EXPECT_EQ(t.filed(view, caster), nullptr);
    }
    {
      ShadowQueueWorld t;
      const RetainedViewEntity view = t.face_view(0);
      const Caster caster = t.add_caster();
      t.see(view, caster, Tick{3});
      t.frame();
      ASSERT_NE(t.filed(view, caster), nullptr);
      // Here the caster is already binned under tick 3 when the input goes, so the next frame
      // shows whether the entry is confirmed or left to the sweep.
      c.break_it(t, view, caster);
      t.frame();
      // Inputs used only for filing are not missed while the cached tick still equals the binned
      // one. Moving the cache from tick 3 to 8 forces a new filing, which fails on the missing
      // input, and the sweep then takes the old entry.
      if (!c.before_validation) {
        EXPECT_NE(t.filed(view, caster), nullptr) << "confirmed under its unchanged tick";
        t.cache(view, caster, Tick{8});
        t.frame();
      }
      EXPECT_EQ(t.filed(view, caster), nullptr);
    }
  }
}

TEST_F(ShadowQueue, CameraAndMeshRenderLayersMustMeet) {
  struct Case {
    const char* what;
    std::optional<RenderLayers> camera_layers;
    std::optional<RenderLayers> mesh_layers;
    bool queued;
  };
  // A side without layers counts as layer 0: a mesh on layer 1 misses a camera without layers, and
  // a mesh without layers misses a camera on layer 2. One shared layer is enough, as with layers 0
  // and 1 against 1. Layer 70 would not fit in a single 64-bit mask.
  const std::vector<Case> cases = {
      {"neither has layers", std::nullopt, std::nullopt, true},
      {"a mesh on layer 0 for a camera without layers", std::nullopt, RenderLayers::layer(0), true},
      {"a mesh on layer 1 for a camera without layers", std::nullopt, RenderLayers::layer(1), false},
      {"a mesh on layer 1 for a camera on layer 0", RenderLayers::layer(0), RenderLayers::layer(1), false},
      {"a mesh on layer 1 for a camera on layers 0 and 1", RenderLayers::from_layers({0, 1}),
       RenderLayers::layer(1), true},
      {"a mesh without layers for a camera on layer 2", RenderLayers::layer(2), std::nullopt, false},
      {"a mesh on layer 70 for a camera on layer 70", RenderLayers::layer(70), RenderLayers::layer(70), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShadowQueueWorld t;
    // A second camera is made because the fixture's own has no layers component. The light is a
    // spot light, whose visible list does not depend on the camera.
    const Entity viewer = t.add_camera(c.camera_layers ? &*c.camera_layers : nullptr);
    const RetainedViewEntity view =
        t.add_shadow_view(light::LightEntity{light::LightEntity::Spot{t.spot}}, viewer);
    const Caster caster = t.add_caster(BATCHED_CASTER, c.mesh_layers);
    t.see(view, caster);  // the light sees it either way
    t.frame();
    EXPECT_EQ(t.filed(view, caster) != nullptr, c.queued);
  }
}

TEST_F(ShadowQueue, AnUnchangedCasterIsConfirmedAndAReSpecializedOneIsFiledAgain) {
  const RetainedViewEntity view = cascade_view(0);
  const Caster caster = add_caster();
  see(view, caster, Tick{3}, rr::CachedRenderPipelineId{9});
  frame();
  ASSERT_NE(filed(view, caster), nullptr);
  // A copy and not a pointer, since the entry is compared after another frame has worked on the
  // phase.
  const Cached first = *filed(view, caster);

  // Same tick: confirmed in place, so a new draw function of its material is not picked up.
  add_material(1, SHADOW_DRAW + 5);
  // The material now names draw function 12, but the cached tick is still 3, so the queueing stops
  // at the confirmation and the material is not read.
  frame();
  ASSERT_NE(filed(view, caster), nullptr);
  EXPECT_EQ(*filed(view, caster), first);
  // The sum covers both bin maps, so a second filing would show up whichever kind of bin it landed
  // in.
  EXPECT_EQ(world.resource<Phases>().get(view)->batched_bins.size() +
                world.resource<Phases>().get(view)->multi_draw_bins.size(),
            1U);

  // Specialized again: filed again under the new pipeline and the material's current draw
  // function; the old bin is swept.
  cache(view, caster, Tick{6}, rr::CachedRenderPipelineId{12});
  // Tick 6 no longer matches the binned tick 3, so the caster is filed under pipeline 12 and draw
  // function 12. Its old batch set with pipeline 9 and draw function 7 is left empty and has to go
  // in the same frame.
  frame();
  const Cached* again = filed(view, caster);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->change_tick, Tick{6});
  EXPECT_EQ(again->cached_bin_key->batch_set_key.pipeline_id, rr::CachedRenderPipelineId{12});
  EXPECT_EQ(again->cached_bin_key->batch_set_key.draw_function_id, SHADOW_DRAW + 5);
  const rp::BinnedRenderPhase<light::Shadow>& phase = *world.resource<Phases>().get(view);
  // One batch set left, and it is the new one: the refiled caster did not stay behind in its old
  // bin.
  ASSERT_EQ(phase.multi_draw_bins.size(), 1U);
  EXPECT_NE(phase.multi_draw_bins.get(again->cached_bin_key->batch_set_key), nullptr);
}

TEST_F(ShadowQueue, TheBinKindFollowsBatchingAndTheDevicesPreprocessing) {
  struct Case {
    bool batchable;
    GpuPreprocessingLevel level;
    rp::BinnedRenderPhaseType kind;
  };
  // Multi-draw needs both a batchable mesh and a device that culls; a batchable mesh falls back to
  // batched bins at the two lower levels. An unbatchable mesh stays unbatchable whatever the
  // device can do.
  const std::vector<Case> cases = {
      {true, GpuPreprocessingLevel::WithCulling, rp::BinnedRenderPhaseType::MultidrawableMesh},
      {true, GpuPreprocessingLevel::WithoutCulling, rp::BinnedRenderPhaseType::BatchableMesh},
      {true, GpuPreprocessingLevel::Off, rp::BinnedRenderPhaseType::BatchableMesh},
      {false, GpuPreprocessingLevel::WithCulling, rp::BinnedRenderPhaseType::UnbatchableMesh},
      {false, GpuPreprocessingLevel::Off, rp::BinnedRenderPhaseType::UnbatchableMesh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.batchable ? "batchable, level " : "unbatchable, level ") +
                 std::to_string(static_cast<int>(c.level)));
    ShadowQueueWorld t;
    // Replaces the level set by the constructor before any frame runs. frame() prepares the phase
    // in the culled mode for every case, so the expected kind can only follow from this resource
    // and the mesh's flag.
    t.world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{c.level});
    const RetainedViewEntity view = t.spot_view();
    const Caster caster =
        t.add_caster(c.batchable ? BATCHED_CASTER : std::uint8_t{mesh::mesh_instance_flags::CASTS_SHADOWS});
    t.see(view, caster);
    t.frame();
    const Cached* entry = t.filed(view, caster);
    ASSERT_NE(entry, nullptr);
    // Compares the kind stored with the entry, not the map it landed in.
    EXPECT_EQ(entry->cached_bin_key->phase_type, c.kind);
  }
}

TEST_F(ShadowQueue, ShadowViewsWithoutPhaseCacheOrComponentsAreSkippedBeforeTheirLights) {
  // The light's lists are gone, which would stop the program for a view that is looked at.
  const RetainedViewEntity no_phase = face_view(0);
  const RetainedViewEntity no_cache = face_view(1);
  const Caster caster = add_caster();
  see(no_phase, caster);
  // Fills the light's list directly instead of through see(), which would also create the cache
  // this view must lack.
  list_of(no_cache).entities.emplace_back(caster.render, caster.main);
  // The first element is face 0, the view made first, so frame() prepares no phase for it.
  live.erase(live.begin());
  // Removed only after both lists were filled, since list_of() needs the component. From here on,
  // reading this light's lists for either view would stop the program.
  world.entity_mut(point).remove<components::RenderCubemapVisibleEntities>();
  // A listed entity that is no shadow view, and one without a light.
  world.get_mut<light::ViewLightEntities>(camera)->shadow_views.push_back(world.spawn_empty().id());
  // Has the view component but no light component; the entity pushed before it has neither.
  world.get_mut<light::ViewLightEntities>(camera)->shadow_views.push_back(
      world.spawn(kelvra_render::view::ExtractedView{}).id());
  frame();
  EXPECT_EQ(world.resource<Phases>().get(no_phase), nullptr);
  // The phase was prepared but holds nothing, so the view was passed over without its light being
  // read.
  EXPECT_TRUE(world.resource<Phases>().get(no_cache)->entity_bins.empty());
}

TEST_F(ShadowQueue, MissingVisibleListsOfAListedShadowViewStopTheProgram) {
  struct Case {
    const char* message;  // the text before the lookup error, if any
    bool lookup_error;
    std::function<RetainedViewEntity(ShadowQueueWorld&)> make;
  };
  // Two kinds of failure are told apart. A light lacking a component fails the lookup, and the
  // message carries the lookup's error. A light that has its components but no list for the
  // camera, cascade or face fails with the bare message.
  const std::vector<Case> cases = {
      {"Failed to get directional light visible entities", true,
       [](ShadowQueueWorld& t) {
         // The component is removed before the view is made, which works because making a view
         // stores the light's entity without reading the light.
         t.world.entity_mut(t.directional).remove<components::RenderCascadesVisibleEntities>();
         return t.cascade_view(0);
       }},
      {"Failed to get directional light visible entities", true,
       [](ShadowQueueWorld& t) {
         // The visible lists are still there; the lookup fails all the same because it also asks
         // for the extracted light record.
         t.world.entity_mut(t.directional).remove<light::ExtractedDirectionalLight>();
         return t.cascade_view(0);
       }},
      {"Failed to get directional light visible entities for view", false,
       [](ShadowQueueWorld& t) {
         // The component stays but has no entry for the camera, so the failure comes after a
         // successful lookup.
         t.world.get_mut<components::RenderCascadesVisibleEntities>(t.directional)->entities.clear();
         return t.cascade_view(0);
       }},
      {"Failed to get directional light visible entities for cascade", false,
       [](ShadowQueueWorld& t) { return t.cascade_view(2); }},
      {"Failed to get point light visible entities", true,
       [](ShadowQueueWorld& t) {
         // Face 6 in the next case is the counterpart with the component in place: a cube map has
         // faces 0 to 5, so the lookup succeeds and the face is out of range.
         t.world.entity_mut(t.point).remove<components::RenderCubemapVisibleEntities>();
         return t.face_view(0);
       }},
      {"Failed to get point light visible entities", false,
       [](ShadowQueueWorld& t) { return t.face_view(6); }},
      {"Failed to get spot light visible entities", true,
       [](ShadowQueueWorld& t) {
         // The same record type serves point and spot lights, so without it the spot light's
         // lookup fails although its visible list remains.
         t.world.entity_mut(t.spot).remove<light::ExtractedPointLight>();
         return t.spot_view();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ShadowQueueWorld t;
    // Any change to the light happens in here, before the cache and phase are added for the
    // returned view.
    const RetainedViewEntity view = c.make(t);
    (void)t.world.resource_mut<light::SpecializedShadowMaterialPipelineCache>().views[view];
    // Phase and cache must both exist, even though the cache is empty, or the view would be
    // skipped before its light is read and nothing would stop.
    t.world.resource_mut<Phases>().prepare_for_new_frame(view, rp::InstanceBuildMode::GpuBuiltCulled);
    // Only the queueing runs, not a whole frame, so the captured text can come from nowhere else.
    const std::string text = platform::testing::panic_text([&] { (void)t.queue.run(t.world); });
    if (c.lookup_error) {
      // Only the beginning is compared, because the text after the opening bracket holds the
      // details of the lookup error.
      EXPECT_TRUE(text.starts_with(std::string(c.message) + ": QueryDoesNotMatch(")) << text;
    } else {
      EXPECT_EQ(text, c.message);
    }
  }
}

// ---- The shadow draw function ---------------------------------------------------------------------

namespace shadow_queue_test {

// A material whose bind group is one uniform buffer, prepared without images.
struct ShadowCastingMaterial {
  // The value doubles as the bind group data, so two materials with different words have different
  // keys.
  std::uint64_t word = 0;
  [[nodiscard]] std::uint64_t bind_group_data() const { return word; }
  static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice&, bool) {
    return {{0, platform::gpu::ShaderStages::FRAGMENT, platform::gpu::BindingType::uniform_buffer(),
             std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice&, rr::NoBindGroupParam&,
      bool) const {
    // Succeeds with no bindings at all; the tests need preparation to go through, not a usable
    // bind group.
    return rr::UnpreparedBindGroup{};
  }
};

// A resource the preparation system writes to, so the test can read the result from the world
// after the run.
struct PreparedShadowDraw {
  std::optional<rp::DrawFunctionId> shadow;
};

// Prepares one material of ShadowCastingMaterial and records the draw function it names for shadows.
void prepare_one(material::MaterialPrepareParams<ShadowCastingMaterial> params,
                 kelvra_ecs::ResMut<PreparedShadowDraw> out) {
  auto prepared = material::prepare_material<ShadowCastingMaterial>(
      ShadowCastingMaterial{}, kelvra_asset::AssetId<ShadowCastingMaterial>(kelvra_asset::AssetIndex{0, 1}),
      params);
  // On failure this returns from the system at once and leaves the recorded draw function empty.
  ASSERT_TRUE(prepared.has_value());
  // Looks the draw function up by its label, the way the queueing needs it, so a material without
  // a shadow entry records none.
  out->shadow = prepared->properties->get_draw_function(material::ShadowsDrawFunction{}.intern());
}

// Builds an app ready for the materials plugin but does not add it, so a test can put its own
// things in the render world first. The render sub-app has to be initialized before its world can
// be fetched for the draw functions.
kelvra_app::App shadow_material_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_render::initialize_render_app(app);
  kelvra_pbr::draw_functions_support::insert_3d_draw_functions(
      app.get_sub_app_mut(kelvra_render::RenderApp{})->world());
  return app;
}

}  // namespace shadow_queue_test

TEST(ShadowDrawFunction, TheSharedMaterialPluginRegistersThePrepassCommandsForShadowsAndTheQueueing) {
  kelvra_app::App app = shadow_material_app();
  app.add_plugins(material::MaterialsPlugin());
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  const auto& types = render.resource<material::MaterialDrawCommandTypes>();
  // Shadows use the prepass command list instantiated for the shadow item, so the stored type is
  // the key under which the registry is searched below.
  EXPECT_EQ(types.shadow,
            kelvra_ecs::type_id<kelvra_pbr::prepass::PrepassDrawCommandsFunction<light::Shadow>>());
  // Id 0 means it was the first command registered for shadow items in this app.
  EXPECT_EQ(render.resource<rp::DrawFunctions<light::Shadow>>().read()->get_id(types.shadow),
            std::optional<rp::DrawFunctionId>(0));
  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  EXPECT_TRUE(contains(systems_in(render, kelvra_render::Render{}), system_of<&light::queue_shadows>()));

  // A registry made before keeps its commands; the list is added after them.
  kelvra_app::App early = shadow_material_app();
  kelvra_ecs::World& early_render = early.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // The registry already exists and holds one command when the plugin is added. Had the plugin
  // replaced it, the prepass list would get id 0 instead of 1.
  early_render.init_resource<rp::DrawFunctions<light::Shadow>>();
  (void)rp::add_render_command<light::Shadow, rp::SetItemPipeline>(early_render);
  early.add_plugins(material::MaterialsPlugin());
  // The type recorded by the first app is used to search the second, which works because type ids
  // are the same throughout the process.
  EXPECT_EQ(early_render.resource<rp::DrawFunctions<light::Shadow>>().read()->get_id(types.shadow),
            std::optional<rp::DrawFunctionId>(1));
}

TEST(ShadowDrawFunction, PreparationRecordsItOnlyForMaterialsWithShadows) {
  for (const bool shadows : {true, false}) {
    SCOPED_TRACE(shadows ? "shadows on" : "shadows off");
    kelvra_app::App app = shadow_material_app();
    app.add_plugins(material::MaterialsPlugin());
    kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
    // Declared inside the loop, so each case gets its own device along with its own app.
    const kelvra_pbr::render::device_support::TestRenderDevice gpu =
        kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
    render.insert_resource(gpu.device);
    render.init_resource<kelvra_pbr::material::RenderMaterialBindings>();
    render.init_resource<PreparedShadowDraw>();
    const rr::BindGroupLayout layout = rr::bind_group_layout<ShadowCastingMaterial>(gpu.device);
    // The allocator is registered by hand under the material's type, with the layout made from
    // that same material, since no plugin for this material type is added.
    render.resource_mut<kelvra_pbr::material_bind_groups::MaterialBindGroupAllocators>().insert(
        kelvra_ecs::type_id<ShadowCastingMaterial>(), kelvra_reflect::type_id_of<ShadowCastingMaterial>(),
        kelvra_pbr::material_bind_groups::MaterialBindGroupAllocator::create(
            gpu.device, "ShadowCastingMaterial", std::nullopt, layout, std::nullopt));
    // The presence of this resource is the only difference between the two cases; it is tied to
    // the material type, so it turns shadows on for this material alone.
    if (shadows) render.init_resource<material::ShadowsEnabled<ShadowCastingMaterial>>();
    // Initialized after the resources are in place, as the system's parameters draw on them.
    auto system = kelvra_ecs::into_system<&prepare_one>();
    (void)system.initialize(render);
    ASSERT_TRUE(system.run(render));
    // With shadows on, the id is 0, the one the plugin registered first; with shadows off, the
    // material must carry no shadow entry, even though the command is registered.
    const std::optional<rp::DrawFunctionId> expected =
        shadows ? std::optional<rp::DrawFunctionId>(0) : std::optional<rp::DrawFunctionId>{};
    EXPECT_EQ(render.resource<PreparedShadowDraw>().shadow, expected);
  }
}
