/*
 * Prepares what a view needs to draw a cube map sky behind its scene. A start-up system stores one
 * resource with the bind group layout and the shader handle, and the prepare systems read it, so
 * it has to exist before they run. One of them turns the view's HDR flag, sample count and depth
 * format into a pipeline id; the other binds the view's cube image together with two uniform
 * buffers shared by the views. Both leave their result as a component on the view's entity, where
 * the drawing pass can pick it up.
 */
#include "kelvra_core_pipeline/skybox/pipeline.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include "skybox/skybox.wgsl.hpp"

#include "../view_uniform_size.hpp"

namespace kelvra_core_pipeline::skybox {

namespace pipeline_detail {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::skybox";

// Namespace and file name have to equal those under which the plugin embeds the shader text, since
// the asset path loaded at start-up is formed from them.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::skybox";
constexpr std::string_view FILE_NAME = "skybox.wgsl";
constexpr const char* LAYOUT_LABEL = "skybox_bind_group_layout";
constexpr const char* PIPELINE_LABEL = "skybox_pipeline";
constexpr const char* BIND_GROUP_LABEL = "skybox_bind_group";
using view_uniform_size::VIEW_UNIFORM_SIZE;
constexpr std::uint64_t SKYBOX_UNIFORM_SIZE =
    platform::buffer_layout::min_size<platform::buffer_layout::AddressSpace::Uniform, SkyboxUniforms>();
// A 64-byte matrix and one float come to 80 bytes, because the size is rounded up to the matrix's
// alignment of 16.
static_assert(SKYBOX_UNIFORM_SIZE == 80);

}  // namespace pipeline_detail

namespace pd = pipeline_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

std::string_view skybox_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::skybox_skybox_wgsl.data()),
          kestry_embedded::skybox_skybox_wgsl.size()};
}

// The binding numbers are shared with prepare_skybox_bind_groups and have to change together with
// it. The two uniform buffers take dynamic offsets, so a draw supplies two of them in binding
// order: the view's, then the sky's.
std::vector<gpu::BindGroupLayoutEntry> skybox_bind_group_layout_entries() {
  constexpr gpu::ShaderStages FRAGMENT = gpu::ShaderStages::FRAGMENT;
  return {
      {0, FRAGMENT, gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::Cube, false),
       std::nullopt},
      {1, FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt},
      {2, gpu::ShaderStages::VERTEX | FRAGMENT, gpu::BindingType::uniform_buffer(true, pd::VIEW_UNIFORM_SIZE),
       std::nullopt},
      {3, FRAGMENT, gpu::BindingType::uniform_buffer(true, pd::SKYBOX_UNIFORM_SIZE), std::nullopt},
  };
}

SkyboxPipeline SkyboxPipeline::create(const kelvra_render::renderer::RenderDevice& device,
                                      kelvra_asset::Handle<kelvra_shader::Shader> shader) {
  gpu::BindGroupLayoutDescriptor layout;
  layout.label = pd::LAYOUT_LABEL;
  layout.entries = skybox_bind_group_layout_entries();
  return SkyboxPipeline{rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(layout)), std::move(shader)};
}

rr::RenderPipelineDescriptor SkyboxPipeline::specialize(SkyboxPipelineKey key) const {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = pd::PIPELINE_LABEL;
  descriptor.layout = {bind_group_layout};
  // One shader asset serves both stages. No vertex buffer is described, and the draw binds none:
  // it asks for three vertices, which the vertex stage has to place by itself.
  descriptor.vertex.shader = shader;
  descriptor.primitive = gpu::PrimitiveState{};
  // The triangle lies at the far depth 0.0: it passes only where nothing was drawn, and leaves the
  // depth as it is.
  gpu::DepthStencilState depth;
  depth.format = key.depth_format;
  depth.depth_write_enabled = false;
  // Depth falls with distance. A texel still at 0.0 passes, since 0.0 >= 0.0, while one covered at
  // 0.3 fails. A strict Greater would reject the sky everywhere.
  depth.depth_compare = gpu::CompareFunction::GreaterEqual;
  descriptor.depth_stencil = depth;
  // The sample count has to match the attachments of the pass, which is why it is part of the key.
  // The full mask keeps all samples, and alpha-to-coverage is off.
  descriptor.multisample = gpu::MultisampleState{key.samples, ~0ULL, false};
  rr::FragmentState fragment;
  fragment.shader = shader;
  // The format has to be that of the view's color attachment, which differs with HDR. Without
  // blending the sky replaces the color below it.
  fragment.targets.push_back(gpu::ColorTargetState{
      key.hdr ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Rgba8UnormSrgb, std::nullopt,
      gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

void init_skybox_pipeline(kelvra_ecs::Commands commands,
                          kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                          kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  commands.insert_resource(SkyboxPipeline::create(
      *render_device, asset_server->load<kelvra_shader::Shader>(
                          kelvra_asset::io::embedded::embedded_asset_path(pd::NAMESPACE, pd::FILE_NAME))));
}

void prepare_skybox_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<rr::SpecializedRenderPipelines<SkyboxPipeline>> pipelines,
    kelvra_ecs::Res<SkyboxPipeline> skybox_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 const kelvra_render::view::Msaa&>,
                      kelvra_ecs::With<Skybox>>
        views) {
  for (auto [entity, view, msaa] : views.iter()) {
    // Whatever specialize varies by has to be in this key. Only the id is stored, because the
    // pipeline may still be in preparation; SkyDraw::ready gives no draw until the cache has it.
    const SkyboxPipelineKey key{view.hdr, msaa.samples(), core_3d::CORE_3D_DEPTH_FORMAT};
    commands.entity(entity).insert(SkyboxPipelineId{pipelines->specialize(*pipeline_cache, *skybox_pipeline, key)});
  }
}

void prepare_skybox_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<SkyboxPipeline> pipeline,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<SkyboxUniforms>> skybox_uniforms,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>> images,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const Skybox&,
                                 const kelvra_render::extract_component::DynamicUniformIndex<SkyboxUniforms>&>>
        views,
    kelvra_ecs::Local<SkiesLeftOut> left_out) {
  // Both buffers are the same for every view; without either no view gets a bind group.
  std::optional<gpu::BindingResource> view_binding = view_uniforms->uniforms.binding();
  // The return below comes before left_out is replaced, so a run without buffers does not forget
  // which warnings were already given.
  std::optional<gpu::BindingResource> skybox_binding = skybox_uniforms->binding();
  if (!view_binding || !skybox_binding) return;
  // Gathers the refusals of this run and replaces the remembered ones at the end. A view refused
  // in two runs in a row with the same text warns once; if it is accepted or skipped in between,
  // or the text changes, it warns again.
  kelvra_ecs::EntityHashMap<std::string> still;
  for (auto [entity, skybox, index] : views.iter()) {
    const kelvra_render::texture::gpu_image::GpuImage* image = images->get(skybox.image.id());
    // Until the image is prepared, and for an image without the six faces of a cube map (the
    // default image of a handle never set), the view has no sky: such a view would make the bind group invalid, and
    // with it every pass of the frame's submission.
    if (image == nullptr || image->texture.value().descriptor().size.depth_or_array_layers != 6) continue;
    gpu::BindGroupDescriptor descriptor;
    descriptor.label = pd::BIND_GROUP_LABEL;
    descriptor.layout = pipeline->bind_group_layout.value;
    descriptor.entries = {{0, image->texture_view.value()},
                          {1, image->sampler.value()},
                          {2, *view_binding},
                          {3, *skybox_binding}};
    // Six layers the cube binding cannot take (an array view, a depth cube, a multisampled image)
    // are refused by the group's check against its layout: the sky is left out.
    rr::Made<rr::BindGroup> group = render_device->create_bind_group(descriptor);
    // A refusal concerns this view alone, so the loop goes on with the others.
    if (!group) [[unlikely]] {
      std::string said =
          fmt::format("The Skybox image {} is left out: {}", skybox.image.id().to_string(), group.error());
      const auto before = left_out->said.find(entity);
      if (before == left_out->said.end() || before->second != said) platform::log::warn(pd::LOG_TARGET, "{}", said);
      // The text is moved away here, so the comparison and the warning have to come first.
      still.insert_or_assign(entity, std::move(said));
      // A group from an earlier run may still be on the entity, and would keep the former image in
      // the sky.
      commands.entity(entity).remove<SkyboxBindGroup>();
      continue;
    }
    // The index goes with the group because the skybox buffer holds the records of several views,
    // and the draw has to pick this one's.
    commands.entity(entity).insert(SkyboxBindGroup{std::move(*group), index.get()});
  }
  left_out->said = std::move(still);
}

}  // namespace kelvra_core_pipeline::skybox
