// The render-world systems of GPU mesh preprocessing: queueing the pipelines the device uses, and
// this frame's bind groups of the preprocessing and parameter-building dispatches.

#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"

#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include <kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess {

namespace systems_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace batching = kelvra_render::batching::gpu_preprocessing;
using kelvra_core_pipeline::experimental::mip_generation::ViewDepthPyramid;
using kelvra_core_pipeline::prepass::PreviousViewUniformOffset;

// A binding of a buffer that may not exist yet.
using MaybeBinding = std::optional<gpu::BufferBinding>;

// Binds from offset 0 with no explicit size, which means up to the end of the buffer. A buffer
// that was not created yet becomes an empty binding, which bind_group later turns into no group.
MaybeBinding whole(const std::optional<rr::Buffer>& buffer) {
  if (!buffer) return std::nullopt;
  return gpu::BufferBinding{buffer->value(), 0, std::nullopt};
}

// The first `count` records of `record_size` bytes. A range of no bytes cannot be bound, and a
// dispatch over no records records nothing, so an empty list binds nothing.
MaybeBinding first(const std::optional<rr::Buffer>& buffer, std::size_t count, std::uint64_t record_size) {
  if (!buffer || count == 0) return std::nullopt;
  // The size follows the records in use and not the buffer's capacity: 3 records of 16 bytes bind
  // 48 bytes, even in a buffer with room for more.
  return gpu::BufferBinding{buffer->value(), 0, count * record_size};
}

// A fixed window into a uniform buffer, used for the current and the previous view. The offset is
// passed on as it is, so it must meet the device's uniform offset alignment.
MaybeBinding sized(const std::optional<rr::Buffer>& buffer, std::uint64_t offset, std::uint64_t size) {
  if (!buffer) return std::nullopt;
  return gpu::BufferBinding{buffer->value(), offset, size};
}

// The bind group of `entries` on `layout`; none when any buffer is missing.
std::optional<rr::BindGroup> bind_group(const kelvra_render::renderer::RenderDevice& device,
                                        const char* label, const rr::BindGroupLayout& layout,
                                        const std::vector<std::pair<std::uint32_t, MaybeBinding>>& buffers,
                                        const rr::TextureView* texture = nullptr,
                                        std::uint32_t texture_binding = 0) {
  // The device is called after the whole list has been checked, so a missing buffer costs no
  // partly built group. The caller must supply exactly the bindings that the layout declares.
  std::vector<gpu::BindGroupEntry> entries;
  for (const auto& [binding, buffer] : buffers) {
    if (!buffer) return std::nullopt;
    entries.push_back({binding, *buffer});
  }
  // Entries are matched by binding number, not by position, so a texture at 10 may follow a buffer
  // at 12. With a null texture, texture_binding goes unused.
  if (texture != nullptr) entries.push_back({texture_binding, texture->value()});
  return rr::BindGroup(device.gpu_device().create_bind_group({label, layout.value, std::move(entries)}));
}

// What every preprocessing bind group of one view and phase shares.
struct PhaseInputs {
  // These are optional so that a missing buffer can travel down to bind_group. By the time a
  // PhaseInputs is built, the two inputs and the output have been checked; view and culling have
  // not.
  MaybeBinding view;
  MaybeBinding current_input;
  MaybeBinding previous_input;
  MaybeBinding output;
  // Bound by the culling groups and left out of the direct one, so a missing culling buffer does
  // not stop direct preprocessing.
  MaybeBinding culling;
};

// Pairs the work items of one view with the parameter buffers of one phase, for either indexed or
// non-indexed meshes. Both members are references into render-world resources, so this must not
// outlive the system call that builds it.
template <class Parameters>
struct ClassInputs {
  const rr::RawBufferVec<batching::PreprocessWorkItem>& work_items;
  const batching::MeshClassIndirectParametersBuffers<Parameters>& parameters;
};

// The stride of the early and the late work item lists alike; both hold the same record type.
constexpr std::uint64_t WORK_ITEM_BYTES = sizeof(batching::PreprocessWorkItem);

// Bindings 0 and 3 to 9 of the culling layouts, with `items` as the work items.
template <class Parameters>
std::vector<std::pair<std::uint32_t, MaybeBinding>> culling_entries(const PhaseInputs& in, MaybeBinding items,
                                                                    const ClassInputs<Parameters>& c) {
  // Bindings 2 and 10 to 12 are missing on purpose: frustum culling does without them and
  // occlusion_group adds them. The caller chooses the items, which lets the late pass put its own
  // list at binding 5.
  return {{0, in.view},
          {3, in.current_input},
          {4, in.previous_input},
          {5, std::move(items)},
          {6, in.output},
          {7, whole(c.parameters.cpu_metadata.buffer())},
          {8, whole(c.parameters.gpu_metadata.buffer())},
          {9, in.culling}};
}

// Yields no group when the class has no work items, because first then gives an empty binding. A
// view with indexed meshes alone therefore ends up with one group present and the other absent.
template <class Parameters>
std::optional<rr::BindGroup> frustum_culling_group(const kelvra_render::renderer::RenderDevice& device,
                                                   const PreprocessPipelines& pipelines, const char* label,
                                                   const PhaseInputs& in, const ClassInputs<Parameters>& c) {
  return bind_group(
      device, label, pipelines.gpu_frustum_culling.bind_group_layout,
      culling_entries(in, first(c.work_items.buffer(), c.work_items.len(), WORK_ITEM_BYTES), c));
}

// What the occlusion-culling groups add: the previous view, the depth pyramid and the class's late
// work items and late dispatch records.
struct OcclusionInputs {
  // Bound at the view's own offset, unlike the current view, whose range starts at 0.
  MaybeBinding previous_view;
  const ViewDepthPyramid& pyramid;
  // Plays two parts: the output of the early pass at binding 11 and the input of the late pass at
  // binding 5.
  const rr::UninitBufferVec<batching::PreprocessWorkItem>& late_items;
  MaybeBinding dispatch;
};

// The early pass reads the class's work items and appends to its late list (as many late slots as
// the class has work items: each may be queued); the late pass reads the late list.
template <class Parameters>
std::optional<rr::BindGroup> occlusion_group(const kelvra_render::renderer::RenderDevice& device,
                                             const PreprocessPipelines& pipelines, const char* label,
                                             bool early, const PhaseInputs& in,
                                             const ClassInputs<Parameters>& c, const OcclusionInputs& o) {
  // Counts the early list even when the late group is built; the late branch takes its size from
  // late_items instead.
  const std::size_t items = c.work_items.len();
  // With 5 work items the early group binds 5 records at binding 5 and 5 late slots at binding 11.
  // The late group binds late_items.len() records, which is the number of slots reserved and not
  // the number the early pass filled. A length of 0 gives no late group.
  auto entries =
      early ? culling_entries(in, first(c.work_items.buffer(), items, WORK_ITEM_BYTES), c)
            : culling_entries(in, first(o.late_items.buffer(), o.late_items.len(), WORK_ITEM_BYTES), c);
  entries.emplace_back(2, o.previous_view);
  // The late layout has no need of binding 11, since its list is already bound at 5.
  if (early) entries.emplace_back(11, first(o.late_items.buffer(), items, WORK_ITEM_BYTES));
  entries.emplace_back(12, o.dispatch);
  // The choice has to agree with the entries above: the early set holds one binding more than the
  // late set, and a group whose entries differ from its layout is rejected by the device.
  const auto& layout = early ? pipelines.early_gpu_occlusion_culling.bind_group_layout
                             : pipelines.late_gpu_occlusion_culling.bind_group_layout;
  // The whole mip chain goes to binding 10, so the shader can pick a level to test against.
  return bind_group(device, label, layout, entries, &o.pyramid.all_mips, 10);
}

// Builds the group for turning culling results into draw parameters, for one mesh class of a
// phase. It does not depend on a view, so the caller makes one per phase and class.
template <class Parameters>
std::optional<rr::BindGroup> build_group(const kelvra_render::renderer::RenderDevice& device,
                                         const char* label, const rr::BindGroupLayout& layout,
                                         MaybeBinding current_input,
                                         const batching::MeshClassIndirectParametersBuffers<Parameters>& c) {
  // The parameter count also sizes both metadata ranges, so the three lists are taken to run in
  // parallel, one record per index. A class with no parameters has a count of 0, and first then
  // leaves it without a group.
  const std::size_t count = c.parameters.len();
  return bind_group(
      device, label, layout,
      {{0, current_input},
       {1, first(c.cpu_metadata.buffer(), count, sizeof(batching::IndirectParametersCpuMetadata))},
       {2, first(c.gpu_metadata.buffer(), count, sizeof(batching::IndirectParametersGpuMetadata))},
       {3, whole(c.batch_sets.buffer())},
       {4, whole(c.parameters.buffer())}});
}

}  // namespace systems_detail

using namespace systems_detail;  // NOLINT(google-build-using-namespace): this file's helpers

// Runs each frame but queues a pipeline just once, as the id stored in its record marks it as
// done. Later frames fall through the checks, so a key derived from device features is settled the
// first time.
void prepare_preprocess_pipelines(
    kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::ResMut<rr::SpecializedComputePipelines<PreprocessPipeline>> specialized_preprocess_pipelines,
    kelvra_ecs::ResMut<rr::SpecializedComputePipelines<ResetIndirectBatchSetsPipeline>>
        specialized_reset_indirect_batch_sets_pipelines,
    kelvra_ecs::ResMut<rr::SpecializedComputePipelines<BuildIndirectParametersPipeline>>
        specialized_build_indirect_parameters_pipelines,
    kelvra_ecs::ResMut<PreprocessPipelines> preprocess_pipelines,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support) {
  // Generic over the three specializers. The record is passed to specialize as well, and the id
  // that comes back is stored in that same record, which is why it is taken by reference.
  const auto queue = [&](auto& specialized, auto& record, auto key) {
    if (!record.pipeline_id) record.pipeline_id = specialized->specialize(*pipeline_cache, record, key);
  };
  PreprocessPipelines& pipelines = *preprocess_pipelines;
  // Decides whether the occlusion and per-phase pipelines are queued. Without it their ids stay
  // empty, so code that uses them must check for an id first.
  const bool culling = gpu_preprocessing_support->is_culling_supported();
  using PreprocessKey = PreprocessPipelineKey;
  // A key of 0 sets no culling flag, which gives the plain transform pass used for direct drawing.
  queue(specialized_preprocess_pipelines, pipelines.direct, PreprocessKey{0});
  queue(specialized_preprocess_pipelines, pipelines.gpu_frustum_culling,
        PreprocessKey{PreprocessKey::FRUSTUM_CULLING});
  if (culling) {
    // Early and late differ in the EARLY_PHASE bit alone. The preprocess key has no late flag, so
    // its absence is what selects the late variant below.
    queue(specialized_preprocess_pipelines, pipelines.early_gpu_occlusion_culling,
          PreprocessKey{PreprocessKey::FRUSTUM_CULLING | PreprocessKey::OCCLUSION_CULLING |
                        PreprocessKey::EARLY_PHASE});
    queue(specialized_preprocess_pipelines, pipelines.late_gpu_occlusion_culling,
          PreprocessKey{PreprocessKey::FRUSTUM_CULLING | PreprocessKey::OCCLUSION_CULLING});
  }

  using BuildKey = BuildIndirectParametersPipelineKey;
  // The feature changes how the parameter builders are specialized, so it becomes a bit in their
  // keys; the preprocess and reset keys do not carry it.
  const bool count =
      render_device->features().contains(gpu::Features(gpu::FeaturesNative::MULTI_DRAW_INDIRECT_COUNT));
  const std::uint8_t m = count ? BuildKey::MULTI_DRAW_INDIRECT_COUNT_SUPPORTED : 0;
  auto& builders = specialized_build_indirect_parameters_pipelines;
  // The bitwise or promotes to int, and brace initialization refuses to narrow that back without
  // the cast. The bare m below is already a uint8 and needs none.
  queue(builders, pipelines.frustum_culling_build_indexed_indirect_parameters,
        BuildKey{static_cast<std::uint8_t>(m | BuildKey::INDEXED)});
  queue(builders, pipelines.frustum_culling_build_non_indexed_indirect_parameters, BuildKey{m});
  if (!culling) return;
  // Pointers into the resource, not copies, so the ids that queue stores land in the real records.
  // Build keys name the late phase with a flag of its own, unlike the preprocess keys.
  const std::array<std::pair<PreprocessPhasePipelines*, std::uint8_t>, 3> phases{
      {{&pipelines.early_phase, BuildKey::EARLY_PHASE},
       {&pipelines.late_phase, BuildKey::LATE_PHASE},
       {&pipelines.main_phase, BuildKey::MAIN_PHASE}}};
  for (const auto& [phase, flag] : phases) {
    // This key holds nothing about the phase, so the three phases request the same specialization,
    // though each keeps its own id.
    queue(specialized_reset_indirect_batch_sets_pipelines, phase->reset_indirect_batch_sets,
          ResetIndirectBatchSetsPipelineKey{});
    // On a device without the count feature, m is 0 and the early phase gets OCCLUSION_CULLING |
    // EARLY_PHASE. The indexed builder adds INDEXED to that and the non-indexed one uses it
    // unchanged.
    const auto bits = static_cast<std::uint8_t>(m | BuildKey::OCCLUSION_CULLING | flag);
    queue(builders, phase->build_indexed_indirect_parameters,
          BuildKey{static_cast<std::uint8_t>(bits | BuildKey::INDEXED)});
    queue(builders, phase->build_non_indexed_indirect_parameters, BuildKey{bits});
  }
}

// Works in two stages. The first gives each view a component with its preprocessing groups, keyed
// by phase type; the second stores the reset and build groups, which views share, in one resource.
// Both go through commands, so they become visible when the commands are applied.
void prepare_preprocess_bind_groups(
    kelvra_ecs::Commands commands, PreprocessBindGroupViews views, PreprocessDepthPyramids depth_pyramids,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<batching::BatchedInstanceBuffers> batched_instance_buffers,
    kelvra_ecs::Res<batching::IndirectParametersBuffers> indirect_parameters_buffers,
    kelvra_ecs::Res<kelvra_pbr::render::mesh::MeshCullingDataBuffer> mesh_culling_data_buffer,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    kelvra_ecs::Res<PreprocessPipelines> pipelines) {
  const kelvra_render::renderer::RenderDevice& device = *render_device;
  const batching::BatchedInstanceBuffers& batched = *batched_instance_buffers;
  const MaybeBinding current_input = whole(batched.current_input.buffer().buffer());
  const MaybeBinding previous_input = whole(batched.previous_input.buffer().buffer());
  // Both buffers are bound by the direct and the culling groups alike, so without them nothing can
  // be built. Returning here leaves the views' components and the shared resource as they were.
  if (!current_input || !previous_input) return;
  // The range covers a single view uniform at offset 0 for each view, so it does not by itself
  // pick out the view of this iteration.
  const MaybeBinding view =
      sized(view_uniforms->uniforms.buffer(), 0, mesh_view_bindings::VIEW_UNIFORM_BYTES);
  const MaybeBinding culling = whole(mesh_culling_data_buffer->buffer.buffer());

  // Set once some view has indirect work, and decides whether the second stage runs.
  bool any_indirect = false;
  for (auto [entity, extracted_view] : views.iter()) {
    PreprocessBindGroups groups;
    for (const auto& [phase_type, phase] : batched.per_phase) {
      const MaybeBinding output = whole(phase.output_buffer.buffer());
      if (!output) continue;
      const batching::UntypedPhaseIndirectParametersBuffers* parameters =
          indirect_parameters_buffers->get(phase_type);
      // This test precedes the direct branch, so a phase without indirect parameter buffers gets
      // no groups, whichever way it draws.
      if (parameters == nullptr) continue;
      // Work items are keyed by the retained view entity and not by the render-world entity being
      // iterated. A view that queued nothing in this phase has no entry and is passed over.
      const auto work = phase.work_items_by_view.find(extracted_view.retained_view_entity);
      if (work == phase.work_items_by_view.end()) continue;
      const PhaseInputs in{view, current_input, previous_input, output, culling};

      // Direct work is not culled, so it binds neither metadata nor culling data, and indexed and
      // non-indexed meshes share one list.
      if (const auto* direct = work->second.get_direct()) {
        auto group = bind_group(device, "preprocess_direct_bind_group", pipelines->direct.bind_group_layout,
                                {{0, in.view},
                                 {3, in.current_input},
                                 {4, in.previous_input},
                                 {5, first(direct->items.buffer(), direct->items.len(), WORK_ITEM_BYTES)},
                                 {6, in.output}});
        // An empty list lands here. The phase then has no entry at all, whereas the indirect kinds
        // store an entry whose groups may be empty.
        if (!group) continue;
        groups.phases.insert_or_assign(
            phase_type, PhasePreprocessBindGroups{PhasePreprocessBindGroups::Direct{std::move(*group)}});
        continue;
      }

      // The dereference relies on work items being either direct or indirect: once get_direct has
      // returned null, get_indirect must hold a value.
      const auto& indirect = *work->second.get_indirect();
      const ClassInputs<batching::IndirectParametersIndexed> indexed{indirect.indexed, parameters->indexed};
      const ClassInputs<batching::IndirectParametersNonIndexed> non_indexed{indirect.non_indexed,
                                                                            parameters->non_indexed};
      // Without occlusion data the view gets single-pass frustum culling. The two groups are
      // independent, so one class can be empty while the other is dispatched.
      if (!indirect.occlusion) {
        groups.phases.insert_or_assign(
            phase_type,
            PhasePreprocessBindGroups{PhasePreprocessBindGroups::IndirectFrustumCulling{
                frustum_culling_group(device, *pipelines, "preprocess_gpu_indexed_frustum_culling_bind_group",
                                      in, indexed),
                frustum_culling_group(device, *pipelines,
                                      "preprocess_gpu_non_indexed_frustum_culling_bind_group", in,
                                      non_indexed)}});
        // Raised even if both groups came out empty, so the second stage still runs.
        any_indirect = true;
        continue;
      }

      auto pyramid = depth_pyramids.get(entity);
      // Occlusion work cannot be tested without a pyramid. The phase is left without an entry for
      // this view and does not fall back to frustum culling.
      if (!pyramid) continue;
      auto [depth_pyramid, previous_offset] = *pyramid;
      // The view's offset is fixed into the binding, so the group fits this view and must be
      // rebuilt when the offset changes.
      const MaybeBinding previous_view = sized(previous_view_uniforms->uniforms.buffer(),
                                               previous_offset.offset, prepass::PREPASS_PREVIOUS_VIEW_BYTES);
      // The late list belongs to this view, while the dispatch buffer belongs to the phase and is
      // bound whole, so views in the same phase share its records.
      const OcclusionInputs indexed_late{previous_view, depth_pyramid, indirect.occlusion->late_indexed,
                                         whole(phase.late_indexed_dispatch.buffer())};
      const OcclusionInputs non_indexed_late{previous_view, depth_pyramid,
                                             indirect.occlusion->late_non_indexed,
                                             whole(phase.late_non_indexed_dispatch.buffer())};
      // Four groups from two mesh classes and two passes. Each is optional by itself: a class with
      // no work items has no early group, and an empty late list leaves out its late group.
      PhasePreprocessBindGroups::IndirectOcclusionCulling occlusion;
      occlusion.early_indexed =
          occlusion_group(device, *pipelines, "preprocess_early_indexed_gpu_occlusion_culling_bind_group",
                          true, in, indexed, indexed_late);
      occlusion.early_non_indexed =
          occlusion_group(device, *pipelines, "preprocess_early_non_indexed_gpu_occlusion_culling_bind_group",
                          true, in, non_indexed, non_indexed_late);
      occlusion.late_indexed =
          occlusion_group(device, *pipelines, "preprocess_late_indexed_gpu_occlusion_culling_bind_group",
                          false, in, indexed, indexed_late);
      occlusion.late_non_indexed =
          occlusion_group(device, *pipelines, "preprocess_late_non_indexed_gpu_occlusion_culling_bind_group",
                          false, in, non_indexed, non_indexed_late);
      groups.phases.insert_or_assign(phase_type, PhasePreprocessBindGroups{std::move(occlusion)});
      any_indirect = true;
    }
    // Runs for each view that is iterated, even if its phases were all skipped; such a view
    // receives a component with an empty map.
    commands.entity(entity).insert(std::move(groups));
  }

  // Purely direct frames have no indirect parameters to build, so the resource is not inserted.
  if (!any_indirect) return;
  BuildIndirectParametersBindGroups built;
  // Only the layout is read here, so this works even where the early phase's pipeline was not
  // queued. One reset group per class is made from it for the phase type, rather than one for each
  // of early, late and main.
  const PreprocessPhasePipelines& early = pipelines->early_phase;
  // Walks the phases that own indirect buffers, not the views, so several views of one phase end
  // up sharing these groups.
  for (const auto& [phase_type, parameters] : indirect_parameters_buffers->phases) {
    PhaseBuildIndirectParametersBindGroups phase;
    phase.reset_indexed_indirect_batch_sets =
        bind_group(device, "reset_indexed_indirect_batch_sets_bind_group",
                   early.reset_indirect_batch_sets.bind_group_layout,
                   {{0, whole(parameters.indexed.batch_sets.buffer())}});
    phase.reset_non_indexed_indirect_batch_sets =
        bind_group(device, "reset_non_indexed_indirect_batch_sets_bind_group",
                   early.reset_indirect_batch_sets.bind_group_layout,
                   {{0, whole(parameters.non_indexed.batch_sets.buffer())}});
    // The frustum culling builder's layout is used whichever culling the views chose, so a builder
    // pipeline that binds this group needs a compatible layout.
    phase.build_indexed_indirect_parameters =
        build_group(device, "build_indexed_indirect_parameters_bind_group",
                    pipelines->frustum_culling_build_indexed_indirect_parameters.bind_group_layout,
                    current_input, parameters.indexed);
    phase.build_non_indexed_indirect_parameters =
        build_group(device, "build_non_indexed_indirect_parameters_bind_group",
                    pipelines->frustum_culling_build_non_indexed_indirect_parameters.bind_group_layout,
                    current_input, parameters.non_indexed);
    // Stored even when some of its four groups are missing, for instance when a class has no
    // parameters, so users must test each group before dispatching.
    built.phases.insert_or_assign(phase_type, std::move(phase));
  }
  commands.insert_resource(std::move(built));
}

}  // namespace kelvra_pbr::render::gpu_preprocess
