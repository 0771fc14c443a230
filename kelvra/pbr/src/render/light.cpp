/*
 * Builds the point and directional shadow samplers and stores them as the `ShadowSamplers`
 * resource; both come from the same descriptor, so they filter and compare alike.
 */
#include "kelvra_pbr/render/light.hpp"

#include <kelvra_render/renderer/render_device.hpp>

#include <optional>
#include <utility>

namespace kelvra_pbr::render::light {

platform::gpu::SamplerDescriptor shadow_sampler_descriptor() {
  namespace gpu = platform::gpu;
  gpu::SamplerDescriptor descriptor;
  descriptor.label = std::nullopt;
  descriptor.address_mode_u = gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_v = gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_w = gpu::AddressMode::ClampToEdge;
  descriptor.mag_filter = gpu::FilterMode::Linear;
  descriptor.min_filter = gpu::FilterMode::Linear;
  descriptor.mipmap_filter = gpu::FilterMode::Nearest;
  descriptor.lod_min_clamp = 0.0F;
  descriptor.lod_max_clamp = 32.0F;
  // The comparison passes where the reference depth is at least the stored one. It goes with
  // shadow maps cleared to 0, where a greater depth is nearer to the light, so an untouched texel
  // counts as lit.
  descriptor.compare = gpu::CompareFunction::GreaterEqual;
  descriptor.anisotropy_clamp = 1;
  descriptor.border_color = std::nullopt;
  return descriptor;
}

void init_shadow_samplers(kelvra_ecs::Commands commands,
                          kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device) {
  const platform::gpu::SamplerDescriptor point = shadow_sampler_descriptor();
  const platform::gpu::SamplerDescriptor directional = point;
  ShadowSamplers samplers{or_panic(device->create_sampler(point)), or_panic(device->create_sampler(directional))};
  commands.insert_resource(std::move(samplers));
}

}  // namespace kelvra_pbr::render::light
