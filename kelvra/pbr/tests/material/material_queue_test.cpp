/*
 * Runs the material queueing system on a small hand-built render world and checks which render
 * phase each mesh entity lands in, and under which keys. QueueWorld holds the world, one view and
 * the systems; its helpers add materials and mesh entities by writing the resources that earlier
 * render steps would fill. A frame resets the phases, queues, then sweeps the binned phases, and
 * the later tests depend on that order. Specialization ticks link the frames: an entity whose tick
 * is unchanged is only confirmed, while a new tick sends it through queueing again.
 */
#include "kelvra_pbr/material/queue.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::material::queue_test {

namespace core_3d = kelvra_core_pipeline::core_3d;
namespace rp = kelvra_render::render_phase;
using kelvra_ecs::Tick;
using kelvra_render::MainEntity;
using kelvra_render::mesh::allocator::SlabId;
using kelvra_render::render_resource::CachedRenderPipelineId;
using MeshId = kelvra_asset::AssetId<kelvra_mesh::Mesh>;

// An empty type that serves only to make the material asset ids distinct from other asset ids.
struct QueuedMaterial {};
// Equality and hash both rest on `word`, so equal keys hash alike. Materials made by QueueWorld
// use the default key.
struct QueuedMaterialKey {
  std::uint64_t word = 0;
  friend bool operator==(QueuedMaterialKey, QueuedMaterialKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return word; }
};
using MaterialId = kelvra_asset::AssetId<QueuedMaterial>;

// Differs from the id 1 given to the prepass function, so a queued item carrying 7 shows that the
// main pass function was picked.
constexpr rp::DrawFunctionId DRAW = 7;

// One view (retained as its own entity, at z = 5 looking down -z) with all four phases, and the
// resources the queueing reads, empty until a test adds entities.
struct QueueWorld {
  kelvra_ecs::World world;
  // Carries the extracted view and its list of visible entities; mesh_entity appends to that list.
  kelvra_ecs::Entity view_entity;
  // The key under which the phases and the pipeline cache store this view's data.
  kelvra_render::RetainedViewEntity view;
  // One system object serves all frames of a test, so anything it keeps between runs is kept here
  // too. A new one per frame would hide settling behaviour.
  decltype(kelvra_ecs::into_system<&queue_material_meshes>()) system = kelvra_ecs::into_system<&queue_material_meshes>();
  // Only the binned phases get a sweep, since their entries last from frame to frame.
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<core_3d::Opaque3d>>()) sweep_opaque =
      kelvra_ecs::into_system<&rp::sweep_old_entities<core_3d::Opaque3d>>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<core_3d::AlphaMask3d>>()) sweep_alpha_mask =
      kelvra_ecs::into_system<&rp::sweep_old_entities<core_3d::AlphaMask3d>>();
  // Gives each material of this world its own asset index. Meshes are numbered by the tests
  // instead, so that entities can share one.
  std::uint32_t next_index = 0;

  explicit QueueWorld(kelvra_render::batching::GpuPreprocessingLevel level =
                          kelvra_render::batching::GpuPreprocessingLevel::WithCulling) {
    world.insert_resource(PreparedMaterials{});
    // The flag selects the GPU form of the instances, whose map mesh_entity and the tests reach
    // through gpu().
    world.insert_resource(render::mesh::RenderMeshInstances(true));
    world.insert_resource(RenderMaterialInstances{});
    world.insert_resource(kelvra_render::mesh::allocator::MeshAllocator{});
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{level});
    world.insert_resource(rp::ViewBinnedRenderPhases<core_3d::Opaque3d>{});
    world.insert_resource(rp::ViewBinnedRenderPhases<core_3d::AlphaMask3d>{});
    world.insert_resource(rp::ViewSortedRenderPhases<core_3d::Transmissive3d>{});
    world.insert_resource(rp::ViewSortedRenderPhases<core_3d::Transparent3d>{});
    world.insert_resource(SpecializedMaterialPipelineCache{});
    view_entity = world.spawn_empty().id();
    view = kelvra_render::RetainedViewEntity{MainEntity{view_entity}};
    kelvra_render::view::ExtractedView extracted;
    // With the view at z = 5 looking down -z, a mesh at z = -3 has view depth -3 - 5 = -8, the
    // base of the distances expected below.
    extracted.world_from_view = kelvra_transform::GlobalTransform::from_xyz(0.0F, 0.0F, 5.0F);
    extracted.retained_view_entity = view;
    kelvra_render::view::visibility::RenderVisibleEntities visible;
    // The list for Mesh3d exists from the start but is empty, so the system can run before any
    // entity is added.
    visible.entities[kelvra_ecs::type_id<kelvra_mesh::Mesh3d>()] = {};
    world.entity_mut(view_entity).insert(std::move(extracted)).insert(std::move(visible));
    // Indexing creates an empty pipeline map for the view. A view with no map at all is skipped,
    // as the "view cache" case checks.
    world.resource_mut<SpecializedMaterialPipelineCache>().views[view];
    // Makes the four phases for the view, so a test can add entities and queue at once without
    // starting a frame itself.
    new_frame();
    (void)system.initialize(world);
    (void)sweep_opaque.initialize(world);
    (void)sweep_alpha_mask.initialize(world);
  }

  // What the extraction does at the start of each frame: the phases are made or reset.
  void new_frame() {
    // The build mode is the same whatever level the constructor was given; the level reaches the
    // queueing through the GpuPreprocessingSupport resource.
    const auto mode = rp::InstanceBuildMode::GpuBuiltCulled;
    // The binned phases carry their entries over, to be confirmed or swept later in the frame. The
    // sorted phases start out empty and are filled anew each time.
    world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::Opaque3d>>().prepare_for_new_frame(view, mode);
    world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::AlphaMask3d>>().prepare_for_new_frame(view, mode);
    world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transmissive3d>>().insert_or_clear(view);
    world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transparent3d>>().insert_or_clear(view);
  }

  // A fatal assertion needs a void function and leaves only this one, so the calling test still
  // goes on after a failure.
  void queue() { ASSERT_TRUE(system.run(world)); }

  // Queues, then sweeps the binned phases as the frame's queue-sweep set does.
  void frame() {
    // Queueing has to come first because it confirms the entries still in use; the sweep then
    // drops the rest. Swept first, live entries would count as old.
    queue();
    ASSERT_TRUE(sweep_opaque.run(world));
    ASSERT_TRUE(sweep_alpha_mask.run(world));
  }

  // A prepared material of `phase` drawn by `method` with `depth_bias`, registered under
  // `MaterialDrawFunction` unless `draw` is false.
  MaterialId material(MaterialPhaseKind phase, OpaqueRendererMethod method = OpaqueRendererMethod::Forward,
                      float depth_bias = 0.0F, bool draw = true, std::uint32_t group = 3) {
    // The index is taken and advanced in one step, so two calls never return the same id even when
    // their settings match.
    const MaterialId id(kelvra_asset::AssetIndex{0, next_index++});
    auto properties = std::make_shared<MaterialProperties>(
        MaterialProperties{.alpha_mode = {},
                           .material_key = ErasedMaterialKey(QueuedMaterialKey{}),
                           .mesh_pipeline_key_bits = {},
                           .material_layout = {},
                           .draw_functions = {},
                           .shaders = {},
                           .render_method = {}});
    properties->render_phase = phase;
    properties->render_method = method;
    properties->depth_bias = depth_bias;
    // The prepass entry comes first, which puts the main pass entry at position 1. The "draw
    // function" case below removes it by that position.
    properties->draw_functions.push_back({PrepassDrawFunction{}.intern(), 1});
    if (draw) properties->draw_functions.push_back({MaterialDrawFunction{}.intern(), DRAW});
    // The bind group index, 3 by default, comes back as the third part of the batch set key. The
    // properties are complete before they are moved into the map.
    world.resource_mut<PreparedMaterials>().insert(
        id.untyped(), PreparedMaterial{{material_bind_groups::MaterialBindGroupIndex{group}, {}}, std::move(properties)});
    return id;
  }

  // A visible mesh entity of `mesh` at `translation` drawn with `material`, specialized at `tick`
  // with pipeline 40 + its number. `vertex`/`index` are its mesh's slabs.
  MainEntity mesh_entity(MaterialId material, MeshId mesh, vecmath::Vec3 translation = {},
                         std::uint8_t flags = render::mesh::mesh_instance_flags::AUTO_BATCH,
                         std::optional<SlabId> vertex = SlabId{2}, std::optional<SlabId> index = SlabId{5},
                         Tick tick = Tick{9}) {
    // The render entity and the main entity are separate ids. The maps below are keyed by the main
    // one, and only the visible list holds the pair.
    const kelvra_ecs::Entity render_entity = world.spawn_empty().id();
    const MainEntity main{world.spawn_empty().id()};
    world.entity_mut(view_entity)
        .get_mut<kelvra_render::view::visibility::RenderVisibleEntities>()
        ->entities[kelvra_ecs::type_id<kelvra_mesh::Mesh3d>()]
        .emplace_back(render_entity, main);
    // The material instance is what leads from an entity to its prepared material; erasing it
    // makes the queueing pass over a changed entity.
    world.resource_mut<RenderMaterialInstances>().entity_materials.insert_or_assign(
        main, RenderMaterialInstance{material.untyped(), {}});
    render::mesh::RenderMeshInstanceGpu instance;
    instance.shared.mesh_asset_id = mesh;
    instance.shared.flags = flags;
    // Derived from the entity's index, so entities alive together get different values: index 4
    // gives 104.
    instance.input_uniform_index = 100 + static_cast<std::uint32_t>(main.entity.index());
    instance.translation = translation;
    (*world.resource_mut<render::mesh::RenderMeshInstances>().gpu())[main] = instance;
    auto& allocator = world.resource_mut<kelvra_render::mesh::allocator::MeshAllocator>();
    // Slabs belong to the mesh, not to the entity. A later entity with the same mesh overwrites
    // them, and passing nullopt leaves an earlier entry in place instead of removing it.
    if (vertex) allocator.vertex_slab_of_mesh[mesh] = *vertex;
    if (index) allocator.index_slab_of_mesh[mesh] = *index;
    specialize(main, tick);
    return main;
  }

  // Stands for a specialization at `tick`. The pipeline number depends on the entity alone, so
  // index 6 gives pipeline 46, and specializing again changes the tick but not the pipeline.
  void specialize(MainEntity entity, Tick tick) {
    world.resource_mut<SpecializedMaterialPipelineCache>().views[view][entity] = {
        tick, CachedRenderPipelineId{40 + entity.entity.index()}};
  }

  // This and the three accessors after it need the view's phase to exist, since the lookup is
  // dereferenced unchecked. The test that removes phases therefore reads the resources itself.
  rp::BinnedRenderPhase<core_3d::Opaque3d>& opaque() {
    return *world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::Opaque3d>>().get(view);
  }
  rp::BinnedRenderPhase<core_3d::AlphaMask3d>& alpha_mask() {
    return *world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::AlphaMask3d>>().get(view);
  }
  std::vector<core_3d::Transmissive3d>& transmissive() {
    return world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transmissive3d>>().get(view)->items;
  }
  std::vector<core_3d::Transparent3d>& transparent() {
    return world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transparent3d>>().get(view)->items;
  }
  // The entity's cache entry in a binned phase; null without one.
  template <class Phase>
  static const auto* cached(const Phase& phase, MainEntity entity) {
    // The pointer refers to an entry inside the phase, so it should be used before the next queue
    // or sweep changes the entries.
    const auto position = phase.entity_bins.index_of(entity);
    return position ? &phase.entity_bins.at_index(*position).second : nullptr;
  }
  // An entity recorded without a bin, as a deferred one is, still counts as queued here because it
  // has an entry in entity_bins.
  [[nodiscard]] bool nothing_queued() {
    return opaque().entity_bins.empty() && alpha_mask().entity_bins.empty() && transmissive().empty() &&
           transparent().empty();
  }
};

// The same number gives the same id, which is how tests let several entities share a mesh.
MeshId mesh_asset(std::uint32_t index) { return MeshId(kelvra_asset::AssetIndex{0, index}); }

// Puts one entity of every phase kind, plus a deferred one, through a single run and compares the
// full keys, distances and ranges that come out.
TEST(MaterialQueue, EachPhaseKindIsQueuedWithItsKeys) {
  using Kind = rp::BinnedRenderPhaseType;
  QueueWorld w;
  // The defaults apply here: automatic batching, vertex slab 2 and index slab 5. Only the lightmap
  // slab is set by hand afterwards.
  const MainEntity opaque = w.mesh_entity(w.material(MaterialPhaseKind::Opaque), mesh_asset(1));
  (*w.world.resource_mut<render::mesh::RenderMeshInstances>().gpu())[opaque].shared.lightmap_slab =
      lightmap::LightmapSlabIndex{6};
  // Deferred alpha-masked materials are still drawn in the main pass; this mesh has no slabs.
  const MainEntity masked = w.mesh_entity(w.material(MaterialPhaseKind::AlphaMask, OpaqueRendererMethod::Deferred),
                                          mesh_asset(2), {}, 0, std::nullopt, std::nullopt);
  // Deferred and opaque, so the main pass must not draw it, yet its tick has to be remembered for
  // later frames.
  const MainEntity deferred =
      w.mesh_entity(w.material(MaterialPhaseKind::Opaque, OpaqueRendererMethod::Deferred), mesh_asset(3));
  // The bias of 0.5 is added to the view depth. The x and y offsets must have no effect, because
  // the view looks straight down -z.
  const MainEntity glass = w.mesh_entity(w.material(MaterialPhaseKind::Transmissive, OpaqueRendererMethod::Forward, 0.5F),
                                         mesh_asset(4), {1.0F, 2.0F, -3.0F});
  // Two transparent meshes at one depth: their distances differ exactly by their biases.
  const MainEntity near = w.mesh_entity(w.material(MaterialPhaseKind::Transparent, OpaqueRendererMethod::Forward, 0.25F),
                                        mesh_asset(5), {0.0F, 0.0F, 1.0F}, 0, SlabId{2}, std::nullopt);
  // Shares z = 1 with the entity before it but sits off to the side. A distance measured from the
  // view's position would differ by more than the biases.
  const MainEntity far = w.mesh_entity(w.material(MaterialPhaseKind::Transparent, OpaqueRendererMethod::Forward, -1.5F),
                                       mesh_asset(5), {4.0F, -4.0F, 1.0F}, 0, SlabId{2}, std::nullopt);
  w.queue();

  // Repeats the numbering used by specialize, so a key built from another entity's pipeline would
  // not match.
  const auto pipeline = [](MainEntity e) { return CachedRenderPipelineId{40 + e.entity.index()}; };
  const auto* o = QueueWorld::cached(w.opaque(), opaque);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(o->cached_bin_key.has_value());
  // In order: pipeline, draw function, bind group 3, vertex slab 2, index slab 5 and lightmap slab
  // 6. Each number differs from its neighbours, so swapped fields would show.
  EXPECT_EQ(o->cached_bin_key->batch_set_key,
            (core_3d::Opaque3dBatchSetKey{pipeline(opaque), DRAW, 3U, SlabId{2}, SlabId{5}, 6U}));
  EXPECT_EQ(o->cached_bin_key->bin_key, core_3d::Opaque3dBinKey{mesh_asset(1).untyped()});
  EXPECT_EQ(o->cached_bin_key->phase_type, Kind::MultidrawableMesh);
  EXPECT_EQ(o->change_tick, Tick{9});
  // A multidrawable entity must also have its batch set created among the multidraw bins, not just
  // a cached key that points there.
  ASSERT_NE(w.opaque().multi_draw_bins.get(o->cached_bin_key->batch_set_key), nullptr);

  const auto* m = QueueWorld::cached(w.alpha_mask(), masked);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->cached_bin_key.has_value());
  // With no slabs recorded for the mesh, the vertex slab falls back to 0 while the index slab
  // stays empty. The flags were 0, hence the unbatchable kind.
  EXPECT_EQ(m->cached_bin_key->batch_set_key,
            (core_3d::Opaque3dBatchSetKey{pipeline(masked), DRAW, 3U, SlabId{0}, std::nullopt, std::nullopt}));
  EXPECT_EQ(m->cached_bin_key->phase_type, Kind::UnbatchableMesh);

  // Recorded without a bin, and in no other phase.
  const auto* d = QueueWorld::cached(w.opaque(), deferred);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->cached_bin_key.has_value());
  EXPECT_EQ(d->change_tick, Tick{9});
  // Two entries are the opaque entity and the deferred one. The alpha-masked entity is counted
  // only in its own phase.
  EXPECT_EQ(w.opaque().entity_bins.size(), 2U);
  EXPECT_EQ(w.alpha_mask().entity_bins.size(), 1U);

  ASSERT_EQ(w.transmissive().size(), 1U);
  const core_3d::Transmissive3d& t = w.transmissive()[0];
  EXPECT_EQ(t.main_entity(), glass);
  // The mesh at z = -3 has depth -8, and the bias brings it to -7.5. These values are exact in
  // binary, so comparing for equality is sound.
  EXPECT_EQ(t.distance(), -8.0F + 0.5F);
  EXPECT_EQ(t.cached_pipeline(), pipeline(glass));
  EXPECT_EQ(t.draw_function(), DRAW);
  // Follows from the mesh having an index slab, here the default 5. The transparent meshes were
  // given none and must report false.
  EXPECT_TRUE(t.indexed());
  // A freshly queued item covers just one instance, the half-open range from 0 to 1.
  EXPECT_EQ(t.batch_range(), (platform::base::Range<std::uint32_t>{0, 1}));
  EXPECT_EQ(t.extra_index(), rp::ExtraIndex::none());

  ASSERT_EQ(w.transparent().size(), 2U);
  // Items stand in the order of the visible list, since this run queues without sorting. Their
  // distances are -3.75 and -5.5.
  EXPECT_EQ(w.transparent()[0].main_entity(), near);
  EXPECT_EQ(w.transparent()[1].main_entity(), far);
  EXPECT_EQ(w.transparent()[0].distance(), -4.0F + 0.25F);
  // Both have depth -4, so only the biases remain: 0.25 - (-1.5) = 1.75.
  EXPECT_EQ(w.transparent()[0].distance() - w.transparent()[1].distance(), 1.75F);
  EXPECT_FALSE(w.transparent()[0].indexed());
}

// First checks the choice of binning kind as a plain function, then that the queueing uses its
// result.
TEST(MaterialQueue, BinningKindFollowsBatchingAndDeviceCulling) {
  using Kind = rp::BinnedRenderPhaseType;
  using Level = kelvra_render::batching::GpuPreprocessingLevel;
  constexpr std::uint8_t AUTO = render::mesh::mesh_instance_flags::AUTO_BATCH;
  constexpr std::uint8_t OTHERS = render::mesh::mesh_instance_flags::CASTS_SHADOWS;
  struct Case {
    std::uint8_t flags;
    Level level;
    Kind kind;
  };
  // Multidraw needs both the automatic batching flag and device culling. With the flag but without
  // culling the mesh is batchable, and without the flag it is unbatchable at either level tried.
  // Unrelated flag bits change nothing.
  for (const Case& c : {Case{AUTO | OTHERS, Level::WithCulling, Kind::MultidrawableMesh},
                        Case{AUTO, Level::WithoutCulling, Kind::BatchableMesh},
                        Case{AUTO, Level::Off, Kind::BatchableMesh},
                        Case{OTHERS, Level::WithCulling, Kind::UnbatchableMesh},
                        Case{0, Level::Off, Kind::UnbatchableMesh}}) {
    // The flags are a byte, which would be streamed as a character, so they are converted to be
    // readable in a failure message.
    SCOPED_TRACE(testing::Message() << int(c.flags) << " " << int(c.level));
    EXPECT_EQ(material_binning_kind(c.flags, kelvra_render::batching::GpuPreprocessingSupport{c.level}), c.kind);
  }
  // The kind reaches the phase: without culling the opaque entity is batchable.
  QueueWorld w(Level::WithoutCulling);
  const MainEntity e = w.mesh_entity(w.material(MaterialPhaseKind::Opaque), mesh_asset(1));
  w.queue();
  EXPECT_EQ(QueueWorld::cached(w.opaque(), e)->cached_bin_key->phase_type, Kind::BatchableMesh);
}

// Takes away one input per case and expects the run to succeed with nothing queued in the opaque
// and transparent phases.
TEST(MaterialQueue, MissingInputsSkipTheViewOrTheEntity) {
  struct Case {
    const char* name;
    // Called once per entity. The cases that act on the whole view ignore the entity, so their
    // second call finds the input already gone.
    std::function<void(QueueWorld&, MainEntity)> remove;
  };
  const std::vector<Case> cases = {
      {"opaque phase", [](QueueWorld& w, MainEntity) {
         w.world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::Opaque3d>>().remove(w.view); }},
      {"alpha-mask phase", [](QueueWorld& w, MainEntity) {
         w.world.resource_mut<rp::ViewBinnedRenderPhases<core_3d::AlphaMask3d>>().remove(w.view); }},
      {"transmissive phase", [](QueueWorld& w, MainEntity) {
         w.world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transmissive3d>>().remove(w.view); }},
      {"transparent phase", [](QueueWorld& w, MainEntity) {
         w.world.resource_mut<rp::ViewSortedRenderPhases<core_3d::Transparent3d>>().remove(w.view); }},
      {"view cache", [](QueueWorld& w, MainEntity) {
         w.world.resource_mut<SpecializedMaterialPipelineCache>().views.clear(); }},
      {"visible meshes", [](QueueWorld& w, MainEntity) {
         w.world.entity_mut(w.view_entity).get_mut<kelvra_render::view::visibility::RenderVisibleEntities>()->entities.clear(); }},
      {"cache entry", [](QueueWorld& w, MainEntity e) {
         w.world.resource_mut<SpecializedMaterialPipelineCache>().views[w.view].erase(e); }},
      {"material instance", [](QueueWorld& w, MainEntity e) {
         w.world.resource_mut<RenderMaterialInstances>().entity_materials.erase(e); }},
      {"mesh instance", [](QueueWorld& w, MainEntity e) {
         w.world.resource_mut<render::mesh::RenderMeshInstances>().gpu()->erase(e); }},
      {"prepared material", [](QueueWorld& w, MainEntity e) {
         // The material id is found through the entity's instance, which therefore has to be still
         // in place. Each entity has its own material, so every call removes a different one.
         w.world.resource_mut<PreparedMaterials>().remove(
             w.world.resource<RenderMaterialInstances>().get(e)->material_id); }},
      {"draw function", [](QueueWorld& w, MainEntity e) {
         const auto id = w.world.resource<RenderMaterialInstances>().get(e)->material_id;
         // The map hands out the properties as const, but the object was created non-const by
         // material(), so writing through the cast is well defined.
         auto& properties = const_cast<MaterialProperties&>(*w.world.resource<PreparedMaterials>().get(id)->properties);
         // Position 1 holds the main pass function. The prepass function stays, which shows that
         // having some draw function is not enough.
         properties.draw_functions.erase(properties.draw_functions.begin() + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh world, so one missing input cannot mask the effect of another.
    QueueWorld w;
    // The first entity loses the input; in the view cases the other one is not queued either.
    const MainEntity opaque = w.mesh_entity(w.material(MaterialPhaseKind::Opaque), mesh_asset(1));
    const MainEntity blended = w.mesh_entity(w.material(MaterialPhaseKind::Transparent), mesh_asset(2));
    c.remove(w, opaque);
    c.remove(w, blended);
    w.queue();
    const auto& opaque_phases = w.world.resource<rp::ViewBinnedRenderPhases<core_3d::Opaque3d>>();
    const auto& sorted = w.world.resource<rp::ViewSortedRenderPhases<core_3d::Transparent3d>>();
    // The phase itself may be what was removed, so a null result is accepted as nothing queued.
    const auto* o = opaque_phases.get(w.view);
    const auto* s = sorted.get(w.view);
    EXPECT_TRUE(o == nullptr || o->entity_bins.empty());
    EXPECT_TRUE(s == nullptr || s->items.empty());
  }
}

// Follows entities over three frames: queued at first, then only confirmed, and finally one of
// them moved to another phase.
TEST(MaterialQueue, UnchangedEntitiesAreConfirmedAndChangedOnesRequeued) {
  QueueWorld w;
  const MainEntity opaque = w.mesh_entity(w.material(MaterialPhaseKind::Opaque), mesh_asset(1));
  const MainEntity deferred =
      w.mesh_entity(w.material(MaterialPhaseKind::Opaque, OpaqueRendererMethod::Deferred), mesh_asset(2));
  const MainEntity masked = w.mesh_entity(w.material(MaterialPhaseKind::AlphaMask), mesh_asset(3));
  // Records all three entities under tick 9, with bins for the opaque and masked ones and none for
  // the deferred one.
  w.frame();
  // A stale record of the opaque entity in the alpha-mask phase under the same tick: the entity is
  // confirmed by the opaque phase first, so this record is never confirmed and is swept.
  w.alpha_mask().update_cache(opaque, std::nullopt, Tick{9});

  // The next frame reaches no further than the validation: without their material instances, the
  // entities would otherwise be skipped and swept out.
  w.new_frame();
  // From here an entity can survive only if its recorded tick equals the one in the pipeline
  // cache, because that check comes before the material lookup.
  w.world.resource_mut<RenderMaterialInstances>().entity_materials.clear();
  w.frame();
  EXPECT_NE(QueueWorld::cached(w.opaque(), opaque), nullptr);
  EXPECT_NE(QueueWorld::cached(w.opaque(), deferred), nullptr);
  EXPECT_NE(QueueWorld::cached(w.alpha_mask(), masked), nullptr);
  EXPECT_EQ(QueueWorld::cached(w.alpha_mask(), opaque), nullptr);
  // Just the opaque entity's batch set remains. The deferred entity kept its record but never had
  // a bin.
  EXPECT_EQ(w.opaque().multi_draw_bins.size(), 1U);

  // Specialized again, the opaque entity now has a transparent material: it is queued there and
  // leaves its opaque bin through the sweep.
  const MaterialId glass = w.material(MaterialPhaseKind::Transparent);
  w.world.resource_mut<RenderMaterialInstances>().entity_materials.insert_or_assign(
      opaque, RenderMaterialInstance{glass.untyped(), {}});
  // Tick 10 no longer matches the recorded 9, so the entity goes through the whole queueing and
  // its new material is read. Changing the material alone would have left it confirmed in the
  // opaque phase.
  w.specialize(opaque, Tick{10});
  w.new_frame();
  w.frame();
  // Nothing confirmed the old record this frame, so the sweep removed it along with the last
  // entity of its batch set.
  EXPECT_EQ(QueueWorld::cached(w.opaque(), opaque), nullptr);
  EXPECT_TRUE(w.opaque().multi_draw_bins.empty());
  ASSERT_EQ(w.transparent().size(), 1U);
  EXPECT_EQ(w.transparent()[0].main_entity(), opaque);
  // Still at tick 9, it is confirmed once more, although its material instance is gone since the
  // second frame.
  EXPECT_NE(QueueWorld::cached(w.opaque(), deferred), nullptr);
}

// A world whose pipeline cache is touched before every frame queues by walking every view, as each
// run did before views could settle. Under every change, a world left alone must end each frame
// with the same cache entries and bins.
TEST(MaterialQueue, ASettledViewEndsEveryFrameAsAFullWalkWould) {
  using Change = std::function<void(QueueWorld&, const std::vector<MainEntity>&)>;
  // The return type is spelled out because a lambda would otherwise return the vector by value,
  // and the changes below would edit a copy.
  const auto mesh_list =
      [](QueueWorld& w) -> std::vector<kelvra_render::view::visibility::VisibleEntityPair>& {
    return w.world.entity_mut(w.view_entity)
        .get_mut<kelvra_render::RenderVisibleEntities>()
        ->entities[kelvra_ecs::type_id<kelvra_mesh::Mesh3d>()];
  };
  // In the entity list passed to each change, entries 0 and 1 are opaque and entry 2 is
  // alpha-masked.
  const std::vector<std::pair<const char*, Change>> changes{
      {"nothing", [](QueueWorld&, const std::vector<MainEntity>&) {}},
      {"one entity specialized again",
       [](QueueWorld& w, const std::vector<MainEntity>& e) { w.specialize(e[0], Tick{12}); }},
      {"a masked entity specialized again",
       [](QueueWorld& w, const std::vector<MainEntity>& e) { w.specialize(e[2], Tick{12}); }},
      {"an entity comes into view",
       [](QueueWorld& w, const std::vector<MainEntity>&) {
         (void)w.mesh_entity(w.material(MaterialPhaseKind::Opaque), mesh_asset(1));
       }},
      {"an entity leaves the view",
       [&](QueueWorld& w, const std::vector<MainEntity>&) {
         // The first visible entry is the first opaque entity. Its pipeline entry stays, so only
         // its absence from the list can get it swept.
         auto& list = mesh_list(w);
         list.erase(list.begin());
       }},
      {"an entity leaves and comes back",
       [&](QueueWorld& w, const std::vector<MainEntity>&) {
         // Takes out the second opaque entity, runs a complete frame so that its record is swept,
         // then puts it back at the end of the list. Its tick is unchanged, so it must be binned
         // again without being specialized anew.
         auto& list = mesh_list(w);
         const auto gone = list[1];
         list.erase(list.begin() + 1);
         w.new_frame();
         w.frame();
         list.push_back(gone);
       }},
      {"a pipeline entry dropped",
       [](QueueWorld& w, const std::vector<MainEntity>& e) {
         // The entity remains visible but has no pipeline any more, so it can be neither confirmed
         // nor queued.
         w.world.resource_mut<SpecializedMaterialPipelineCache>().views[w.view].erase(e[1]);
       }},
      {"another system's entry in the opaque phase",
       [](QueueWorld& w, const std::vector<MainEntity>&) {
         // Adds a record for an entity that is not in the visible list, and queues without a
         // sweep. The record is thus still there when the compared frame begins, and both worlds
         // must deal with it alike.
         w.new_frame();
         w.opaque().update_cache(MainEntity{w.world.spawn_empty().id()}, std::nullopt, Tick{3});
         w.queue();
       }},
  };
  // Flattens the binned phases into a list that can be compared. Order is kept, so entries in a
  // different sequence count as a difference too.
  const auto state = [](QueueWorld& w) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    const auto record = [&](const auto& phase, const char* name) {
      for (const auto& [entity, cached] : phase.entity_bins) {
        out.emplace_back(entity.entity.to_u64(), std::string(name) + " tick " +
                                                     std::to_string(cached.change_tick.get()) +
                                                     (cached.cached_bin_key ? " binned" : " unbinned"));
      }
      for (const auto& [key, bins] : phase.multi_draw_bins) {
        for (const auto& [bin_key, bin] : bins) {
          // The index within the bin is part of the text, so two worlds holding the same entities
          // at different places do not compare equal.
          for (const auto& [entity, index] : bin.entities()) {
            out.emplace_back(entity.entity.to_u64(), std::string(name) + " bin " + std::to_string(index));
          }
        }
      }
    };
    record(w.opaque(), "opaque");
    record(w.alpha_mask(), "alpha mask");
    return out;
  };
  for (const auto& [what, change] : changes) {
    QueueWorld settling;
    QueueWorld walking;
    // Ends up holding the second world's entities but is used for both. That works because the
    // worlds spawn everything in the same order and so hand out the same ids.
    std::vector<MainEntity> entities;
    for (QueueWorld* w : {&settling, &walking}) {
      const MaterialId opaque = w->material(MaterialPhaseKind::Opaque);
      const MaterialId masked = w->material(MaterialPhaseKind::AlphaMask);
      entities = {w->mesh_entity(opaque, mesh_asset(1)), w->mesh_entity(opaque, mesh_asset(2)),
                  w->mesh_entity(masked, mesh_asset(1))};
    }
    // Frames 0 to 2 give the view time to settle, the change comes before frame 3, and frames 4 to
    // 6 let it settle again.
    for (int frame = 0; frame < 7; ++frame) {
      for (QueueWorld* w : {&settling, &walking}) {
        // Applied before the phases are reset, so the change is seen by the frame that starts
        // right after it.
        if (frame == 3) change(*w, entities);
        w->new_frame();
        // Asking for mutable access is the touch itself; nothing is written, and the result is
        // dropped on purpose.
        if (w == &walking) (void)w->world.resource_mut<SpecializedMaterialPipelineCache>();
        w->frame();
      }
      EXPECT_EQ(state(settling), state(walking)) << what << ", frame " << frame;
    }
    // Two empty worlds would also match, so this makes sure the comparison had something to
    // compare.
    EXPECT_FALSE(state(settling).empty()) << what;
  }
}

}  // namespace kelvra_pbr::material::queue_test
