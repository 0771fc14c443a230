// The lighting-pass id copy: its plugin, its shader text and its two render-world systems.

#include "kelvra_core_pipeline/deferred/copy_lighting_id.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <platform/gpu/descriptors.hpp>

#include "../texture_keys.hpp"
#include "deferred/copy_deferred_lighting_id.wgsl.hpp"
#include "kelvra_core_pipeline/deferred/copy_lighting_id_systems.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"

namespace kelvra_core_pipeline::deferred::copy_lighting_id {

namespace copy_lighting_id_detail {

// The embedded path is kelvra_core_pipeline/deferred/<file>.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::deferred";
// Used twice together with the namespace, once to embed the shader and once to build the path it
// is loaded from, so both uses must keep sharing these constants.
constexpr std::string_view FILE_NAME = "copy_deferred_lighting_id.wgsl";
constexpr const char* LAYOUT_LABEL = "copy_deferred_lighting_id_bind_group_layout";
constexpr const char* PIPELINE_LABEL = "copy_deferred_lighting_id_pipeline";
constexpr const char* TEXTURE_LABEL = "deferred_lighting_id_depth_texture_a";

}  // namespace copy_lighting_id_detail

namespace cd = copy_lighting_id_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// The returned view points into the embedded byte array, so it stays valid for the whole run and
// nobody has to free it. Its length comes from the array; do not count on a terminating zero.
std::string_view copy_deferred_lighting_id_shader_source() noexcept {
  const auto& bytes = kestry_embedded::deferred_copy_deferred_lighting_id_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Embeds the shader in the main app even when there is no render sub-app. With one, the pipeline
// is set up in `RenderStartup`, while the textures are prepared in the `Render` schedule, where
// views and their sizes can change.
void CopyDeferredLightingIdPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  kelvra_render::embed_shader(app, cd::NAMESPACE, cd::FILE_NAME, copy_deferred_lighting_id_shader_source());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  render_app->add_systems(kelvra_render::RenderStartup{},
                          into_system<&init_copy_deferred_lighting_id_pipeline>());
  render_app->add_systems(
      kelvra_render::Render{},
      into_configs(into_system<&prepare_deferred_lighting_id_textures>())
          .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareResources)));
}

// Describes a fullscreen draw whose output is the depth attachment: the fragment state lists no
// colour target. It touches no device or cache, so the caller decides when the pipeline is queued.
rr::RenderPipelineDescriptor copy_deferred_lighting_id_pipeline_descriptor(
    const rr::BindGroupLayout& layout, const FullscreenShader& fullscreen_shader,
    kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader) {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = cd::PIPELINE_LABEL;
  descriptor.layout = {layout};
  descriptor.vertex = fullscreen_shader.to_vertex_state();
  descriptor.primitive = gpu::PrimitiveState{};
  gpu::DepthStencilState depth;
  // Must match the texture the pass draws into; `prepare_deferred_lighting_id_textures` uses the
  // same constant.
  depth.format = DEFERRED_LIGHTING_PASS_ID_DEPTH_FORMAT;
  depth.depth_write_enabled = true;
  // The test always passes, so each covered pixel is overwritten whatever depth it held. With a
  // real comparison, ids from earlier contents could survive.
  depth.depth_compare = gpu::CompareFunction::Always;
  descriptor.depth_stencil = depth;
  // The default is one sample, in line with the sample count of 1 given to the texture below.
  descriptor.multisample = gpu::MultisampleState{};
  rr::FragmentState fragment;
  fragment.shader = std::move(fragment_shader);
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

// Creates the bind group layout, queues the pipeline and publishes both as one resource, so that
// bind groups can be made against the very layout the pipeline was built with.
void init_copy_deferred_lighting_id_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<FullscreenShader> fullscreen_shader,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
    kelvra_ecs::Res<rr::PipelineCache> pipeline_cache) {
  gpu::BindGroupLayoutDescriptor layout_descriptor;
  layout_descriptor.label = cd::LAYOUT_LABEL;
  // Binding 0 is a single-sampled unsigned integer texture for the fragment stage. Integer
  // textures cannot be filtered, so the layout has no sampler entry.
  layout_descriptor.entries.push_back(
      {0, gpu::ShaderStages::FRAGMENT,
       gpu::BindingType::texture(gpu::TextureSampleType::Uint, gpu::TextureViewDimension::D2, false),
       std::nullopt});
  rr::BindGroupLayout layout(render_device->gpu_device().create_bind_group_layout(layout_descriptor));

  // Only an id comes back from the queue; the pipeline itself has to be fetched from the cache
  // with it.
  const rr::CachedRenderPipelineId id =
      pipeline_cache->queue_render_pipeline(copy_deferred_lighting_id_pipeline_descriptor(
          layout, *fullscreen_shader,
          asset_server->load<kelvra_shader::Shader>(
              kelvra_asset::io::embedded::embedded_asset_path(cd::NAMESPACE, cd::FILE_NAME))));
  // `layout` is moved only now, after the descriptor has taken its own copy.
  commands.insert_resource(CopyDeferredLightingIdPipeline{std::move(layout), id});
}

// Gives each view with a `DeferredPrepass` and a target size its own request to the texture cache.
// Unlike the core 3D textures, there is no map that lets cameras on one target share an entry.
void prepare_deferred_lighting_id_textures(
    kelvra_ecs::Commands commands,
    kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&>,
                      kelvra_ecs::With<prepass::DeferredPrepass>>
        views) {
  kelvra_render::texture::TextureCache& cache = texture_cache.get_mut();
  for (auto [entity, camera] : views.iter()) {
    if (!camera.target_pixel_size) continue;
    // `RENDER_ATTACHMENT` is for the pass that writes the ids as depth, `COPY_SRC` for copying
    // them out again.
    const gpu::TextureDescriptor descriptor = texture_keys::texture_descriptor(
        cd::TEXTURE_LABEL, *camera.target_pixel_size, 1, DEFERRED_LIGHTING_PASS_ID_DEPTH_FORMAT,
        gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC);
    auto made = cache.get(*render_device, descriptor);
    if (!made) [[unlikely]] {
      kelvra_render::texture::warn_refused("kelvra_core_pipeline::deferred", "the deferred lighting of a camera",
                                           made.error());
      // Removes a texture left from an earlier run, which could have an outdated size, so that the
      // view is seen as having none. The loop then goes on with the other views.
      commands.entity(entity).remove<DeferredLightingIdDepthTexture>();
      continue;
    }
    commands.entity(entity).insert(DeferredLightingIdDepthTexture{std::move(*made)});
  }
}

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id
