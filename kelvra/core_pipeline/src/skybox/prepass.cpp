/*
 * Prepares the sky's part of the prepass, which writes motion vectors where no mesh was drawn. A
 * start-up system stores the bind group layout, the fullscreen vertex shader and the fragment
 * shader as one resource. The prepare systems then give the views a pipeline id and a bind group,
 * and both select views by the same filter, so that a view gets the two together. The current and
 * the previous view data lie in shared buffers, and the draw picks a view's records by dynamic
 * offsets.
 */
#include "kelvra_core_pipeline/skybox/prepass.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/descriptors.hpp>

#include "../view_uniform_size.hpp"
#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"
#include "skybox/skybox_prepass.wgsl.hpp"

namespace kelvra_core_pipeline::skybox::prepass {

namespace prepass_detail {

// Has to match the namespace the plugin embeds skybox_prepass.wgsl under, as does the file name
// below; the start-up system loads the shader by the path made from both.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::skybox";
constexpr std::string_view FILE_NAME = "skybox_prepass.wgsl";
constexpr const char* LAYOUT_LABEL = "skybox_prepass_bind_group_layout";
constexpr const char* BIND_GROUP_LABEL = "skybox_prepass_bind_group";
constexpr const char* PIPELINE_LABEL = "skybox_prepass_pipeline";
using view_uniform_size::VIEW_UNIFORM_SIZE;
// One `PreviousViewData` as the uniform address space lays it out.
constexpr std::uint64_t PREVIOUS_VIEW_SIZE =
    platform::buffer_layout::min_size<platform::buffer_layout::AddressSpace::Uniform,
                                      kelvra_core_pipeline::prepass::PreviousViewData>();

}  // namespace prepass_detail

namespace pd = prepass_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// The length comes from the array, so the text needs no terminating zero, and the view stays tied
// to the embedded bytes.
std::string_view skybox_prepass_shader_source() noexcept {
  const auto& bytes = kestry_embedded::skybox_skybox_prepass_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

SkyboxPrepassPipeline SkyboxPrepassPipeline::create(const kelvra_render::renderer::RenderDevice& device,
                                                    FullscreenShader fullscreen_shader,
                                                    kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader) {
  // Both buffers are visible to the fragment stage alone, so the fullscreen vertex shader cannot
  // read them. Both take a dynamic offset: the draw passes the current view's first and the
  // previous view's second.
  constexpr gpu::ShaderStages FRAGMENT = gpu::ShaderStages::FRAGMENT;
  gpu::BindGroupLayoutDescriptor layout;
  layout.label = pd::LAYOUT_LABEL;
  layout.entries = {
      {0, FRAGMENT, gpu::BindingType::uniform_buffer(true, pd::VIEW_UNIFORM_SIZE), std::nullopt},
      {1, FRAGMENT, gpu::BindingType::uniform_buffer(true, pd::PREVIOUS_VIEW_SIZE), std::nullopt},
  };
  return SkyboxPrepassPipeline{
      rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(layout)),
      std::move(fullscreen_shader),
      std::move(fragment_shader),
  };
}

// Two things vary between views here: the sample count and whether a normal texture is attached.
// Anything else made to depend on the view has to enter the key as well.
rr::RenderPipelineDescriptor SkyboxPrepassPipeline::specialize(SkyboxPrepassPipelineKey key) const {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = pd::PIPELINE_LABEL;
  descriptor.layout = {bind_group_layout};
  // The vertex stage comes from the shared fullscreen shader, unlike the main sky pipeline, whose
  // own shader file holds both stages.
  descriptor.vertex = fullscreen_shader.to_vertex_state();
  descriptor.primitive = gpu::PrimitiveState{};
  // The triangle lies at the far depth 0: it passes only where the prepass drew no mesh, and
  // leaves the depth as it is.
  gpu::DepthStencilState depth;
  // Fixed here, while the main sky pipeline takes its depth format from the key. The prepass depth
  // texture has to have this same format, or the pipeline does not fit the pass.
  depth.format = gpu::TextureFormat::Depth32Float;
  depth.depth_write_enabled = false;
  depth.depth_compare = gpu::CompareFunction::GreaterEqual;
  descriptor.depth_stencil = depth;
  // Has to equal the sample count of the prepass textures the view renders to.
  descriptor.multisample = gpu::MultisampleState{key.samples, ~0ULL, false};
  rr::FragmentState fragment;
  fragment.shader = fragment_shader;
  // The shader has no normal output, and a target it does not write must not be written: the sky
  // leaves the normal texture as it is.
  const gpu::ColorTargetState normal{kelvra_core_pipeline::prepass::NORMAL_PREPASS_FORMAT, std::nullopt,
                                     gpu::ColorWrites::NONE};
  const gpu::ColorTargetState motion_vectors{kelvra_core_pipeline::prepass::MOTION_VECTOR_PREPASS_FORMAT,
                                             std::nullopt, gpu::ColorWrites::ALL};
  // The slots follow the order of prepass_target_descriptors: normals, motion vectors, then two
  // deferred ones, left empty. A view without normals gives {none, motion vectors, none, none};
  // dropping the first slot instead would move motion vectors to location 0. With normals attached
  // the slot is filled although nothing is written to it, because a pipeline's targets have to
  // match the attachments of its pass.
  fragment.targets = {key.normal_prepass ? std::optional(normal) : std::nullopt, motion_vectors, std::nullopt,
                      std::nullopt};
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

void init_skybox_prepass_pipeline(kelvra_ecs::Commands commands,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                  kelvra_ecs::Res<FullscreenShader> fullscreen_shader,
                                  kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  // The fullscreen shader is passed by value, so the pipeline keeps its own copy and the resource
  // stays in place for other users.
  commands.insert_resource(SkyboxPrepassPipeline::create(
      *render_device, *fullscreen_shader,
      asset_server->load<kelvra_shader::Shader>(
          kelvra_asset::io::embedded::embedded_asset_path(pd::NAMESPACE, pd::FILE_NAME))));
}

void prepare_skybox_prepass_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<rr::SpecializedRenderPipelines<SkyboxPrepassPipeline>> pipelines,
    kelvra_ecs::Res<SkyboxPrepassPipeline> prepass_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Has<kelvra_core_pipeline::prepass::NormalPrepass>,
                                 const kelvra_render::view::Msaa&>,
                      SkyPrepassViewFilter>
        views) {
  // Has yields a flag and does not narrow the query, so views without a normal prepass are visited
  // too and get false.
  for (auto [entity, normal_prepass, msaa] : views.iter()) {
    const SkyboxPrepassPipelineKey key{msaa.samples(), normal_prepass};
    const rr::CachedRenderPipelineId id = pipelines->specialize(*pipeline_cache, *prepass_pipeline, key);
    // Inserting on each run replaces the former id, so a changed sample count or normal prepass
    // takes effect with the next run.
    commands.entity(entity).insert(RenderSkyboxPrepassPipeline{id});
  }
}

void prepare_skybox_prepass_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<SkyboxPrepassPipeline> prepass_pipeline,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<kelvra_ecs::Entity, SkyPrepassViewFilter> views) {
  // Both buffers exist only once they have been written; until then no view draws the sky here.
  const std::optional<gpu::BindingResource> view = view_uniforms->uniforms.binding();
  // Either buffer may be missing on its own, and the group needs both, so the return below covers
  // the two cases together.
  const std::optional<gpu::BindingResource> previous_view = previous_view_uniforms->uniforms.binding();
  if (!view || !previous_view) return;
  for (const kelvra_ecs::Entity entity : views.iter()) {
    gpu::BindGroupDescriptor descriptor;
    descriptor.label = pd::BIND_GROUP_LABEL;
    descriptor.layout = prepass_pipeline->bind_group_layout.value;
    // The numbers are those of the layout: 0 the current view, 1 the previous one. The entries are
    // the same for all views, which differ in the offsets given at the draw. Building the group
    // anew on each run makes it refer to the buffers as they are now.
    descriptor.entries = {{0, *view}, {1, *previous_view}};
    commands.entity(entity).insert(
        SkyboxPrepassBindGroup{rr::BindGroup(render_device->gpu_device().create_bind_group(descriptor))});
  }
}

}  // namespace kelvra_core_pipeline::skybox::prepass
