#pragma once

// The samplers that bindless material slabs bind in sampler-array elements no material uses, module
// kelvra_pbr::material_bind_groups.

#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/gpu/descriptors.hpp>

namespace kelvra_pbr::material_bind_groups {

// Render world: one fallback sampler per sampler binding type. All three have the default settings
// (clamp to edge, nearest filtering); the comparison one also compares with `Always`.
struct FallbackBindlessResources {
  kelvra_render::render_resource::Sampler filtering_sampler;
  kelvra_render::render_resource::Sampler non_filtering_sampler;
  kelvra_render::render_resource::Sampler comparison_sampler;

  // The descriptors of the three samplers, in the order above.
  [[nodiscard]] static platform::gpu::SamplerDescriptor filtering_descriptor();
  [[nodiscard]] static platform::gpu::SamplerDescriptor non_filtering_descriptor();
  [[nodiscard]] static platform::gpu::SamplerDescriptor comparison_descriptor();

  [[nodiscard]] static FallbackBindlessResources create(const kelvra_render::renderer::RenderDevice& device);
};

}  // namespace kelvra_pbr::material_bind_groups
