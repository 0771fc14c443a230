#include "kelvra_pbr/render/light.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/renderer/render_device.hpp>

namespace kelvra_pbr::render::light {

namespace {

kelvra_render::render_resource::Sampler comparison_sampler(
    const kelvra_render::renderer::RenderDevice& device) {
  platform::gpu::SamplerDescriptor descriptor;
  descriptor.mag_filter = platform::gpu::FilterMode::Linear;
  descriptor.min_filter = platform::gpu::FilterMode::Linear;
  descriptor.compare = platform::gpu::CompareFunction::GreaterEqual;
  return device.create_sampler(descriptor);
}

}  // namespace

ShadowSamplers ShadowSamplers::from_world(kelvra_ecs::World& world) {
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  return ShadowSamplers{comparison_sampler(device), comparison_sampler(device)};
}

}  // namespace kelvra_pbr::render::light
