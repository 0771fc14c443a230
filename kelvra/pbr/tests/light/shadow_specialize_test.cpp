// Shadow pipeline specialization run as a frame runs it: the light-key check, then light
// preparation (here: the test making this frame's shadow views and phases), then the
// specialization, over one render world with a camera view, a point light, a spot light and a
// directional light of two cascades.

#include "kelvra_pbr/render/light/shadow_specialize.hpp"

#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"
#include "kelvra_pbr/render/light/prepare.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "../pbr_app_support.hpp"
#include "../render/render_device_support.hpp"
#include "../render/mesh_pipeline_support.hpp"
#include "../render/vertex_layout_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/camera/camera_sorting.hpp>
#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <platform/base/hash.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace shadow_specialize_test {

namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_ecs::Tick;
using kelvra_mesh::Mesh;
using kelvra_pbr::material::ErasedMaterialKey;
using kelvra_pbr::material::ErasedMaterialPipelineKey;
using kelvra_pbr::material::MaterialProperties;
using kelvra_pbr::material::PreparedMaterial;
using kelvra_render::AlphaMode;
using kelvra_render::MainEntity;
using kelvra_render::RetainedViewEntity;
using Key = kelvra_pbr::render::mesh::MeshPipelineKey;
using namespace kelvra_pbr::render::light;
namespace components = kelvra_pbr::components;

struct ShadowTestKey {
  std::uint64_t word = 0;
  friend bool operator==(ShadowTestKey, ShadowTestKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// The mesh keys the material hook saw, in order; the hook refuses materials keyed 13 as meshes
// without tangents.
std::vector<std::uint64_t>& hooked_keys() {
  // A function-local static outlives each test, so the fixture's constructor has to clear it.
  // Otherwise one test's keys would show up in the next test's expectations.
  static std::vector<std::uint64_t> keys;
  return keys;
}
// Reaches the specialization through `MaterialProperties::specialize`, which `add_material` sets
// on each material. It leaves the descriptor untouched and serves only to record or to refuse.
platform::base::Expected<void, rr::SpecializedMeshPipelineError> hook_key(
    const kelvra_pbr::material::MaterialPipeline&, rr::RenderPipelineDescriptor&,
    const kelvra_mesh::MeshVertexBufferLayoutRef&, ErasedMaterialPipelineKey key) {
  // Reading the erased key back as `ShadowTestKey` relies on `add_material` having stored that
  // type. A material prepared with another key type would break this line.
  if (key.material_key.to_key<ShadowTestKey>().word == 13) {
    // The refusal returns before the key is recorded, so `hooked_keys()` lists accepted
    // specializations only. The tangent fits the fixture's mesh, whose layout has just position
    // and normal.
    return platform::base::Unexpected(
        rr::SpecializedMeshPipelineError{kelvra_mesh::MissingVertexAttributeError{
            std::nullopt, Mesh::ATTRIBUTE_TANGENT.id, Mesh::ATTRIBUTE_TANGENT.name}});
  }
  hooked_keys().push_back(key.mesh_key.bits);
  return {};
}

// What the tests vary in a material; the defaults give an opaque caster. `word` becomes the
// `ShadowTestKey`, so 13 makes a material that the hook refuses.
struct MaterialSetup {
  AlphaMode alpha = AlphaMode::Opaque{};
  bool shadows = true;
  std::uint64_t word = 0;
};

// One shadow view: its entity, its id, and whether this frame's preparation gives it a phase.
struct ShadowViewEntry {
  Entity entity;
  RetainedViewEntity retained;
  // False keeps the view in the camera's list but has `prepare` remove its phase. Taking the entry
  // out of `views_` is the other case: the camera then no longer lists the view at all.
  bool phase = true;
};

// Holds one render world, and the two systems under test keep their state across frames. Tests add
// materials, casters and shadow views, then call `frame()`. A new view usually takes two calls:
// the first gives it a phase, the second lets the check give it a key and the specialization fill
// its map.
class ShadowSpecialization : public ::testing::Test {
 protected:
  ShadowSpecialization() {
    hooked_keys().clear();
    world.init_resource<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>();
    world.init_resource<kelvra_pbr::material::PreparedMaterials>();
    // `add_caster` and `set_flags` dereference `gpu()` without a check, so this resource has to be
    // created in the form that provides it.
    world.insert_resource(kelvra_pbr::render::mesh::RenderMeshInstances(true));
    world.init_resource<kelvra_pbr::material::RenderMaterialInstances>();
    world.init_resource<kelvra_pbr::lightmap::RenderLightmaps>();
    world.init_resource<ShadowPhases>();
    world.init_resource<kelvra_pbr::prepass::PrepassMeshPipelines>();
    world.insert_resource(rr::PipelineCache(gpu_.device, gpu_.adapter, false));
    world.init_resource<LightKeyCache>();
    world.init_resource<LightSpecializationTicks>();
    world.init_resource<SpecializedShadowMaterialPipelineCache>();
    world.init_resource<kelvra_pbr::material::EntitySpecializationTicks>();
    world.insert_resource(kelvra_pbr::prepass::PrepassPipeline{
        layout("prepass_view_layout_motion_vectors"), layout("prepass_view_layout_no_motion_vectors"),
        mesh_pipeline_.mesh_layouts, layout("prepass_empty_layout"),
        kelvra_asset::Handle<kelvra_shader::Shader>{}, false, true, false,
        kelvra_pbr::material::MaterialPipeline{mesh_pipeline_}});
    kelvra_render::mesh::RenderMesh render_mesh{
        .morph_targets = std::nullopt,
        .indexing = {},
        .layout = kelvra_pbr::render::vertex_layout_support::layout_of(
            {Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL})};
    // The mesh's own share of every pipeline key. It sits in the top bit, clear of the low bits
    // that the light, the alpha mode and the lightmap add, so expected keys can be written as
    // plain ORs.
    render_mesh.key_bits = MESH_BITS;
    world.resource_mut<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>().insert(
        mesh_id, std::move(render_mesh));

    // The camera is spawned before its view is inserted because the view's retained id must name
    // the camera's own entity, which is known only after the spawn.
    camera = world.spawn(ViewLightEntities{}).id();
    kelvra_render::view::ExtractedView camera_view;
    camera_view.retained_view_entity.main_entity = MainEntity{camera};
    world.entity_mut(camera).insert(camera_view);
    point_light =
        world.spawn(std::tuple{ExtractedPointLight{}, components::RenderCubemapVisibleEntities{}}).id();
    ExtractedPointLight spot{};
    // A spot light is an `ExtractedPointLight` with its angles set. It carries a single visible
    // list, where the point light carries one list per cube face.
    spot.spot_light_angles = std::pair{0.5F, 0.7F};
    spot_light = world.spawn(std::tuple{spot, components::RenderVisibleMeshEntities{}}).id();
    components::RenderCascadesVisibleEntities cascades;
    // Cascade lists are stored per camera. Two entries make indices 0 and 1 valid for this camera,
    // while index 2, or another camera's lists, leads to the panics tested further down.
    cascades.entities[camera].resize(2);
    directional_light = world.spawn(std::tuple{ExtractedDirectionalLight{}, cascades}).id();

    (void)check.initialize(world);
    (void)specialize.initialize(world);
  }

  rr::BindGroupLayout layout(const char* label) {
    gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.label = label;
    return rr::BindGroupLayout(gpu_.device.gpu_device().create_bind_group_layout(descriptor));
  }

  // Small numbers serve as material names throughout the tests. The same `n` gives the same id
  // each time, which lets a caster point to a material that has not been prepared yet.
  static kelvra_asset::UntypedAssetId material_id(std::uint32_t n) {
    return kelvra_asset::AssetId<ShadowTestKey>(kelvra_asset::AssetIndex{0, n}).untyped();
  }

  // Prepares (or replaces) material `n`.
  void add_material(std::uint32_t n, const MaterialSetup& setup) {
    // The material adds no mesh key bits of its own, so the keys seen by the hook come only from
    // the light, the mesh, the alpha mode and the lightmap. `shadows_enabled` is the switch that
    // takes a material's casters out of the shadow passes.
    auto properties = std::make_shared<MaterialProperties>(
        MaterialProperties{.alpha_mode = setup.alpha,
                           .material_key = ErasedMaterialKey(ShadowTestKey{setup.word}),
                           .mesh_pipeline_key_bits = Key(0),
                           .material_layout = layout("material"),
                           .draw_functions = {},
                           .shaders = {},
                           .specialize = &hook_key,
                           .depth_bias = 0.0F,
                           .reads_view_transmission_texture = false,
                           .bindless = false,
                           .shadows_enabled = setup.shadows,
                           .prepass_enabled = true,
                           .render_method = kelvra_pbr::material::OpaqueRendererMethod::Forward,
                           .render_phase = kelvra_pbr::material::material_phase(setup.alpha, false)});
    world.resource_mut<kelvra_pbr::material::PreparedMaterials>().insert(
        material_id(n), PreparedMaterial{{kelvra_pbr::material_bind_groups::MaterialBindGroupIndex{n}, {}},
                                         std::move(properties)});
  }

  // A shadow view of `light`, listed by the camera view from the next preparation on.
  RetainedViewEntity add_shadow_view(const LightEntity& light) {
    // Each shadow view gets its own entity, and that entity goes into its retained id. Two views
    // of the same light therefore never share a key, a tick or a pipeline map.
    const Entity e = world.spawn(light).id();
    kelvra_render::view::ExtractedView extracted;
    extracted.retained_view_entity.main_entity = MainEntity{e};
    world.entity_mut(e).insert(extracted);
    // Only the test's own list changes here. The camera's list and the phase follow in `prepare`,
    // so a view added between frames is still unknown to the next frame's check.
    views_.push_back({e, extracted.retained_view_entity, true});
    return extracted.retained_view_entity;
  }
  // The six faces, the spot view and the two cascades.
  void add_every_shadow_view() {
    // Faces and cascades are added in index order, so `faces[2]` is face 2 and `cascade_views[1]`
    // is cascade 1. With the spot view that makes 6 + 1 + 2 = 9 views.
    for (std::uint32_t face = 0; face < 6; ++face)
      faces.push_back(add_shadow_view({LightEntity::Point{point_light, face}}));
    spot_view = add_shadow_view({LightEntity::Spot{spot_light}});
    for (std::uint32_t cascade = 0; cascade < 2; ++cascade) {
      cascade_views.push_back(add_shadow_view({LightEntity::Directional{directional_light, cascade}}));
    }
  }
  // The reference points into `views_`, so it must not be kept across a call that adds or erases a
  // view. An unknown view throws, which fails the test instead of changing the wrong entry.
  ShadowViewEntry& view_entry(const RetainedViewEntity& view) {
    for (ShadowViewEntry& entry : views_) {
      if (entry.retained == view) return entry;
    }
    throw std::logic_error("no such shadow view");
  }

  // A caster with material `material`, marked for specialization now and seen by every light.
  MainEntity add_caster(std::uint32_t material,
                        std::uint8_t flags = kelvra_pbr::render::mesh::mesh_instance_flags::CASTS_SHADOWS) {
    // A caster has two entities, a render-side one and a main one. Mesh instances, materials,
    // ticks and cached pipelines are all keyed by the main entity; the render entity appears only
    // in the visible lists.
    const Entity render_entity = world.spawn_empty().id();
    const MainEntity main{world.spawn_empty().id()};
    kelvra_pbr::render::mesh::RenderMeshInstanceGpu instance;
    instance.shared.mesh_asset_id = mesh_id;
    instance.shared.flags = flags;
    (*world.resource_mut<kelvra_pbr::render::mesh::RenderMeshInstances>().gpu())[main] = instance;
    // This also marks the caster with the current tick. The material itself need not be prepared
    // yet.
    set_material(main, material);
    // The caster joins all six faces, the spot list and both cascades of the camera. These lists
    // are never cleared between frames, so it stays visible, and a view that is switched to
    // another light still finds it.
    const std::pair seen{render_entity, main};
    for (auto& face : world.get_mut<components::RenderCubemapVisibleEntities>(point_light)->data) {
      face.entities.push_back(seen);
    }
    world.get_mut<components::RenderVisibleMeshEntities>(spot_light)->entities.push_back(seen);
    for (auto& cascade :
         world.get_mut<components::RenderCascadesVisibleEntities>(directional_light)->entities[camera]) {
      cascade.entities.push_back(seen);
    }
    return main;
  }

  // Gives the caster material `n` and lists it for specialization, as the extraction does.
  void set_material(MainEntity entity, std::uint32_t material) {
    world.resource_mut<kelvra_pbr::material::RenderMaterialInstances>().entity_materials.insert_or_assign(
        entity, kelvra_pbr::material::RenderMaterialInstance{material_id(material), {}});
    mark(entity);
  }
  // Without a tick the entity is stamped with the world's current one, which is newer than
  // anything cached in earlier frames. An explicit tick lets a test claim an older change.
  void mark(MainEntity entity, std::optional<Tick> tick = std::nullopt) {
    world.resource_mut<kelvra_pbr::material::EntitySpecializationTicks>().entity_ticks.insert_or_assign(
        entity, kelvra_pbr::material::EntitySpecializationTickPair{tick.value_or(world.change_tick()), {}});
  }
  void set_flags(MainEntity entity, std::uint8_t flags) {
    (*world.resource_mut<kelvra_pbr::render::mesh::RenderMeshInstances>().gpu())[entity].shared.flags = flags;
  }

  // Light preparation's part: the camera view lists the shadow views, and those that draw this
  // frame have a phase; `during_preparation` adds views as preparation would make them.
  void prepare(const std::function<void()>& during_preparation) {
    // The callback runs before the list is rebuilt, so a view it adds is listed and given a phase
    // in this same frame. The check has already run by then and has not seen it.
    if (during_preparation) during_preparation();
    auto& listed = world.get_mut<ViewLightEntities>(camera)->shadow_views;
    // The list is rebuilt from `views_` each frame, so erasing an entry there is enough to unlist
    // a view. Its phase is not removed by this loop, which leaves the list as the only sign that
    // the view is gone.
    listed.clear();
    auto& phases = world.resource_mut<ShadowPhases>();
    for (const ShadowViewEntry& view : views_) {
      listed.push_back(view.entity);
      if (view.phase) {
        phases.prepare_for_new_frame(view.retained, rp::InstanceBuildMode::GpuBuiltCulled);
      } else {
        phases.remove(view.retained);
      }
    }
  }

  // One render frame: the check, preparation, the specialization.
  // A system's run tick is the world's change tick when it starts.
  void frame(const std::function<void()>& during_preparation = {}) {
    // Both ticks are read just before their system starts, so tests can compare a view's stamp
    // with the check's run and an entry's stamp with the specialization's run. A failed assertion
    // here returns from `frame()` only, and the calling test goes on.
    last_check_tick = world.change_tick();
    ASSERT_TRUE(check.run(world));
    prepare(during_preparation);
    last_specialize_tick = world.change_tick();
    ASSERT_TRUE(specialize.run(world));
    // Moves the clock on so that a later `mark` is newer than what this frame cached. If the frame
    // ran at tick 10, a mark made afterwards gets at least 11; without this step it could equal
    // the cached tick and count as no change.
    world.increment_change_tick();
  }

  // Null means either that the view has no map or that its map lacks the caster; `has_view_cache`
  // tells the two apart. The pointer leads into the live cache, so tests copy the pair before
  // running another frame.
  const std::pair<Tick, rr::CachedRenderPipelineId>* entry(const RetainedViewEntity& view,
                                                           MainEntity caster) {
    const auto& views = world.resource<SpecializedShadowMaterialPipelineCache>().views;
    const auto found = views.find(view);
    if (found == views.end()) return nullptr;
    const auto it = found->second.find(caster);
    return it == found->second.end() ? nullptr : &it->second;
  }
  bool has_view_cache(const RetainedViewEntity& view) {
    return world.resource<SpecializedShadowMaterialPipelineCache>().views.contains(view);
  }

  static constexpr std::uint64_t MESH_BITS = std::uint64_t{1} << 63;

  // Declared before the pipeline and the world on purpose: `mesh_pipeline_` is initialized from
  // `gpu_`, and since members are destroyed in reverse order, the device also outlives the world
  // that uses it.
  kelvra_pbr::render::device_support::TestRenderDevice gpu_ =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  kelvra_pbr::render::mesh::MeshPipeline mesh_pipeline_ =
      kelvra_pbr::render::mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  kelvra_ecs::World world;
  kelvra_asset::AssetId<Mesh> mesh_id{kelvra_asset::AssetIndex{0, 1}};
  Entity camera;
  Entity point_light;
  Entity spot_light;
  Entity directional_light;
  std::vector<RetainedViewEntity> faces;
  RetainedViewEntity spot_view;
  std::vector<RetainedViewEntity> cascade_views;
  std::vector<ShadowViewEntry> views_;
  Tick last_check_tick;
  Tick last_specialize_tick;
  decltype(kelvra_ecs::into_system<&check_views_lights_need_specialization>()) check =
      kelvra_ecs::into_system<&check_views_lights_need_specialization>();
  decltype(kelvra_ecs::into_system<&specialize_shadows>()) specialize =
      kelvra_ecs::into_system<&specialize_shadows>();
};

}  // namespace shadow_specialize_test

using namespace shadow_specialize_test;

// Checks the key function by itself, with no world. The light key contributes 8, a mode that may
// discard adds 128 and a lightmap adds 8192, so a lightmapped mask gives 8 + 128 + 8192 = 8328.
TEST(ShadowMeshKey, EveryAlphaModeButOpaqueAndMultiplyMayDiscard) {
  const Key light(Key::DEPTH_PREPASS);
  struct Row {
    const char* what;
    AlphaMode alpha;
    bool lightmapped;
    Key::Bits expected;
  };
  const std::vector<Row> rows{
      {"opaque", AlphaMode::Opaque{}, false, 8},
      {"mask", AlphaMode::Mask{0.5F}, false, 8 | 128},
      {"blend", AlphaMode::Blend{}, false, 8 | 128},
      {"premultiplied", AlphaMode::Premultiplied{}, false, 8 | 128},
      {"alpha to coverage", AlphaMode::AlphaToCoverage{}, false, 8 | 128},
      {"add", AlphaMode::Add{}, false, 8 | 128},
      {"multiply", AlphaMode::Multiply{}, false, 8},
      {"lightmapped opaque", AlphaMode::Opaque{}, true, 8 | 8192},
      {"lightmapped mask", AlphaMode::Mask{0.5F}, true, 8 | 128 | 8192},
  };
  // Two high bits stand for the mesh's share. They must come through unchanged in each row and
  // overlap none of the low bits being tested.
  constexpr std::uint64_t MESH = std::uint64_t{5} << 60;
  for (const Row& row : rows) {
    EXPECT_EQ(shadow_mesh_key(light, MESH, row.lightmapped, row.alpha).bits, row.expected | MESH) << row.what;
  }
}

// Key 1032 is 1024 + 8: a cascade has one bit more than a face or a spot view. Because the check
// runs before preparation, the keys appear only in the second frame.
TEST_F(ShadowSpecialization, CascadesGetKey1032FacesAndSpotsKey8AndARerunChangesNothing) {
  add_every_shadow_view();
  frame();
  EXPECT_TRUE(world.resource<LightKeyCache>().keys.empty()) << "the views had no phase yet when checked";
  frame();
  const auto& keys = world.resource<LightKeyCache>().keys;
  const auto& ticks = world.resource<LightSpecializationTicks>().ticks;
  ASSERT_EQ(keys.size(), 9U);
  for (const RetainedViewEntity& face : faces) EXPECT_EQ(keys.at(face).bits, 8U);
  EXPECT_EQ(keys.at(spot_view).bits, 8U);
  for (const RetainedViewEntity& cascade : cascade_views) EXPECT_EQ(keys.at(cascade).bits, 1032U);
  // `keys` and `ticks` are references to the live resources, so the ticks are copied here. The
  // later comparison then shows that an unchanged key does not restamp its view.
  const auto first_ticks = ticks;
  frame();
  frame();
  EXPECT_EQ(keys.size(), 9U);
  EXPECT_EQ(ticks, first_ticks);
}

TEST_F(ShadowSpecialization, TheFullKeyAddsTheMeshBitsTheDiscardBitAndTheLightmapBit) {
  // Distinct material keys, so that every caster reaches the hook.
  add_material(1, {.word = 1});
  // Opaque and multiply produce the same mesh key, 8 plus the mesh bit. Only their different
  // `word` values keep the second one from reusing the first one's pipeline without calling the
  // hook.
  add_material(2, {.alpha = AlphaMode::Mask{0.5F}, .word = 2});
  add_material(3, {.alpha = AlphaMode::Multiply{}, .word = 3});
  const MainEntity opaque = add_caster(1);
  const MainEntity masked = add_caster(2);
  const MainEntity multiplied = add_caster(3);
  const MainEntity lightmapped = add_caster(1);
  // This caster shares material 1 with the opaque one. The lightmap entry alone changes its mesh
  // key, by 8192, which is why it gets a hook call of its own.
  world.resource_mut<kelvra_pbr::lightmap::RenderLightmaps>().lightmap_by_entity[lightmapped] = {};
  spot_view = add_shadow_view({LightEntity::Spot{spot_light}});
  cascade_views.push_back(add_shadow_view({LightEntity::Directional{directional_light, 1}}));
  frame();
  frame();
  // Spot view first, caster by caster in list order, then the cascade.
  const std::vector<std::uint64_t> expected{
      MESH_BITS | 8,    MESH_BITS | 8 | 128,    MESH_BITS | 8,    MESH_BITS | 8 | 8192,
      MESH_BITS | 1032, MESH_BITS | 1032 | 128, MESH_BITS | 1032, MESH_BITS | 1032 | 8192};
  EXPECT_EQ(hooked_keys(), expected);
  for (const MainEntity caster : {opaque, masked, multiplied, lightmapped}) {
    ASSERT_NE(entry(spot_view, caster), nullptr);
    ASSERT_NE(entry(cascade_views[0], caster), nullptr);
    // The light key is part of the pipeline key, so the same caster needs one pipeline for the
    // spot view and another for the cascade.
    EXPECT_NE(entry(spot_view, caster)->second, entry(cascade_views[0], caster)->second);
  }
}

TEST_F(ShadowSpecialization, OnlyANewerEntityOrViewTickSpecializesAgainWithThatRunsTick) {
  add_material(1, {});
  const MainEntity steady = add_caster(1);
  const MainEntity marked = add_caster(1);
  spot_view = add_shadow_view({LightEntity::Spot{spot_light}});
  frame();
  frame();
  // Copies, not pointers: the runs below may overwrite the cached pairs, and the comparisons need
  // the old tick and pipeline id.
  const auto first_steady = *entry(spot_view, steady);
  const auto first_marked = *entry(spot_view, marked);
  const std::size_t specialized = hooked_keys().size();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(hooked_keys().size(), specialized) << "a steady frame specializes nothing";
  EXPECT_EQ(*entry(spot_view, steady), first_steady);

  // A tick older than the cached one changes nothing; a later one specializes again, stamped with
  // the run's tick, and finds the same pipeline.
  mark(marked, Tick{first_marked.first.get() - 1U});
  frame();
  EXPECT_EQ(*entry(spot_view, marked), first_marked);
  mark(marked);
  frame();
  EXPECT_EQ(entry(spot_view, marked)->first, last_specialize_tick);
  // The tick moved but the key did not, so the pipeline cache answers with the id it already had.
  // A new id here would mean that marking an entity builds duplicate pipelines.
  EXPECT_EQ(entry(spot_view, marked)->second, first_marked.second);
  EXPECT_EQ(*entry(spot_view, steady), first_steady);

  // A changed light key (the view now shadows a cascade) restamps the view: every caster again.
  world.entity_mut(view_entry(spot_view).entity)
      .insert(LightEntity{LightEntity::Directional{directional_light, 0}});
  // The view's key goes from 8 to 1032, so the check stamps the view with its own run tick.
  // `steady` was never marked again, yet its entry is now older than the view's tick and is redone
  // with a different pipeline.
  frame();
  EXPECT_EQ(world.resource<LightSpecializationTicks>().ticks.at(spot_view), last_check_tick);
  EXPECT_EQ(entry(spot_view, steady)->first, last_specialize_tick);
  EXPECT_NE(entry(spot_view, steady)->second, first_steady.second);
}

TEST_F(ShadowSpecialization, AShadowViewMadeInAFrameIsSpecializedFromItsSecondFrame) {
  add_material(1, {});
  const MainEntity caster = add_caster(1);
  // The view is created after this frame's check, so it has a phase but no key. The specialization
  // skips a view without a key and does not even create a map for it.
  frame([&] { spot_view = add_shadow_view({LightEntity::Spot{spot_light}}); });
  EXPECT_FALSE(world.resource<LightKeyCache>().keys.contains(spot_view));
  EXPECT_FALSE(has_view_cache(spot_view));
  frame();
  ASSERT_NE(entry(spot_view, caster), nullptr);
}

TEST_F(ShadowSpecialization, ViewsNoCameraListsLoseTheirPipelinesAndViewsWithoutAPhaseKeepThem) {
  add_material(1, {});
  const MainEntity caster = add_caster(1);
  add_every_shadow_view();
  frame();
  frame();
  ASSERT_NE(entry(faces[2], caster), nullptr);
  ASSERT_NE(entry(cascade_views[1], caster), nullptr);

  // Face 2 loses its phase but stays listed; cascade 1 is no longer listed.
  view_entry(faces[2]).phase = false;
  std::erase_if(views_, [&](const ShadowViewEntry& e) { return e.retained == cascade_views[1]; });
  // One frame is enough for both changes, because `prepare` rebuilds the list and the phases
  // before the specialization runs. Dropping pipelines follows the camera's list and not the
  // phase, and it works per view: cascade 0 of the same light keeps its map.
  frame();
  EXPECT_NE(entry(faces[2], caster), nullptr);
  EXPECT_FALSE(has_view_cache(cascade_views[1]));
  EXPECT_NE(entry(cascade_views[0], caster), nullptr);
}

TEST_F(ShadowSpecialization, AMaterialWithoutShadowsDropsTheEntryAndAMarkedMeshKeepsIt) {
  add_material(1, {});
  add_material(2, {.shadows = false});
  const MainEntity switching = add_caster(1);
  const MainEntity marked = add_caster(1);
  const MainEntity never = add_caster(2);
  // Material 1 casts shadows, but flags of 0 leave out the caster bit, so this mesh gets no entry.
  // `never` is the opposite case: the mesh casts and its material does not.
  const MainEntity not_caster = add_caster(1, 0);
  spot_view = add_shadow_view({LightEntity::Spot{spot_light}});
  frame();
  frame();
  ASSERT_NE(entry(spot_view, switching), nullptr);
  EXPECT_EQ(entry(spot_view, never), nullptr);
  EXPECT_EQ(entry(spot_view, not_caster), nullptr);
  EXPECT_TRUE(has_view_cache(spot_view));

  // The new material casts no shadows: the old pipeline must not stay to be drawn with it.
  set_material(switching, 2);
  // `NotShadowCaster` added: the older entry stays, queueing skips the mesh by its flag.
  const auto kept = *entry(spot_view, marked);
  set_flags(marked, 0);
  // The mark matters: it makes the mesh due for specialization again. Without it the entry would
  // survive simply because nothing had changed, and the test would not show that the flag check
  // leaves older entries alone.
  mark(marked);
  frame();
  EXPECT_EQ(entry(spot_view, switching), nullptr);
  EXPECT_EQ(*entry(spot_view, marked), kept);

  // Back to a casting material: a fresh entry.
  set_material(switching, 1);
  frame();
  EXPECT_NE(entry(spot_view, switching), nullptr);
}

TEST_F(ShadowSpecialization, CastersWaitWithoutAnEntryUntilTheirMaterialAndMeshArePrepared) {
  const MainEntity waiting = add_caster(1);
  const MainEntity no_instance{world.spawn_empty().id()};
  // Listed as visible, but with neither a mesh instance nor a material. The specialization has to
  // pass over such an entity without stopping or storing anything.
  world.get_mut<components::RenderVisibleMeshEntities>(spot_light)
      ->entities.emplace_back(kelvra_ecs::PLACEHOLDER, no_instance);
  spot_view = add_shadow_view({LightEntity::Spot{spot_light}});
  frame();
  frame();
  EXPECT_TRUE(has_view_cache(spot_view)) << "the view's map exists, empty";
  EXPECT_EQ(entry(spot_view, waiting), nullptr);
  // Preparing the material does not mark the caster. The next frame still specializes it, because
  // a caster without a cached entry is tried again whatever its tick says.
  add_material(1, {});
  frame();
  EXPECT_NE(entry(spot_view, waiting), nullptr);
  EXPECT_EQ(entry(spot_view, no_instance), nullptr);
}

TEST_F(ShadowSpecialization, AFailedSpecializationIsLoggedEveryRunAndStoresNothing) {
  add_material(1, {});
  add_material(13, {.word = 13});
  const MainEntity failing = add_caster(13);
  const MainEntity switched = add_caster(1);
  spot_view = add_shadow_view({LightEntity::Spot{spot_light}});
  frame();
  frame();
  const auto kept = *entry(spot_view, switched);
  // `switched` already has a good pipeline when it moves to the refused material. The failure
  // leaves both that pipeline and its old tick in place, so the entity's mark stays newer and each
  // later run tries again.
  set_material(switched, 13);
  for (int i = 0; i < 2; ++i) {
    // A new capture for each pass counts one frame at a time. Two errors are expected in both
    // passes: one for `failing`, which has no entry, and one for `switched`, whose entry is out of
    // date.
    const platform::log::CaptureLogs logs;
    frame();
    std::vector<std::string> errors;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Error) {
        EXPECT_EQ(record.target, "kelvra_pbr::render::light");
        errors.push_back(record.message);
      }
    }
    // The hook reports the error without a pipeline type, yet the logged text names the prepass
    // specializer. The type is therefore filled in between the hook and the log.
    const std::string missing =
        "Mesh is missing requested attribute: Vertex_Tangent (MeshVertexAttributeId(4), pipeline type: "
        "Some(\"kelvra_pbr::prepass::PrepassPipelineSpecializer\"))";
    EXPECT_EQ(errors, (std::vector<std::string>{missing, missing}));
    EXPECT_EQ(entry(spot_view, failing), nullptr);
    EXPECT_EQ(*entry(spot_view, switched), kept);
  }
}

TEST_F(ShadowSpecialization, MissingVisibleMeshListsStopTheProgram) {
  // A light entity without its components, and a directional light with lists for another camera.
  const Entity bare = world.spawn_empty().id();
  components::RenderCascadesVisibleEntities elsewhere;
  elsewhere.entities[world.spawn_empty().id()].resize(1);
  const Entity other_directional = world.spawn(std::tuple{ExtractedDirectionalLight{}, elsewhere}).id();
  // This entity has the cube face lists but no `ExtractedPointLight`, so it shows that the lookup
  // demands both components.
  const Entity unlisted_point = world.spawn(components::RenderCubemapVisibleEntities{}).id();
  // `message` is only the start of the expected text, since what follows can depend on the
  // entities involved. The out-of-range rows go one past the end: cascade 2 of two, and face 6 of
  // six.
  struct Row {
    LightEntity light;
    std::string message;
  };
  const std::vector<Row> rows{
      {{LightEntity::Directional{bare, 0}},
       "Failed to get directional light visible entities: QueryDoesNotMatch("},
      {{LightEntity::Directional{other_directional, 0}},
       "Failed to get directional light visible entities for view"},
      {{LightEntity::Directional{directional_light, 2}},
       "Failed to get directional light visible entities for cascade"},
      {{LightEntity::Point{unlisted_point, 0}},
       "Failed to get point light visible entities: QueryDoesNotMatch("},
      {{LightEntity::Point{point_light, 6}}, "Failed to get point light visible entities"},
      {{LightEntity::Spot{point_light}}, "Failed to get spot light visible entities: QueryDoesNotMatch("},
  };
  for (const Row& row : rows) {
    const RetainedViewEntity view = add_shadow_view(row.light);
    frame();  // the view gets its phase; its key follows in the next frame
    const std::string text = platform::testing::panic_text([&] { frame(); });
    EXPECT_EQ(text.substr(0, row.message.size()), row.message) << text;
    // The faulty view must go before the next row, or its missing list would stop that row's first
    // frame too. The next `prepare` rebuilds the camera's list without it before the
    // specialization runs.
    std::erase_if(views_, [&](const ShadowViewEntry& e) { return e.retained == view; });
  }
}

TEST_F(ShadowSpecialization, AShadowViewWithAKeyButNoTickStopsTheProgram) {
  spot_view = add_shadow_view({LightEntity::Spot{spot_light}});
  frame();
  frame();
  // Only the tick is erased; the key, the phase and the camera's listing stay. The specialization
  // then runs alone on that state, so no check comes between to change it.
  world.resource_mut<LightSpecializationTicks>().ticks.erase(spot_view);
  EXPECT_FALSE(platform::testing::panic_text([&] { (void)specialize.run(world); }).empty());
}

TEST(ShadowSpecializationPlugin, TheCachesExistAndSpecializationRunsAfterLightPreparation) {
  kelvra_app::App app = kelvra_pbr::pbr_app_support::pbr_app(true);
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  // The render camera plugin's camera sorting, as it adds it.
  app.get_sub_app_mut(kelvra_render::RenderApp{})
      ->add_systems(kelvra_render::Render{},
                    kelvra_ecs::into_configs(kelvra_ecs::into_system<&kelvra_render::camera::sort_cameras>())
                        .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::ManageViews)));
  kelvra_ecs::World& render = kelvra_pbr::pbr_app_support::render_world(app);
  EXPECT_TRUE(render.contains_resource<LightKeyCache>());
  EXPECT_TRUE(render.contains_resource<LightSpecializationTicks>());
  EXPECT_TRUE(render.contains_resource<SpecializedShadowMaterialPipelineCache>());

  // The render schedule built (not run) without automatic sync points, read as "which system is
  // ordered after which".
  kelvra_ecs::Schedule schedule =
      *render.resource_mut<kelvra_ecs::Schedules>().remove(kelvra_render::Render{}.intern());
  kelvra_ecs::ScheduleBuildSettings settings = schedule.get_build_settings();
  settings.auto_insert_apply_deferred = false;
  schedule.set_build_settings(settings);
  const auto built = schedule.initialize(render);
  ASSERT_TRUE(built) << schedule.graph().to_string(built.error(), render);
  const auto& systems = schedule.executable().systems;
  // Answers a system's index in the built schedule, or nothing if it is absent.
  // `system_dependents` uses the same indices, so the result can start the walk below.
  const auto position = [&](kelvra_ecs::TypeId system) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < systems.size(); ++i) {
      if (systems[i].system->type_id() == system) return i;
    }
    return std::nullopt;
  };
  // Follows the dependents from `earlier` until it meets `later`, so an order through other
  // systems counts. With 2 before 5 and 5 before 7, the pair 2 and 7 holds. Comparing positions
  // alone would not do, as unrelated systems also have some order in the list. A missing system
  // gives false, so each expectation also proves that both systems were added.
  const auto ordered_before = [&](kelvra_ecs::TypeId earlier, kelvra_ecs::TypeId later) {
    const auto from = position(earlier);
    const auto to = position(later);
    if (!from || !to) return false;
    const auto& dependents = schedule.executable().system_dependents;
    std::vector<bool> seen(dependents.size(), false);
    std::vector<std::size_t> open{*from};
    while (!open.empty()) {
      const std::size_t at = open.back();
      open.pop_back();
      for (const std::size_t next : dependents[at]) {
        if (next == *to) return true;
        // Several paths can lead to one system; marking it when it is queued keeps each from being
        // expanded more than once.
        if (!seen[next]) {
          seen[next] = true;
          open.push_back(next);
        }
      }
    }
    return false;
  };
  using kelvra_pbr::schedule_support::system_of;
  const auto check = system_of<&check_views_lights_need_specialization>();
  const auto prepare = system_of<&prepare_lights>();
  const auto specialize = system_of<&specialize_shadows>();
  EXPECT_TRUE(ordered_before(check, prepare));
  EXPECT_TRUE(ordered_before(prepare, specialize));
  // Holds only because the test added `sort_cameras` itself, in the `ManageViews` set; the
  // ordering comes from that set and not from a direct link between the two systems.
  EXPECT_TRUE(ordered_before(system_of<&kelvra_render::camera::sort_cameras>(), specialize));
  EXPECT_TRUE(kelvra_pbr::pbr_app_support::wait_for_library(app));
}
