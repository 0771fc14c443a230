// The render-graph nodes of GPU mesh preprocessing.

#include "kelvra_pbr/render/gpu_preprocess/nodes.hpp"

#include "kelvra_pbr/render/light/shadow_views.hpp"

#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/base/small_vector.hpp>
#include <platform/log/log.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <tuple>

namespace kelvra_pbr::render::gpu_preprocess {

namespace nodes_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace batching = kelvra_render::batching::gpu_preprocessing;
using kelvra_core_pipeline::prepass::DeferredPrepass;
using kelvra_core_pipeline::prepass::DepthPrepass;
using kelvra_core_pipeline::prepass::MotionVectorPrepass;
using kelvra_core_pipeline::prepass::NormalPrepass;
using kelvra_ecs::Has;
using kelvra_ecs::With;
using kelvra_ecs::Without;
using kelvra_render::experimental::occlusion_culling::OcclusionCulling;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::NoIndirectDrawing;
using kelvra_render::view::ViewUniformOffset;
using Result = platform::base::Expected<void, kelvra_render::render_graph::NodeRunError>;

// Records the compute passes that preprocess meshes on the GPU and build their indirect draws. One
// node clears the batch metadata, the early and late nodes dispatch the preprocessing shader over
// each view's work items, and three build nodes turn the resulting metadata into draw parameters
// through one shared function. The nodes meet in GPU buffers: the early pass counts late work into
// dispatch records that the late pass consumes, and the builders read the metadata that culling
// wrote, so they depend on running in that order. Nodes with a query need `update` before `run`,
// which only reads the world.
constexpr std::uint32_t WORKGROUP_SIZE = 64;
// Turns a late dispatch slot into a byte offset, so it has to stay the exact size of one record in
// the dispatch buffer.
constexpr std::uint64_t LATE_DISPATCH_STRIDE = sizeof(batching::LatePreprocessWorkItemIndirectParameters);
constexpr std::uint64_t METADATA_RECORD_BYTES = sizeof(batching::IndirectParametersGpuMetadata);

constexpr char EARLY_LABEL[] = "early_mesh_preprocessing";  // NOLINT(modernize-avoid-c-arrays): a span name
constexpr char LATE_LABEL[] = "late_mesh_preprocessing";    // NOLINT(modernize-avoid-c-arrays): a span name
// Logged only when a record has no pipeline id at all. When the id exists but the cache returns no
// pipeline, the nodes skip the work silently.
constexpr const char* PREPROCESS_NOT_READY = "The build mesh uniforms pipeline wasn't ready";
constexpr const char* BUILD_NOT_READY = "The build indirect parameters pipelines weren't ready";

// Rounds up, so that a partly filled last group still runs: 0 items give 0 groups, 1 and 64 give
// 1, and 65 gives (65 + 63) / 64 = 2. The narrowing to 32 bits comes after the division.
std::uint32_t workgroups(std::size_t items) {
  return static_cast<std::uint32_t>((items + WORKGROUP_SIZE - 1) / WORKGROUP_SIZE);
}

// An empty work list records no command at all.
void dispatch(gpu::ComputePass& pass, std::size_t items) {
  if (const std::uint32_t groups = workgroups(items); groups != 0) pass.dispatch_workgroups(groups, 1, 1);
}

// Sends the slot as four bytes in native order at offset 0, which matches the range that
// `PreprocessPipeline::specialize` declares for occlusion keys only. Call it after an occlusion
// pipeline has been set on the pass, since the other variants declare no push constants.
void push_offset(gpu::ComputePass& pass, std::uint32_t offset) {
  std::array<std::uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &offset, bytes.size());
  pass.set_push_constants(0, bytes);
}

// A query over the render world, which the node only reads.
template <class D, class F>
kelvra_ecs::Query<D, F> read_query(const kelvra_ecs::World& world, kelvra_ecs::QueryState<D, F>& state) {
  // A query state belongs to the world it was created from, so it is checked against this one
  // before use.
  state.validate_world(world.id());
  // The cell is taken from a non-const world. Every query in these nodes asks for const references
  // or `Has` flags, so nothing is written through it; query data with a mutable reference would
  // break that and must not be passed here.
  auto& lent = const_cast<kelvra_ecs::World&>(world);
  return kelvra_ecs::Query<D, F>(lent.as_unsafe_world_cell(), state, world.last_change_tick(),
                                 world.read_change_tick());
}

}  // namespace nodes_detail

using namespace nodes_detail;  // NOLINT(google-build-using-namespace): this file's helpers

// ---- Clearing ----------------------------------------------------------------------------------

Result ClearIndirectParametersMetadataNode::run(kelvra_render::render_graph::RenderGraphContext& /*graph*/,
                                                kelvra_render::renderer::RenderContext& render,
                                                const kelvra_ecs::World& world) const {
  // Without the resource there are no indirect draws to prepare, so the node does nothing.
  const auto* buffers = world.get_resource<batching::IndirectParametersBuffers>();
  if (buffers == nullptr) return {};
  // Zeroes the records of the batches in use, not the whole buffer: with 10 batches it covers the
  // first 10 records. This has to come before the culling passes, or it would wipe what they
  // wrote. The count is widened to 64 bits before the multiplication so that the byte size cannot
  // wrap.
  const auto clear = [&](const auto& mesh_class, std::uint32_t batches) {
    const auto& metadata = mesh_class.gpu_metadata.buffer();
    // A clear of no bytes is nothing to record.
    if (!metadata || batches == 0) return;
    render.command_encoder().clear_buffer(metadata->value(), 0,
                                          std::uint64_t{batches} * METADATA_RECORD_BYTES);
  };
  for (const auto& [phase_type, phase] : buffers->phases) {
    // The flag passed to `batch_count` selects the mesh class, true for indexed, and has to agree
    // with the buffers beside it.
    clear(phase.indexed, phase.batch_count(true));
    clear(phase.non_indexed, phase.batch_count(false));
  }
  return {};
}

// ---- The early pass ------------------------------------------------------------------------------

struct EarlyGpuPreprocessNode::States {
  using ViewData =
      std::tuple<const ExtractedView&, kelvra_ecs::Option<const PreprocessBindGroups&>,
                 kelvra_ecs::Option<const ViewUniformOffset&>, Has<NoIndirectDrawing>, Has<OcclusionCulling>>;
  using ViewFilter = Without<SkipGpuPreprocess>;
  using MainViewData = std::tuple<const light::ViewLightEntities&>;

  // Mutable because `run` is const while `read_query` takes the state by non-const reference. The
  // bind groups and the uniform offset are optional in the query, so a view lacking them still
  // matches and is skipped by the null test in `run`.
  mutable kelvra_ecs::QueryState<ViewData, ViewFilter> views;
  // Kept apart from `views` because it is looked up only for the graph's own view, to find its
  // shadow views.
  mutable kelvra_ecs::QueryState<MainViewData> main_views;

  explicit States(kelvra_ecs::World& world) : views(world), main_views(world) {}
};

EarlyGpuPreprocessNode::EarlyGpuPreprocessNode(kelvra_ecs::World& world)
    : states_(std::make_unique<States>(world)) {}
// The special members are defaulted here, where `States` is a complete type, because
// `std::unique_ptr` needs the full type to destroy it.
EarlyGpuPreprocessNode::EarlyGpuPreprocessNode(EarlyGpuPreprocessNode&&) noexcept = default;
EarlyGpuPreprocessNode& EarlyGpuPreprocessNode::operator=(EarlyGpuPreprocessNode&&) noexcept = default;
EarlyGpuPreprocessNode::~EarlyGpuPreprocessNode() = default;

// Lets both queries see archetypes created since the last call. `run` does not do this itself, so
// an entity in a new archetype could be missed if this were skipped.
void EarlyGpuPreprocessNode::update(kelvra_ecs::World& world) {
  states_->views.update_archetypes(world);
  states_->main_views.update_archetypes(world);
}

// Opens one compute pass for all views and leaves it only at the end: whatever is not ready or
// does not apply is skipped with `continue`, so the span and the pass are closed on every path.
Result EarlyGpuPreprocessNode::run(kelvra_render::render_graph::RenderGraphContext& graph,
                                   kelvra_render::renderer::RenderContext& render,
                                   const kelvra_ecs::World& world) const {
  const auto recorder = render.diagnostic_recorder();
  const auto& batched = world.resource<batching::BatchedInstanceBuffers>();
  const auto& cache = world.resource<rr::PipelineCache>();
  const auto& pipelines = world.resource<PreprocessPipelines>();

  gpu::ComputePassDescriptor descriptor;
  descriptor.label = EARLY_LABEL;
  gpu::ComputePass pass = render.command_encoder().begin_compute_pass(descriptor);
  auto span = recorder.pass_span(pass, EARLY_LABEL);

  // The graph's view, then the shadow views of the camera.
  platform::base::SmallVector<kelvra_ecs::Entity, 8> entities;
  const kelvra_ecs::Entity graph_view = graph.view_entity();
  entities.push_back(graph_view);
  auto main_views = read_query(world, states_->main_views);
  // A view without light entities is processed alone; a camera with three shadow views gives four
  // entities, itself first.
  if (auto lights = main_views.get_unchecked(graph_view)) {
    const auto& [light_entities] = *lights;
    for (const kelvra_ecs::Entity shadow_view : light_entities.shadow_views) entities.push_back(shadow_view);
  }

  auto views = read_query(world, states_->views);
  for (const kelvra_ecs::Entity entity : entities) {
    // Empty when the entity does not match, for example because it carries `SkipGpuPreprocess`.
    auto item = views.get_unchecked(entity);
    if (!item) continue;
    const auto& [view, bind_groups, view_uniform_offset, no_indirect_drawing, occlusion_culling] = *item;
    if (bind_groups == nullptr || view_uniform_offset == nullptr) continue;

    // `NoIndirectDrawing` is tested first and wins: a view that also has `OcclusionCulling` still
    // takes the direct pipeline. A view with neither gets frustum culling.
    const PreprocessPipeline& record = no_indirect_drawing ? pipelines.direct
                                       : occlusion_culling ? pipelines.early_gpu_occlusion_culling
                                                           : pipelines.gpu_frustum_culling;
    // Skips this view only, since the next one may use another pipeline that is ready.
    if (!record.pipeline_id) {
      platform::log::warn(LOG_TARGET, "{}", PREPROCESS_NOT_READY);
      continue;
    }
    const rr::ComputePipeline* pipeline = cache.get_compute_pipeline(*record.pipeline_id);
    if (pipeline == nullptr) continue;
    pass.set_pipeline(pipeline->value());

    // The dynamic offset picks this view's record in the view uniform at binding 0, and is reused
    // for every phase and mesh class of the view.
    const std::array<std::uint32_t, 1> offsets{view_uniform_offset->offset};
    for (const auto& [phase_type, phase] : batched.per_phase) {
      // Work items are keyed by the retained view entity, not by the `entity` being looped over,
      // so the two must not be swapped.
      const auto work = phase.work_items_by_view.find(view.retained_view_entity);
      if (work == phase.work_items_by_view.end()) continue;
      const auto groups = bind_groups->phases.find(phase_type);
      if (groups == bind_groups->phases.end()) continue;

      // The bind group alternative decides how the phase runs. If it is direct but the work items
      // are not, `get_direct` gives null and the phase is skipped.
      if (const auto* direct = std::get_if<PhasePreprocessBindGroups::Direct>(&groups->second.value)) {
        const auto* items = work->second.get_direct();
        if (items == nullptr) continue;
        pass.set_bind_group(0, direct->group.value(), offsets);
        dispatch(pass, items->items.len());
        continue;
      }
      const auto* items = work->second.get_indirect();
      if (items == nullptr) continue;
      const std::optional<rr::BindGroup>* indexed = nullptr;
      const std::optional<rr::BindGroup>* non_indexed = nullptr;
      if (const auto* frustum =
              std::get_if<PhasePreprocessBindGroups::IndirectFrustumCulling>(&groups->second.value)) {
        indexed = &frustum->indexed;
        non_indexed = &frustum->non_indexed;
      } else {
        // Whatever is neither direct nor frustum culling is taken to be occlusion culling.
        // `std::get` throws on any other alternative, so a new one needs its own branch before
        // this.
        const auto& occlusion =
            std::get<PhasePreprocessBindGroups::IndirectOcclusionCulling>(groups->second.value);
        // Takes the early groups only; the late ones in the same record belong to the late node.
        indexed = &occlusion.early_indexed;
        non_indexed = &occlusion.early_non_indexed;
      }
      // Runs one mesh class. A class without a bind group is left out, and the slot is pushed
      // before the dispatch that reads it.
      const auto run_class = [&](const std::optional<rr::BindGroup>& group, std::size_t count,
                                 std::uint32_t late_dispatch_slot) {
        if (!group) return;
        // Tests the work items rather than the pipeline, so it relies on occlusion data being
        // present only for views that run the occlusion pipeline.
        if (items->occlusion) push_offset(pass, late_dispatch_slot);
        pass.set_bind_group(0, group->value(), offsets);
        dispatch(pass, count);
      };
      // The 0 is a filler that is never pushed, because `run_class` makes the same occlusion test
      // before it uses the slot.
      const std::uint32_t late_indexed = items->occlusion ? items->occlusion->late_indexed_dispatch_slot : 0;
      const std::uint32_t late_non_indexed =
          items->occlusion ? items->occlusion->late_non_indexed_dispatch_slot : 0;
      // Each class has its own bind group and therefore its own dispatch. With 100 indexed items
      // and no non-indexed ones, this records a single dispatch of two workgroups.
      run_class(*indexed, items->indexed.len(), late_indexed);
      run_class(*non_indexed, items->non_indexed.len(), late_non_indexed);
    }
  }

  // The span writes into the pass when it ends, so it has to end while the pass is still open.
  std::move(span).end(pass);
  pass.end();
  return {};
}

// ---- The late pass -------------------------------------------------------------------------------

struct LateGpuPreprocessNode::States {
  using ViewData = std::tuple<const ExtractedView&, const PreprocessBindGroups&, const ViewUniformOffset&>;
  using ViewFilter = std::tuple<Without<SkipGpuPreprocess>, Without<NoIndirectDrawing>,
                                With<OcclusionCulling>, With<DepthPrepass>>;

  // Unlike the early query, this one requires the bind groups and the uniform offset, so the loop
  // needs no null tests for them. The filter also demands a depth prepass and leaves out views
  // drawn directly.
  mutable kelvra_ecs::QueryState<ViewData, ViewFilter> views;

  explicit States(kelvra_ecs::World& world) : views(world) {}
};

LateGpuPreprocessNode::LateGpuPreprocessNode(kelvra_ecs::World& world)
    : states_(std::make_unique<States>(world)) {}
LateGpuPreprocessNode::LateGpuPreprocessNode(LateGpuPreprocessNode&&) noexcept = default;
LateGpuPreprocessNode& LateGpuPreprocessNode::operator=(LateGpuPreprocessNode&&) noexcept = default;
LateGpuPreprocessNode::~LateGpuPreprocessNode() = default;

// Has to run before `run` for views in newly created archetypes to be found.
void LateGpuPreprocessNode::update(kelvra_ecs::World& world) { states_->views.update_archetypes(world); }

// Dispatches the items the early pass left for a second test. The CPU does not know how many there
// are, so the workgroup counts come from a GPU buffer.
Result LateGpuPreprocessNode::run(kelvra_render::render_graph::RenderGraphContext& /*graph*/,
                                  kelvra_render::renderer::RenderContext& render,
                                  const kelvra_ecs::World& world) const {
  const auto recorder = render.diagnostic_recorder();
  const auto& batched = world.resource<batching::BatchedInstanceBuffers>();
  const auto& cache = world.resource<rr::PipelineCache>();
  const auto& pipelines = world.resource<PreprocessPipelines>();

  gpu::ComputePassDescriptor descriptor;
  descriptor.label = LATE_LABEL;
  gpu::ComputePass pass = render.command_encoder().begin_compute_pass(descriptor);
  auto span = recorder.pass_span(pass, LATE_LABEL);

  // Every occlusion-culled view, whichever view the graph runs for; a pipeline that is not ready
  // stops at the first one.
  const auto& record = pipelines.late_gpu_occlusion_culling;
  // Looked up once, as all views here share the late pipeline; null stands for both a missing id
  // and a pipeline that is not ready.
  const rr::ComputePipeline* pipeline =
      record.pipeline_id ? cache.get_compute_pipeline(*record.pipeline_id) : nullptr;
  auto views = read_query(world, states_->views);
  for (auto [view, bind_groups, view_uniform_offset] : views.iter()) {
    // Tested inside the loop so that the warning appears only if some view actually needs the
    // pipeline, and at most once per run.
    if (pipeline == nullptr) {
      if (!record.pipeline_id) platform::log::warn(LOG_TARGET, "{}", PREPROCESS_NOT_READY);
      // Leaves the loop rather than the function, so the span and the pass below are still closed.
      break;
    }
    pass.set_pipeline(pipeline->value());
    const std::array<std::uint32_t, 1> offsets{view_uniform_offset.offset};

    for (const auto& [phase_type, phase] : batched.per_phase) {
      const auto work = phase.work_items_by_view.find(view.retained_view_entity);
      if (work == phase.work_items_by_view.end()) continue;
      const auto* items = work->second.get_indirect();
      // Work items without occlusion data have no late dispatch slots, so there is nothing to run
      // for them.
      if (items == nullptr || !items->occlusion) continue;
      const auto groups = bind_groups.phases.find(phase_type);
      if (groups == bind_groups.phases.end()) continue;
      // Uses `get_if` where the early node uses `std::get`, so a phase whose bind groups are of
      // another kind is skipped instead of throwing.
      const auto* occlusion =
          std::get_if<PhasePreprocessBindGroups::IndirectOcclusionCulling>(&groups->second.value);
      if (occlusion == nullptr) continue;
      const auto& late_indexed_buffer = phase.late_indexed_dispatch.buffer();
      const auto& late_non_indexed_buffer = phase.late_non_indexed_dispatch.buffer();
      // Both buffers are dereferenced in the calls below even if one class has no bind group, so
      // both have to exist.
      if (!late_indexed_buffer || !late_non_indexed_buffer) continue;

      // The early pass counted this view's late work items and workgroups into its records.
      const auto run_class = [&](const std::optional<rr::BindGroup>& group, std::uint32_t slot,
                                 const rr::Buffer& dispatch_buffer) {
        if (!group) return;
        // The slot is the one the early pass pushed for this view and class. It serves twice: the
        // shader gets it as a push constant, and the line below turns it into the offset of the
        // dispatch arguments, so slot 3 reads from byte 3 * `LATE_DISPATCH_STRIDE`. A different
        // slot here would run another view's counts.
        push_offset(pass, slot);
        pass.set_bind_group(0, group->value(), offsets);
        pass.dispatch_workgroups_indirect(dispatch_buffer.value(),
                                          std::uint64_t{slot} * LATE_DISPATCH_STRIDE);
      };
      run_class(occlusion->late_indexed, items->occlusion->late_indexed_dispatch_slot, *late_indexed_buffer);
      run_class(occlusion->late_non_indexed, items->occlusion->late_non_indexed_dispatch_slot,
                *late_non_indexed_buffer);
    }
  }

  std::move(span).end(pass);
  pass.end();
  return {};
}

// ---- Building the indirect draws -----------------------------------------------------------------

void run_build_indirect_parameters_node(kelvra_render::renderer::RenderContext& render,
                                        const kelvra_ecs::World& world, const PreprocessPhasePipelines& phase,
                                        std::string_view label) {
  // Tested before the pass is opened, so that no empty pass is recorded when there are no bind
  // groups.
  const auto* bind_groups = world.get_resource<BuildIndirectParametersBindGroups>();
  if (bind_groups == nullptr) return;
  const auto recorder = render.diagnostic_recorder();
  const auto& cache = world.resource<rr::PipelineCache>();
  const auto& buffers = world.resource<batching::IndirectParametersBuffers>();

  gpu::ComputePassDescriptor descriptor;
  descriptor.label = std::string(label);
  gpu::ComputePass pass = render.command_encoder().begin_compute_pass(descriptor);
  auto span = recorder.pass_span(pass, kelvra_render::diagnostic::SpanName(std::string(label)));
  // Every exit after this point has to call this once, since the early returns below would
  // otherwise leave the span and the pass open.
  const auto finish = [&] {
    std::move(span).end(pass);
    pass.end();
  };

  // All or nothing: a build without its reset would go on from old batch set contents, so one
  // missing pipeline cancels the pass for both mesh classes. This test also makes the dereferences
  // below valid.
  if (!phase.reset_indirect_batch_sets.pipeline_id || !phase.build_indexed_indirect_parameters.pipeline_id ||
      !phase.build_non_indexed_indirect_parameters.pipeline_id) {
    platform::log::warn(LOG_TARGET, "{}", BUILD_NOT_READY);
    finish();
    return;
  }
  const rr::ComputePipeline* reset = cache.get_compute_pipeline(*phase.reset_indirect_batch_sets.pipeline_id);
  const rr::ComputePipeline* build_indexed =
      cache.get_compute_pipeline(*phase.build_indexed_indirect_parameters.pipeline_id);
  const rr::ComputePipeline* build_non_indexed =
      cache.get_compute_pipeline(*phase.build_non_indexed_indirect_parameters.pipeline_id);
  if (reset == nullptr || build_indexed == nullptr || build_non_indexed == nullptr) {
    finish();
    return;
  }

  for (const auto& [phase_type, groups] : bind_groups->phases) {
    // Bind groups and buffers are held in separate maps; a phase with no buffers has no counts to
    // dispatch by and is passed over.
    const batching::UntypedPhaseIndirectParametersBuffers* parameters = buffers.get(phase_type);
    if (parameters == nullptr) continue;
    // Resets the batch sets of one mesh class and then builds its draws. `indexed` picks the
    // counts and has to match the bind groups and the pipeline given with it.
    const auto run_class = [&](const std::optional<rr::BindGroup>& reset_group,
                               const std::optional<rr::BindGroup>& build_group,
                               const rr::ComputePipeline& build, bool indexed) {
      // Either group alone is useless, so the class is skipped unless both exist.
      if (!reset_group || !build_group) return;
      // The reset must come first: the build binds the batch sets as writable, and a reset after
      // it would wipe its results. Both go into the same pass, where dispatches take effect in
      // order.
      pass.set_pipeline(reset->value());
      pass.set_bind_group(0, reset_group->value());
      // The reset runs over batch sets but the build over batches. With 10 sets and 200 batches
      // that is one workgroup here and (200 + 63) / 64 = 4 for the build.
      dispatch(pass, parameters->batch_set_count(indexed));
      pass.set_pipeline(build.value());
      pass.set_bind_group(0, build_group->value());
      dispatch(pass, parameters->batch_count(indexed));
    };
    // One reset pipeline serves both classes, because the batch set record is the same; only the
    // build pipeline differs.
    run_class(groups.reset_indexed_indirect_batch_sets, groups.build_indexed_indirect_parameters,
              *build_indexed, true);
    run_class(groups.reset_non_indexed_indirect_batch_sets, groups.build_non_indexed_indirect_parameters,
              *build_non_indexed, false);
  }
  finish();
}

namespace nodes_detail {

// Views the prepass parameter builders serve: drawn indirectly, by a prepass of any kind or as
// shadow views; the late one only those with occlusion culling too. A camera with only a normal,
// motion-vector or deferred prepass draws its prepass phases from these parameters as well.
using DrawnInAPrepass = kelvra_ecs::Or<With<DepthPrepass>, With<NormalPrepass>, With<MotionVectorPrepass>,
                                       With<DeferredPrepass>, With<light::ShadowView>>;
using BuildViewFilter = std::tuple<Without<SkipGpuPreprocess>, Without<NoIndirectDrawing>, DrawnInAPrepass>;
using LateBuildViewFilter = std::tuple<Without<SkipGpuPreprocess>, Without<NoIndirectDrawing>,
                                       DrawnInAPrepass, With<OcclusionCulling>>;
using BuildViewData = std::tuple<const PreprocessBindGroups&>;

// A prepass build: the shared build of `phase`, when some view matches the node's query.
template <class Filter>
void run_prepass_build(kelvra_ecs::QueryState<BuildViewData, Filter>& views_state,
                       kelvra_render::renderer::RenderContext& render, const kelvra_ecs::World& world,
                       PreprocessPhasePipelines PreprocessPipelines::*phase, std::string_view label) {
  const auto& pipelines = world.resource<PreprocessPipelines>();
  // The matching views serve only as a condition. Once there is one, the build covers every phase
  // that has bind groups, not just those of the matching views. Returning here also avoids opening
  // a pass.
  if (read_query(world, views_state).is_empty()) return;
  // The member pointer lets the early and late nodes share this code while each picks its own set
  // of pipelines.
  run_build_indirect_parameters_node(render, world, pipelines.*phase, label);
}

}  // namespace nodes_detail

struct EarlyPrepassBuildIndirectParametersNode::States {
  // Matches views with or without occlusion culling, so the early build also serves views that had
  // frustum culling only.
  mutable kelvra_ecs::QueryState<BuildViewData, BuildViewFilter> views;
  explicit States(kelvra_ecs::World& world) : views(world) {}
};

EarlyPrepassBuildIndirectParametersNode::EarlyPrepassBuildIndirectParametersNode(kelvra_ecs::World& world)
    : states_(std::make_unique<States>(world)) {}
EarlyPrepassBuildIndirectParametersNode::EarlyPrepassBuildIndirectParametersNode(
    EarlyPrepassBuildIndirectParametersNode&&) noexcept = default;
EarlyPrepassBuildIndirectParametersNode& EarlyPrepassBuildIndirectParametersNode::operator=(
    EarlyPrepassBuildIndirectParametersNode&&) noexcept = default;
EarlyPrepassBuildIndirectParametersNode::~EarlyPrepassBuildIndirectParametersNode() = default;

// Without this call, a first matching view in a new archetype could go unseen, and the whole early
// build would be skipped.
void EarlyPrepassBuildIndirectParametersNode::update(kelvra_ecs::World& world) {
  states_->views.update_archetypes(world);
}

Result EarlyPrepassBuildIndirectParametersNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, const kelvra_ecs::World& world) const {
  // Uses `early_phase`; its pipeline ids are separate from those of the late and main builds even
  // though the layouts are the same.
  run_prepass_build(states_->views, render, world, &PreprocessPipelines::early_phase,
                    "early_prepass_indirect_parameters_building");
  return {};
}

struct LatePrepassBuildIndirectParametersNode::States {
  // Adds the occlusion culling condition, so with no such view the late build is skipped and
  // records no pass.
  mutable kelvra_ecs::QueryState<BuildViewData, LateBuildViewFilter> views;
  explicit States(kelvra_ecs::World& world) : views(world) {}
};

LatePrepassBuildIndirectParametersNode::LatePrepassBuildIndirectParametersNode(kelvra_ecs::World& world)
    : states_(std::make_unique<States>(world)) {}
LatePrepassBuildIndirectParametersNode::LatePrepassBuildIndirectParametersNode(
    LatePrepassBuildIndirectParametersNode&&) noexcept = default;
LatePrepassBuildIndirectParametersNode& LatePrepassBuildIndirectParametersNode::operator=(
    LatePrepassBuildIndirectParametersNode&&) noexcept = default;
LatePrepassBuildIndirectParametersNode::~LatePrepassBuildIndirectParametersNode() = default;

// As in the early node, this has to precede `run` for new archetypes to count in the emptiness
// test.
void LatePrepassBuildIndirectParametersNode::update(kelvra_ecs::World& world) {
  states_->views.update_archetypes(world);
}

Result LatePrepassBuildIndirectParametersNode::run(kelvra_render::render_graph::RenderGraphContext& /*graph*/,
                                                   kelvra_render::renderer::RenderContext& render,
                                                   const kelvra_ecs::World& world) const {
  // Builds from metadata that the late preprocessing writes, so it has to come after that pass;
  // run earlier, it would miss the meshes the second test lets through.
  run_prepass_build(states_->views, render, world, &PreprocessPipelines::late_phase,
                    "late_prepass_indirect_parameters_building");
  return {};
}

// Has no query and no state: unlike the prepass builds, it does not depend on any view matching,
// and the shared function stops by itself if the bind groups or the pipelines are missing.
Result MainBuildIndirectParametersNode::run(kelvra_render::render_graph::RenderGraphContext& /*graph*/,
                                            kelvra_render::renderer::RenderContext& render,
                                            const kelvra_ecs::World& world) const {
  const auto& pipelines = world.resource<PreprocessPipelines>();
  run_build_indirect_parameters_node(render, world, pipelines.main_phase,
                                     "main_indirect_parameters_building");
  return {};
}

}  // namespace kelvra_pbr::render::gpu_preprocess
