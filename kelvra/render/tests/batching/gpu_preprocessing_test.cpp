/*
 * Checks how GPU preprocessing picks its support level and how its indirect-parameter, work-item
 * and instance buffers are filled, collected, uploaded and cleared. Most tests run on a null GPU
 * that needs no driver and can record its buffer calls as text; one asks a real Vulkan adapter for
 * its level. The buffer tests follow a frame: a phase's own resources are filled, a collect system
 * moves them into global resources keyed by the phase's type id, a write system turns them into
 * GPU buffers, and clear systems empty them while keeping entries for reuse. CollectFixture holds
 * the world and the collect schedule that the later tests share.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "null_gpu_support.hpp"
#include "render_app_support.hpp"

#include "kelvra_render/batching/gpu_preprocessing_buffers.hpp"
#include "kelvra_render/batching/gpu_preprocessing_systems.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "kelvra_render/view/view.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/log/log.hpp"
#include "platform/testing/gpu.hpp"

namespace kelvra_render::batching::gpu_preprocessing::gpu_preprocessing_test {

namespace gpu = platform::gpu;
using Metadata = IndirectParametersCpuMetadata;

// An empty tag. Its type id is the key under which the per-phase buffers sit in the global
// resources, and it picks the template instances of the phase resources and the collect system.
struct TestPhase {};

// Keeps only Info records whose target is the preprocessing module, so a caller can compare the
// whole list exactly without lines logged by other modules getting in the way. Records of another
// level from the same target are dropped too.
std::vector<std::string> infos_of(const platform::log::CaptureLogs& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records())
    if (record.level == platform::log::Level::Info &&
        record.target == "kelvra_render::batching::gpu_preprocessing")
      lines.push_back(record.message);
  return lines;
}

// Builds a view key from a bare entity index. The same index gives an equal key, so tests can look
// a view up again by calling this anew, without spawning an entity.
view::RetainedViewEntity view_of(std::uint32_t index) {
  return view::RetainedViewEntity{sync_world::MainEntity{kelvra_ecs::Entity::from_index(index)}};
}

// ---- Level

struct LevelCase {
  // Shown through SCOPED_TRACE, so a failure in the shared loop tells which row it came from.
  const char* name;
  gpu::Features features;
  // Edits a default-constructed Limits in place, so a row states only what differs from the
  // defaults. It is a plain function pointer, which is why the lambdas in the table must not
  // capture anything.
  void (*limits)(gpu::Limits&);
  GpuPreprocessingLevel level;
  // The exact Info message expected, compared as the only such line logged.
  const char* line;
};

// The three features that the culling level needs together. The rows below take away one at a
// time, and each loss lowers the level to WithoutCulling.
const gpu::Features CULLING_FEATURES(gpu::FeaturesNative::MULTI_DRAW_INDIRECT |
                                         gpu::FeaturesNative::PUSH_CONSTANTS,
                                     gpu::FeaturesWebGpu::INDIRECT_FIRST_INSTANCE);

// Two tiers of requirement show in the table. Losing compute or storage buffers turns
// preprocessing off, whatever features are present, while losing a culling feature, storage
// textures or workgroup storage costs only the culling. One message goes with each level.
TEST(GpuPreprocessingSupport, TheLevelFollowsTheDevicesFeaturesAndLimits) {
  constexpr const char* OFF =
      "GPU preprocessing is not supported on this device. Falling back to CPU preprocessing.";
  constexpr const char* LIMITED = "Some GPU preprocessing are limited on this device.";
  constexpr const char* FULL = "GPU preprocessing is fully supported on this device.";
  // Twelve storage textures per stage are enough for culling; the row with 8 and the same features
  // falls to WithoutCulling. The other limits stay at their defaults.
  const auto all_limits = [](gpu::Limits& limits) { limits.max_storage_textures_per_shader_stage = 12; };
  const std::vector<LevelCase> cases = {
      {"everything", CULLING_FEATURES, all_limits, GpuPreprocessingLevel::WithCulling, FULL},
      {"no compute, every feature", CULLING_FEATURES,
       [](gpu::Limits& limits) {
         limits.max_storage_textures_per_shader_stage = 12;
         // A zero workgroup size means no compute shader can run. The texture limit is still
         // raised, so this row differs from the "everything" row in one value only.
         limits.max_compute_workgroup_size_x = 0;
       },
       GpuPreprocessingLevel::Off, OFF},
      {"no compute, no feature",
       {},
       [](gpu::Limits& limits) { limits.max_compute_workgroup_size_x = 0; },
       GpuPreprocessingLevel::Off,
       OFF},
      {"no storage buffers", CULLING_FEATURES,
       [](gpu::Limits& limits) {
         limits.max_storage_textures_per_shader_stage = 12;
         limits.max_storage_buffers_per_shader_stage = 0;
       },
       GpuPreprocessingLevel::Off, OFF},
      {"3 storage buffers per stage", CULLING_FEATURES,
       [](gpu::Limits& limits) {
         limits.max_storage_textures_per_shader_stage = 12;
         // Shows that having some storage buffers is not enough: 3 per stage gives Off just as 0
         // does.
         limits.max_storage_buffers_per_shader_stage = 3;
       },
       GpuPreprocessingLevel::Off, OFF},
      {"8 storage textures per stage", CULLING_FEATURES,
       [](gpu::Limits& limits) { limits.max_storage_textures_per_shader_stage = 8; },
       GpuPreprocessingLevel::WithoutCulling, LIMITED},
      {"no multi-draw",
       gpu::Features(gpu::FeaturesNative::PUSH_CONSTANTS, gpu::FeaturesWebGpu::INDIRECT_FIRST_INSTANCE),
       all_limits, GpuPreprocessingLevel::WithoutCulling, LIMITED},
      {"no push constants",
       gpu::Features(gpu::FeaturesNative::MULTI_DRAW_INDIRECT, gpu::FeaturesWebGpu::INDIRECT_FIRST_INSTANCE),
       all_limits, GpuPreprocessingLevel::WithoutCulling, LIMITED},
      {"no indirect first instance",
       gpu::Features(gpu::FeaturesNative::MULTI_DRAW_INDIRECT | gpu::FeaturesNative::PUSH_CONSTANTS),
       all_limits, GpuPreprocessingLevel::WithoutCulling, LIMITED},
      {"no workgroup storage", CULLING_FEATURES,
       [](gpu::Limits& limits) {
         limits.max_storage_textures_per_shader_stage = 12;
         // Compute still works here, since the workgroup size is untouched, so the result is
         // WithoutCulling and not Off.
         limits.max_compute_workgroup_storage_size = 0;
       },
       GpuPreprocessingLevel::WithoutCulling, LIMITED},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::Limits limits;
    c.limits(limits);
    // The features and limits of the row go into the device itself, since the support check reads
    // them from the adapter and device resources in the world.
    testing::NullGpu made = testing::null_gpu(gpu::null::Preset::Full, c.features, limits);
    kelvra_ecs::World world;
    world.insert_resource(renderer::RenderAdapter(made.adapter));
    world.insert_resource(made.device);
    const platform::log::CaptureLogs capture;
    EXPECT_EQ(gpu_preprocessing_support_from_world(world).max_level, c.level);
    // Comparing with a one-element vector checks both the text and that the message is logged
    // exactly once per call.
    EXPECT_EQ(infos_of(capture), std::vector<std::string>{c.line});
  }
}

// Reports the level without asserting it, because it depends on the installed driver. What the
// test does require is that the device can be made and the check runs on it.
TEST(GpuPreprocessingSupport, LavapipeReportsItsLevel) {
  if (!platform::testing::vulkan_device()) GTEST_SKIP() << "no Vulkan driver";
  gpu::InstanceDescriptor descriptor;
  descriptor.backends = gpu::Backends::VULKAN;
  const gpu::Instance instance(descriptor);
  const auto adapters = instance.enumerate_adapters(gpu::Backends::VULKAN);
  ASSERT_FALSE(adapters.empty());
  gpu::DeviceDescriptor wanted;
  // Ask for all that the adapter offers. A device exposes only what was requested, so a default
  // request would report the level of the request and not that of the adapter.
  wanted.required_features = adapters.front().features();
  wanted.required_limits = adapters.front().limits();
  auto made = adapters.front().request_device(wanted);
  ASSERT_TRUE(made.has_value());
  kelvra_ecs::World world;
  world.insert_resource(renderer::RenderAdapter(adapters.front()));
  world.insert_resource(renderer::RenderDevice(made->first));
  const GpuPreprocessingLevel level = gpu_preprocessing_support_from_world(world).max_level;
  // Indexed by the numeric value of the level, so the order must match the enumerators: 0 is Off,
  // 1 is WithoutCulling, 2 is WithCulling. A new level needs a name here, or the lookup would go
  // past the end.
  const char* names[] = {"Off", "WithoutCulling", "WithCulling"};
  std::printf("lavapipe's GPU preprocessing level: %s\n", names[static_cast<int>(level)]);
  RecordProperty("gpu_preprocessing_level", names[static_cast<int>(level)]);
}

// Covers both halves of the plugin: build inserts the empty global indirect buffers, and finish
// works out the support level. Later parts check that finish respects a level already present and
// that an app without the render sub-app is left alone.
TEST(BatchingPlugin, BuildsTheGlobalIndirectBuffersAndFinishesWithTheDevicesLevel) {
  for (const std::uint8_t bits : {std::uint8_t{0}, std::uint8_t{1}}) {
    kelvra_app::App app = testing::render_test_app();
    kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
    // Needed by finish, which reads the adapter to find the level; it must be in the render world
    // before that call.
    render.insert_resource(renderer::RenderAdapter(testing::null_gpu().adapter));
    BatchingPlugin plugin(bits);
    EXPECT_EQ(plugin.name(), "kelvra_render::batching::gpu_preprocessing::BatchingPlugin");
    plugin.build(app);
    ASSERT_TRUE(render.contains_resource<IndirectParametersBuffers>());
    // Bit 0 of the constructor's argument becomes allow_copies: 0 gives false, 1 gives true.
    EXPECT_EQ(render.resource<IndirectParametersBuffers>().allow_copies, bits == 1);
    EXPECT_TRUE(render.resource<IndirectParametersBuffers>().phases.empty());
    plugin.finish(app);
    // The test app's device asks for no features: the GPU prepares but does not cull.
    EXPECT_EQ(render.resource<GpuPreprocessingSupport>().max_level, GpuPreprocessingLevel::WithoutCulling);
  }

  kelvra_app::App app = testing::render_test_app();
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  // Off differs from the WithoutCulling that this device would otherwise get, so the final check
  // can tell a kept value from a recomputed one.
  render.insert_resource(GpuPreprocessingSupport{GpuPreprocessingLevel::Off});
  BatchingPlugin plugin;
  plugin.finish(app);  // no adapter needed: the level is there already
  EXPECT_EQ(render.resource<GpuPreprocessingSupport>().max_level, GpuPreprocessingLevel::Off);

  // A plain App has had no render sub-app added. Both calls must return without failing, and the
  // buffers must not land in the main world instead.
  kelvra_app::App bare;
  plugin.build(bare);
  plugin.finish(bare);
  EXPECT_FALSE(bare.world().contains_resource<IndirectParametersBuffers>());
}

// ---- Indirect parameters

TEST(IndirectParametersBuffers, AllocateReservesRecordsAndMetadataOfOneClass) {
  UntypedPhaseIndirectParametersBuffers buffers(false);
  // allocate returns the index of the first reserved record, which is the length before the call.
  // A count of zero reserves nothing and just reports that position: 0 here, and 4 after two calls
  // of 2.
  EXPECT_EQ(buffers.allocate(true, 0), 0U);
  EXPECT_EQ(buffers.batch_count(true), 0U);
  EXPECT_TRUE(buffers.indexed.cpu_metadata.is_empty());

  EXPECT_EQ(buffers.allocate(true, 2), 0U);
  EXPECT_EQ(buffers.allocate(true, 2), 2U);
  EXPECT_EQ(buffers.allocate(true, 0), 4U);
  // Reserved metadata starts zeroed, so a record that no batch fills in reads as zeros and not as
  // leftovers.
  const std::vector<Metadata> zeros(4, Metadata{0, 0});
  EXPECT_EQ(std::vector<Metadata>(buffers.indexed.cpu_metadata.values().begin(),
                                  buffers.indexed.cpu_metadata.values().end()),
            zeros);
  // The parameters, CPU metadata and GPU metadata of a class grow in step, so one index addresses
  // the same draw in all three. The non-indexed class must stay untouched.
  EXPECT_EQ(buffers.indexed.parameters.len(), 4U);
  EXPECT_EQ(buffers.indexed.gpu_metadata.len(), 4U);
  EXPECT_EQ(buffers.batch_count(true), 4U);
  EXPECT_EQ(buffers.batch_count(false), 0U);
  EXPECT_TRUE(buffers.non_indexed.cpu_metadata.is_empty());

  // Batch sets are counted per class and apart from the batches: this adds set 0 of the
  // non-indexed class while the next indexed set stays 0. The 7 is stored as the second field, and
  // the first starts at 0.
  buffers.add_batch_set(false, 7);
  EXPECT_EQ(buffers.batch_set_count(false), 1U);
  EXPECT_EQ(buffers.next_batch_set_index(false), 1U);
  EXPECT_EQ(buffers.next_batch_set_index(true), 0U);
  EXPECT_EQ(buffers.non_indexed.batch_sets.values()[0], (IndirectBatchSet{0, 7}));

  buffers.clear();
  EXPECT_EQ(buffers.batch_count(true), 0U);
  EXPECT_EQ(buffers.indexed.gpu_metadata.len(), 0U);
  EXPECT_TRUE(buffers.indexed.cpu_metadata.is_empty());
  EXPECT_EQ(buffers.batch_set_count(false), 0U);
}

// Only the parameters and batch sets gain COPY_SRC when copies are allowed. The two metadata
// buffers keep plain STORAGE usage in both cases.
TEST(IndirectParametersBuffers, CopiesAddCopySourceToTheParametersAndBatchSets) {
  const auto usage = gpu::BufferUsages::STORAGE | gpu::BufferUsages::INDIRECT;
  for (const bool copies : {false, true}) {
    const UntypedPhaseIndirectParametersBuffers buffers(copies);
    const auto expected = copies ? (usage | gpu::BufferUsages::COPY_SRC) : usage;
    EXPECT_EQ(buffers.indexed.parameters.buffer_usage(), expected);
    EXPECT_EQ(buffers.non_indexed.batch_sets.buffer_usage(), expected);
    EXPECT_EQ(buffers.indexed.cpu_metadata.buffer_usage(), gpu::BufferUsages::STORAGE);
    EXPECT_EQ(buffers.non_indexed.gpu_metadata.buffer_usage(), gpu::BufferUsages::STORAGE);
  }
}

TEST(IndirectParametersBuffers, TheSystemsClearAndThenReserveOrUploadWhatIsNotEmpty) {
  testing::NullGpu made = testing::null_gpu();
  kelvra_ecs::World world;
  world.insert_resource(made.device);
  world.insert_resource(made.queue);
  IndirectParametersBuffers global;
  UntypedPhaseIndirectParametersBuffers phase(false);
  (void)phase.allocate(true, 3);
  // Fills the middle one of three records; the other two stay zero but are uploaded as well, since
  // the write covers the whole list.
  phase.set_cpu_metadata(true, 1, Metadata{5, 9});
  phase.add_batch_set(true, 0);
  global.phases.emplace(kelvra_ecs::type_id<TestPhase>(), std::move(phase));
  world.insert_resource(std::move(global));

  kelvra_ecs::Schedule write{Render{}};
  write.add_systems(kelvra_ecs::into_system<&write_indirect_parameters_buffers>());
  // Started just before the run so that the trace holds only what the write system does.
  gpu::null::start_trace(made.device.gpu_device());
  // Sizes are record counts times record sizes: 3 draws take 3 x 20 = 60 bytes of parameters, 3 x
  // 8 = 24 of CPU metadata and 3 x 12 = 36 of GPU metadata, and one batch set takes 8. The 60 and
  // 36 byte buffers have no write_buffer line because they are only reserved.
  write.run(world);
  // Indexed only: parameters reserved, metadata uploaded, GPU metadata reserved, batch sets uploaded.
  EXPECT_EQ(gpu::null::take_trace(made.device.gpu_device()),
            (std::vector<std::string>{
                "create_buffer (unlabelled) size 60", "create_buffer (unlabelled) size 24",
                "write_buffer (unlabelled) offset 0 size 24", "create_buffer (unlabelled) size 36",
                "create_buffer (unlabelled) size 8", "write_buffer (unlabelled) offset 0 size 8"}));
  const UntypedPhaseIndirectParametersBuffers& written =
      *world.resource<IndirectParametersBuffers>().get(kelvra_ecs::type_id<TestPhase>());
  ASSERT_TRUE(written.indexed.parameters.buffer().has_value());
  EXPECT_EQ(written.indexed.parameters.buffer()->value().size(), 3U * 20);
  EXPECT_EQ(written.indexed.gpu_metadata.buffer()->value().size(), 3U * 12);
  EXPECT_EQ(written.indexed.cpu_metadata.buffer()->value().size(), 3U * 8);
  EXPECT_EQ(written.indexed.batch_sets.buffer()->value().size(), 8U);
  // The non-indexed class has nothing: no buffers are made for it.
  EXPECT_FALSE(written.non_indexed.parameters.buffer().has_value());
  EXPECT_FALSE(written.non_indexed.cpu_metadata.buffer().has_value());
  EXPECT_FALSE(written.non_indexed.gpu_metadata.buffer().has_value());
  EXPECT_FALSE(written.non_indexed.batch_sets.buffer().has_value());

  kelvra_ecs::Schedule clear{Render{}};
  clear.add_systems(kelvra_ecs::into_system<&clear_indirect_parameters_buffers>());
  clear.run(world);
  const auto& global_after = world.resource<IndirectParametersBuffers>();
  ASSERT_EQ(global_after.phases.size(), 1U);
  EXPECT_EQ(global_after.get(kelvra_ecs::type_id<TestPhase>())->batch_count(true), 0U);
  // Clearing drops the lengths but keeps the phase's entry and its storage, so the capacity of 3
  // from the allocation is still there for the next frame.
  EXPECT_EQ(global_after.get(kelvra_ecs::type_id<TestPhase>())->indexed.parameters.capacity(), 3U);
}

// ---- Work items

TEST(PreprocessWorkItemBuffers, PushGoesToTheClassListAndItsLateListOnlyWithOcclusion) {
  // The direct form has a single list, so indexed and non-indexed items land together and the
  // class flag makes no difference to where they go.
  PreprocessWorkItemBuffers direct = PreprocessWorkItemBuffers::direct();
  direct.push(true, {1, 2});
  direct.push(false, {3, 4});
  EXPECT_EQ(direct.get_direct()->items.len(), 2U);

  PreprocessWorkItemBuffers indirect = PreprocessWorkItemBuffers::indirect();
  indirect.push(true, {1, 2});
  indirect.push(false, {3, 4});
  indirect.push(false, {5, 6});
  indirect.add_late_items(true, 5);  // no occlusion: nothing to grow
  EXPECT_EQ(indirect.get_indirect()->indexed.len(), 1U);
  EXPECT_EQ(indirect.get_indirect()->non_indexed.len(), 2U);
  EXPECT_FALSE(indirect.get_indirect()->occlusion.has_value());

  // Turning occlusion on does not copy earlier items. The next push lands in both the class list
  // and its late list, so late_non_indexed has 1 item although three were pushed in all.
  indirect.get_indirect()->occlusion.emplace();
  indirect.push(false, {7, 8});
  // Grows the late list by 2 slots without adding to the early one.
  indirect.add_late_items(true, 2);
  const auto& occlusion = *indirect.get_indirect()->occlusion;
  EXPECT_EQ(occlusion.late_non_indexed.len(), 1U);
  EXPECT_EQ(occlusion.late_indexed.len(), 2U);

  // A non-zero slot, so that the check after clear proves it was reset. Clear keeps the occlusion
  // part itself, which is why the reference taken above can still be read.
  indirect.get_indirect()->occlusion->late_indexed_dispatch_slot = 3;
  indirect.clear();
  EXPECT_TRUE(indirect.get_indirect()->indexed.is_empty());
  EXPECT_TRUE(indirect.get_indirect()->non_indexed.is_empty());
  EXPECT_EQ(occlusion.late_indexed.len(), 0U);
  EXPECT_EQ(occlusion.late_non_indexed.len(), 0U);
  EXPECT_EQ(occlusion.late_indexed_dispatch_slot, 0U);
  direct.clear();
  EXPECT_TRUE(direct.get_direct()->items.is_empty());
}

// Follows the entries of three views through changes of drawing mode. work_items_for_view finds or
// makes an entry and reshapes it to the two flags, direct drawing first and occlusion culling
// second; init_work_item_buffers then claims dispatch slots for it.
TEST(PreprocessWorkItemBuffers, AViewLosesItsLateListsWithOcclusionCullingAndKeepsThemWhileItHasIt) {
  UntypedPhaseBatchedInstanceBuffers phase(64);
  WorkItemsByView& views = phase.work_items_by_view;

  // The direct flag wins: with occlusion culling asked for as well, the view still gets the direct
  // form.
  EXPECT_NE(work_items_for_view(views, view_of(1), true, true).get_direct(), nullptr);
  PreprocessWorkItemBuffers& culled = work_items_for_view(views, view_of(2), false, true);
  ASSERT_NE(culled.get_indirect(), nullptr);
  ASSERT_TRUE(culled.get_indirect()->occlusion.has_value());

  // Two frames of an occlusion-culled view: the same late lists, with new dispatch slots.
  init_work_item_buffers(culled, phase.late_indexed_dispatch, phase.late_non_indexed_dispatch);
  // Goes to the indexed list and its late list, which the later checks use to tell a kept entry
  // from a rebuilt one.
  culled.push(true, {0, 0});
  init_work_item_buffers(work_items_for_view(views, view_of(3), false, true), phase.late_indexed_dispatch,
                         phase.late_non_indexed_dispatch);
  PreprocessWorkItemBuffers& again = work_items_for_view(views, view_of(2), false, true);
  EXPECT_EQ(views.size(), 3U);  // view 2's entry, not a new one (view 3's may have moved it)
  EXPECT_EQ(again.get_indirect()->occlusion->late_indexed.len(), 1U);  // kept
  // One dispatch record per init call with occlusion: view 2 took slot 0 and view 3 took slot 1.
  // The slots are claimed in both classes at once, whether or not the class has items.
  EXPECT_EQ(phase.late_indexed_dispatch.len(), 2U);
  EXPECT_EQ(phase.late_indexed_dispatch.values()[0], LatePreprocessWorkItemIndirectParameters{});
  // A fresh record already has 1 in y.
  EXPECT_EQ(phase.late_indexed_dispatch.values()[0].dispatch_y, 1U);
  EXPECT_EQ(views.at(view_of(3)).get_indirect()->occlusion->late_indexed_dispatch_slot, 1U);
  EXPECT_EQ(views.at(view_of(3)).get_indirect()->occlusion->late_non_indexed_dispatch_slot, 1U);

  // Without occlusion culling the late lists go, and no dispatch is made for the view.
  PreprocessWorkItemBuffers& plain = work_items_for_view(views, view_of(2), false, false);
  EXPECT_FALSE(plain.get_indirect()->occlusion.has_value());
  init_work_item_buffers(plain, phase.late_indexed_dispatch, phase.late_non_indexed_dispatch);
  EXPECT_EQ(phase.late_indexed_dispatch.len(), 2U);
  // Only the late lists were dropped. The item pushed earlier is still in the indexed list.
  EXPECT_EQ(plain.get_indirect()->indexed.len(), 1U);
  // Asked for again, they come back empty.
  EXPECT_EQ(work_items_for_view(views, view_of(2), false, true).get_indirect()->occlusion->late_indexed.len(),
            0U);

  // A view that turns to direct drawing, or back, gets the work items of its new form.
  EXPECT_NE(work_items_for_view(views, view_of(2), true, true).get_direct(), nullptr);
  // View 1 began as direct, so its entry is replaced by an empty indirect one under the same key
  // and the number of views stays 3.
  PreprocessWorkItemBuffers& back = work_items_for_view(views, view_of(1), false, true);
  ASSERT_NE(back.get_indirect(), nullptr);
  EXPECT_TRUE(back.get_indirect()->occlusion.has_value());
  EXPECT_EQ(back.get_indirect()->indexed.len(), 0U);
  EXPECT_EQ(views.size(), 3U);
}

// ---- Instances and collection

struct CollectFixture {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{Render{}};

  // The global resources go in before the phase ones, because the phase buffers take their
  // settings from them when they are made: 64 as the output record size and allow_copies for the
  // indirect buffers. The 16 is the input record size.
  CollectFixture() {
    world.insert_resource(BatchedInstanceBuffers(64, 16));
    world.insert_resource(IndirectParametersBuffers{.phases = {}, .allow_copies = true});
    world.init_resource<PhaseBatchedInstanceBuffers<TestPhase>>();
    world.init_resource<PhaseIndirectParametersBuffers<TestPhase>>();
    schedule.add_systems(kelvra_ecs::into_system<&collect_buffers_for_phase<TestPhase>>());
  }
  UntypedPhaseBatchedInstanceBuffers& phase_instances() {
    return world.resource_mut<PhaseBatchedInstanceBuffers<TestPhase>>().buffers;
  }
  UntypedPhaseIndirectParametersBuffers& phase_indirect() {
    return world.resource_mut<PhaseIndirectParametersBuffers<TestPhase>>().buffers;
  }
  // Fills the phase's buffers as a batch preparation would.
  void prepare(std::size_t slots, std::uint32_t draws) {
    phase_instances().output_buffer.add_multiple(slots);
    work_items_for_view(phase_instances().work_items_by_view, view_of(1), false, false).push(true, {0, 0});
    (void)phase_indirect().allocate(true, draws);
  }
  // Valid only after the schedule has run, since collecting is what puts the phase's entry into
  // the map. The same holds for global_indirect, which dereferences the lookup result without a
  // check.
  const UntypedPhaseBatchedInstanceBuffers& global_instances() {
    return world.resource<BatchedInstanceBuffers>().per_phase.at(kelvra_ecs::type_id<TestPhase>());
  }
  const UntypedPhaseIndirectParametersBuffers& global_indirect() {
    return *world.resource<IndirectParametersBuffers>().get(kelvra_ecs::type_id<TestPhase>());
  }
};

// Collecting works as an exchange. The filled phase buffers become the global ones, and the phase
// gets back what was global before: nothing in frame one, so new buffers are made, and frame one's
// buffers in frame two. This lets two sets of storage alternate between frames.
TEST(CollectBuffersForPhase, TheFirstFrameLeavesFreshBuffersAndLaterFramesGetLastFramesBackCleared) {
  CollectFixture f;
  EXPECT_EQ(f.phase_instances().output_buffer.item_size(), 64U);  // made with the output record's size
  EXPECT_TRUE(
      gpu::contains(f.phase_indirect().indexed.batch_sets.buffer_usage(), gpu::BufferUsages::COPY_SRC));

  f.prepare(3, 2);
  f.schedule.run(f.world);
  EXPECT_EQ(f.global_instances().output_buffer.len(), 3U);
  EXPECT_EQ(f.global_indirect().batch_count(true), 2U);
  EXPECT_EQ(f.phase_instances().output_buffer.len(), 0U);
  EXPECT_EQ(f.phase_instances().output_buffer.item_size(), 64U);
  EXPECT_TRUE(f.phase_instances().work_items_by_view.empty());  // fresh: no views yet
  EXPECT_EQ(f.phase_indirect().batch_count(true), 0U);

  // Frame two: last frame's buffers come back, cleared but with their views and storage.
  f.prepare(5, 1);
  f.schedule.run(f.world);
  EXPECT_EQ(f.global_instances().output_buffer.len(), 5U);
  EXPECT_EQ(f.global_indirect().batch_count(true), 1U);
  EXPECT_EQ(f.phase_instances().output_buffer.len(), 0U);
  ASSERT_EQ(f.phase_instances().work_items_by_view.size(), 1U);
  EXPECT_TRUE(f.phase_instances().work_items_by_view.at(view_of(1)).get_indirect()->indexed.is_empty());
  EXPECT_EQ(f.phase_indirect().batch_count(true), 0U);
  EXPECT_TRUE(f.phase_indirect().indexed.cpu_metadata.is_empty());
  // Frame one reserved 2 records and frame two only 1, so room for 2 fits the storage of frame one
  // having come back.
  EXPECT_GE(f.phase_indirect().indexed.cpu_metadata.values_mut().capacity(), 2U);
  // The second frame replaced the phase's entry and did not add another.
  EXPECT_EQ(f.world.resource<BatchedInstanceBuffers>().per_phase.size(), 1U);
}

TEST(BatchedInstanceBuffers, ClearingKeepsEntriesAndPruningDropsViewsNoLongerExtracted) {
  CollectFixture f;
  f.prepare(3, 1);
  // Gives the phase a second view, in the direct form, so that clearing is checked on both forms
  // and pruning has one view to keep and one to drop.
  work_items_for_view(f.phase_instances().work_items_by_view, view_of(2), true, false).push(false, {1, 1});
  f.schedule.run(f.world);

  kelvra_ecs::Schedule clear{ExtractSchedule{}};
  clear.add_systems(kelvra_ecs::into_system<&clear_batched_gpu_instance_buffers>());
  clear.run(f.world);
  EXPECT_EQ(f.global_instances().output_buffer.len(), 0U);
  EXPECT_EQ(f.global_instances().work_items_by_view.size(), 2U);
  EXPECT_TRUE(f.global_instances().work_items_by_view.at(view_of(2)).get_direct()->items.is_empty());

  view::ExtractedView extracted;
  // Pruning compares the work-item keys with the views extracted in the world. Only view 2 is
  // spawned, so view 1's entry goes.
  extracted.retained_view_entity = view_of(2);
  f.world.spawn(extracted);
  kelvra_ecs::Schedule prune{Render{}};
  prune.add_systems(kelvra_ecs::into_system<&delete_old_work_item_buffers>());
  prune.run(f.world);
  ASSERT_EQ(f.global_instances().work_items_by_view.size(), 1U);
  EXPECT_TRUE(f.global_instances().work_items_by_view.contains(view_of(2)));

  // Without the resource the clear does nothing.
  kelvra_ecs::World empty;
  kelvra_ecs::Schedule clear_empty{ExtractSchedule{}};
  clear_empty.add_systems(kelvra_ecs::into_system<&clear_batched_gpu_instance_buffers>());
  clear_empty.run(empty);
}

// Checks buffer sizes after a full round of filling, collecting and writing. Lists that stayed
// empty must have no GPU buffer at all.
TEST(BatchedInstanceBuffers, TheWriteUploadsInputsAndWorkItemsAndReservesWhatTheGpuWrites) {
  testing::NullGpu made = testing::null_gpu();
  CollectFixture f;
  f.world.insert_resource(made.device);
  f.world.insert_resource(made.queue);
  auto& instances = f.world.resource_mut<BatchedInstanceBuffers>();
  const std::vector<std::uint8_t> record(16, 7);
  EXPECT_EQ(instances.current_input.add(record), 0U);
  EXPECT_EQ(instances.current_input.add(record), 1U);
  // Frees slot 0 without moving record 1. The next add takes the free slot, so the buffer stays at
  // two records and an index handed out earlier remains valid.
  instances.current_input.remove(0);
  EXPECT_EQ(instances.current_input.add(std::vector<std::uint8_t>(16, 9)), 0U);  // the freed slot
  EXPECT_EQ(instances.current_input.get(0)[0], 9U);
  // Reading past the last record gives an empty result.
  EXPECT_TRUE(instances.current_input.get(2).empty());

  f.prepare(3, 1);
  PreprocessWorkItemBuffers& culled =
      work_items_for_view(f.phase_instances().work_items_by_view, view_of(2), false, true);
  // Claims the dispatch slots from the phase's own buffers, so it has to happen before the collect
  // run hands those buffers over to the global resource.
  init_work_item_buffers(culled, f.phase_instances().late_indexed_dispatch,
                         f.phase_instances().late_non_indexed_dispatch);
  culled.push(true, {4, 0});
  f.schedule.run(f.world);

  kelvra_ecs::Schedule write{Render{}};
  write.add_systems(kelvra_ecs::into_system<&write_batched_instance_buffers>());
  write.run(f.world);
  const auto& written = f.world.resource<BatchedInstanceBuffers>();
  // Two records of 16 bytes: the reused slot added none.
  EXPECT_EQ(written.current_input.buffer().buffer()->value().size(), 32U);
  EXPECT_FALSE(written.previous_input.buffer().buffer().has_value());
  const UntypedPhaseBatchedInstanceBuffers& phase = f.global_instances();
  EXPECT_EQ(phase.output_buffer.buffer()->value().size(), 3U * 64);
  // One occlusion-culled view was set up, so there is one dispatch record of 32 bytes.
  EXPECT_EQ(phase.late_indexed_dispatch.buffer()->value().size(), 32U);
  const auto& late = *phase.work_items_by_view.at(view_of(2)).get_indirect();
  EXPECT_EQ(late.indexed.buffer()->value().size(), 8U);
  EXPECT_FALSE(late.non_indexed.buffer().has_value());
  // The single pushed item was copied to the late list, so both lists take one 8-byte work item.
  EXPECT_EQ(late.occlusion->late_indexed.buffer()->value().size(), 8U);
  EXPECT_FALSE(late.occlusion->late_non_indexed.buffer().has_value());
}

}  // namespace kelvra_render::batching::gpu_preprocessing::gpu_preprocessing_test
