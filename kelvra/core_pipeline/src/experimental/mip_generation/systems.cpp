/*
 * Prepares the GPU objects that reduce a view's depth to a mip pyramid for occlusion culling. One
 * system stores a dummy texture, and another queues four pipeline variants once and publishes them
 * as a resource if culling is supported. The presence of that resource gates the per-view work:
 * one system attaches a pyramid to each view, then another binds the view's depth, the pyramid's
 * mips and the shared sampler into one bind group. The functions at the end wrap these systems for
 * a schedule and fix their order.
 */
#include "kelvra_core_pipeline/experimental/mip_generation/systems.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/view_textures.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

namespace systems_detail {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::experimental::mip_generation";

}  // namespace systems_detail

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::renderer::RenderDevice;

// Run condition of the per-view group. The resource is inserted only when culling is supported, so
// its presence doubles as the support flag, and the systems behind it can take the pipelines as a
// plain Res.
bool downsample_depth_pipelines_exist(std::optional<kelvra_ecs::Res<DownsampleDepthPipelines>> pipelines) {
  return pipelines.has_value();
}

// Must have run before prepare_view_depth_pyramids, which takes this resource as a required Res
// and hands its view to every pyramid it creates.
void init_depth_pyramid_dummy_texture(kelvra_ecs::Commands commands,
                                      kelvra_ecs::Res<RenderDevice> render_device) {
  commands.insert_resource(DepthPyramidDummyTexture{create_depth_pyramid_dummy_texture(
      *render_device, "depth pyramid dummy texture", "depth pyramid dummy texture view")});
}

// Queues all four variants in a single run and publishes them together. On an unsupported platform
// no resource appears, which keeps the per-view systems switched off.
void create_downsample_depth_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<RenderDevice> render_device,
    kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<SpecializedDownsampleDepthPipelines> specialized_pipelines,
    kelvra_ecs::Res<kelvra_render::batching::gpu_preprocessing::GpuPreprocessingSupport>
        gpu_preprocessing_support,
    kelvra_ecs::Res<DownsampleDepthShader> shader, kelvra_ecs::Local<bool> has_run) {
  // Support is decided once, on the first frame, whatever the outcome.
  if (*has_run) return;
  *has_run = true;
  if (!gpu_preprocessing_support->is_culling_supported()) {
    platform::log::debug(systems_detail::LOG_TARGET, "Downsample depth is not supported on this platform.");
    return;
  }
  // Two layouts cover four pipelines: the source depth binding differs between single-sampled and
  // multisampled textures, while the first and second phase of each kind share a layout.
  const rr::BindGroupLayout layout = create_downsample_depth_bind_group_layout(*render_device, false);
  const rr::BindGroupLayout multisample_layout =
      create_downsample_depth_bind_group_layout(*render_device, true);
  gpu::SamplerDescriptor sampler;
  sampler.label = "depth pyramid sampler";
  // The ids start empty and are filled in by the queue lambda below. The order of the initializers
  // is the order of the struct's members: first, second, first_multisample, second_multisample.
  DownsampleDepthPipelines pipelines{
      DownsampleDepthPipeline{layout, std::nullopt, shader->shader},
      DownsampleDepthPipeline{layout, std::nullopt, shader->shader},
      DownsampleDepthPipeline{multisample_layout, std::nullopt, shader->shader},
      DownsampleDepthPipeline{multisample_layout, std::nullopt, shader->shader},
      or_panic(render_device->create_sampler(sampler)),
  };
  using Key = DownsampleDepthPipelineKey;
  // Takes the pipeline by reference, since the id has to land in the local struct before that
  // struct is moved into the world.
  const auto queue = [&](DownsampleDepthPipeline& pipeline, std::uint8_t bits) {
    pipeline.pipeline_id = specialized_pipelines->specialize(*pipeline_cache, pipeline, Key{bits});
  };
  // The key bits must agree with the layout each member was given above: only the two multisample
  // members carry MULTISAMPLE. The last one combines both flags.
  queue(pipelines.first, 0);
  queue(pipelines.second, Key::SECOND_PHASE);
  queue(pipelines.first_multisample, Key::MULTISAMPLE);
  queue(pipelines.second_multisample, Key::MULTISAMPLE | Key::SECOND_PHASE);
  commands.insert_resource(std::move(pipelines));
}

// Gives each view with a non-empty viewport a pyramid sized from that viewport, whose z and w hold
// width and height. A viewport of (100, 50, 1280, 720) asks for a pyramid based on 1280 x 720; the
// offset plays no part.
void prepare_view_depth_pyramids(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<RenderDevice> render_device,
    kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<DepthPyramidDummyTexture> dummy_texture, DepthPyramidViewQuery views) {
  for (auto [entity, view] : views.iter()) {
    const std::uint32_t width = view.viewport.z;
    const std::uint32_t height = view.viewport.w;
    // A texture of no texels cannot be made; such a view has nothing to cull against.
    if (width == 0 || height == 0) continue;
    auto pyramid = ViewDepthPyramid::create(*render_device, *texture_cache, dummy_texture->view, width, height,
                                            "view depth pyramid texture", "view depth pyramid texture view");
    if (!pyramid) [[unlikely]] {
      kelvra_render::texture::warn_refused("kelvra_core_pipeline::experimental::mip_generation",
                                           "the occlusion culling of a view", pyramid.error());
      // A pyramid from an earlier frame may still be attached; removing it keeps later systems
      // from using one that does not belong to the current viewport. The other views are still
      // processed.
      commands.entity(entity).remove<ViewDepthPyramid>();
      continue;
    }
    commands.entity(entity).insert(std::move(*pyramid));
  }
}

// Builds one bind group per view that has a pyramid. The query must yield a depth texture or a
// subview for each entity, because subview is dereferenced whenever depth is null.
void prepare_downsample_depth_view_bind_groups(kelvra_ecs::Commands commands,
                                               kelvra_ecs::Res<RenderDevice> render_device,
                                               kelvra_ecs::Res<DownsampleDepthPipelines> pipelines,
                                               DownsampleDepthBindGroupQuery views) {
  for (auto [entity, pyramid, depth, subview] : views.iter()) {
    // The view's own depth texture wins over a subview's when an entity has both.
    const bool multisampled = depth != nullptr && depth->texture.value().descriptor().sample_count >= 2;
    // A subview's depth is always bound as single-sampled, because multisampled can be true only
    // when the entity has its own depth texture. A sample count of 4 there picks the multisample
    // layout, a count of 1 the plain one.
    const rr::TextureView& source = depth != nullptr ? depth->view() : subview->depth_view;
    gpu::BindGroupDescriptor descriptor;
    descriptor.label =
        multisampled ? "downsample multisample depth bind group" : "downsample depth bind group";
    // The first-phase layout also serves the second phase, as both pipelines were created with the
    // same layout object.
    descriptor.layout = multisampled ? pipelines->first_multisample.bind_group_layout.value
                                     : pipelines->first.bind_group_layout.value;
    descriptor.entries.push_back(gpu::BindGroupEntry{0, source.value()});
    // Binding 0 is the source, so mip 0 goes to binding 1, mip 1 to binding 2 and so on. The
    // sampler sits at 13, so the mip count must not exceed 12 or two entries would share a number.
    for (std::uint32_t mip = 0; mip < DEPTH_PYRAMID_MIP_BINDINGS; ++mip)
      descriptor.entries.push_back(gpu::BindGroupEntry{mip + 1, pyramid.mips[mip].value()});
    descriptor.entries.push_back(gpu::BindGroupEntry{13, pipelines->sampler.value()});
    commands.entity(entity).insert(ViewDownsampleDepthBindGroup{
        rr::BindGroup(render_device->gpu_device().create_bind_group(descriptor))});
  }
}

kelvra_ecs::SystemConfigs init_depth_pyramid_dummy_texture_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&init_depth_pyramid_dummy_texture>());
}

kelvra_ecs::SystemConfigs create_downsample_depth_pipelines_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&create_downsample_depth_pipelines>());
}

kelvra_ecs::SystemConfigs prepare_view_depth_pyramids_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_view_depth_pyramids>());
}

kelvra_ecs::SystemConfigs prepare_downsample_depth_view_bind_groups_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_downsample_depth_view_bind_groups>());
}

// The bind groups refer to the mips of the pyramids attached by the first system, hence the chain.
// The run condition covers both systems, and the group waits for the core 3D depth textures that
// the bind groups read.
kelvra_ecs::SystemConfigs prepare_depth_pyramid_systems() {
  return kelvra_ecs::group(prepare_view_depth_pyramids_system(),
                           prepare_downsample_depth_view_bind_groups_system())
      .chain()
      .run_if(kelvra_ecs::into_system<&downsample_depth_pipelines_exist>())
      .after(kelvra_ecs::system_type_set<&core_3d::prepare_core_3d_depth_textures>());
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation
