/*
 * Prepares what the ambient occlusion passes need for each view. Settings are first copied from
 * cameras to their render entities; from these the later systems choose a pipeline, get the
 * textures and a thickness buffer, and finally build the bind groups. The systems hand data on
 * through components, so each finds only the views an earlier one has equipped: bind groups need
 * the inserted resources, and those need the extracted settings. SsaoNode::run then uses the
 * pipeline id and the bind groups.
 */
#include "kelvra_pbr/ssao/prepare.hpp"

#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::ssao {

namespace ssao_prepare_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

constexpr std::string_view LOG_TARGET = "kelvra_pbr::ssao";

// Binding numbers are the positions in resources, so the order of the list has to match the
// layout. A resource added in the middle shifts the number of each one after it.
rr::BindGroup bind_group(const kelvra_render::renderer::RenderDevice& device, std::string label,
                         const rr::BindGroupLayout& layout, std::vector<gpu::BindingResource> resources) {
  gpu::BindGroupDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.layout = layout.value;
  for (std::uint32_t binding = 0; binding < resources.size(); ++binding)
    descriptor.entries.push_back({binding, std::move(resources[binding])});
  return rr::BindGroup(device.gpu_device().create_bind_group(descriptor));
}

// Leaving the size out makes the binding run to the end of the buffer.
gpu::BindingResource whole(const rr::Buffer& buffer) { return gpu::BufferBinding{buffer.value(), 0, std::nullopt}; }

}  // namespace ssao_prepare_detail

// Both usages are needed, since the passes write these textures as storage and read them as bound
// textures. Storage textures can't be multisampled, hence the single sample.
platform::gpu::TextureDescriptor ssao_texture_descriptor(std::string_view label, vecmath::UVec2 size,
                                                         std::uint32_t mip_levels, platform::gpu::TextureFormat format) {
  namespace gpu = platform::gpu;
  gpu::TextureDescriptor descriptor;
  descriptor.label = std::string(label);
  descriptor.size = gpu::Extent3d{size.x, size.y, 1};
  descriptor.mip_level_count = mip_levels;
  descriptor.sample_count = 1;
  descriptor.dimension = gpu::TextureDimension::D2;
  descriptor.format = format;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
  return descriptor;
}

void extract_ssao_settings(kelvra_ecs::Commands commands, kelvra_render::Extract<SsaoCameras> cameras) {
  for (auto [render_entity, camera, settings, msaa] : cameras->iter()) {
    // Checked before the render entity is looked up, so a multisampled camera gets nothing
    // inserted and logs an error each time this runs.
    if (msaa.samples() > 1) {
      platform::log::error(ssao_prepare_detail::LOG_TARGET,
                           "SSAO is being used which requires Msaa::Off, but Msaa is currently set to Msaa::{}",
                           msaa.name());
      continue;
    }
    auto twin = commands.get_entity(render_entity.id());
    if (!twin) platform::base::panic("SSAO entity wasn't synced.");
    if (camera.is_active) {
      twin->insert(settings);
    } else {
      // Without the settings the entity no longer matches the queries of prepare_ssao_pipelines
      // and prepare_ssao_textures.
      twin->remove<ScreenSpaceAmbientOcclusion>();
    }
  }
}

void prepare_ssao_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedComputePipelines<SsaoPipelines>> pipelines,
    kelvra_ecs::Res<SsaoPipelines> ssao_pipelines,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ScreenSpaceAmbientOcclusion&,
                                 kelvra_ecs::Has<kelvra_render::camera::TemporalJitter>>>
        views) {
  for (auto [entity, settings, temporal_jitter] : views.iter()) {
    // Quality level and jitter are what vary the occlusion pipeline between views; the other two
    // passes take theirs straight from SsaoPipelines. SsaoNode::run looks the resulting id up in
    // the cache.
    const SsaoPipelineKey key{settings.quality_level, temporal_jitter};
    commands.entity(entity).insert(SsaoPipelineId{pipelines->specialize(*pipeline_cache, *ssao_pipelines, key)});
  }
}

// Lowest byte first, whatever the host's byte order: 1.0 has the bits 0x3F800000 and gives 00, 00,
// 80, 3F.
std::array<std::uint8_t, 4> thickness_uniform_bytes(float thickness) noexcept {
  const auto bits = std::bit_cast<std::uint32_t>(thickness);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 24)};
}

void prepare_ssao_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&,
                                 const ScreenSpaceAmbientOcclusion&>>
        views) {
  namespace gpu = platform::gpu;
  namespace rr = kelvra_render::render_resource;
  kelvra_render::texture::TextureCache& cache = texture_cache.get_mut();
  const kelvra_render::renderer::RenderDevice& device = *render_device;
  for (auto [entity, camera, settings] : views.iter()) {
    if (!camera.viewport_pixel_size) continue;
    const vecmath::UVec2 size = *camera.viewport_pixel_size;
    // The longer side is compared, and it is also what limits how many mip levels a texture can
    // have: 5 levels, for example, need at least 16 pixels.
    if (std::max(size.x, size.y) < MIN_VIEWPORT_EXTENT) continue;
    bool refused = false;
    const auto texture = [&](std::string_view label, std::uint32_t mip_levels,
                             gpu::TextureFormat format) -> std::optional<kelvra_render::texture::CachedTexture> {
      // After one refusal the remaining textures aren't requested, so a view logs a single warning
      // per run.
      if (refused) return std::nullopt;
      auto made = cache.get(device, ssao_texture_descriptor(label, size, mip_levels, format));
      if (made) [[likely]] return std::move(*made);
      kelvra_render::texture::warn_refused("kelvra_pbr::ssao", "the ambient occlusion of its view", made.error());
      refused = true;
      return std::nullopt;
    };
    auto preprocessed_depth = texture("ssao_preprocessed_depth_texture", PREPROCESSED_DEPTH_MIP_LEVELS,
                                      gpu::TextureFormat::R16Float);
    auto noisy = texture("ssao_noisy_texture", 1, gpu::TextureFormat::R16Float);
    auto occlusion = texture("ssao_texture", 1, gpu::TextureFormat::R16Float);
    auto depth_differences = texture("ssao_depth_differences_texture", 1, gpu::TextureFormat::R32Uint);
    // Removes what an earlier run inserted, so that prepare_ssao_bind_groups doesn't go on
    // building groups from old textures. Past this point all four optionals hold a texture.
    if (refused) [[unlikely]] {
      commands.entity(entity).remove<ScreenSpaceAmbientOcclusionResources>();
      continue;
    }

    const std::array<std::uint8_t, 4> thickness = thickness_uniform_bytes(settings.constant_object_thickness);
    // Made anew on each run, so a changed thickness setting needs no write to an existing buffer.
    rr::Buffer thickness_buffer = rr::or_panic(
        device.create_buffer_with_data({"thickness_buffer", thickness, gpu::BufferUsages::UNIFORM}));

    commands.entity(entity).insert(ScreenSpaceAmbientOcclusionResources{
        std::move(*preprocessed_depth), std::move(*noisy), std::move(*occlusion), std::move(*depth_differences),
        std::move(thickness_buffer)});
  }
}

void prepare_ssao_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<SsaoPipelines> pipelines, kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_render::globals::GlobalsBuffer> globals_buffer,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ScreenSpaceAmbientOcclusionResources&,
                                 const kelvra_core_pipeline::prepass::ViewPrepassTextures&>>
        views) {
  namespace gpu = platform::gpu;
  namespace rr = kelvra_render::render_resource;
  using ssao_prepare_detail::bind_group;
  using ssao_prepare_detail::whole;
  const std::optional<gpu::BindingResource> view_binding = view_uniforms->uniforms.binding();
  const std::optional<gpu::BindingResource> globals_binding = globals_buffer->buffer.binding();
  // Both buffers serve every view, so if either has no binding, no view can get its groups.
  if (!view_binding || !globals_binding) return;
  const kelvra_render::renderer::RenderDevice& device = *render_device;
  const SsaoPipelines& ssao = *pipelines;

  for (auto [entity, resources, prepass_textures] : views.iter()) {
    const rr::TextureView* depth = prepass_textures.depth_view();
    const rr::TextureView* normals = prepass_textures.normal_view();
    if (depth == nullptr || normals == nullptr) continue;

    // view_binding is copied and not moved, since each view needs it; the dynamic offset passed at
    // dispatch tells the views apart.
    rr::BindGroup common = bind_group(
        device, "ssao_common_bind_group", ssao.common_bind_group_layout,
        {ssao.point_clamp_sampler.value(), ssao.linear_clamp_sampler.value(), *view_binding});

    // Binding 0 is the prepass depth, and the mip levels of the preprocessed texture follow from
    // binding 1 up.
    std::vector<gpu::BindingResource> preprocess{depth->value()};
    for (std::uint32_t level = 0; level < PREPROCESSED_DEPTH_MIP_LEVELS; ++level) {
      gpu::TextureViewDescriptor mip;
      mip.label = "ssao_preprocessed_depth_texture_mip_view";
      mip.format = gpu::TextureFormat::R16Float;
      mip.dimension = gpu::TextureViewDimension::D2;
      mip.aspect = gpu::TextureAspect::All;
      mip.base_mip_level = level;
      // A storage binding may cover only one mip level, so each level gets a view of its own.
      mip.mip_level_count = 1;
      preprocess.emplace_back(
          rr::or_panic(resources.preprocessed_depth_texture.texture.create_view(mip)).value());
    }
    rr::BindGroup preprocess_depth = bind_group(device, "ssao_preprocess_depth_bind_group",
                                                ssao.preprocess_depth_bind_group_layout, std::move(preprocess));

    rr::BindGroup occlusion = bind_group(
        device, "ssao_ssao_bind_group", ssao.ssao_bind_group_layout,
        {resources.preprocessed_depth_texture.default_view.value(), normals->value(), ssao.hilbert_index_lut.value(),
         resources.ssao_noisy_texture.default_view.value(), resources.depth_differences_texture.default_view.value(),
         *globals_binding, whole(resources.thickness_buffer)});

    // The first two textures are also bindings 3 and 4 of the occlusion group, which is how that
    // pass hands its result to the denoiser.
    rr::BindGroup denoise = bind_group(
        device, "ssao_spatial_denoise_bind_group", ssao.spatial_denoise_bind_group_layout,
        {resources.ssao_noisy_texture.default_view.value(), resources.depth_differences_texture.default_view.value(),
         resources.screen_space_ambient_occlusion_texture.default_view.value()});

    commands.entity(entity).insert(
        SsaoBindGroups{std::move(common), std::move(preprocess_depth), std::move(occlusion), std::move(denoise)});
  }
}

}  // namespace kelvra_pbr::ssao
