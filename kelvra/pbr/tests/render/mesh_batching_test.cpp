/*
 * Drives the mesh batch-data provider through the render phase plugins and checks the draws that
 * come out. MeshBatchingApp sets up a render world for the CPU or the GPU building path; tests
 * fill in instances, lightmaps and phase items, run the render schedule once, and read back batch
 * ranges, work items and indirect metadata. Entity 9 is queued in several tests without an
 * instance, to show that it draws nothing and takes no record. The last group calls the provider's
 * hooks directly from a small probe system and checks their return values and logged errors.
 */
#include "kelvra_pbr/render/mesh_batch_data.hpp"

#include "render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/sub_app.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/batching/no_gpu_preprocessing.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/phase_plugins.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::mesh::mesh_batching_test {

namespace gpu = platform::gpu;
using kelvra_core_pipeline::core_3d::Opaque3d;
using kelvra_core_pipeline::core_3d::Opaque3dBatchSetKey;
using kelvra_core_pipeline::core_3d::Opaque3dBinKey;
using kelvra_core_pipeline::core_3d::Transmissive3d;
using kelvra_core_pipeline::core_3d::Transparent3d;
using kelvra_core_pipeline::deferred::Opaque3dDeferred;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::MainEntity;
using kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers;
using kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers;
using kelvra_render::batching::gpu_preprocessing::IndirectParametersCpuMetadata;
using kelvra_render::batching::gpu_preprocessing::NO_BATCH_SET;
using kelvra_render::batching::gpu_preprocessing::PreprocessWorkItem;
using kelvra_render::batching::gpu_preprocessing::PreprocessWorkItemBuffers;
using kelvra_render::batching::gpu_preprocessing::UntypedPhaseBatchedInstanceBuffers;
using kelvra_render::batching::gpu_preprocessing::UntypedPhaseIndirectParametersBuffers;
using kelvra_render::batching::no_gpu_preprocessing::BatchedInstanceBuffer;
using kelvra_render::mesh::allocator::MeshAllocator;
using kelvra_render::mesh::allocator::MeshId;
using kelvra_render::mesh::allocator::SlabId;
using kelvra_render::render_phase::BinnedRenderPhaseBatch;
using kelvra_render::render_phase::BinnedRenderPhaseBatchSets;
using kelvra_render::render_phase::BinnedRenderPhasePlugin;
using kelvra_render::render_phase::BinnedRenderPhaseType;
using kelvra_render::render_phase::DrawnEntity;
using kelvra_render::render_phase::ExtraIndex;
using kelvra_render::render_phase::InstanceBuildMode;
using kelvra_render::render_phase::SortedRenderPhasePlugin;
using kelvra_render::render_phase::UnbatchableBinnedEntityIndices;
using kelvra_render::render_phase::ViewBinnedRenderPhases;
using kelvra_render::render_phase::ViewSortedRenderPhases;
using kelvra_render::view::RetainedViewEntity;
using platform::base::Range;
using Provider = MeshPipelineBatchData;
using Ranges = std::vector<Range<std::uint32_t>>;

MainEntity main_entity(std::uint32_t index) { return MainEntity{Entity::from_index(index)}; }
// The render entity's index is 1000 higher than the main one, so drawn(2) pairs 1002 with 2.
// Looking up an instance by the wrong one of the two would find nothing.
DrawnEntity drawn(std::uint32_t index) { return {Entity::from_index(1000 + index), main_entity(index)}; }
MeshId mesh_id(std::uint32_t index) { return MeshId(kelvra_asset::AssetIndex{0, index}); }
// The one view of these tests. Its index, 500, lies above the mesh entity indices, which go up to
// 95.
const RetainedViewEntity VIEW{main_entity(500)};

// With zero storage buffers the CPU instance buffer has to fall back to uniform batches, whose
// size the binding limit below caps.
gpu::Limits device_limits(std::uint32_t storage_buffers) {
  gpu::Limits limits;
  limits.max_storage_buffers_per_shader_stage = storage_buffers;
  // 93 records of 176 bytes per uniform batch.
  limits.max_uniform_buffer_binding_size = 16384;
  return limits;
}

// Initialised by position as gpu, indirect, storage_buffers. An empty Path is the CPU path with
// storage buffers, Path{true, false} the GPU path with direct drawing, and Path{false, true, 0}
// the CPU path with uniform batches.
struct Path {
  bool gpu = false;
  // GPU path: the view draws indirectly (its phase binned as `GpuBuiltCulled`), else directly.
  bool indirect = true;
  // CPU path: storage buffers per stage of the instance buffer's device; 0 gives uniform batches.
  std::uint32_t storage_buffers = 8;
};

// A render world with the mesh phases' plugins instantiated for the mesh provider, the instance
// buffers of one building path, one view, and the provider's resources filled by hand. Skin
// buffers always come from a device with storage buffers: their mode is fixed by the first device
// the process asks about.
class MeshBatchingApp {
 public:
  explicit MeshBatchingApp(Path path) : path_(path) {
    kelvra_app::SubApp render_app;
    render_app.add_schedule(kelvra_render::Render::base_schedule());
    World& world = render_app.world();
    const auto skin_device = device_support::null_render_device_with_storage_buffers(8);
    // The variant chosen here must agree with the instance buffers inserted below, since the
    // provider's hooks answer according to this variant.
    world.insert_resource(RenderMeshInstances(path.gpu));
    world.insert_resource(lightmap::RenderLightmaps{});
    world.insert_resource(kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>{});
    world.insert_resource(MeshAllocator{});
    world.insert_resource(skin::SkinUniforms(skin_device.device));
    if (path.gpu) {
      world.insert_resource(BatchedInstanceBuffers(sizeof(MeshUniform), sizeof(MeshInputUniform)));
      world.insert_resource(IndirectParametersBuffers{});
    } else {
      const auto buffer_device = device_support::null_render_device(gpu::null::Preset::Full, {},
                                                                    device_limits(path.storage_buffers));
      world.insert_resource(BatchedInstanceBuffer<MeshUniform>(buffer_device.device));
    }
    // The view entity carries the same retained id under which the tests store their phases;
    // batching matches the two by it.
    kelvra_render::view::ExtractedView extracted;
    extracted.retained_view_entity = VIEW;
    auto view = world.spawn(extracted);
    // The marker and build_mode() both derive from path.indirect, so the view and its binned phase
    // agree on how it draws.
    if (!path.indirect) view.insert(kelvra_render::view::NoIndirectDrawing{});
    // The sub-app has to be in place before the plugins are added, because they install the phases
    // in its world. The local world reference must not be used once render_app has been moved
    // from.
    app_.insert_sub_app(kelvra_render::RenderApp{}, std::move(render_app));
    app_.add_plugins(BinnedRenderPhasePlugin<Opaque3d, Provider>{}, BinnedRenderPhasePlugin<Opaque3dDeferred, Provider>{},
                     SortedRenderPhasePlugin<Transmissive3d, Provider>{},
                     SortedRenderPhasePlugin<Transparent3d, Provider>{});
  }

  World& world() { return app_.get_sub_app_mut(kelvra_render::RenderApp{})->world(); }
  void frame() { world().run_schedule(kelvra_render::Render{}); }

  // On the CPU path the indirect setting is ignored.
  [[nodiscard]] InstanceBuildMode build_mode() const {
    if (!path_.gpu) return InstanceBuildMode::CpuBuilt;
    return path_.indirect ? InstanceBuildMode::GpuBuiltCulled : InstanceBuildMode::GpuBuilt;
  }

  // ---- What the provider reads

  // A mesh instance of entity `index` at x = index, on the path's variant; `input_index` is its
  // input slot on the GPU path.
  RenderMeshInstanceShared& instance(std::uint32_t index, std::uint32_t mesh = 1, std::uint32_t material_group = 1,
                                     bool auto_batch = true, std::uint32_t input_index = 0) {
    // Calling this again for the same index overwrites the earlier record. The sorted cases use
    // that to change entity 2 after both instances exist.
    RenderMeshInstanceShared shared;
    shared.mesh_asset_id = mesh_id(mesh);
    // The material slot equals the entity index and so differs between entities, while the group
    // is shared by default. Entities still merge, which shows that the slot does not split a
    // batch.
    shared.material_binding = {{material_group}, {index}};
    shared.flags = mesh_instance_flags::CASTS_SHADOWS | (auto_batch ? mesh_instance_flags::AUTO_BATCH : 0);
    shared.tag = 7000 + index;
    auto& instances = world().resource_mut<RenderMeshInstances>();
    // gpu() is null on the CPU variant, so the stored variant picks the branch and not a separate
    // flag.
    if (auto* gpu_map = instances.gpu()) {
      RenderMeshInstanceGpu& record = (*gpu_map)[main_entity(index)];
      record.shared = shared;
      record.input_uniform_index = input_index;
      return record.shared;
    }
    RenderMeshInstanceCpu& record = (*instances.cpu())[main_entity(index)];
    record.shared = shared;
    // The entity index doubles as its x position, so a uniform can be traced back to its entity:
    // entity 2 has 2 in the last column of its first row.
    const auto at = vecmath::Affine3A::from_translation(vecmath::Vec3A(float(index), 0.0F, 0.0F));
    record.transforms.world_from_local = kelvra_math::Affine3::from(at);
    // The same as the current transform, so the instance has no motion.
    record.transforms.previous_world_from_local = kelvra_math::Affine3::from(at);
    record.transforms.flags = mesh_flags::SHADOW_RECEIVER | mesh_flags::SIGN_DETERMINANT_MODEL_3X3 | 0xFFFF;
    return record.shared;
  }
  // The slab takes part in deciding whether items may merge; the slot and the rectangle just end
  // up in the entity's own uniform.
  void lightmap(std::uint32_t index, std::uint32_t slab, std::uint16_t slot = 0,
                kelvra_math::Rect uv_rect = {{0.0F, 0.0F}, {1.0F, 1.0F}}) {
    world().resource_mut<lightmap::RenderLightmaps>().lightmap_by_entity[main_entity(index)] =
        lightmap::RenderLightmap{uv_rect, {slab}, {slot}};
  }

  // ---- Phases

  template <class P>
  kelvra_render::render_phase::SortedRenderPhase<P>& sorted() {
    // Creates the view's phase on first use. Later calls must skip insert_or_clear, which would
    // drop the items queued so far.
    auto& phases = world().resource_mut<ViewSortedRenderPhases<P>>();
    if (phases.get(VIEW) == nullptr) phases.insert_or_clear(VIEW);
    return *phases.get(VIEW);
  }
  // Queues items of the entities in order, all with one pipeline and draw function, indexed.
  template <class P>
  void queue_sorted(std::initializer_list<std::uint32_t> entities) {
    auto& phase = sorted<P>();
    // Distances rise by one per item in queue order, so the tests can address items by the
    // position at which they queued them.
    float distance = 0.0F;
    for (const std::uint32_t index : entities)
      phase.add(P(distance += 1.0F, kelvra_render::render_resource::CachedRenderPipelineId{3}, drawn(index), 0, true));
  }

  template <class P>
  kelvra_render::render_phase::BinnedRenderPhase<P>& binned() {
    // As in sorted(), the phase is prepared just once, so repeated bin() calls add up. The build
    // mode is handed over at that point.
    auto& phases = world().resource_mut<ViewBinnedRenderPhases<P>>();
    if (phases.get(VIEW) == nullptr) phases.prepare_for_new_frame(VIEW, build_mode());
    return *phases.get(VIEW);
  }
  // Adds the entities under one batch-set key (indexed) and the bin of `mesh`; `bin_index` is the
  // input index the queueing code would have stored.
  template <class P>
  void bin(std::uint32_t mesh, BinnedRenderPhaseType type, std::initializer_list<std::uint32_t> entities,
           std::uint32_t bin_index = 0) {
    typename P::BatchSetKey set_key{};
    set_key.pipeline = kelvra_render::render_resource::CachedRenderPipelineId{3};
    // The two opaque phases name the index slab differently in their batch-set keys. Setting it
    // marks the meshes as indexed, which is why the results are read from the indexed lists.
    if constexpr (requires { set_key.index_slab_id; }) {
      set_key.index_slab_id = SlabId{0};
    } else {
      set_key.index_slab = SlabId{0};
    }
    const typename P::BinKey bin_key{mesh_id(mesh).untyped()};
    for (const std::uint32_t index : entities) binned<P>().add(set_key, bin_key, drawn(index), bin_index, type);
  }

  // ---- Results

  BatchedInstanceBuffers& gpu_instances() { return world().resource_mut<BatchedInstanceBuffers>(); }
  template <class P>
  UntypedPhaseBatchedInstanceBuffers& gpu_phase_instances() {
    // Looked up with at(), so the phase must already have its buffers: call this after frame().
    return gpu_instances().per_phase.at(kelvra_ecs::type_id<P>());
  }
  template <class P>
  UntypedPhaseIndirectParametersBuffers& gpu_phase_indirect() {
    return world().resource_mut<IndirectParametersBuffers>().phases.at(kelvra_ecs::type_id<P>());
  }
  template <class P>
  PreprocessWorkItemBuffers& work_items() {
    return gpu_phase_instances<P>().work_items_by_view.at(VIEW);
  }

 private:
  Path path_;
  kelvra_app::App app_;
};

// The draws of a sorted phase as the phase walks them: the instance range of each head, heads
// stepping over the items merged into them, empty items drawing nothing.
template <class P>
Ranges sorted_draws(const std::vector<P>& items) {
  Ranges draws;
  // For the ranges {0,2}, {1,2}, {0,0}, {2,3} the walk takes item 0 and jumps by two, passes over
  // the empty item 2 and takes item 3. Item 1 has a range of its own but is not a draw, because
  // the head before it covers it.
  std::size_t i = 0;
  while (i < items.size()) {
    const auto range = items[i].batch_range();
    if (range.end <= range.start) {
      ++i;
      continue;
    }
    draws.push_back(range);
    i += range.end - range.start;
  }
  return draws;
}

// Copies the list for indexed meshes, the kind that bin() and the sorted items use here.
std::vector<IndirectParametersCpuMetadata> metadata_of(const UntypedPhaseIndirectParametersBuffers& buffers) {
  const auto& values = buffers.indexed.cpu_metadata.values();
  return {values.begin(), values.end()};
}

std::vector<PreprocessWorkItem> items_of(const kelvra_render::render_resource::RawBufferVec<PreprocessWorkItem>& list) {
  return {list.values().begin(), list.values().end()};
}

// ---- Sorted phases

// Entities 1 and 2 share material bind group 1 and mesh 1 unless a case changes them.
struct SortedCase {
  std::string name;
  // Selects the phase type at run time: Transmissive3d if set, else Transparent3d.
  bool transmissive = false;
  std::vector<std::uint32_t> queued{1, 2};
  // Changes entity 2 (or gives lightmaps) after both have their instances.
  void (*setup)(MeshBatchingApp&) = nullptr;
  // Kept apart from the GPU count because the paths can differ: two transmissive items stay two
  // draws on the CPU path but become one on the GPU path.
  std::size_t cpu_draws = 0;
  std::size_t gpu_draws = 0;
};

// The first two cases are plain pairs in the two phases. The others each vary one property of the
// transparent pair, so a wrong count points at that property.
std::vector<SortedCase> sorted_cases() {
  return {
      {"a transparent pair is one draw", false, {1, 2}, nullptr, 1, 1},
      {"a transmissive pair merges only on the GPU path", true, {1, 2}, nullptr, 2, 1},
      {"lightmaps of different slabs split", false, {1, 2},
       [](MeshBatchingApp& app) {
         // Slabs 0 and 1 differ, and one draw cannot read from both.
         app.lightmap(1, 0);
         app.lightmap(2, 1);
       },
       2, 2},
      {"lightmaps of one slab share a draw", false, {1, 2},
       [](MeshBatchingApp& app) {
         // The slots differ but the slab is the same. The slot is stored per instance, so it does
         // not split the draw.
         app.lightmap(1, 4, 0);
         app.lightmap(2, 4, 1);
       },
       1, 1},
      {"a lightmap and none split", false, {1, 2}, [](MeshBatchingApp& app) { app.lightmap(2, 0); }, 2, 2},
      {"another material bind group splits", false, {1, 2},
       [](MeshBatchingApp& app) { app.instance(2, 1, 2, true, 2); }, 2, 2},
      {"another mesh splits", false, {1, 2}, [](MeshBatchingApp& app) { app.instance(2, 2, 1, true, 2); }, 2, 2},
      {"an entity without automatic batching draws alone", false, {1, 2},
       [](MeshBatchingApp& app) { app.instance(2, 1, 1, false, 2); }, 2, 2},
      {"an entity without an instance splits the run", false, {1, 9, 2}, nullptr, 2, 2},
  };
}

template <class P>
void check_sorted_case(const SortedCase& c, bool gpu_path) {
  MeshBatchingApp app(Path{gpu_path});
  app.instance(1, 1, 1, true, 1);
  app.instance(2, 1, 1, true, 2);
  // Runs after both instances exist, since the cases overwrite entity 2's record.
  if (c.setup != nullptr) c.setup(app);
  auto& phase = app.sorted<P>();
  float distance = 0.0F;
  for (const std::uint32_t index : c.queued)
    phase.add(P(distance += 1.0F, kelvra_render::render_resource::CachedRenderPipelineId{3}, drawn(index), 0, true));
  // Capturing begins just before the frame, so messages from setting up the app are not judged.
  const platform::log::CaptureLogs logs;
  app.frame();
  const auto draws = sorted_draws(app.sorted<P>().items);
  EXPECT_EQ(draws.size(), gpu_path ? c.gpu_draws : c.cpu_draws)
      << c.name << (gpu_path ? " (GPU path)" : " (CPU path)");
  // Counting instances as well as draws catches an entity that is lost or drawn twice while the
  // number of draws happens to be right. The total is 2 in each case, since entity 9 adds nothing.
  std::uint32_t instances = 0;
  for (const auto& range : draws) instances += range.end - range.start;
  EXPECT_EQ(instances, 2U) << c.name << ": every entity with an instance is drawn once";
  // The level has to come after Warn in the ordering, so a logged warning fails the case as well.
  for (const auto& record : logs.records())
    EXPECT_GT(record.level, platform::log::Level::Warn) << c.name << ": " << record.message;
}

TEST(MeshBatchingSorted, ItemsShareADrawOnlyWithEqualMaterialMeshAndLightmapSlab) {
  for (const bool gpu_path : {false, true}) {
    for (const SortedCase& c : sorted_cases()) {
      if (c.transmissive) {
        check_sorted_case<Transmissive3d>(c, gpu_path);
      } else {
        check_sorted_case<Transparent3d>(c, gpu_path);
      }
    }
  }
}

TEST(MeshBatchingSorted, TheCpuPathGivesEachItemItsRecordAndTheRunHeadTheRun) {
  MeshBatchingApp app(Path{});
  app.instance(1);
  app.instance(2);
  app.instance(3, 1, 1, false);
  // Entities 1 and 2 can merge, 9 has no instance, and 3 has automatic batching turned off.
  app.queue_sorted<Transparent3d>({1, 2, 9, 3});
  app.frame();
  const auto& items = app.sorted<Transparent3d>().items;
  // The run head's range is widened from {0, 1} to {0, 2} to take in the second item.
  EXPECT_EQ(items[0].batch_range(), (Range<std::uint32_t>{0, 2}));
  // A merged item keeps the range of its own record, so it can still be drawn by itself.
  EXPECT_EQ(items[1].batch_range(), (Range<std::uint32_t>{1, 2}));
  EXPECT_EQ(items[2].batch_range().end, items[2].batch_range().start) << "no instance: nothing drawn";
  // Entity 3 gets record 2, straight after the first two: the missing entity 9 did not use one up.
  EXPECT_EQ(items[3].batch_range(), (Range<std::uint32_t>{2, 3}));
  // With a storage buffer the instance range is enough to find the records. A uniform batch would
  // need a dynamic offset here.
  for (const auto& item : items) EXPECT_EQ(item.extra_index(), ExtraIndex::none()) << "a storage buffer";
}

TEST(MeshBatchingSorted, TheGpuPathListsOneWorkItemPerInstanceAndMetadataPerIndirectBatch) {
  for (const bool indirect : {true, false}) {
    SCOPED_TRACE(indirect ? "indirect view" : "NoIndirectDrawing view");
    MeshBatchingApp app(Path{true, indirect});
    // Input slots 11 to 13 match neither the entity indices nor the output slots, so a mixed-up
    // number shows in the work items.
    app.instance(1, 1, 1, true, 11);
    app.instance(2, 1, 1, true, 12);
    app.instance(3, 2, 1, true, 13);
    app.queue_sorted<Transparent3d>({1, 2, 9, 3});
    app.frame();
    const auto& items = app.sorted<Transparent3d>().items;
    EXPECT_EQ(sorted_draws(items), (Ranges{{0, 2}, {2, 3}}));
    auto& work_items = app.work_items<Transparent3d>();
    const auto& indirect_buffers = app.gpu_phase_indirect<Transparent3d>();
    if (indirect) {
      ASSERT_NE(work_items.get_indirect(), nullptr);
      // The first number is the input slot, the second the indirect record of the draw. Entities 1
      // and 2 share record 0 and entity 3 has record 1.
      EXPECT_EQ(items_of(work_items.get_indirect()->indexed), (std::vector<PreprocessWorkItem>{{11, 0}, {12, 0}, {13, 1}}));
      // The first draw's output starts at 0 and covers two instances, so the second starts at 2.
      // Sorted draws do not belong to a batch set.
      EXPECT_EQ(metadata_of(indirect_buffers),
                (std::vector<IndirectParametersCpuMetadata>{{0, NO_BATCH_SET}, {2, NO_BATCH_SET}}));
      // The range of indirect records this draw uses: record 0 for the first draw, record 1 for
      // the second.
      EXPECT_EQ(items[0].extra_index(), ExtraIndex::indirect({0, 1}));
      EXPECT_EQ(items[3].extra_index(), ExtraIndex::indirect({1, 2}));
      EXPECT_EQ(indirect_buffers.batch_set_count(true), 2U);
    } else {
      ASSERT_NE(work_items.get_direct(), nullptr);
      // Without indirect records the second number is the output slot itself, so entities 1 and 2
      // get 0 and 1 although they share a draw.
      EXPECT_EQ(items_of(work_items.get_direct()->items), (std::vector<PreprocessWorkItem>{{11, 0}, {12, 1}, {13, 2}}));
      EXPECT_TRUE(metadata_of(indirect_buffers).empty());
      EXPECT_EQ(indirect_buffers.batch_count(true), 0U);
      EXPECT_EQ(items[0].extra_index(), ExtraIndex::none());
    }
    // Both modes reserve one output record per entity that has an instance, which makes three;
    // entity 9 gets none.
    EXPECT_EQ(app.gpu_phase_instances<Transparent3d>().output_buffer.len(), 3U);
  }
}

// ---- Binned phases

template <class P>
const std::vector<platform::base::SmallVector<BinnedRenderPhaseBatch, 1>>& cpu_batch_lists(MeshBatchingApp& app) {
  using DynamicUniform = typename BinnedRenderPhaseBatchSets<typename P::BinKey>::DynamicUniform;
  // std::get throws if the phase stored its batches in another form, so call this just for phases
  // built on the CPU path.
  return std::get<DynamicUniform>(app.binned<P>().frame_batches.value).batch_lists;
}

template <class P>
void check_cpu_binned() {
  MeshBatchingApp app(Path{});
  for (const std::uint32_t index : {1U, 2U, 3U, 4U, 5U}) app.instance(index);
  // Entity 9 sits in the middle of the bin on purpose: leaving it out must not tear the batch
  // apart.
  app.bin<P>(1, BinnedRenderPhaseType::BatchableMesh, {1, 9, 2, 3});
  app.bin<P>(2, BinnedRenderPhaseType::UnbatchableMesh, {4, 9, 5});
  app.frame();
  const auto& lists = cpu_batch_lists<P>(app);
  ASSERT_EQ(lists.size(), 1U);
  ASSERT_EQ(lists[0].size(), 1U) << "entity 9 has no instance and is left out";
  // Entities 1, 2 and 3 take records 0 to 2 without a gap, so one range covers them.
  EXPECT_EQ(lists[0][0].instance_range, (Range<std::uint32_t>{0, 3}));
  EXPECT_EQ(lists[0][0].extra_index, ExtraIndex::none());
  const auto& unbatchables = app.binned<P>().single_bins.begin()->second.buffer_indices;
  // Records continue at 3 after the batchable bin. The lookup goes by position in the bin, so
  // position 1, entity 9, stays empty and entity 5 is still found at position 2, with record 4.
  EXPECT_EQ(unbatchables.indices_at(0), (UnbatchableBinnedEntityIndices{3, ExtraIndex::none()}));
  EXPECT_FALSE(unbatchables.indices_at(1).has_value());
  EXPECT_EQ(unbatchables.indices_at(2), (UnbatchableBinnedEntityIndices{4, ExtraIndex::none()}));
}

// Both phases are run because their batch-set keys are different types.
TEST(MeshBatchingBinned, TheCpuPathDrawsABinAsOneBatchAndUnbatchablesAlone) {
  check_cpu_binned<Opaque3d>();
  check_cpu_binned<Opaque3dDeferred>();
}

TEST(MeshBatchingBinned, AUniformBatchBoundarySplitsABinIntoTwoDraws) {
  // Zero storage buffers force uniform batches on the CPU path.
  MeshBatchingApp app(Path{false, true, 0});
  // 95 entities are two more than the 93 records that fit into one batch.
  for (std::uint32_t index = 1; index <= 95; ++index) {
    app.instance(index);
    app.bin<Opaque3d>(1, BinnedRenderPhaseType::BatchableMesh, {index});
  }
  app.frame();
  const auto& lists = cpu_batch_lists<Opaque3d>(app);
  ASSERT_EQ(lists.size(), 1U);
  ASSERT_EQ(lists[0].size(), 2U);
  // 93 records of 176 bytes take 16368 of the 16384 bytes allowed. The remaining 16 bytes cannot
  // hold another record, so the 94th entity opens a new batch.
  EXPECT_EQ(lists[0][0].instance_range, (Range<std::uint32_t>{0, 93}));
  EXPECT_EQ(lists[0][0].extra_index, ExtraIndex::uniform_offset(0));
  // The range starts at 0 again because it counts from the batch's own dynamic offset, not from
  // the start of the buffer.
  EXPECT_EQ(lists[0][1].instance_range, (Range<std::uint32_t>{0, 2}));
  ASSERT_TRUE(std::holds_alternative<ExtraIndex::UniformOffset>(lists[0][1].extra_index.value));
  // The exact offset is left open and just has to differ from the first batch's 0.
  EXPECT_NE(std::get<ExtraIndex::UniformOffset>(lists[0][1].extra_index.value).offset, 0U);
}

TEST(MeshBatchingBinned, GpuUnbatchablesTakeTheirInputSlotFromTheInstanceAndNoBatchSet) {
  MeshBatchingApp app(Path{true, true});
  // Each instance's input slot differs from the index passed to bin() below, so the result tells
  // which of the two was used.
  app.instance(1, 1, 1, true, 21);
  app.instance(2, 1, 1, true, 22);
  app.instance(3, 2, 1, true, 23);
  app.instance(4, 3, 1, false, 44);
  app.instance(5, 3, 1, false, 45);
  app.bin<Opaque3d>(1, BinnedRenderPhaseType::MultidrawableMesh, {1, 2}, 31);
  app.bin<Opaque3d>(2, BinnedRenderPhaseType::BatchableMesh, {3}, 33);
  app.bin<Opaque3d>(3, BinnedRenderPhaseType::UnbatchableMesh, {4, 9, 5}, 0);
  app.frame();

  const auto metadata = metadata_of(app.gpu_phase_indirect<Opaque3d>());
  // One multi-drawn bin, one batchable bin, two unbatchable entities with instances. The generic
  // batching reserves a record for every entity of an unbatchable bin, so entity 9's stays unused.
  ASSERT_GE(metadata.size(), 4U);
  // The first number is where the draw's output begins, the second its batch set. The multi-drawn
  // bin holds two instances, so the following draws begin at 2, 3 and 4.
  EXPECT_EQ(metadata[0], (IndirectParametersCpuMetadata{0, 0}));
  EXPECT_EQ(metadata[1], (IndirectParametersCpuMetadata{2, 1})) << "the batchable bin's own batch set";
  // Unbatchable entities draw alone and belong to no batch set, unlike the two bins before them.
  EXPECT_EQ(metadata[2], (IndirectParametersCpuMetadata{3, NO_BATCH_SET}));
  EXPECT_EQ(metadata[3], (IndirectParametersCpuMetadata{4, NO_BATCH_SET}));
  auto* work_items = app.work_items<Opaque3d>().get_indirect();
  ASSERT_NE(work_items, nullptr);
  std::vector<std::uint32_t> inputs;
  for (const auto& item : items_of(work_items->indexed)) inputs.push_back(item.input_index);
  // 31 appears twice because both entities of the first bin were queued with it; 21 and 22 from
  // their instances are not used. Entities 4 and 5 show 44 and 45 from their instances, not the 0
  // passed to bin().
  EXPECT_EQ(inputs, (std::vector<std::uint32_t>{31, 31, 33, 44, 45}))
      << "bins keep the queued index; unbatchables ask the provider, and entity 9 has no instance";
}

TEST(MeshBatchingBinned, AViewWithoutIndirectDrawingGetsOutputSlotsAndNoMetadata) {
  MeshBatchingApp app(Path{true, false});
  app.instance(3, 2, 1, true, 23);
  app.instance(4, 3, 1, false, 44);
  app.instance(5, 3, 1, false, 45);
  app.bin<Opaque3d>(2, BinnedRenderPhaseType::BatchableMesh, {3}, 33);
  app.bin<Opaque3d>(3, BinnedRenderPhaseType::UnbatchableMesh, {4, 5}, 0);
  app.frame();
  auto* work_items = app.work_items<Opaque3d>().get_direct();
  ASSERT_NE(work_items, nullptr);
  // The second number is the output slot, which counts on from the batchable bin into the
  // unbatchable one.
  EXPECT_EQ(items_of(work_items->items), (std::vector<PreprocessWorkItem>{{33, 0}, {44, 1}, {45, 2}}));
  EXPECT_TRUE(metadata_of(app.gpu_phase_indirect<Opaque3d>()).empty());
  EXPECT_EQ(app.gpu_phase_indirect<Opaque3d>().batch_count(true), 0U);
}

// ---- The hooks themselves

struct HookResults {
  // The outer optional tells whether the hook answered at all. The inner one is empty when the
  // entity has an instance but must not be batched automatically.
  std::optional<std::pair<MeshUniform, std::optional<MeshBatchCompareData>>> batch_data;
  std::optional<MeshUniform> binned_batch_data;
  std::optional<std::pair<std::uint32_t, std::optional<MeshBatchCompareData>>> index_and_compare_data;
  std::optional<std::uint32_t> binned_index;
};

// Carries the entity to ask about into the probe system and the answers back out, since a system
// has no arguments or return value of its own to use.
struct HookProbe {
  MainEntity entity = main_entity(1);
  HookResults results;
};

// Runs as a system because MeshBatchDataParam is a system parameter that the scheduler fills from
// the world. All four hooks are called whatever the path, so the hooks of the other path get to
// log their errors.
void probe_hooks(MeshBatchDataParam param, kelvra_ecs::ResMut<HookProbe> probe) {
  HookProbe& out = probe.get_mut();
  // This hook takes the render entity together with the main one. The render index stays 1 in all
  // tests, while the main entity is the one under test.
  out.results.batch_data = Provider::get_batch_data(param, {Entity::from_index(1), out.entity});
  out.results.binned_batch_data = Provider::get_binned_batch_data(param, out.entity);
  out.results.index_and_compare_data = Provider::get_index_and_compare_data(param, out.entity);
  out.results.binned_index = Provider::get_binned_index(param, out.entity);
}

HookResults run_hooks(MeshBatchingApp& app, MainEntity entity) {
  app.world().insert_resource(HookProbe{entity, {}});
  // A separate local schedule, so just the probe runs and none of the phase systems in the app's
  // render schedule.
  kelvra_ecs::Schedule schedule(kelvra_render::Render{});
  schedule.add_systems(kelvra_ecs::into_system<&probe_hooks>());
  schedule.run(app.world());
  // Returned by value, as the next call replaces the resource.
  return app.world().resource<HookProbe>().results;
}

// Keeps the log order, so the expected lists below must follow the order in which probe_hooks()
// calls the hooks.
std::vector<std::pair<std::string, std::string>> errors_of(const platform::log::CaptureLogs& logs) {
  std::vector<std::pair<std::string, std::string>> errors;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Error) errors.emplace_back(record.target, record.message);
  return errors;
}

TEST(MeshBatchingHooks, AHookOnTheOtherPathLogsItsErrorAndAnswersNothing) {
  const std::string target(BATCH_DATA_LOG_TARGET);
  {
    MeshBatchingApp app(Path{});
    app.instance(1);
    const platform::log::CaptureLogs logs;
    const HookResults results = run_hooks(app, main_entity(1));
    EXPECT_TRUE(results.batch_data && results.binned_batch_data);
    EXPECT_FALSE(results.index_and_compare_data || results.binned_index);
    EXPECT_EQ(errors_of(logs),
              (std::vector<std::pair<std::string, std::string>>{
                  {target, "`get_index_and_compare_data` should never be called in CPU mesh uniform building mode"},
                  {target, "`get_binned_index` should never be called in CPU mesh uniform building mode"}}));
  }
  {
    MeshBatchingApp app(Path{true});
    app.instance(1, 1, 1, true, 5);
    const platform::log::CaptureLogs logs;
    const HookResults results = run_hooks(app, main_entity(1));
    EXPECT_FALSE(results.batch_data || results.binned_batch_data);
    // On the GPU path both index hooks return the instance's input slot, here 5.
    EXPECT_EQ(results.binned_index, 5U);
    ASSERT_TRUE(results.index_and_compare_data);
    EXPECT_EQ(results.index_and_compare_data->first, 5U);
    EXPECT_EQ(errors_of(logs),
              (std::vector<std::pair<std::string, std::string>>{
                  {target, "`get_batch_data` should never be called in GPU mesh uniform building mode"},
                  {target, "`get_binned_batch_data` should never be called in GPU mesh uniform building mode"}}));
  }
}

TEST(MeshBatchingHooks, AnEntityWithoutAnInstanceGetsNothingOnEitherPath) {
  for (const bool gpu_path : {false, true}) {
    MeshBatchingApp app(Path{gpu_path});
    // Entity 1 has an instance and entity 2 is asked about, so the lookup misses in a map that is
    // not empty.
    app.instance(1);
    const HookResults results = run_hooks(app, main_entity(2));
    EXPECT_FALSE(results.batch_data || results.binned_batch_data || results.index_and_compare_data ||
                 results.binned_index)
        << (gpu_path ? "GPU path" : "CPU path");
  }
}

TEST(MeshBatchingHooks, CompareDataIsMaterialGroupMeshAndLightmapSlabOnlyWithAutomaticBatching) {
  for (const bool gpu_path : {false, true}) {
    SCOPED_TRACE(gpu_path ? "GPU path" : "CPU path");
    MeshBatchingApp app(Path{gpu_path});
    app.instance(1, 4, 6, true, 1);
    // The same mesh and material group as entity 1, but without automatic batching. Its compare
    // data must be missing even though the hook itself answers.
    app.instance(2, 4, 6, false, 2);
    app.lightmap(1, 3);
    const HookResults batched = run_hooks(app, main_entity(1));
    const HookResults unbatched = run_hooks(app, main_entity(2));
    // Entity 1 was given mesh 4 and group 6 above, and its lightmap lies in slab 3.
    const MeshBatchCompareData expected{material_bind_groups::MaterialBindGroupIndex{6}, mesh_id(4),
                                        lightmap::LightmapSlabIndex{3}};
    if (gpu_path) {
      EXPECT_EQ(batched.index_and_compare_data->second, expected);
      EXPECT_FALSE(unbatched.index_and_compare_data->second.has_value());
    } else {
      EXPECT_EQ(batched.batch_data->second, expected);
      EXPECT_FALSE(unbatched.batch_data->second.has_value());
    }
  }
}

TEST(MeshBatchingHooks, TheUniformCarriesTransformsSlotsLightmapSkinAndFirstVertex) {
  MeshBatchingApp app(Path{});
  app.instance(1, 1, 1);
  app.instance(2, 2, 1);
  app.lightmap(2, 0, 3, {{0.5F, 0.25F}, {0.75F, 1.0F}});
  // Entity 2's skin starts at allocation unit 2: joint 8.
  app.world().resource_mut<skin::SkinUniforms>().skin_infos[main_entity(2)] = skin::SkinUniformInfo{{2, 0}, {}};
  // Mesh 2 is written after mesh 1's three vertices in one slab; mesh 1 of entity 1 is not placed.
  {
    auto& allocator = app.world().resource_mut<MeshAllocator>();
    const auto device = device_support::null_render_device_with_storage_buffers(8);
    kelvra_mesh::Mesh placed(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
    kelvra_mesh::Mesh second(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
    // The vertex counts matter here and the positions do not: three vertices in front put the
    // second mesh at vertex 3.
    const std::array<std::array<float, 3>, 3> three{};
    const std::array<std::array<float, 3>, 2> two{};
    placed.insert_attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION, std::span<const std::array<float, 3>>(three));
    second.insert_attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION, std::span<const std::array<float, 3>>(two));
    const kelvra_render::mesh::allocator::MeshAllocatorSettings settings;
    // Mesh 3 is placed first and takes vertices 0 to 2, so mesh 2 begins at 3. Swapping the two
    // calls would change the expected first vertex.
    allocator.place_mesh(mesh_id(3), placed, settings);
    allocator.place_mesh(mesh_id(2), second, settings);
    // Has to come between placing and writing: the slab buffers need room for the placed meshes
    // before data is copied into them.
    allocator.grow_slabs(device.device, device.queue);
    allocator.write_mesh(mesh_id(3), placed, device.device, device.queue);
    allocator.write_mesh(mesh_id(2), second, device.device, device.queue);
  }

  const MeshUniform plain = *run_hooks(app, main_entity(1)).binned_batch_data;
  EXPECT_EQ(plain.lightmap_uv_rect, (vecmath::UVec2{0, 0}));
  // The high half is 0xFFFF for no lightmap, the low half is the material slot, equal to the
  // entity index 1.
  EXPECT_EQ(plain.material_and_lightmap_bind_group_slot, 0xFFFF0001U);
  EXPECT_EQ(plain.current_skin_index, 0xFFFFFFFFU);
  EXPECT_EQ(plain.first_vertex_index, 0U) << "mesh 1 has no vertex slice";
  EXPECT_EQ(plain.tag, 7001U);
  EXPECT_EQ(plain.flags, mesh_flags::SHADOW_RECEIVER | mesh_flags::SIGN_DETERMINANT_MODEL_3X3 | 0xFFFF);
  // The matrix is stored by rows, with the translation in the last column; entity 1 sits at x = 1.
  EXPECT_EQ(plain.world_from_local[0], (vecmath::Vec4{1.0F, 0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(plain.previous_world_from_local[0], (vecmath::Vec4{1.0F, 0.0F, 0.0F, 1.0F}));
  // The transform has no rotation or scale, so its inverse transpose is the identity and this last
  // diagonal element is 1.
  EXPECT_EQ(plain.local_from_world_transpose_b, 1.0F);

  const HookResults full = run_hooks(app, main_entity(2));
  const MeshUniform& uniform = full.binned_batch_data.value();
  // Each corner packs x into the low and y into the high 16 bits, scaled by 65535 and rounded. The
  // minimum (0.5, 0.25) gives 0x8000 and 0x4000, the maximum (0.75, 1.0) gives 0xBFFF and 0xFFFF.
  EXPECT_EQ(uniform.lightmap_uv_rect, (vecmath::UVec2{0x40008000U, 0xFFFFBFFFU}));
  // Lightmap slot 3 is in the high half and material slot 2 in the low half.
  EXPECT_EQ(uniform.material_and_lightmap_bind_group_slot, 0x00030002U);
  EXPECT_EQ(uniform.current_skin_index, 8U);
  EXPECT_EQ(uniform.first_vertex_index, 3U);
  EXPECT_EQ(uniform.world_from_local[0], (vecmath::Vec4{1.0F, 0.0F, 0.0F, 2.0F}));
  ASSERT_TRUE(full.batch_data);
  // Compares the bytes up to and including the four of pad, so anything that might follow them in
  // the struct does not count.
  EXPECT_EQ(std::memcmp(&full.batch_data->first, &uniform, offsetof(MeshUniform, pad) + 4), 0)
      << "the sorted and binned hooks build one record";
}

}  // namespace kelvra_pbr::render::mesh::mesh_batching_test
