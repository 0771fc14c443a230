// The preprocessing nodes on the null device, over the bind groups the system makes and stand-in
// pipelines with the real layouts: the metadata clear, the early pass over the camera and its
// shadow views, the late pass sized on the GPU, and the three parameter builds; what each does
// while a pipeline has no id or is compiling.

#include "kelvra_pbr/render/gpu_preprocess/nodes.hpp"

#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/light/shadow_views.hpp"

#include "preprocess_world_support.hpp"

#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::nodes_test {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace batching = kelvra_render::batching::gpu_preprocessing;
using kelvra_ecs::Entity;
using world_support::BindGroupWorld;
using world_support::PhaseA;
using Lines = std::vector<std::string>;

// Sets up the world the node tests share. A test first adds its views and draws, then calls run()
// for the bind groups, and then queue_pipelines() for the ids. Nodes run before that last step
// show what happens while pipelines are not ready.
struct NodeWorld : BindGroupWorld {
  // Push constants are asked for because the occlusion-culling pipelines declare a four-byte range
  // for the compute stage.
  NodeWorld() : BindGroupWorld(gpu::Features(gpu::FeaturesNative::PUSH_CONSTANTS)) {
    write_inputs();
    write_view_uniforms();
    write_culling_data();
    // One draw in each class, so that the metadata buffers exist.
    (void)phase<PhaseA>(1);
  }

  // A view drawing indirectly (with occlusion culling when asked) with `indexed` indexed work items
  // and the uniform offset 0; or directly with that many items.
  Entity indirect_view(std::uint32_t indexed, bool occlusion = false) {
    // The argument of phase() is the number of draws to add to each class, so 0 only fetches the
    // buffers made by the constructor.
    const Entity entity = view();
    auto& phase = this->phase<PhaseA>(0);
    // The items are filed under the view's retained key, not its entity. The occlusion test looks
    // its slots up by the same key.
    auto& items = batching::work_items_for_view(phase.work_items_by_view, retained(entity), false, occlusion);
    // The flag true files each item as indexed. The view's non-indexed list stays empty, which is
    // why the traces below show one bind group and one dispatch for such a view.
    for (std::uint32_t i = 0; i < indexed; ++i) items.push(true, {i, 0});
    auto* indirect = items.get_indirect();
    indirect->indexed.write_buffer(device(), queue());
    if (occlusion) {
      // Gives the view its slot in the late dispatch buffers, which all occlusion-culled views of
      // the phase share. It has to come before those buffers are written, or the new record would
      // not be in them.
      batching::init_work_item_buffers(items, phase.late_indexed_dispatch, phase.late_non_indexed_dispatch);
      // The late list gets no queue argument because the CPU has nothing to upload: the early pass
      // fills it on the GPU.
      indirect->occlusion->late_indexed.write_buffer(device());
      phase.late_indexed_dispatch.write_buffer(device(), queue());
      phase.late_non_indexed_dispatch.write_buffer(device(), queue());
      add_pyramid(entity);
      env.world.entity_mut(entity).insert(
          std::tuple{kelvra_render::experimental::occlusion_culling::OcclusionCulling{},
                     kelvra_core_pipeline::prepass::DepthPrepass{}});
    }
    // This is the dynamic offset that shows up as "offsets [0]" when the preprocessing bind groups
    // are set.
    env.world.entity_mut(entity).insert(kelvra_render::view::ViewUniformOffset{0});
    return entity;
  }

  // Makes a view that draws without indirect parameters. NoIndirectDrawing goes with the direct
  // work list, so that the early pass picks the direct pipeline for it. A count of 0 leaves the
  // list empty, and run() then makes no bind group for the view.
  Entity direct_view(std::uint32_t count) {
    const Entity entity = view();
    // The true here asks for the direct form of the work items, which keeps one list instead of
    // one for each class. get_direct() below relies on that choice.
    auto& items = batching::work_items_for_view(this->phase<PhaseA>(0).work_items_by_view, retained(entity),
                                                true, false);
    for (std::uint32_t i = 0; i < count; ++i) items.push(true, {i, i});
    items.get_direct()->items.write_buffer(device(), queue());
    env.world.entity_mut(entity).insert(
        std::tuple{kelvra_render::view::ViewUniformOffset{0}, kelvra_render::view::NoIndirectDrawing{}});
    return entity;
  }

  // Gives every record an id of a stand-in pipeline made with its own layout, and compiles them;
  // `late` false leaves the late preprocessing pipeline without an id.
  void queue_pipelines(bool late = true) {
    auto& cache = env.world.resource_mut<rr::PipelineCache>();
    // The source is registered before anything is queued, so that the cache can find it when it
    // compiles the descriptors.
    cache.set_shader(stand_in_.id(), kelvra_shader::Shader::from_wgsl(
                                         "@compute @workgroup_size(64) fn main() {}", "stand_in.wgsl"));
    auto& p = env.world.resource_mut<PreprocessPipelines>();
    // The lambda is generic because the three kinds of record take different key types. Each
    // descriptor comes from the record's own specialize(), which keeps the real label, layout and
    // push constants; just the shader is replaced. The labels in the traces are therefore the real
    // ones.
    const auto queue = [&](auto& record, auto key) {
      rr::ComputePipelineDescriptor descriptor = record.specialize(key);
      descriptor.shader = stand_in_;
      record.pipeline_id = cache.queue_compute_pipeline(std::move(descriptor));
    };
    // In these keys 1 stands for frustum culling, 2 for occlusion culling and 4 for the early
    // phase. The early pipeline is thus 1 + 2 + 4 = 7, and the late one 1 + 2 = 3.
    queue(p.direct, PreprocessPipelineKey{0});
    queue(p.gpu_frustum_culling, PreprocessPipelineKey{1});
    queue(p.early_gpu_occlusion_culling, PreprocessPipelineKey{7});
    if (late) queue(p.late_gpu_occlusion_culling, PreprocessPipelineKey{3});
    // All three phases get the builder keys 5 (indexed 1 + occlusion 4) and 4, with no phase bit.
    // A key without one takes the "main occlusion culling" label, so the builders of the early and
    // late phases carry that label here too. The two frustum-culling builders are left without an
    // id.
    for (PreprocessPhasePipelines* phase : {&p.early_phase, &p.late_phase, &p.main_phase}) {
      queue(phase->reset_indirect_batch_sets, ResetIndirectBatchSetsPipelineKey{});
      queue(phase->build_indexed_indirect_parameters, BuildIndirectParametersPipelineKey{5});
      queue(phase->build_non_indexed_indirect_parameters, BuildIndirectParametersPipelineKey{4});
    }
    cache.process_queue();
    cache.process_queue();
  }

  // Runs `node` for the graph view `view` and answers its command lines.
  template <class N>
  Lines run_node(N& node, Entity view) {
    return env.run(node, view);
  }

 private:
  kelvra_asset::Handle<kelvra_shader::Shader> stand_in_{platform::base::Uuid::from_u128(0x9E5E)};
};

// Keeps the messages of level Warn in the order they were logged. Comparing the whole result
// checks both the text and the number of warnings.
std::vector<std::string> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) out.push_back(record.message);
  }
  return out;
}

// The match is a plain prefix, so a trailing space matters: "dispatch " leaves out
// "dispatch_indirect" lines, while "dispatch" counts both kinds.
std::size_t count_starting(const Lines& lines, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

TEST(GpuPreprocessNodes, TheClearZeroesEachClassMetadataOfItsBatches) {
  NodeWorld w;
  // Four draws in each class of phase A; phase B has none and clears nothing.
  (void)w.phase<PhaseA>(3);
  (void)w.phase<world_support::PhaseB>(0);
  ClearIndirectParametersMetadataNode node;
  // The constructor's draw plus three more make four in each class. The expected range 0..48 is
  // then 12 bytes for each draw, and the two lines are the two classes of phase A.
  const Lines lines = w.run_node(node, w.view());
  ASSERT_EQ(lines.size(), 2U);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("clear_buffer ")) << line;
    EXPECT_TRUE(line.ends_with(" 0..48")) << line;
  }

  // Without the buffers resource the node has nothing to clear and must return without recording a
  // command.
  w.env.world.remove_resource<batching::IndirectParametersBuffers>();
  EXPECT_TRUE(w.run_node(node, w.view()).empty());
}

TEST(GpuPreprocessNodes, TheEarlyPassCoversTheCameraAndEveryShadowViewOnce) {
  NodeWorld w;
  // The stand of 65 items is one more than a workgroup of 64 handles, so the dispatch has to round
  // up to 2. A count rounded down would leave the last item unprocessed.
  const Entity camera = w.indirect_view(65);
  std::vector<Entity> shadows;
  for (int i = 0; i < 9; ++i) shadows.push_back(w.indirect_view(1));
  const Entity skipped = w.indirect_view(1);
  w.env.world.entity_mut(skipped).insert(SkipGpuPreprocess{});
  std::vector<Entity> listed = shadows;
  // The skipped view is listed among the camera's shadow views on purpose: the node itself has to
  // leave it out.
  listed.push_back(skipped);
  // This list is how a run for the camera reaches its shadow views, which get no graph run of
  // their own here.
  w.env.world.entity_mut(camera).insert(light::ViewLightEntities{listed});
  const Entity direct = w.direct_view(3);
  const Entity empty = w.direct_view(0);
  (void)w.run();

  EarlyGpuPreprocessNode node(w.env.world);
  {
    // No ids yet: the warning for every view, and an empty pass.
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(w.run_node(node, camera),
              (Lines{"begin_compute_pass 'early_mesh_preprocessing'", "end_compute_pass"}));
    // Ten warnings are the camera and its nine shadow views. The skipped view is passed over
    // before its pipeline is looked up, so it adds none.
    EXPECT_EQ(warnings(logs), std::vector<std::string>(10, "The build mesh uniforms pipeline wasn't ready"));
  }
  w.queue_pipelines();
  Lines lines = w.run_node(node, camera);
  // Stops the test here if the trace is too short, since the next checks index into it.
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[1], "set_pipeline 'mesh preprocessing (GPU frustum culling)'");
  EXPECT_EQ(lines[2], "set_bind_group 0 'preprocess_gpu_indexed_frustum_culling_bind_group' offsets [0]");
  EXPECT_EQ(lines[3], "dispatch 2 1 1") << "65 work items";
  // The camera's own dispatch is "dispatch 2 1 1" and does not match this prefix, so nine counts
  // the shadow views alone.
  EXPECT_EQ(count_starting(lines, "dispatch 1 1 1"), 9U) << "the nine shadow views, not the skipped one";
  EXPECT_EQ(lines.back(), "end_compute_pass");

  // The direct view has no light list, so the pass holds its own work and nothing else. Its three
  // items fit in one workgroup.
  EXPECT_EQ(w.run_node(node, direct), (Lines{"begin_compute_pass 'early_mesh_preprocessing'",
                                             "set_pipeline 'mesh preprocessing (direct)'",
                                             "set_bind_group 0 'preprocess_direct_bind_group' offsets [0]",
                                             "dispatch 1 1 1", "end_compute_pass"}));
  // A view without work has no bind group for the phase: the pipeline is set, nothing dispatched.
  EXPECT_EQ(count_starting(w.run_node(node, empty), "dispatch"), 0U);
  // The skip marker also holds when the graph runs for the marked view itself.
  EXPECT_EQ(w.run_node(node, skipped),
            (Lines{"begin_compute_pass 'early_mesh_preprocessing'", "end_compute_pass"}));
}

TEST(GpuPreprocessNodes, OcclusionCullingQueuesForTheLatePassWhichIsSizedOnTheGpu) {
  NodeWorld w;
  // Two culled views show that the late pass goes through all of them, and the third, without
  // occlusion culling, shows that it leaves others out.
  const Entity culled = w.indirect_view(2, true);
  const Entity culled_too = w.indirect_view(1, true);
  const Entity frustum = w.indirect_view(1);
  (void)w.run();

  w.queue_pipelines(false);
  EarlyGpuPreprocessNode early(w.env.world);
  const Lines early_lines = w.run_node(early, culled);
  // The other culled view does not appear, as it is not in a light list of this one. The push
  // constants are set after the pipeline that declares their range and before the dispatch that
  // reads them.
  EXPECT_EQ(early_lines,
            (Lines{"begin_compute_pass 'early_mesh_preprocessing'",
                   "set_pipeline 'mesh preprocessing (early GPU occlusion culling)'",
                   "set_push_constants COMPUTE 0..4",
                   "set_bind_group 0 'preprocess_early_indexed_gpu_occlusion_culling_bind_group' offsets [0]",
                   "dispatch 1 1 1", "end_compute_pass"}));

  LateGpuPreprocessNode late(w.env.world);
  {
    // The late pipeline without an id: one warning, the pass ended, nothing dispatched.
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(w.run_node(late, frustum),
              (Lines{"begin_compute_pass 'late_mesh_preprocessing'", "end_compute_pass"}));
    // There are two culled views but one warning: the late pass looks its pipeline up once,
    // whereas the early pass does so for each view.
    EXPECT_EQ(warnings(logs), std::vector<std::string>{"The build mesh uniforms pipeline wasn't ready"});
  }
  // Queues everything again, this time with the late pipeline, and replaces the ids set by the
  // first call.
  w.queue_pipelines();
  // Every culled view, whichever view the graph runs for; each view's own dispatch record.
  const Lines lines = w.run_node(late, frustum);
  EXPECT_EQ(count_starting(lines, "set_pipeline 'mesh preprocessing (late GPU occlusion culling)'"), 2U);
  EXPECT_EQ(count_starting(lines, "dispatch_indirect"), 2U);
  EXPECT_EQ(count_starting(lines, "dispatch "), 0U) << "no count is read back to size the dispatch";
  const auto& phase = w.batched().per_phase.at(kelvra_ecs::type_id<PhaseA>());
  for (const Entity view : {culled, culled_too}) {
    // The slot says which record of the shared dispatch buffer belongs to the view. Records are 32
    // bytes apart, so slot 0 is read at offset 0 and slot 1 at offset 32.
    const std::uint32_t slot = phase.work_items_by_view.at(BindGroupWorld::retained(view))
                                   .get_indirect()
                                   ->occlusion->late_indexed_dispatch_slot;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) {
                             // The space in front of the offset makes the whole number match, so
                             // that 32 is not found at the end of 132.
                             return line.starts_with("dispatch_indirect") &&
                                    line.ends_with(" " + std::to_string(slot * 32));
                           }),
              lines.end())
        << "slot " << slot;
  }
}

TEST(GpuPreprocessNodes, TheBuildPassesResetThenBuildEachCompleteClass) {
  NodeWorld w;
  const Entity view = w.indirect_view(1);
  (void)w.phase<PhaseA>(70);
  (void)w.run();
  MainBuildIndirectParametersNode main;
  // The two prepass nodes are made from the world because what they record depends on the views in
  // it. The main node needs no such look at the views.
  EarlyPrepassBuildIndirectParametersNode early(w.env.world);
  LatePrepassBuildIndirectParametersNode late(w.env.world);
  {
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(w.run_node(main, view),
              (Lines{"begin_compute_pass 'main_indirect_parameters_building'", "end_compute_pass"}));
    // The missing ids give one warning for the node, not one for each phase or class, and the pass
    // is still begun and ended.
    EXPECT_EQ(warnings(logs),
              std::vector<std::string>{"The build indirect parameters pipelines weren't ready"});
  }
  w.queue_pipelines();
  // 71 draws and two batch sets in each class.
  const Lines lines = w.run_node(main, view);
  // The 71 draws are 1 + 70 and need 2 workgroups of 64 for the build, while the two batch sets
  // fit in one for the reset. Each class resets its batch sets before its own build, and the
  // indexed class is finished before the other starts.
  EXPECT_EQ(lines,
            (Lines{"begin_compute_pass 'main_indirect_parameters_building'",
                   "set_pipeline 'reset indirect batch sets'",
                   "set_bind_group 0 'reset_indexed_indirect_batch_sets_bind_group'", "dispatch 1 1 1",
                   "set_pipeline 'main occlusion culling build indexed indirect parameters'",
                   "set_bind_group 0 'build_indexed_indirect_parameters_bind_group'", "dispatch 2 1 1",
                   "set_pipeline 'reset indirect batch sets'",
                   "set_bind_group 0 'reset_non_indexed_indirect_batch_sets_bind_group'", "dispatch 1 1 1",
                   "set_pipeline 'main occlusion culling build non-indexed indirect parameters'",
                   "set_bind_group 0 'build_non_indexed_indirect_parameters_bind_group'", "dispatch 2 1 1",
                   "end_compute_pass"}));
  // No view drawn by a prepass or as a shadow view: the prepass builds record nothing.
  EXPECT_TRUE(w.run_node(early, view).empty());
  EXPECT_TRUE(w.run_node(late, view).empty());
  // A deferred prepass alone draws from the prepass parameters too.
  w.env.world.entity_mut(view).insert(kelvra_core_pipeline::prepass::DeferredPrepass{});
  EXPECT_EQ(w.run_node(early, view).front(),
            "begin_compute_pass 'early_prepass_indirect_parameters_building'");
  // The marker is taken off again so that the depth prepass below is tested on its own.
  w.env.world.entity_mut(view).remove<kelvra_core_pipeline::prepass::DeferredPrepass>();
  EXPECT_TRUE(w.run_node(early, view).empty());
  w.env.world.entity_mut(view).insert(kelvra_core_pipeline::prepass::DepthPrepass{});
  EXPECT_EQ(w.run_node(early, view).front(),
            "begin_compute_pass 'early_prepass_indirect_parameters_building'");
  EXPECT_TRUE(w.run_node(late, view).empty()) << "the late build wants occlusion culling too";

  // An incomplete indexed pair builds the non-indexed draws only.
  w.env.world.resource_mut<BuildIndirectParametersBindGroups>()
      .phases.at(kelvra_ecs::type_id<PhaseA>())
      .build_indexed_indirect_parameters.reset();
  const Lines partial = w.run_node(main, view);
  // The reset and the build of a class go together: without the build bind group the indexed reset
  // is dropped as well. The prefix does not match "reset_non_indexed", so the other class cannot
  // hide a failure.
  EXPECT_EQ(count_starting(partial, "set_bind_group 0 'reset_indexed"), 0U);
  EXPECT_EQ(count_starting(partial, "set_bind_group 0 'build_non_indexed"), 1U);
  // With the bind groups gone the node records nothing at all, unlike the case of unready
  // pipelines, where an empty pass remains.
  w.env.world.remove_resource<BuildIndirectParametersBindGroups>();
  EXPECT_TRUE(w.run_node(main, view).empty());
}

}  // namespace
}  // namespace kelvra_pbr::render::gpu_preprocess::nodes_test
