#pragma once

// The render-world systems of GPU mesh preprocessing:
// - `prepare_preprocess_pipelines` (`RenderSystems::Prepare`): queues each pipeline the device's
//   preprocessing level uses, once: the direct and frustum-culling preprocessing and the two
//   frustum-culling parameter builders always; with culling also both occlusion-culling
//   preprocessing pipelines and each phase's reset and builders;
// - `prepare_preprocess_bind_groups` (`RenderSystems::PrepareBindGroups`): this frame's bind
//   groups of every view and phase, and of the parameter builders when some view draws
//   indirectly.

#include "kelvra_pbr/render/gpu_preprocess.hpp"

#include <kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/view/view.hpp>

#include <tuple>

namespace kelvra_render::batching::gpu_preprocessing {
struct BatchedInstanceBuffers;
struct IndirectParametersBuffers;
}  // namespace kelvra_render::batching::gpu_preprocessing
namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer
namespace kelvra_render::view {
struct ViewUniforms;
}  // namespace kelvra_render::view
namespace kelvra_pbr::render::mesh {
struct MeshCullingDataBuffer;
}  // namespace kelvra_pbr::render::mesh

namespace kelvra_pbr::render::gpu_preprocess {

void prepare_preprocess_pipelines(
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedComputePipelines<PreprocessPipeline>>
        specialized_preprocess_pipelines,
    kelvra_ecs::ResMut<
        kelvra_render::render_resource::SpecializedComputePipelines<ResetIndirectBatchSetsPipeline>>
        specialized_reset_indirect_batch_sets_pipelines,
    kelvra_ecs::ResMut<
        kelvra_render::render_resource::SpecializedComputePipelines<BuildIndirectParametersPipeline>>
        specialized_build_indirect_parameters_pipelines,
    kelvra_ecs::ResMut<PreprocessPipelines> preprocess_pipelines,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support);

using PreprocessBindGroupViews =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&>>;
using PreprocessDepthPyramids =
    kelvra_ecs::Query<std::tuple<const kelvra_core_pipeline::experimental::mip_generation::ViewDepthPyramid&,
                                 const kelvra_core_pipeline::prepass::PreviousViewUniformOffset&>>;

// Does nothing before both input buffers exist on the GPU. Otherwise every view gets its
// `PreprocessBindGroups` (empty when no phase has work for it), and, when some phase of some view
// draws indirectly, `BuildIndirectParametersBindGroups` is replaced. A missing buffer leaves the
// bind groups that need it out; nothing is logged.
void prepare_preprocess_bind_groups(
    kelvra_ecs::Commands commands, PreprocessBindGroupViews views, PreprocessDepthPyramids depth_pyramids,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers>
        batched_instance_buffers,
    kelvra_ecs::Res<kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers>
        indirect_parameters_buffers,
    kelvra_ecs::Res<kelvra_pbr::render::mesh::MeshCullingDataBuffer> mesh_culling_data_buffer,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    kelvra_ecs::Res<PreprocessPipelines> pipelines);

}  // namespace kelvra_pbr::render::gpu_preprocess
