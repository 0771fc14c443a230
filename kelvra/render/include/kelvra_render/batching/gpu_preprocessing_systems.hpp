#pragma once

// The render-world systems that clear, hand over, upload and prune the buffers of GPU mesh
// preprocessing (gpu_preprocessing_buffers.hpp), module kelvra_render::batching::gpu_preprocessing.
//
// Each frame: `clear_batched_gpu_instance_buffers` (extraction) and
// `clear_indirect_parameters_buffers` (`ManageViews`) clear; batch preparation (`PrepareResources`)
// fills each phase type's own resources; `collect_buffers_for_phase` (one per phase type, in
// `PrepareResourcesCollectPhaseBuffers`) moves them into the global maps and gives the phase last
// frame's buffers back, cleared; the write systems (`PrepareResourcesFlush`) upload.

#include <optional>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/type_id.hpp>

#include "kelvra_render/batching/gpu_preprocessing_buffers.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/view/view.hpp"

namespace kelvra_render::batching::gpu_preprocessing {

// Clears every phase type's indirect draws; the entries stay.
void clear_indirect_parameters_buffers(kelvra_ecs::ResMut<IndirectParametersBuffers> buffers);

// For every phase type: reserves the indirect parameters (indexed, then non-indexed), uploads the
// CPU metadata (indexed, then non-indexed), reserves the GPU metadata (non-indexed, then indexed)
// and uploads the batch sets (indexed, then non-indexed). Empty vectors make nothing.
void write_indirect_parameters_buffers(kelvra_ecs::Res<renderer::RenderDevice> device,
                                       kelvra_ecs::Res<renderer::RenderQueue> queue,
                                       kelvra_ecs::ResMut<IndirectParametersBuffers> buffers);

// Moves a phase type's buffers of this frame into the global maps under `phase`; the phase's
// resources get last frame's buffers back, cleared, or fresh ones on the first frame.
void collect_buffers_for_phase_untyped(kelvra_ecs::TypeId phase,
                                       UntypedPhaseBatchedInstanceBuffers& phase_instances,
                                       UntypedPhaseIndirectParametersBuffers& phase_indirect,
                                       BatchedInstanceBuffers& instances,
                                       IndirectParametersBuffers& indirect);

// The system of phase item type P; runs only while `BatchedInstanceBuffers` exists.
template <class P>
void collect_buffers_for_phase(kelvra_ecs::ResMut<PhaseBatchedInstanceBuffers<P>> phase_instances,
                               kelvra_ecs::ResMut<PhaseIndirectParametersBuffers<P>> phase_indirect,
                               kelvra_ecs::ResMut<BatchedInstanceBuffers> instances,
                               kelvra_ecs::ResMut<IndirectParametersBuffers> indirect) {
  collect_buffers_for_phase_untyped(kelvra_ecs::type_id<P>(), phase_instances->buffers,
                                    phase_indirect->buffers, *instances, *indirect);
}

// Keeps only the work items of views that are still extracted.
void delete_old_work_item_buffers(kelvra_ecs::ResMut<BatchedInstanceBuffers> instances,
                                  kelvra_ecs::Query<const view::ExtractedView&> views);

// Uploads the current and then the previous input records; then, for every phase type, reserves
// the output slots, uploads both late-dispatch arrays and every view's work items, and reserves
// the late work items of occlusion-culled views.
void write_batched_instance_buffers(kelvra_ecs::Res<renderer::RenderDevice> device,
                                    kelvra_ecs::Res<renderer::RenderQueue> queue,
                                    kelvra_ecs::ResMut<BatchedInstanceBuffers> instances);

// Clears every phase type's instances, when the resource exists; the entries stay.
void clear_batched_gpu_instance_buffers(std::optional<kelvra_ecs::ResMut<BatchedInstanceBuffers>> instances);

// Run condition: the GPU path is active.
[[nodiscard]] bool batched_instance_buffers_exist(
    std::optional<kelvra_ecs::Res<BatchedInstanceBuffers>> instances);

}  // namespace kelvra_render::batching::gpu_preprocessing
