// Prepass specialization and queueing of material meshes, run as a frame runs them: the view
// check, the specialization, the queueing and the phases' sweep, over one render world.

#include "kelvra_pbr/prepass/material_meshes.hpp"

#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "../render/render_device_support.hpp"
#include "../render/mesh_pipeline_support.hpp"
#include "../render/vertex_layout_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <platform/base/hash.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace prepass_material_meshes_test {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
namespace cp = kelvra_core_pipeline;
using kelvra_ecs::Entity;
using kelvra_ecs::Tick;
using kelvra_mesh::Mesh;
using kelvra_pbr::material::ErasedMaterialKey;
using kelvra_pbr::material::ErasedMaterialPipelineKey;
using kelvra_pbr::material::MaterialPhaseKind;
using kelvra_pbr::material::MaterialProperties;
using kelvra_pbr::material::OpaqueRendererMethod;
using kelvra_pbr::material::PreparedMaterial;
using kelvra_render::AlphaMode;
using kelvra_render::MainEntity;
using kelvra_render::RetainedViewEntity;
using kelvra_render::view::Msaa;
using Key = kelvra_pbr::render::mesh::MeshPipelineKey;
using namespace kelvra_pbr::prepass;

// The two ids differ so that a bin's batch set key shows which draw function the queueing picked
// for the mesh.
constexpr rp::DrawFunctionId PREPASS_DRAW = 4;
constexpr rp::DrawFunctionId DEFERRED_DRAW = 6;

// Material key of a single word. It is stored type-erased in MaterialProperties, and record_key
// reads it back with to_key; the tests use the word 13 to make a specialization fail.
struct MeshesTestKey {
  std::uint64_t word = 0;
  friend bool operator==(MeshesTestKey, MeshesTestKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// Every mesh key the material hook saw, in order; the hook refuses materials keyed 13 as meshes
// without tangents.
std::vector<std::uint64_t>& seen_keys() {
  // The list lives as long as the process, because record_key is a free function and can't reach
  // the fixture. The fixture's constructor empties it, so a test sees its own keys only if it goes
  // through the fixture.
  static std::vector<std::uint64_t> keys;
  return keys;
}
platform::base::Expected<void, rr::SpecializedMeshPipelineError> record_key(const kelvra_pbr::material::MaterialPipeline&,
                                                                            rr::RenderPipelineDescriptor&,
                                                                            const kelvra_mesh::MeshVertexBufferLayoutRef&,
                                                                            ErasedMaterialPipelineKey key) {
  // This comes before the push below, so a refused key never shows up in seen_keys().
  if (key.material_key.to_key<MeshesTestKey>().word == 13) {
    // The pipeline type is left empty here. The text expected in the failure test names
    // PrepassPipelineSpecializer, so the code that calls this hook has to fill it in.
    return platform::base::Unexpected(rr::SpecializedMeshPipelineError{kelvra_mesh::MissingVertexAttributeError{
        std::nullopt, Mesh::ATTRIBUTE_TANGENT.id, Mesh::ATTRIBUTE_TANGENT.name}});
  }
  // Only the mesh key is recorded. The material's word isn't, so tests tell meshes apart by flag
  // bits and by the order of the calls.
  seen_keys().push_back(key.mesh_key.bits);
  return {};
}

// The defaults describe an opaque, forward-rendered material that takes part in the prepass, casts
// shadows and has both draw functions. A test names only the fields it changes; clearing
// `draw_functions` leaves the material's list of them empty.
struct MaterialSetup {
  AlphaMode alpha = AlphaMode::Opaque{};
  OpaqueRendererMethod method = OpaqueRendererMethod::Forward;
  bool prepass = true;
  bool shadows = true;
  bool transmission = false;
  std::uint64_t word = 0;
  bool draw_functions = true;
};

// Which phases a view has: the depth prepass (with its two prepass phases) and the deferred
// G-buffer (with its two deferred phases).
struct ViewSetup {
  // These flags are used twice: set_view turns them into marker components, and frame() decides
  // from them which phases exist. The two must agree, so change a view through set_view and not
  // through its components alone.
  bool depth = true;
  bool deferred = false;
  bool motion_vectors = false;
  Msaa msaa = Msaa::Off;
};

// Holds one render world with the resources the prepass systems use. A test adds views first, then
// entities, with materials before or after, and calls frame() for each frame to simulate. Views
// have to come before entities because add_entity lists a mesh only in the views that exist at
// that moment.
class PrepassMaterialMeshes : public ::testing::Test {
 protected:
  PrepassMaterialMeshes() {
    // The key list outlives a fixture; without this the counts in a test would include keys from
    // tests run before it in the same process.
    seen_keys().clear();
    world.init_resource<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>();
    world.init_resource<kelvra_pbr::material::PreparedMaterials>();
    // The GPU variety of the instance map is needed, since add_entity dereferences what gpu()
    // returns.
    world.insert_resource(kelvra_pbr::render::mesh::RenderMeshInstances(true));
    world.init_resource<kelvra_pbr::material::RenderMaterialInstances>();
    world.init_resource<kelvra_pbr::lightmap::RenderLightmaps>();
    world.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    world.init_resource<ViewKeyPrepassCache>();
    world.init_resource<ViewPrepassSpecializationTicks>();
    world.init_resource<OpaquePrepassPhases>();
    world.init_resource<AlphaMaskPrepassPhases>();
    world.init_resource<OpaqueDeferredPhases>();
    world.init_resource<AlphaMaskDeferredPhases>();
    world.init_resource<SpecializedPrepassMaterialPipelineCache>();
    world.init_resource<kelvra_pbr::material::EntitySpecializationTicks>();
    world.init_resource<PrepassMeshPipelines>();
    world.insert_resource(rr::PipelineCache(gpu_.device, gpu_.adapter, false));
    world.insert_resource(kelvra_render::mesh::allocator::MeshAllocator{});
    // The support level goes with the GpuBuiltCulled mode that frame() passes to the phases; both
    // describe a renderer that culls on the GPU.
    world.insert_resource(
        kelvra_render::batching::GpuPreprocessingSupport{kelvra_render::batching::GpuPreprocessingLevel::WithCulling});
    // The pipeline shares its mesh layouts with mesh_pipeline_, which is ready here because
    // members are initialized before the constructor body runs. The shader handle is a default
    // one.
    world.insert_resource(PrepassPipeline{layout("prepass_view_layout_motion_vectors"),
                                          layout("prepass_view_layout_no_motion_vectors"),
                                          mesh_pipeline_.mesh_layouts,
                                          layout("prepass_empty_layout"),
                                          kelvra_asset::Handle<kelvra_shader::Shader>{},
                                          false,
                                          true,
                                          false,
                                          kelvra_pbr::material::MaterialPipeline{mesh_pipeline_}});
    // This is the mesh add_entity gives to every entity. It must be registered before a frame
    // runs, or its entities would wait without a cache entry, as the late mesh does in the waiting
    // test.
    add_mesh(mesh_id, kelvra_pbr::render::vertex_layout_support::layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL}));
    (void)check.initialize(world);
    (void)specialize.initialize(world);
    (void)queue.initialize(world);
    (void)sweep_opaque_prepass.initialize(world);
    (void)sweep_alpha_mask_prepass.initialize(world);
    (void)sweep_opaque_deferred.initialize(world);
    (void)sweep_alpha_mask_deferred.initialize(world);
  }

  // The layouts carry a label and no bindings.
  rr::BindGroupLayout layout(const char* label) {
    gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.label = label;
    return rr::BindGroupLayout(gpu_.device.gpu_device().create_bind_group_layout(descriptor));
  }

  // Makes a mesh count as loaded: it gets both a RenderMesh with the vertex layout and a place in
  // the allocator. Calling it between frames is how a test lets a mesh arrive late.
  void add_mesh(kelvra_asset::AssetId<Mesh> id, kelvra_mesh::MeshVertexBufferLayoutRef mesh_layout) {
    kelvra_render::mesh::RenderMesh mesh{.morph_targets = std::nullopt, .indexing = {}, .layout = std::move(mesh_layout)};
    world.resource_mut<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>().insert(
        id, std::move(mesh));
    auto& allocator = world.resource_mut<kelvra_render::mesh::allocator::MeshAllocator>();
    // The vertex and index slabs get different ids, 2 and 5, so that a batch set key with the two
    // swapped would fail the comparison in the phase test.
    allocator.vertex_slab_of_mesh[id] = kelvra_render::mesh::allocator::SlabId{2};
    allocator.index_slab_of_mesh[id] = kelvra_render::mesh::allocator::SlabId{5};
  }

  // No material asset type exists in these tests, so the key type serves as the asset type of the
  // id. Equal `n` gives equal ids, which is what links add_material to set_material.
  static kelvra_asset::UntypedAssetId material_id(std::uint32_t n) {
    return kelvra_asset::AssetId<MeshesTestKey>(kelvra_asset::AssetIndex{0, n}).untyped();
  }

  // Prepares (or replaces) material `n`, drawn with bind group `n`.
  void add_material(std::uint32_t n, const MaterialSetup& setup) {
    // Each call builds a new properties object, so replacing material `n` leaves the old object
    // untouched for whoever still holds it.
    auto properties = std::make_shared<MaterialProperties>(MaterialProperties{
        .alpha_mode = setup.alpha,
        .material_key = ErasedMaterialKey(MeshesTestKey{setup.word}),
        .mesh_pipeline_key_bits = kelvra_pbr::material::material_mesh_pipeline_key_bits(setup.transmission),
        .material_layout = layout("material"),
        .draw_functions = {},
        .shaders = {},
        .specialize = &record_key,
        .depth_bias = 0.0F,
        .reads_view_transmission_texture = setup.transmission,
        .bindless = false,
        .shadows_enabled = setup.shadows,
        .prepass_enabled = setup.prepass,
        .render_method = setup.method,
        .render_phase = kelvra_pbr::material::material_phase(setup.alpha, setup.transmission)});
    // With an empty list, looking up a draw function by its label finds nothing, the case that the
    // missing draw function test sets up.
    if (setup.draw_functions) {
      properties->draw_functions.push_back({kelvra_pbr::material::PrepassDrawFunction{}.intern(), PREPASS_DRAW});
      properties->draw_functions.push_back({kelvra_pbr::material::DeferredDrawFunction{}.intern(), DEFERRED_DRAW});
    }
    // The bind group index equals `n`, so a mesh with material 3 must show group 3 in its batch
    // set key.
    world.resource_mut<kelvra_pbr::material::PreparedMaterials>().insert(
        material_id(n), PreparedMaterial{{kelvra_pbr::material_bind_groups::MaterialBindGroupIndex{n}, {}},
                                         std::move(properties)});
  }

  // Spawns the view with an empty visibility list and uses the view's own entity as its main
  // entity, which gives every view a distinct retained id.
  RetainedViewEntity add_view(const ViewSetup& setup) {
    const Entity e = world.spawn(kelvra_render::RenderVisibleEntities{}).id();
    kelvra_render::view::ExtractedView extracted;
    extracted.retained_view_entity.main_entity = MainEntity{e};
    world.entity_mut(e).insert(extracted);
    // The entry has to be in views_ before set_view is called, because set_view searches that list
    // and does nothing for a view it can't find.
    views_.push_back({e, extracted.retained_view_entity, setup});
    set_view(extracted.retained_view_entity, setup);
    return extracted.retained_view_entity;
  }

  // The view's components as the camera extraction leaves them.
  void set_view(const RetainedViewEntity& view, const ViewSetup& setup) {
    // Stores the setup as well as inserting components, since frame() reads the stored copy when
    // it makes or removes phases.
    for (ViewEntry& entry : views_) {
      if (entry.retained != view) continue;
      entry.setup = setup;
      auto e = world.entity_mut(entry.entity);
      e.insert(setup.msaa);
      // The marker is removed when the flag is off because a view can be set up more than once,
      // and a pass from the earlier setup would otherwise stay on.
      if (setup.depth) e.insert(cp::prepass::DepthPrepass{});
      else e.remove<cp::prepass::DepthPrepass>();
      if (setup.deferred) e.insert(cp::prepass::DeferredPrepass{});
      else e.remove<cp::prepass::DeferredPrepass>();
      if (setup.motion_vectors) e.insert(cp::prepass::MotionVectorPrepass{});
      else e.remove<cp::prepass::MotionVectorPrepass>();
    }
  }

  // A mesh entity visible in every view with material `n`, marked for specialization now.
  MainEntity add_entity(std::uint32_t material, std::uint8_t flags = kelvra_pbr::render::mesh::mesh_instance_flags::AUTO_BATCH) {
    // The mesh gets two separate entities: the caches, bins and material maps are keyed by the
    // main one, while the visibility list holds the pair.
    const Entity render_entity = world.spawn_empty().id();
    const MainEntity main{world.spawn_empty().id()};
    kelvra_pbr::render::mesh::RenderMeshInstanceGpu instance;
    instance.shared.mesh_asset_id = mesh_id;
    instance.shared.flags = flags;
    // Each entity gets its own index, kept apart from the entity's number by the offset: a main
    // entity with index 7 gets 107.
    instance.input_uniform_index = 100 + static_cast<std::uint32_t>(main.entity.index());
    (*world.resource_mut<kelvra_pbr::render::mesh::RenderMeshInstances>().gpu())[main] = instance;
    set_material(main, material);
    // Only views added so far list the entity. A view added later wouldn't see it, and its phases
    // would stay empty without an error.
    for (const ViewEntry& view : views_) {
      world.get_mut<kelvra_render::RenderVisibleEntities>(view.entity)
          ->entities[kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>()]
          .emplace_back(render_entity, main);
    }
    return main;
  }

  // Gives the entity material `n` and lists it for specialization, as the extraction does.
  void set_material(MainEntity entity, std::uint32_t material) {
    // Assigning replaces the earlier material, so the same call serves a new entity and one that
    // switches. The material needn't be prepared yet, as only its id is stored.
    world.resource_mut<kelvra_pbr::material::RenderMaterialInstances>().entity_materials.insert_or_assign(
        entity, kelvra_pbr::material::RenderMaterialInstance{material_id(material), {}});
    // The current tick marks the entity as changed. Calling this again with the same material
    // therefore asks for another specialization, even though nothing about the mesh differs.
    world.resource_mut<kelvra_pbr::material::EntitySpecializationTicks>().entity_ticks.insert_or_assign(
        entity, kelvra_pbr::material::EntitySpecializationTickPair{world.change_tick(), {}});
  }

  // One render frame: the phases are made or reset for each view's passes, then the four systems
  // and the sweeps run.
  void frame() {
    const auto mode = rp::InstanceBuildMode::GpuBuiltCulled;
    for (const ViewEntry& view : views_) {
      // Either depth or motion vectors is enough for the prepass phases, whereas the deferred
      // phases depend on their own flag alone.
      if (view.setup.depth || view.setup.motion_vectors) {
        world.resource_mut<OpaquePrepassPhases>().prepare_for_new_frame(view.retained, mode);
        world.resource_mut<AlphaMaskPrepassPhases>().prepare_for_new_frame(view.retained, mode);
      } else {
        // Phases are removed rather than left alone, so that a view which lost its pass doesn't
        // keep bins from an earlier frame.
        world.resource_mut<OpaquePrepassPhases>().remove(view.retained);
        world.resource_mut<AlphaMaskPrepassPhases>().remove(view.retained);
      }
      if (view.setup.deferred) {
        world.resource_mut<OpaqueDeferredPhases>().prepare_for_new_frame(view.retained, mode);
        world.resource_mut<AlphaMaskDeferredPhases>().prepare_for_new_frame(view.retained, mode);
      } else {
        world.resource_mut<OpaqueDeferredPhases>().remove(view.retained);
        world.resource_mut<AlphaMaskDeferredPhases>().remove(view.retained);
      }
    }
    // The order matters. The check records each view's key and tick, the specialization uses them
    // to fill the pipeline cache, and the queueing bins meshes from that cache. A failed
    // ASSERT_TRUE leaves only frame(), not the test that called it.
    ASSERT_TRUE(check.run(world));
    ASSERT_TRUE(specialize.run(world));
    ASSERT_TRUE(queue.run(world));
    // Sweeps run after the queueing because they drop the bins of entities that it didn't confirm
    // in this frame. Run earlier, they couldn't tell a mesh that has left from one not yet queued.
    ASSERT_TRUE(sweep_opaque_prepass.run(world));
    ASSERT_TRUE(sweep_alpha_mask_prepass.run(world));
    ASSERT_TRUE(sweep_opaque_deferred.run(world));
    ASSERT_TRUE(sweep_alpha_mask_deferred.run(world));
    // Moves the world on, so that work done for the next frame carries a different tick. The tests
    // compare ticks to see whether a mesh was specialized again.
    world.increment_change_tick();
  }

  // Finds the tick of the last specialization and the pipeline id for one mesh in one view, or
  // null when either the view or the mesh has none. The pointer leads into the cache, so a test
  // that compares across frames copies the pair first.
  const std::pair<Tick, rr::CachedRenderPipelineId>* entry(const RetainedViewEntity& view, MainEntity entity) {
    const auto& views = world.resource<SpecializedPrepassMaterialPipelineCache>().views;
    const auto found = views.find(view);
    if (found == views.end()) return nullptr;
    const auto it = found->second.find(entity);
    return it == found->second.end() ? nullptr : &it->second;
  }

  // The entity's cache entry in the view's phase of P; null without the phase or the entry.
  template <class Phases>
  const auto* binned(const RetainedViewEntity& view, MainEntity entity) {
    // The phase can be null when the view lacks this pass. The alias below names it only inside
    // decltype, which isn't evaluated, so the null check may follow it.
    auto* phase = world.resource_mut<Phases>().get(view);
    using Entry = decltype(&phase->entity_bins.at_index(0).second);
    // A bare nullptr wouldn't let the return type `const auto*` be deduced; the typed one makes
    // all the return statements agree.
    if (phase == nullptr) return Entry{nullptr};
    const auto position = phase->entity_bins.index_of(entity);
    return position ? &phase->entity_bins.at_index(*position).second : Entry{nullptr};
  }

  // The phases of the view that hold the entity, by name.
  std::vector<std::string> phases_of(const RetainedViewEntity& view, MainEntity entity) {
    // An empty result means that no phase holds the mesh. Comparing the whole list also catches a
    // mesh that was binned in a second phase by mistake.
    std::vector<std::string> names;
    if (binned<OpaquePrepassPhases>(view, entity) != nullptr) names.emplace_back("opaque prepass");
    if (binned<AlphaMaskPrepassPhases>(view, entity) != nullptr) names.emplace_back("alpha-mask prepass");
    if (binned<OpaqueDeferredPhases>(view, entity) != nullptr) names.emplace_back("opaque deferred");
    if (binned<AlphaMaskDeferredPhases>(view, entity) != nullptr) names.emplace_back("alpha-mask deferred");
    return names;
  }

  // Pipeline ids are handed out in order, so the next id counts the pipelines queued so far.
  std::size_t queued_pipelines() {
    // The probe queues an empty descriptor and so uses up an id itself. Two calls with no work
    // between them return n and n + 1, which callers have to allow for.
    return world.resource<rr::PipelineCache>().queue_render_pipeline(rr::RenderPipelineDescriptor{}).index;
  }

  // Ties the view's entity to its retained id and its latest setup, so that set_view and frame()
  // can go from one to the other.
  struct ViewEntry {
    Entity entity;
    RetainedViewEntity retained;
    ViewSetup setup;
  };

  // Has to be declared before mesh_pipeline_, which is built from it; members are initialized in
  // the order of their declaration.
  kelvra_pbr::render::device_support::TestRenderDevice gpu_ =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  kelvra_pbr::render::mesh::MeshPipeline mesh_pipeline_ =
      kelvra_pbr::render::mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  kelvra_ecs::World world;
  kelvra_asset::AssetId<Mesh> mesh_id{kelvra_asset::AssetIndex{0, 1}};
  std::vector<ViewEntry> views_;
  // The systems are members, initialized once by the constructor, so whatever a system keeps
  // between runs carries over from one frame() to the next. Making them anew each frame would lose
  // it.
  decltype(kelvra_ecs::into_system<&check_prepass_views_need_specialization>()) check =
      kelvra_ecs::into_system<&check_prepass_views_need_specialization>();
  decltype(kelvra_ecs::into_system<&specialize_prepass_material_meshes>()) specialize =
      kelvra_ecs::into_system<&specialize_prepass_material_meshes>();
  decltype(kelvra_ecs::into_system<&queue_prepass_material_meshes>()) queue =
      kelvra_ecs::into_system<&queue_prepass_material_meshes>();
  // Each phase item type has a sweep of its own, so a further phase would need another system
  // here, in the constructor and in frame().
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::Opaque3dPrepass>>()) sweep_opaque_prepass =
      kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::Opaque3dPrepass>>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::AlphaMask3dPrepass>>())
      sweep_alpha_mask_prepass = kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::AlphaMask3dPrepass>>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<cp::deferred::Opaque3dDeferred>>()) sweep_opaque_deferred =
      kelvra_ecs::into_system<&rp::sweep_old_entities<cp::deferred::Opaque3dDeferred>>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<cp::deferred::AlphaMask3dDeferred>>())
      sweep_alpha_mask_deferred = kelvra_ecs::into_system<&rp::sweep_old_entities<cp::deferred::AlphaMask3dDeferred>>();
};

}  // namespace prepass_material_meshes_test

using namespace prepass_material_meshes_test;

// Calls prepass_mesh_key directly, without a world. Each row gives the inputs and the bits
// expected on top of the view's and the mesh's own.
TEST(PrepassMeshKey, AddsTheDeferredAndLightmapBitsToTheMainPassKey) {
  kelvra_pbr::lightmap::RenderLightmap bicubic{};
  bicubic.bicubic_sampling = true;
  const kelvra_pbr::lightmap::RenderLightmap plain{};
  const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo fading{0, false};
  const Key msaa4 = Key::from_msaa_samples(4);
  struct Row {
    const char* what;
    Key view;
    AlphaMode alpha;
    bool deferred;
    const kelvra_pbr::lightmap::RenderLightmap* lightmap;
    // Holds only what the function must add; bits already in `view` are not repeated here.
    Key::Bits added;
  };
  // Alpha to coverage depends on the view: with four samples it sets the blend bits, and without
  // multisampling it falls back to MAY_DISCARD. The bicubic bit is expected only together with the
  // deferred one, so a forward mesh gets plain LIGHTMAPPED from either lightmap.
  const std::vector<Row> rows{
      {"opaque", Key(Key::DEPTH_PREPASS), AlphaMode::Opaque{}, false, nullptr, 0},
      {"mask", Key(Key::DEPTH_PREPASS), AlphaMode::Mask{0.5F}, false, nullptr, Key::MAY_DISCARD},
      {"coverage without samples", Key(Key::DEPTH_PREPASS), AlphaMode::AlphaToCoverage{}, false, nullptr,
       Key::MAY_DISCARD},
      {"coverage with four samples", msaa4, AlphaMode::AlphaToCoverage{}, false, nullptr,
       Key::BLEND_ALPHA_TO_COVERAGE},
      {"deferred", Key(0), AlphaMode::Opaque{}, true, nullptr, Key::DEFERRED_PREPASS},
      {"forward lightmap", Key(0), AlphaMode::Opaque{}, false, &plain, Key::LIGHTMAPPED},
      {"forward bicubic lightmap", Key(0), AlphaMode::Opaque{}, false, &bicubic, Key::LIGHTMAPPED},
      {"deferred bicubic lightmap", Key(0), AlphaMode::Opaque{}, true, &bicubic,
       Key::DEFERRED_PREPASS | Key::LIGHTMAPPED | Key::LIGHTMAP_BICUBIC_SAMPLING},
  };
  // Sets bits 60 and 61, which the function has to pass through unchanged.
  constexpr std::uint64_t MESH_BITS = std::uint64_t{3} << 60;
  for (const Row& row : rows) {
    MaterialProperties properties{.alpha_mode = row.alpha,
                                  .material_key = ErasedMaterialKey(MeshesTestKey{}),
                                  .mesh_pipeline_key_bits = Key(0),
                                  .material_layout = {},
                                  .draw_functions = {},
                                  .shaders = {},
                                  .render_method = {}};
    // The comparison is exact, so a surplus bit fails as well as a missing one. For the last row
    // the view adds nothing, and the result must be MESH_BITS with the deferred, lightmapped and
    // bicubic bits.
    EXPECT_EQ(prepass_mesh_key(row.view, MESH_BITS, properties, row.deferred, row.lightmap, nullptr, 0).bits,
              row.view.bits | MESH_BITS | row.added)
        << row.what;
  }
  // The main pass's dither and previous-frame rows carry over.
  const MaterialProperties opaque{.alpha_mode = AlphaMode::Opaque{},
                                  .material_key = ErasedMaterialKey(MeshesTestKey{}),
                                  .mesh_pipeline_key_bits = Key(0),
                                  .material_layout = {},
                                  .draw_functions = {},
                                  .shaders = {},
                                  .render_method = {}};
  // The range info adds the dither bit and the two flags, 8 | 16 = 24, add the two previous-frame
  // bits. The rows above pass null and 0 for these, so they don't cover them.
  EXPECT_EQ(prepass_mesh_key(Key(Key::MOTION_VECTOR_PREPASS), 0, opaque, false, nullptr, &fading, 8 | 16).bits,
            Key::MOTION_VECTOR_PREPASS | Key::VISIBILITY_RANGE_DITHER | Key::HAS_PREVIOUS_SKIN | Key::HAS_PREVIOUS_MORPH);
}

// Crosses four materials, forward or deferred and opaque or masked, with three views that have
// both kinds of phase or just one of them.
TEST_F(PrepassMaterialMeshes, MeshesGoToThePhaseOfTheirMethodAndKindWhereTheViewHasIt) {
  const RetainedViewEntity both = add_view({.depth = true, .deferred = true});
  const RetainedViewEntity depth_only = add_view({.depth = true, .deferred = false});
  const RetainedViewEntity deferred_only = add_view({.depth = false, .deferred = true});
  add_material(1, {});
  add_material(2, {.alpha = AlphaMode::Mask{0.5F}});
  add_material(3, {.method = OpaqueRendererMethod::Deferred});
  add_material(4, {.alpha = AlphaMode::Mask{0.5F}, .method = OpaqueRendererMethod::Deferred});
  const MainEntity forward = add_entity(1);
  const MainEntity masked = add_entity(2);
  const MainEntity deferred = add_entity(3);
  const MainEntity deferred_masked = add_entity(4);
  frame();

  using Names = std::vector<std::string>;
  EXPECT_EQ(phases_of(both, forward), Names{"opaque prepass"});
  EXPECT_EQ(phases_of(both, masked), Names{"alpha-mask prepass"});
  EXPECT_EQ(phases_of(both, deferred), Names{"opaque deferred"});
  EXPECT_EQ(phases_of(both, deferred_masked), Names{"alpha-mask deferred"});
  EXPECT_EQ(phases_of(depth_only, forward), Names{"opaque prepass"});
  // Specialized in every view, but a view draws a mesh only in a phase of its method.
  for (const MainEntity e : {deferred, deferred_masked}) {
    // The cache entry alone doesn't mean that a mesh is drawn: the queueing still skips it when
    // the view has no phase for its method.
    EXPECT_NE(entry(depth_only, e), nullptr);
    EXPECT_EQ(phases_of(depth_only, e), Names{});
  }
  EXPECT_NE(entry(deferred_only, forward), nullptr);
  EXPECT_EQ(phases_of(deferred_only, forward), Names{});
  EXPECT_EQ(phases_of(deferred_only, deferred), Names{"opaque deferred"});

  // The deferred bit follows the view: the deferred mesh has it in `both`, not in `depth_only`.
  const auto pipeline_of = [&](const RetainedViewEntity& v, MainEntity e) { return entry(v, e)->second; };
  // Mesh and material are the same in both views, so the pipelines can differ only through the
  // view's part of the key.
  EXPECT_NE(pipeline_of(both, deferred), pipeline_of(depth_only, deferred));
  const auto keys = seen_keys();
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](std::uint64_t k) { return (k & Key::DEFERRED_PREPASS) != 0; }),
            4)
      << "the two deferred meshes in `both` and in `deferred_only`, and no forward mesh";

  // The bin: the cached pipeline, the material's draw function and group, the mesh's slabs.
  const auto* bin = binned<OpaqueDeferredPhases>(both, deferred);
  // Must be fatal, because the lines below dereference the pointer.
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(bin->cached_bin_key.has_value());
  // The 3 is the bind group of material 3, and the slabs 2 and 5 are those set in add_mesh.
  EXPECT_EQ(bin->cached_bin_key->batch_set_key,
            (cp::prepass::OpaqueNoLightmap3dBatchSetKey{pipeline_of(both, deferred), DEFERRED_DRAW, 3U,
                                                         kelvra_render::mesh::allocator::SlabId{2},
                                                         kelvra_render::mesh::allocator::SlabId{5}}));
  EXPECT_EQ(bin->cached_bin_key->bin_key.asset_id, mesh_id.untyped());
  EXPECT_EQ(bin->cached_bin_key->phase_type, rp::BinnedRenderPhaseType::MultidrawableMesh);
  // The bin carries the tick of the cache entry it was made from. Equal ticks mean that the bin is
  // up to date, which later lets a steady frame keep it.
  EXPECT_EQ(bin->change_tick, entry(both, deferred)->first);
  EXPECT_EQ(binned<OpaquePrepassPhases>(both, forward)->cached_bin_key->batch_set_key.draw_function, PREPASS_DRAW);
}

// Follows one view through a first frame, three idle ones, a change of sample count and a change
// to a single entity, checking each time how much work is repeated.
TEST_F(PrepassMaterialMeshes, ASteadySceneSpecializesAndBinsNothingAndAKeyChangeRedoesTheView) {
  const RetainedViewEntity view = add_view({.depth = true, .msaa = Msaa::Sample4});
  add_material(1, {});
  add_material(2, {.alpha = AlphaMode::AlphaToCoverage{}});
  const MainEntity opaque = add_entity(1);
  const MainEntity coverage = add_entity(2);
  frame();
  EXPECT_EQ(world.resource<ViewKeyPrepassCache>().keys.at(view).bits,
            Key::from_msaa_samples(4).bits | Key::DEPTH_PREPASS);
  // Copied by value, because later frames may overwrite the cache entries.
  const auto first_opaque = *entry(view, opaque);
  const auto first_coverage = *entry(view, coverage);
  ASSERT_EQ(seen_keys().size(), 2U);
  // Index 1 is the coverage mesh, as meshes are specialized in the order in which they were added
  // to the view.
  EXPECT_NE(seen_keys()[1] & Key::BLEND_ALPHA_TO_COVERAGE, 0U);
  EXPECT_EQ(seen_keys()[1] & Key::MAY_DISCARD, 0U);
  // This call takes an id too, which is why the later comparison adds 1.
  const std::size_t pipelines = queued_pipelines();

  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(seen_keys().size(), 2U) << "nothing specialized again";
  EXPECT_EQ(*entry(view, opaque), first_opaque);
  EXPECT_EQ(binned<OpaquePrepassPhases>(view, opaque)->change_tick, first_opaque.first) << "the bin is kept";
  // If the first probe got id n and the three frames queued nothing, the second probe gets n + 1.
  // A pipeline queued in between would push it higher.
  EXPECT_EQ(queued_pipelines(), pipelines + 1) << "only the first counting probe";

  // MSAA off: a new view key and tick, every mesh specialized again and binned under its new tick;
  // alpha to coverage becomes a discard.
  set_view(view, {.depth = true, .msaa = Msaa::Off});
  frame();
  // Two keys from the first frame and two from this one, so indices 2 and 3 are the opaque and the
  // coverage mesh under the new view key.
  ASSERT_EQ(seen_keys().size(), 4U);
  EXPECT_NE(entry(view, opaque)->first, first_opaque.first);
  EXPECT_NE(entry(view, coverage)->second, first_coverage.second);
  // Tests the whole blend field, not just the coverage value, so that no other blend mode can take
  // its place.
  EXPECT_EQ(seen_keys()[3] & Key::BLEND_RESERVED_BITS, 0U);
  EXPECT_NE(seen_keys()[3] & Key::MAY_DISCARD, 0U);
  EXPECT_EQ(binned<OpaquePrepassPhases>(view, opaque)->change_tick, entry(view, opaque)->first);
  EXPECT_EQ(binned<OpaquePrepassPhases>(view, coverage)->change_tick, entry(view, coverage)->first);

  // A listed entity alone is specialized again; its unchanged key finds the cached pipeline.
  const auto before_opaque = *entry(view, opaque);
  const auto before_coverage = *entry(view, coverage);
  // Sets the same material again, which changes nothing but the entity's tick.
  set_material(opaque, 1);
  frame();
  EXPECT_NE(entry(view, opaque)->first, before_opaque.first);
  EXPECT_EQ(entry(view, opaque)->second, before_opaque.second);
  // The whole pair is compared, so this mesh must keep its tick as well as its pipeline.
  EXPECT_EQ(*entry(view, coverage), before_coverage);
}

// Covers the materials that get no prepass pipeline, first from the start and then through a
// switch from opaque to blend.
TEST_F(PrepassMaterialMeshes, UnsuitableMaterialsLoseTheirEntryAndTheirBin) {
  const RetainedViewEntity view = add_view({.depth = true});
  add_material(1, {});
  add_material(2, {.alpha = AlphaMode::Blend{}});
  // With the prepass off, shadow casting alone still earns the mesh an entry; material 4 below has
  // both off and gets none.
  add_material(3, {.prepass = false, .shadows = true});
  add_material(4, {.prepass = false, .shadows = false});
  add_material(5, {.transmission = true});
  const MainEntity switching = add_entity(1);
  const MainEntity shadows_only = add_entity(3);
  const MainEntity neither = add_entity(4);
  const MainEntity transmissive = add_entity(5);
  frame();
  EXPECT_NE(binned<OpaquePrepassPhases>(view, switching), nullptr);
  EXPECT_NE(binned<OpaquePrepassPhases>(view, shadows_only), nullptr) << "shadow casters keep the prepass";
  EXPECT_EQ(entry(view, neither), nullptr);
  EXPECT_EQ(entry(view, transmissive), nullptr);

  // Opaque to blend: the entry goes, the mesh is not queued and the sweep drops its bin.
  set_material(switching, 2);
  frame();
  EXPECT_EQ(entry(view, switching), nullptr);
  EXPECT_EQ(binned<OpaquePrepassPhases>(view, switching), nullptr);
  // The one bin left belongs to `shadows_only`. The switched mesh was swept, and the other two
  // never had an entry to be queued from.
  EXPECT_TRUE(world.resource_mut<OpaquePrepassPhases>().get(view)->entity_bins.size() == 1U);
}

// One entity lacks only its material and the other also lacks its mesh, and each is supplied in a
// later frame without touching the entity.
TEST_F(PrepassMaterialMeshes, MeshesWaitWithoutAnEntryUntilEverythingIsPrepared) {
  const RetainedViewEntity view = add_view({.depth = true});
  const MainEntity waiting = add_entity(1);
  const MainEntity loading_mesh = add_entity(1);
  // No RenderMesh is registered under this id until add_mesh is called further down.
  const kelvra_asset::AssetId<Mesh> late_mesh{kelvra_asset::AssetIndex{0, 9}};
  (*world.resource_mut<kelvra_pbr::render::mesh::RenderMeshInstances>().gpu())[loading_mesh].shared.mesh_asset_id =
      late_mesh;
  frame();
  EXPECT_EQ(entry(view, waiting), nullptr);

  // The entity isn't listed for specialization again, so it can only be picked up because it still
  // has no cache entry.
  add_material(1, {});
  frame();
  EXPECT_NE(entry(view, waiting), nullptr);
  EXPECT_EQ(entry(view, loading_mesh), nullptr);
  // Lets the tick from add_entity grow several frames old, to show that a mesh without an entry
  // isn't forgotten after one try.
  for (int i = 0; i < 3; ++i) frame();
  add_mesh(late_mesh, kelvra_pbr::render::vertex_layout_support::layout_of({Mesh::ATTRIBUTE_POSITION}));
  frame();
  EXPECT_NE(binned<OpaquePrepassPhases>(view, loading_mesh), nullptr);
}

// Compares a mesh that never had a pipeline with one that had a working pipeline before it
// switched to the failing material.
TEST_F(PrepassMaterialMeshes, AFailedSpecializationIsLoggedEachFrameAndKeepsTheOlderPipeline) {
  const RetainedViewEntity view = add_view({.depth = true});
  add_material(1, {});
  add_material(13, {.word = 13});
  const MainEntity failing = add_entity(13);
  const MainEntity switched = add_entity(1);
  frame();
  const auto kept = *entry(view, switched);
  set_material(switched, 13);
  // The second round shows that a failure isn't remembered: both meshes are tried, and logged,
  // again.
  for (int i = 0; i < 2; ++i) {
    // Created inside the loop so that each round counts the messages of its own frame.
    const platform::log::CaptureLogs logs;
    frame();
    std::vector<std::string> errors;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Error) {
        EXPECT_EQ(record.target, "kelvra_pbr::prepass");
        errors.push_back(record.message);
      }
    }
    const std::string missing =
        "Mesh is missing requested attribute: Vertex_Tangent (MeshVertexAttributeId(4), pipeline type: "
        "Some(\"kelvra_pbr::prepass::PrepassPipelineSpecializer\"))";
    // One message for each of the two entities, even though they share the mesh and the material.
    EXPECT_EQ(errors, (std::vector<std::string>{missing, missing}));
    EXPECT_EQ(entry(view, failing), nullptr);
    // The old tick stays along with the old pipeline. Had it moved forward, the mesh would look up
    // to date and wouldn't be tried again in the next round.
    EXPECT_EQ(*entry(view, switched), kept);
    EXPECT_EQ(binned<OpaquePrepassPhases>(view, failing), nullptr);
    // The older entry is still there to queue from, so the mesh keeps being drawn instead of
    // vanishing while its new material fails.
    EXPECT_NE(binned<OpaquePrepassPhases>(view, switched), nullptr);
  }
}

TEST_F(PrepassMaterialMeshes, BinningKindsAndViewsWithoutPhases) {
  const RetainedViewEntity view = add_view({.depth = true});
  const RetainedViewEntity no_passes = add_view({.depth = false, .deferred = false});
  add_material(1, {});
  const MainEntity batched = add_entity(1);
  // Flags of 0 leave out AUTO_BATCH, the only difference from the entity above, and that makes the
  // bin unbatchable.
  const MainEntity single = add_entity(1, 0);
  frame();
  EXPECT_EQ(binned<OpaquePrepassPhases>(view, batched)->cached_bin_key->phase_type,
            rp::BinnedRenderPhaseType::MultidrawableMesh);
  EXPECT_EQ(binned<OpaquePrepassPhases>(view, single)->cached_bin_key->phase_type,
            rp::BinnedRenderPhaseType::UnbatchableMesh);
  // A view without prepass or deferred phases gets a key but no pipelines.
  EXPECT_TRUE(world.resource<ViewKeyPrepassCache>().keys.contains(no_passes));
  EXPECT_FALSE(world.resource<SpecializedPrepassMaterialPipelineCache>().views.contains(no_passes));
}

TEST_F(PrepassMaterialMeshes, AnUnresolvedRendererMethodStopsTheProgram) {
  (void)add_view({.depth = true});
  // Auto has to be resolved to Forward or Deferred before a material gets here, because the method
  // decides the phase and Auto names none.
  add_material(1, {.method = OpaqueRendererMethod::Auto});
  (void)add_entity(1);
  EXPECT_EQ(platform::testing::panic_text([&] { frame(); }), "internal error: entered unreachable code");
}

TEST_F(PrepassMaterialMeshes, AMaterialWithoutThePrepassDrawFunctionStopsTheProgram) {
  (void)add_view({.depth = true});
  // The material is otherwise fit for the prepass, so the frame gets as far as needing the draw
  // function.
  add_material(1, {.draw_functions = false});
  (void)add_entity(1);
  // Only the fact that the program stops is checked; the wording is left open.
  EXPECT_FALSE(platform::testing::panic_text([&] { frame(); }).empty());
}

TEST_F(PrepassMaterialMeshes, AViewKeyWithoutATickStopsTheProgram) {
  const RetainedViewEntity view = add_view({.depth = true});
  // A frame without meshes is enough to record the view's key and tick.
  frame();
  // Removes the tick but leaves the key, a state that the check doesn't produce because it records
  // the two together.
  world.resource_mut<ViewPrepassSpecializationTicks>().ticks.erase(view);
  // Runs the specialization alone, since frame() would run the view check first. It must stop even
  // with no mesh to specialize.
  EXPECT_FALSE(platform::testing::panic_text([&] { (void)specialize.run(world); }).empty());
}
