/*
 * Checks how a material is turned into render pipelines, in three layers: the specializer that
 * adds a material to the mesh pipeline's descriptor, the function that composes the mesh key bits,
 * and the system that caches a pipeline per view and entity. The system tests share one fixture
 * that builds a render world by hand, with helpers that stamp views and entities with the world's
 * current change tick. A test typically runs the system, advances the tick, changes one input,
 * runs again and compares cache entries. An entry pairs a tick with a pipeline id: a new tick
 * shows that the entity was specialized again, the id whether a pipeline was shared. Views have to
 * be added before the entities meant to be seen in them.
 */
#include "kelvra_pbr/material/specialize.hpp"

#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include "render/render_device_support.hpp"
#include "render/mesh_pipeline_support.hpp"
#include "render/vertex_layout_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <kelvra_render/render_phase/sorted_phase_impl.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace specialize_systems_test {

using namespace kelvra_pbr::material;
namespace rr = kelvra_render::render_resource;
namespace core_3d = kelvra_core_pipeline::core_3d;
using kelvra_ecs::Entity;
using kelvra_ecs::Tick;
using kelvra_mesh::Mesh;
using kelvra_mesh::MeshVertexAttribute;
using kelvra_mesh::MeshVertexBufferLayoutRef;
using kelvra_pbr::render::mesh::MeshPipeline;
using kelvra_pbr::render::mesh::MeshPipelineKey;
using kelvra_render::AlphaMode;
using kelvra_render::MainEntity;
using kelvra_render::RetainedViewEntity;
using Key = MeshPipelineKey;

// The key data of the test materials. Equality and hash both depend on the word alone, so equal
// keys hash equally and two materials with the same word contribute the same key data.
struct SystemsKey {
  std::uint64_t word = 0;
  friend bool operator==(SystemsKey, SystemsKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// Builds the handle from a fixed UUID, so calls with the same number give equal handles and a test
// can compare shaders without loading one.
kelvra_asset::Handle<kelvra_shader::Shader> shader_handle(std::uint64_t n) {
  return kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(platform::base::UuidBits{n}));
}

// A material with its own shaders whose hook adds "HOOKED" and refuses the word 13 as a mesh
// without tangents.
struct ShadedMaterial {
  // Reaches the specialization hook by way of bind_group_data and the key, since the hook is
  // static and sees no material.
  std::uint64_t word = 0;
  // Not part of SystemsKey: it affects the pipeline through the mesh key bits instead, so
  // materials that differ only here can still share a pipeline.
  AlphaMode alpha_mode = AlphaMode::Opaque{};
  [[nodiscard]] SystemsKey bind_group_data() const { return {word}; }
  static kelvra_asset::Handle<kelvra_shader::Shader> vertex_shader() { return shader_handle(0x51); }
  static kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader() { return shader_handle(0x52); }
  static platform::base::Expected<void, rr::SpecializedMeshPipelineError> specialize(
      const MaterialPipeline&, rr::RenderPipelineDescriptor& descriptor, const MeshVertexBufferLayoutRef&,
      TypedMaterialPipelineKey<SystemsKey> key) {
    // The decision rests on the key, so a test that builds a key by hand must put 13 there as well
    // as in the material.
    if (key.material_key.word == 13) {
      // The pipeline type is left as nullopt. The direct specializer test gets it back still
      // empty, while the message logged by the system names the specializer type.
      return platform::base::Unexpected(rr::SpecializedMeshPipelineError{kelvra_mesh::MissingVertexAttributeError{
          std::nullopt, Mesh::ATTRIBUTE_TANGENT.id, Mesh::ATTRIBUTE_TANGENT.name}});
    }
    descriptor.vertex.shader_defs.emplace_back("HOOKED");
    // The fragment stage is optional in a descriptor, so it is tested before it is dereferenced.
    if (descriptor.fragment) descriptor.fragment->shader_defs.emplace_back("HOOKED");
    return {};
  }
};

using kelvra_pbr::render::vertex_layout_support::def_names;
using kelvra_pbr::render::vertex_layout_support::layout_of;

// Members are initialised in declaration order, and this order matters: the mesh pipeline is built
// from the device, so the device has to come first.
class SpecializeFixture : public ::testing::Test {
 protected:
  kelvra_pbr::render::device_support::TestRenderDevice gpu_ =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  MeshPipeline mesh_pipeline_ = kelvra_pbr::render::mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  // Has positions and normals but no tangents, which fits the attribute the hook reports as
  // missing for the word 13.
  MeshVertexBufferLayoutRef positions_ = layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL});

  // Prepares a material as the render world would hold it. The mesh pipeline's model_only layout
  // serves as the material's own layout, which lets the specializer test recognise it by id as
  // group 3.
  std::shared_ptr<const MaterialProperties> properties(ShadedMaterial material, bool bindless = false) const {
    MaterialPreparationContext context;
    context.material_layout = mesh_pipeline_.mesh_layouts.model_only;
    context.bindless = bindless;
    return material_properties(material, context);
  }
};

// ---- The specializer ------------------------------------------------------------------------------

using MaterialPipelineSpecializerTest = SpecializeFixture;

// The descriptor built by the mesh pipeline alone, from the same mesh key and vertex layout, is
// the yardstick. The checks are relative to it, so they hold however many shader definitions the
// mesh pipeline itself adds.
TEST_F(MaterialPipelineSpecializerTest, AddsTheMaterialOnTopOfTheMeshDescriptor) {
  const MaterialPipeline pipeline{mesh_pipeline_};
  const ErasedMaterialPipelineKey key{Key(0), ErasedMaterialKey(SystemsKey{1}),
                                      kelvra_reflect::type_id_of<ShadedMaterial>()};
  auto base = mesh_pipeline_.specialize(key.mesh_key, positions_);
  ASSERT_TRUE(base);

  for (const bool bindless : {false, true}) {
    SCOPED_TRACE(bindless ? "bindless" : "bound");
    const MaterialPipelineSpecializer specializer{&pipeline, properties(ShadedMaterial{1}, bindless)};
    auto built = specializer.specialize(key, positions_);
    ASSERT_TRUE(built);
    // Fatal, because the fragment is dereferenced in the checks that follow.
    ASSERT_TRUE(built->fragment);

    // Groups 0 to 2 stay the mesh pipeline's; the material's layout is group 3.
    ASSERT_EQ(built->layout.size(), base->layout.size() + 1);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(built->layout[i].id, base->layout[i].id);
    EXPECT_EQ(built->layout[3].id, mesh_pipeline_.mesh_layouts.model_only.id);
    EXPECT_EQ(built->vertex.shader, shader_handle(0x51));
    EXPECT_EQ(built->fragment->shader, shader_handle(0x52));

    // The material's definitions follow the mesh pipeline's: the group first, the hook's, then
    // BINDLESS for a bindless material.
    for (const auto* defs : {&built->vertex.shader_defs, &built->fragment->shader_defs}) {
      const std::vector<std::string> names = def_names(*defs);
      // The two stages may start with different numbers of mesh definitions, so the address of the
      // list tells which base count applies.
      const std::size_t mesh_defs = defs == &built->vertex.shader_defs ? base->vertex.shader_defs.size()
                                                                       : base->fragment->shader_defs.size();
      // Cuts off the mesh pipeline's part. With n base definitions, the names from index n on must
      // be exactly MATERIAL_BIND_GROUP and HOOKED, plus BINDLESS in the second pass; an extra or
      // reordered name fails the comparison.
      std::vector<std::string> tail(names.begin() + static_cast<std::ptrdiff_t>(mesh_defs), names.end());
      std::vector<std::string> expected{"MATERIAL_BIND_GROUP", "HOOKED"};
      if (bindless) expected.emplace_back("BINDLESS");
      EXPECT_EQ(tail, expected);
      // The first definition after the mesh pipeline's carries a value, the index of the
      // material's bind group. It has to agree with the layout position checked above, or the
      // shaders would bind the material to the wrong group.
      EXPECT_EQ((*defs)[mesh_defs].kind(), kelvra_shader::ShaderDefVal::Kind::UInt);
      EXPECT_EQ((*defs)[mesh_defs].as_uint(), 3U);
    }
  }

  // The hook's error comes back unchanged.
  const MaterialPipelineSpecializer refusing{&pipeline, properties(ShadedMaterial{13})};
  // The hook reads the word from here, so this 13 is what makes it refuse.
  const ErasedMaterialPipelineKey refused_key{Key(0), ErasedMaterialKey(SystemsKey{13}),
                                              kelvra_reflect::type_id_of<ShadedMaterial>()};
  auto refused = refusing.specialize(refused_key, positions_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error, (kelvra_mesh::MissingVertexAttributeError{
                                        std::nullopt, Mesh::ATTRIBUTE_TANGENT.id, Mesh::ATTRIBUTE_TANGENT.name}));
}

// ---- The mesh key ---------------------------------------------------------------------------------

TEST(MaterialMeshKey, ComposesEveryRowOfTheKey) {
  const Key msaa4 = Key::from_msaa_samples(4);
  const Key motion = Key(Key::MOTION_VECTOR_PREPASS);
  const kelvra_pbr::lightmap::RenderLightmap plain_lightmap{};
  kelvra_pbr::lightmap::RenderLightmap bicubic_lightmap{};
  bicubic_lightmap.bicubic_sampling = true;
  // The two ranges differ only in the second field, which marks an abrupt one. An abrupt range has
  // no fade and so must not add the dither bit.
  const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo fading{0, false};
  const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo abrupt{0, true};
  // Two instance flags: the rows below show that 8 stands for a previous skin and 16 for previous
  // morph data, and that either counts only when the view key asks for motion vectors.
  constexpr std::uint8_t PREVIOUS_SKIN_AND_MORPH = 8 | 16;

  // One call of material_mesh_key with the bits it should add. Null pointers mean an entity
  // without a lightmap or without a visibility range.
  struct Row {
    const char* what;
    Key view;
    AlphaMode alpha;
    const kelvra_pbr::lightmap::RenderLightmap* lightmap;
    const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo* range;
    std::uint8_t flags;
    Key::Bits added;  // beyond the view key, the mesh bits and the material's transmission bit
  };
  // Most rows vary one input from the opaque case. Premultiplied and Add expect the same bit, on
  // which the pipeline sharing test further down relies. Alpha to coverage depends on the view:
  // with one sample it becomes MAY_DISCARD, with four it gets its own blend bit. The last row also
  // sets flag 4, which must leave no trace in the key.
  const std::vector<Row> rows{
      {"opaque", Key(0), AlphaMode::Opaque{}, nullptr, nullptr, 0, 0},
      {"mask", Key(0), AlphaMode::Mask{0.3F}, nullptr, nullptr, 0, Key::MAY_DISCARD},
      {"blend", Key(0), AlphaMode::Blend{}, nullptr, nullptr, 0, Key::BLEND_ALPHA},
      {"premultiplied", Key(0), AlphaMode::Premultiplied{}, nullptr, nullptr, 0, Key::BLEND_PREMULTIPLIED_ALPHA},
      {"add", Key(0), AlphaMode::Add{}, nullptr, nullptr, 0, Key::BLEND_PREMULTIPLIED_ALPHA},
      {"multiply", Key(0), AlphaMode::Multiply{}, nullptr, nullptr, 0, Key::BLEND_MULTIPLY},
      {"coverage, one sample", Key(0), AlphaMode::AlphaToCoverage{}, nullptr, nullptr, 0, Key::MAY_DISCARD},
      {"coverage, four samples", msaa4, AlphaMode::AlphaToCoverage{}, nullptr, nullptr, 0,
       Key::BLEND_ALPHA_TO_COVERAGE},
      {"lightmap", Key(0), AlphaMode::Opaque{}, &plain_lightmap, nullptr, 0, Key::LIGHTMAPPED},
      {"bicubic lightmap", Key(0), AlphaMode::Opaque{}, &bicubic_lightmap, nullptr, 0,
       Key::LIGHTMAPPED | Key::LIGHTMAP_BICUBIC_SAMPLING},
      {"fading range", Key(0), AlphaMode::Opaque{}, nullptr, &fading, 0, Key::VISIBILITY_RANGE_DITHER},
      {"abrupt range", Key(0), AlphaMode::Opaque{}, nullptr, &abrupt, 0, 0},
      {"previous data, no motion vectors", Key(0), AlphaMode::Opaque{}, nullptr, nullptr, PREVIOUS_SKIN_AND_MORPH, 0},
      {"previous skin, motion vectors", motion, AlphaMode::Opaque{}, nullptr, nullptr, 8, Key::HAS_PREVIOUS_SKIN},
      {"previous morph, motion vectors", motion, AlphaMode::Opaque{}, nullptr, nullptr, 16 | 4,
       Key::HAS_PREVIOUS_MORPH},
  };
  // Besides the morph target bit this sets bits 60 and 61, so a key that dropped or shifted the
  // mesh's high bits would fail in each row.
  constexpr std::uint64_t MESH_BITS = kelvra_render::mesh::RenderMesh::MORPH_TARGETS | (std::uint64_t{3} << 60);
  for (const Row& row : rows) {
    // Dereferencing copies the shared, read-only properties, so the key bits can be changed for
    // this row alone.
    MaterialProperties properties = *material_properties(ShadedMaterial{0, row.alpha}, {});
    // A bit that neither the view nor the mesh supplies, so its presence in the result proves that
    // the material's own key bits are merged in.
    properties.mesh_pipeline_key_bits = Key(Key::READS_VIEW_TRANSMISSION_TEXTURE);
    const Key key = material_mesh_key(row.view, MESH_BITS, properties, row.lightmap, row.range, row.flags);
    // Compares the whole word, so a surplus bit fails just as a missing one does. For the bicubic
    // lightmap row the view adds 0, and the expected key is MESH_BITS, the transmission bit,
    // LIGHTMAPPED and LIGHTMAP_BICUBIC_SAMPLING.
    EXPECT_EQ(key.bits, row.view.bits | MESH_BITS | Key::READS_VIEW_TRANSMISSION_TEXTURE | row.added) << row.what;
  }
}

// ---- The system -----------------------------------------------------------------------------------

constexpr std::string_view MISSING_TANGENT =
    "Mesh is missing requested attribute: Vertex_Tangent (MeshVertexAttributeId(4), pipeline type: "
    "Some(\"kelvra_pbr::material::MaterialPipelineSpecializer\"))";

// A render world with every input of the system, views and entities added by the tests.
class SpecializeMaterialMeshes : public SpecializeFixture {
 protected:
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&specialize_material_meshes>()) system =
      kelvra_ecs::into_system<&specialize_material_meshes>();
  // The mesh used when add_entity is given no other. The constructor registers it, so such
  // entities wait at most for their material.
  kelvra_asset::AssetId<Mesh> mesh_id{kelvra_asset::AssetIndex{0, 1}};

  // Puts the resources in place first and initialises the system last, once for the whole test.
  // Tests then change the resources between runs.
  SpecializeMaterialMeshes() {
    world.init_resource<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>();
    world.init_resource<kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>>();
    // add_entity dereferences cpu() on these instances, so they have to be of the kind that has
    // one.
    world.insert_resource(kelvra_pbr::render::mesh::RenderMeshInstances(false));
    world.init_resource<RenderMaterialInstances>();
    world.init_resource<kelvra_pbr::lightmap::RenderLightmaps>();
    world.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    world.init_resource<kelvra_render::render_phase::ViewBinnedRenderPhases<core_3d::Opaque3d>>();
    world.init_resource<kelvra_render::render_phase::ViewBinnedRenderPhases<core_3d::AlphaMask3d>>();
    world.init_resource<kelvra_render::render_phase::ViewSortedRenderPhases<core_3d::Transmissive3d>>();
    world.init_resource<kelvra_render::render_phase::ViewSortedRenderPhases<core_3d::Transparent3d>>();
    world.init_resource<kelvra_pbr::render::mesh::ViewKeyCache>();
    world.init_resource<EntitySpecializationTicks>();
    world.init_resource<kelvra_pbr::render::mesh::ViewSpecializationTicks>();
    world.init_resource<SpecializedMaterialPipelineCache>();
    world.init_resource<MaterialMeshPipelines>();
    world.insert_resource(MaterialPipeline{mesh_pipeline_});
    world.insert_resource(rr::PipelineCache(gpu_.device, gpu_.adapter, false));
    add_mesh(mesh_id, positions_);
    (void)system.initialize(world);
  }

  // Registers a prepared mesh without touching any specialization tick, so a test can let a mesh
  // arrive late and check that the system notices it without a mark.
  void add_mesh(kelvra_asset::AssetId<Mesh> id, MeshVertexBufferLayoutRef layout) {
    kelvra_render::mesh::RenderMesh mesh{.morph_targets = std::nullopt, .indexing = {}, .layout = std::move(layout)};
    world.resource_mut<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>().insert(
        id, std::move(mesh));
  }
  // The id is typed as ShadedMaterial whatever the number refers to; the depth reading material is
  // stored under such an id too.
  static kelvra_asset::UntypedAssetId material_id(std::uint32_t n) {
    return kelvra_asset::AssetId<ShadedMaterial>(kelvra_asset::AssetIndex{0, n}).untyped();
  }
  // Like add_mesh, this marks no entity. The number names the asset and is independent of the word
  // in the material.
  void add_material(std::uint32_t n, ShadedMaterial material) {
    world.resource_mut<kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>>().insert(
        material_id(n), PreparedMaterial{{}, properties(material)});
  }

  // A view with its key (changed at the current world tick), listed in the opaque phase unless
  // `in_phase` is false.
  RetainedViewEntity add_view(Key key, bool in_phase = true) {
    // Starts with an empty visibility list, which add_entity fills later. Entities added before
    // this view are not listed in it.
    const Entity e = world.spawn(kelvra_render::RenderVisibleEntities{}).id();
    kelvra_render::view::ExtractedView extracted;
    // The view's own entity serves as its main entity, which gives each view a distinct key in the
    // caches.
    extracted.retained_view_entity.main_entity = MainEntity{e};
    world.entity_mut(e).insert(extracted);
    if (in_phase) {
      // Preparing the view registers it with the phase. Without any main phase the system gives a
      // view no cache.
      world.resource_mut<kelvra_render::render_phase::ViewBinnedRenderPhases<core_3d::Opaque3d>>().prepare_for_new_frame(
          extracted.retained_view_entity, kelvra_render::render_phase::InstanceBuildMode::CpuBuilt);
    }
    set_view_key(extracted.retained_view_entity, key);
    views_.push_back(e);
    return extracted.retained_view_entity;
  }
  // Writes the key and its tick together, because a key without a tick makes the system panic. To
  // make the change newer than existing entries, advance the world's tick before calling this.
  void set_view_key(const RetainedViewEntity& view, Key key) {
    world.resource_mut<kelvra_pbr::render::mesh::ViewKeyCache>().keys.insert_or_assign(view, key);
    world.resource_mut<kelvra_pbr::render::mesh::ViewSpecializationTicks>().ticks.insert_or_assign(
        view, world.change_tick());
  }

  // A mesh entity visible in every view, with the material `n` and marked at the current tick.
  MainEntity add_entity(std::uint32_t material, kelvra_asset::AssetId<Mesh> mesh) {
    // Spawned in the same world simply to get a unique id; the caches are looked up by this id.
    const MainEntity main{world.spawn_empty().id()};
    kelvra_pbr::render::mesh::RenderMeshInstanceCpu instance;
    instance.shared.mesh_asset_id = mesh;
    world.resource_mut<kelvra_pbr::render::mesh::RenderMeshInstances>().cpu()->insert_or_assign(main, instance);
    world.resource_mut<RenderMaterialInstances>().entity_materials.insert_or_assign(
        main, RenderMaterialInstance{material_id(material), {}});
    mark(main);
    // Lists the entity in the views known at this moment. The render entity of the pair is left at
    // its default, as the tests identify entities by the main one.
    for (const Entity view : views_) {
      world.get_mut<kelvra_render::RenderVisibleEntities>(view)
          ->entities[kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>()]
          .emplace_back(Entity(), main);
    }
    return main;
  }
  MainEntity add_entity(std::uint32_t material) { return add_entity(material, mesh_id); }
  // Says that the entity needs specializing as of the current tick. After a run this has an effect
  // only if the tick was advanced first, since the entry would otherwise be as new as the mark.
  void mark(MainEntity entity) {
    world.resource_mut<EntitySpecializationTicks>().entity_ticks.insert_or_assign(
        entity, EntitySpecializationTickPair{world.change_tick(), {}});
  }

  // The assertion returns from this helper only; a failed run is recorded and the calling test
  // goes on.
  void run() { ASSERT_TRUE(system.run(world)); }
  // Answers null both when the view has no cache and when the entity has no entry in it. The
  // pointer leads into the cache itself, so copy the pair before the next run if the old value is
  // to be compared.
  const std::pair<Tick, rr::CachedRenderPipelineId>* entry(const RetainedViewEntity& view, MainEntity entity) {
    const auto& views = world.resource<SpecializedMaterialPipelineCache>().views;
    const auto found = views.find(view);
    if (found == views.end()) return nullptr;
    const auto it = found->second.find(entity);
    return it == found->second.end() ? nullptr : &it->second;
  }
  // Tells a view whose cache is gone from one whose cache merely lacks an entity, which entry
  // cannot do.
  bool has_view_cache(const RetainedViewEntity& view) {
    return world.resource<SpecializedMaterialPipelineCache>().views.contains(view);
  }
  // Pipeline ids are handed out in order, so the next id counts the pipelines queued so far.
  std::size_t queued_pipelines() {
    // The probe queues an empty pipeline of its own, so each call raises the next result by one.
    // With one pipeline queued the first call answers 1; after one more real pipeline the second
    // answers 3, not 2.
    return world.resource<rr::PipelineCache>().queue_render_pipeline(rr::RenderPipelineDescriptor{}).index;
  }

  // The view entities in the order they were added. Tests index it to reach a view's visibility
  // list, and remove views from it to keep later entities out of them.
  std::vector<Entity> views_;
};

TEST_F(SpecializeMaterialMeshes, AnUnchangedEntityKeepsItsEntryAndAKeyChangeRespecializesOnlyItsView) {
  const RetainedViewEntity a = add_view(Key(0));
  const RetainedViewEntity b = add_view(Key(0));
  add_material(1, ShadedMaterial{1});
  const MainEntity first = add_entity(1);
  const MainEntity second = add_entity(1);

  run();
  ASSERT_NE(entry(a, first), nullptr);
  // A copy, so it survives the rewriting of the entry in later runs.
  const auto initial = *entry(a, first);
  EXPECT_EQ(entry(b, second)->second, initial.second) << "one key, one pipeline";
  const std::size_t after_first = queued_pipelines();

  // Nothing changed: no entry is rewritten.
  world.increment_change_tick();
  run();
  // Compares tick and id together: specializing again to the same pipeline would already fail
  // here.
  EXPECT_EQ(*entry(a, first), initial);
  EXPECT_EQ(*entry(b, second), initial);

  // A new MSAA setting in view a: its entities get a new pipeline at this run's tick; b keeps its own.
  world.increment_change_tick();
  set_view_key(a, Key::from_msaa_samples(4));
  run();
  for (const MainEntity e : {first, second}) {
    // Both halves must differ: the tick because the entity was specialized again, the id because
    // the sample count is part of the key.
    EXPECT_NE(entry(a, e)->first, initial.first);
    EXPECT_NE(entry(a, e)->second, initial.second);
    EXPECT_EQ(*entry(b, e), initial);
  }
  EXPECT_EQ(queued_pipelines(), after_first + 2) << "one new pipeline, plus the counting probe";

  // A marked entity is specialized again, in both views, with the pipeline it already had.
  world.increment_change_tick();
  // Marked after the tick was advanced, so the mark is newer than both views' entries for this
  // entity.
  mark(second);
  run();
  EXPECT_NE(entry(b, second)->first, initial.first);
  // The key is the same as before, so the existing pipeline is found again; only the tick moves.
  EXPECT_EQ(entry(b, second)->second, initial.second);
  EXPECT_EQ(*entry(b, first), initial);
}

// Once every visible entity of a view is up to date, runs pass the view over; each kind of change
// its entities depend on must still reach them, and only them.
TEST_F(SpecializeMaterialMeshes, ASettledViewStillSeesEveryChangeOfItsEntitiesAndOnlyThose) {
  // Gives the view's list by reference, so a case can add to it or clear it directly.
  const auto mesh_list =
      [&](Entity view) -> std::vector<kelvra_render::view::visibility::VisibleEntityPair>& {
    return world.get_mut<kelvra_render::RenderVisibleEntities>(view)
        ->entities[kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>()];
  };
  struct Case {
    const char* what;
    // Applies the change; answers the entities expected to get a new entry.
    std::function<std::vector<MainEntity>(const RetainedViewEntity&, MainEntity, MainEntity, MainEntity)>
        change;
  };
  // The cases capture the fixture and mesh_list by reference, and each returns the entities it
  // expects to be renewed. The first one returns none and guards against needless work.
  const std::vector<Case> cases{
      {"nothing", [](const RetainedViewEntity&, MainEntity, MainEntity,
                     MainEntity) { return std::vector<MainEntity>{}; }},
      {"the view key",
       [&](const RetainedViewEntity& view, MainEntity first, MainEntity second, MainEntity) {
         set_view_key(view, Key::from_msaa_samples(4));
         return std::vector<MainEntity>{first, second};
       }},
      {"one entity's listing",
       [&](const RetainedViewEntity&, MainEntity, MainEntity second, MainEntity) {
         mark(second);
         return std::vector<MainEntity>{second};
       }},
      {"visibility: an entity comes into view",
       [&](const RetainedViewEntity&, MainEntity, MainEntity, MainEntity hidden) {
         // The hidden entity carries an old mark, and neither its ticks nor the view's change
         // here. The new place in the list has to be enough to end the passing over.
         mesh_list(views_.back()).emplace_back(Entity(), hidden);
         return std::vector<MainEntity>{hidden};
       }},
      {"an entry dropped by another system",
       [&](const RetainedViewEntity& view, MainEntity first, MainEntity, MainEntity) {
         // Again no tick moves, so the system has to notice that an entry is absent although the
         // entity was up to date.
         world.resource_mut<SpecializedMaterialPipelineCache>().views.find(view)->second.erase(first);
         return std::vector<MainEntity>{first};
       }},
  };
  add_material(1, ShadedMaterial{1});
  // The cases share one world but each gets its own view and entities, so what one case changed
  // does not alter the next one's expectations.
  for (const Case& c : cases) {
    const RetainedViewEntity view = add_view(Key(0));
    const MainEntity hidden = add_entity(1);
    // Takes the hidden entity off the list while its mesh, material and mark stay in place. It is
    // then ready to be specialized as soon as it is listed.
    mesh_list(views_.back()).clear();
    const MainEntity first = add_entity(1);
    const MainEntity second = add_entity(1);
    run();
    // The second run finds every entity up to date; the third may pass the view over.
    for (int i = 0; i < 2; ++i) {
      world.increment_change_tick();
      run();
    }
    ASSERT_NE(entry(view, first), nullptr) << c.what;
    const auto before_first = *entry(view, first);
    const auto before_second = *entry(view, second);
    // Taken after the settling runs, so a later difference can come only from the change under
    // test or the run after it.
    const Tick cache_changed = world.get_resource_change_ticks<SpecializedMaterialPipelineCache>()->changed;

    // Has to come before the change, so that a mark or key set by the case is newer than the
    // settled entries.
    world.increment_change_tick();
    const std::vector<MainEntity> expected = c.change(view, first, second, hidden);
    run();
    const auto renewed = [&](MainEntity e) {
      return std::find(expected.begin(), expected.end(), e) != expected.end();
    };
    for (const auto& [e, before] : {std::pair{first, before_first}, std::pair{second, before_second}}) {
      ASSERT_NE(entry(view, e), nullptr) << c.what;
      // Compares ticks rather than ids, because a marked entity gets its old pipeline back. For
      // the key change both entities must be renewed, for the single listing only the second.
      EXPECT_EQ(entry(view, e)->first != before.first, renewed(e)) << c.what;
    }
    // The hidden entity never had an entry, so having one at all means it was specialized.
    EXPECT_EQ(entry(view, hidden) != nullptr, renewed(hidden)) << c.what;
    if (expected.empty()) {
      EXPECT_EQ(world.get_resource_change_ticks<SpecializedMaterialPipelineCache>()->changed, cache_changed)
          << "a run that writes no entry leaves the cache unmarked";
    }
    // Keeps the next case's entities out of this view. The view itself stays in the world and the
    // system still visits it.
    views_.pop_back();
  }
}

TEST_F(SpecializeMaterialMeshes, EntitiesWaitForTheirMeshAndMaterialWithoutAnEntry) {
  const RetainedViewEntity view = add_view(Key(0));
  // An id with no mesh behind it until add_mesh is called further down.
  const kelvra_asset::AssetId<Mesh> loading_mesh{kelvra_asset::AssetIndex{0, 9}};
  add_material(1, ShadedMaterial{1});
  const MainEntity no_material = add_entity(2);
  const MainEntity no_mesh = add_entity(1, loading_mesh);
  // Listed as visible below but without a mesh instance, a material or a tick; the system must
  // skip it without failing.
  const MainEntity no_instance{world.spawn_empty().id()};
  world.get_mut<kelvra_render::RenderVisibleEntities>(views_[0])
      ->entities[kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>()]
      .emplace_back(Entity(), no_instance);

  run();
  EXPECT_EQ(entry(view, no_material), nullptr);
  EXPECT_EQ(entry(view, no_mesh), nullptr);
  EXPECT_EQ(entry(view, no_instance), nullptr);

  // Prepared later, with no tick changed since: specialized in the first run after.
  for (int frame = 0; frame < 5; ++frame) world.increment_change_tick();
  // The marks are five ticks old by now and are not renewed. The missing entry alone must bring
  // the entities back, or assets that load slowly would never be drawn.
  add_material(2, ShadedMaterial{2});
  add_mesh(loading_mesh, positions_);
  run();
  EXPECT_NE(entry(view, no_material), nullptr);
  EXPECT_NE(entry(view, no_mesh), nullptr);
}

TEST_F(SpecializeMaterialMeshes, TicksAreComparedAcrossTheWrap) {
  // Sixteen steps before the 32-bit tick wraps to zero.
  world.set_change_tick(Tick{0xFFFF'FFF0});
  const RetainedViewEntity view = add_view(Key(0));
  add_material(1, ShadedMaterial{1});
  const MainEntity wrapped = add_entity(1);
  const MainEntity older = add_entity(1);
  const MainEntity unlisted = add_entity(1);
  run();
  const Tick cached = entry(view, wrapped)->first;

  // Past the wrap: a tick numerically below the cached one is newer; one from before the cached
  // run is not. An entity without ticks (listed after this frame's check) is specialized anyway.
  world.set_change_tick(Tick{5});
  mark(wrapped);
  // Sixteen steps before the tick at which the first run was set up. As a number it is far above
  // 5, yet it is older than the cached entry and must not cause a renewal.
  world.resource_mut<EntitySpecializationTicks>().entity_ticks.insert_or_assign(
      older, EntitySpecializationTickPair{Tick{0xFFFF'FFE0}, {}});
  world.resource_mut<EntitySpecializationTicks>().entity_ticks.erase(unlisted);
  run();
  EXPECT_NE(entry(view, wrapped)->first, cached);
  // The new entry has to carry a tick from after the wrap, not one left near the top of the range.
  EXPECT_LT(entry(view, wrapped)->first.get(), 16U);
  EXPECT_EQ(entry(view, older)->first, cached);
  EXPECT_NE(entry(view, unlisted)->first, cached);
}

TEST_F(SpecializeMaterialMeshes, AFailedSpecializationIsLoggedEveryRunAndKeepsTheOldEntry) {
  const RetainedViewEntity view = add_view(Key(0));
  add_material(1, ShadedMaterial{1});
  add_material(13, ShadedMaterial{13});
  const MainEntity failing = add_entity(13);
  const MainEntity switched = add_entity(1);
  run();
  // Taken while the entity still has the accepted material; the later comparisons need this id and
  // tick.
  const auto kept = *entry(view, switched);

  // `switched` moves to the refusing material; `failing` never had an entry.
  world.increment_change_tick();
  world.resource_mut<RenderMaterialInstances>().entity_materials.insert_or_assign(
      switched, RenderMaterialInstance{material_id(13), {}});
  // Changing the material assignment by hand leaves the specialization tick alone, so the entity
  // is marked separately.
  mark(switched);
  // Nothing is marked between the two passes, so the second shows that a failure is retried by
  // itself: one entity still has no entry, and the other's entry is still older than its mark.
  for (int run_index = 0; run_index < 2; ++run_index) {
    // Created anew in each pass, before the run, so each pass counts its own messages.
    const platform::log::CaptureLogs logs;
    world.increment_change_tick();
    run();
    std::vector<std::string> errors;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Error) errors.push_back(record.message);
    }
    // One message for each of the two entities in each run; the failure of one must not stop the
    // other from being tried.
    EXPECT_EQ(errors, (std::vector<std::string>{std::string(MISSING_TANGENT), std::string(MISSING_TANGENT)}));
    EXPECT_EQ(entry(view, failing), nullptr);
    // Equal in tick as well as id: a failure must not stamp the old entry as current, or the retry
    // would end.
    EXPECT_EQ(*entry(view, switched), kept);
  }
}

TEST_F(SpecializeMaterialMeshes, ViewsKeepTheirCacheWhileQueriedAndLoseItWhenGone) {
  const RetainedViewEntity view = add_view(Key(0));
  add_material(1, ShadedMaterial{1});
  const MainEntity e = add_entity(1);
  run();
  ASSERT_NE(entry(view, e), nullptr);

  // Out of every phase, then without a key: skipped, the cache kept.
  auto& opaque = world.resource_mut<kelvra_render::render_phase::ViewBinnedRenderPhases<core_3d::Opaque3d>>();
  opaque.remove(view);
  run();
  EXPECT_NE(entry(view, e), nullptr);
  // Puts the view back into a phase, a sorted one this time, so that the missing key is the sole
  // reason for the next skip.
  world.resource_mut<kelvra_render::render_phase::ViewSortedRenderPhases<core_3d::Transparent3d>>().insert_or_clear(
      view);
  world.resource_mut<kelvra_pbr::render::mesh::ViewKeyCache>().keys.erase(view);
  run();
  EXPECT_NE(entry(view, e), nullptr);

  // A view with a key and no main phase gets no cache.
  const RetainedViewEntity phaseless = add_view(Key(0), false);
  run();
  EXPECT_FALSE(has_view_cache(phaseless));

  // The first view added, the one with the cached entry. Losing its phase or key left the cache
  // alone; once its entity is gone, the next run drops the cache.
  world.despawn(views_[0]);
  run();
  EXPECT_FALSE(has_view_cache(view));
}

TEST_F(SpecializeMaterialMeshes, AViewKeyWithoutATickStopsTheProgram) {
  const RetainedViewEntity view = add_view(Key(0));
  // The key stays while its tick goes, which breaks the rule that the two are written together.
  world.resource_mut<kelvra_pbr::render::mesh::ViewSpecializationTicks>().ticks.erase(view);
  // Runs the system directly to catch the panic's text; an empty text would mean that no panic
  // happened.
  EXPECT_FALSE(platform::testing::panic_text([&] { (void)system.run(world); }).empty());
}

TEST_F(SpecializeMaterialMeshes, PipelinesAreSharedWhereKeysAndFinalLayoutsAgree) {
  const RetainedViewEntity view = add_view(Key(0));
  // These three materials have the same word, so their alpha modes are the only difference that
  // can reach the key. Add and Premultiplied give the same mesh key bit, Multiply another.
  add_material(1, ShadedMaterial{1, AlphaMode::Add{}});
  add_material(2, ShadedMaterial{1, AlphaMode::Premultiplied{}});
  add_material(3, ShadedMaterial{1, AlphaMode::Multiply{}});
  // The same content interned twice: two layout identities, one final vertex layout.
  const kelvra_asset::AssetId<Mesh> twin{kelvra_asset::AssetIndex{0, 2}};
  add_mesh(twin, layout_of({Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL}));
  const MainEntity add = add_entity(1);
  const MainEntity premultiplied = add_entity(2);
  const MainEntity twin_mesh = add_entity(1, twin);
  const MainEntity multiply = add_entity(3);
  run();
  EXPECT_EQ(entry(view, add)->second, entry(view, premultiplied)->second);
  // Shows that sharing goes by the content of the final vertex layout, not by the identity of the
  // mesh's interned layout.
  EXPECT_EQ(entry(view, add)->second, entry(view, twin_mesh)->second);
  EXPECT_NE(entry(view, add)->second, entry(view, multiply)->second);
  // The pipelines take the ids 0 and 1, one for Add, Premultiplied and the twin mesh and one for
  // Multiply, so the probe gets 2.
  EXPECT_EQ(queued_pipelines(), 2U);
}

// A material whose shaders read the view's depth prepass, as forward decals do.
struct DepthReadingMaterial : ShadedMaterial {
  // A property of the type rather than of a value; the rest, the refusing hook included, is
  // inherited from ShadedMaterial.
  static constexpr bool needs_depth_prepass() { return true; }
};

TEST_F(SpecializeMaterialMeshes, AViewWithoutTheDepthPrepassSkipsWhatNeedsItWithOneWarningWhileItStaysSo) {
  const RetainedViewEntity with_prepass = add_view(Key(Key::DEPTH_PREPASS));
  const RetainedViewEntity without = add_view(Key(0));
  // Has a prepass, but not depth, and so must be treated like a view with none.
  const RetainedViewEntity also_without = add_view(Key(Key::NORMAL_PREPASS));
  add_material(1, ShadedMaterial{1});
  // Prepared here instead of through properties, which takes a ShadedMaterial by value: passing
  // the derived material there would reduce it to its base and lose the depth requirement.
  MaterialPreparationContext context;
  context.material_layout = mesh_pipeline_.mesh_layouts.model_only;
  const auto reading = material_properties(DepthReadingMaterial{ShadedMaterial{2}}, context);
  ASSERT_TRUE(reading->needs_depth_prepass);
  EXPECT_FALSE(properties(ShadedMaterial{1})->needs_depth_prepass);
  world.resource_mut<kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>>().insert(
      material_id(2), PreparedMaterial{{}, reading});
  const MainEntity plain = add_entity(1);
  const MainEntity decal = add_entity(2);

  // Over three runs, re-marked each time: one warning per view that lacks the prepass, naming it;
  // no pipeline error; no entry (so nothing to queue) where the prepass is missing.
  const auto warnings_over = [&](int runs) {
    const platform::log::CaptureLogs logs;
    for (int i = 0; i < runs; ++i) {
      world.increment_change_tick();
      mark(decal);
      run();
    }
    std::vector<std::string> warnings;
    for (const auto& record : logs.records()) {
      EXPECT_NE(record.level, platform::log::Level::Error) << record.message;
      if (record.level == platform::log::Level::Warn) warnings.push_back(record.message);
    }
    return warnings;
  };
  const std::vector<std::string> first = warnings_over(3);
  // Three runs over two views without depth give six chances to warn, of which two may be used,
  // one per view.
  ASSERT_EQ(first.size(), 2U);
  for (const std::string& message : first) EXPECT_NE(message.find("DepthPrepass"), std::string::npos) << message;
  EXPECT_NE(entry(with_prepass, decal), nullptr);
  EXPECT_EQ(entry(without, decal), nullptr);
  EXPECT_EQ(entry(also_without, decal), nullptr);
  // The ordinary material is specialized in each view: a missing prepass holds back the entities
  // that need it, not the view.
  for (const RetainedViewEntity& view : {with_prepass, without, also_without}) EXPECT_NE(entry(view, plain), nullptr);

  // The view gains the prepass: the decal is specialized there, silently. It loses it again: the
  // entry goes and the view is warned of once more.
  world.increment_change_tick();
  set_view_key(without, Key(Key::DEPTH_PREPASS));
  // The third view still lacks depth, but it has had its warning, so silence is expected from it
  // as well.
  EXPECT_TRUE(warnings_over(1).empty());
  EXPECT_NE(entry(without, decal), nullptr);
  world.increment_change_tick();
  set_view_key(without, Key(0));
  // Two runs but one warning: gaining the prepass reset the view's warned state, and the first run
  // after the loss sets it again.
  EXPECT_EQ(warnings_over(2).size(), 1U);
  // Unlike a failed specialization, which keeps the old entry, a lost prepass removes it, so the
  // decal is not left with a pipeline made for the earlier key.
  EXPECT_EQ(entry(without, decal), nullptr);
}

}  // namespace specialize_systems_test
