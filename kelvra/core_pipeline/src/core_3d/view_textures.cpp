#include "kelvra_core_pipeline/core_3d/view_textures.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>

#include "kelvra_core_pipeline/core_3d/transmission_texture.hpp"

namespace kelvra_core_pipeline::core_3d {

namespace view_textures {

namespace gpu = platform::gpu;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_render::texture::CachedTexture;

// A camera's render target; a camera without one (no primary window) is a key of its own.
struct TargetKey {
  std::optional<NormalizedRenderTarget> target;

  friend bool operator==(const TargetKey&, const TargetKey&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return target ? platform::base::hash_combine(1, target->fixed_hash()) : platform::base::hash_u64(0);
  }
};

// A target with a second part that views must agree in to share a texture: the sample count of
// the depth texture, the HDR flag of the transmission texture.
struct TargetWithKey {
  TargetKey target;
  std::uint32_t part = 0;

  friend bool operator==(const TargetWithKey&, const TargetWithKey&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_combine(target.fixed_hash(), part);
  }
};

gpu::TextureDescriptor texture_descriptor(const char* label, vecmath::UVec2 size, std::uint32_t samples,
                                          gpu::TextureFormat format, gpu::TextureUsages usage) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = label;
  descriptor.size = gpu::Extent3d{size.x, size.y, 1};
  descriptor.mip_level_count = 1;
  descriptor.sample_count = samples;
  descriptor.dimension = gpu::TextureDimension::D2;
  descriptor.format = format;
  descriptor.usage = usage;
  return descriptor;
}

gpu::SamplerDescriptor transmission_sampler_descriptor() {
  gpu::SamplerDescriptor descriptor;
  descriptor.label = "view_transmission_sampler";
  descriptor.address_mode_u = gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_v = gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_w = gpu::AddressMode::ClampToEdge;
  descriptor.mag_filter = gpu::FilterMode::Linear;
  descriptor.min_filter = gpu::FilterMode::Linear;
  descriptor.mipmap_filter = gpu::FilterMode::Nearest;
  descriptor.lod_min_clamp = 0.0F;
  descriptor.lod_max_clamp = 32.0F;
  descriptor.compare = std::nullopt;
  descriptor.anisotropy_clamp = 1;
  descriptor.border_color = std::nullopt;
  return descriptor;
}

}  // namespace view_textures

void prepare_core_3d_depth_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    DepthTextureViewQuery views_3d) {
  namespace vt = view_textures;
  using platform::gpu::TextureUsages;

  platform::base::HashMap<vt::TargetKey, TextureUsages> render_target_usage;
  for (auto [entity, camera, extracted_view, depth_prepass, camera_3d, msaa] : views_3d.iter()) {
    const kelvra_render::RetainedViewEntity& key = extracted_view.retained_view_entity;
    if (opaque_3d_phases->get(key) == nullptr || alpha_mask_3d_phases->get(key) == nullptr ||
        transmissive_3d_phases->get(key) == nullptr || transparent_3d_phases->get(key) == nullptr)
      continue;
    TextureUsages usage = platform::gpu::texture_usages_from_bits_truncate(camera_3d.depth_texture_usages.field0);
    if (depth_prepass) usage = usage | TextureUsages::COPY_SRC;
    auto [found, inserted] = render_target_usage.try_emplace(vt::TargetKey{camera.target}, usage);
    if (!inserted) found->second = found->second | usage;
  }

  platform::base::HashMap<vt::TargetWithKey, kelvra_render::texture::CachedTexture> textures;
  for (auto [entity, camera, extracted_view, depth_prepass, camera_3d, msaa] : views_3d.iter()) {
    if (!camera.target_pixel_size) continue;
    vt::TargetWithKey key{vt::TargetKey{camera.target}, msaa.samples()};
    auto found = textures.find(key);
    if (found == textures.end()) {
      const auto usage = render_target_usage.find(key.target);
      if (usage == render_target_usage.end())
        platform::base::panic("The depth texture usage should already exist for this target");
      found = textures
                  .emplace(std::move(key),
                           texture_cache->get(*render_device,
                                              vt::texture_descriptor("view_depth_texture", *camera.target_pixel_size,
                                                                     msaa.samples(),
                                                                     platform::gpu::TextureFormat::Depth32Float,
                                                                     usage->second)))
                  .first;
    }
    std::optional<float> clear_value;
    if (const auto* clear = std::get_if<kelvra_camera::Camera3dDepthLoadOp::Clear>(&camera_3d.depth_load_op))
      clear_value = clear->field0;
    commands.entity(entity).insert(kelvra_render::view::ViewDepthTexture(found->second, clear_value));
  }
}

void prepare_core_3d_transmission_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    TransmissionTextureViewQuery views_3d) {
  namespace vt = view_textures;
  using platform::gpu::TextureFormat;
  using platform::gpu::TextureUsages;

  platform::base::HashMap<vt::TargetWithKey, kelvra_render::texture::CachedTexture> textures;
  for (auto [entity, camera, camera_3d, extracted_view] : views_3d.iter()) {
    const kelvra_render::RetainedViewEntity& key = extracted_view.retained_view_entity;
    if (opaque_3d_phases->get(key) == nullptr || alpha_mask_3d_phases->get(key) == nullptr ||
        transparent_3d_phases->get(key) == nullptr)
      continue;
    const auto* transmissive_3d_phase = transmissive_3d_phases->get(key);
    if (transmissive_3d_phase == nullptr) continue;
    if (!camera.target_pixel_size) continue;
    if (camera_3d.screen_space_specular_transmission_steps == 0 || transmissive_3d_phase->items.empty()) continue;

    vt::TargetWithKey texture_key{vt::TargetKey{camera.target}, extracted_view.hdr ? 1U : 0U};
    auto found = textures.find(texture_key);
    if (found == textures.end()) {
      const TextureFormat format = extracted_view.hdr ? TextureFormat::Rgba16Float : TextureFormat::Rgba8UnormSrgb;
      found = textures
                  .emplace(std::move(texture_key),
                           texture_cache->get(*render_device,
                                              vt::texture_descriptor("view_transmission_texture",
                                                                     *camera.target_pixel_size, 1, format,
                                                                     TextureUsages::TEXTURE_BINDING |
                                                                         TextureUsages::COPY_DST)))
                  .first;
    }
    commands.entity(entity).insert(ViewTransmissionTexture{
        .texture = found->second.texture,
        .view = found->second.default_view,
        .sampler = render_device->create_sampler(vt::transmission_sampler_descriptor()),
    });
  }
}

kelvra_ecs::SystemConfigs prepare_core_3d_depth_textures_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_core_3d_depth_textures>());
}

kelvra_ecs::SystemConfigs prepare_core_3d_transmission_textures_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_core_3d_transmission_textures>());
}

}  // namespace kelvra_core_pipeline::core_3d
