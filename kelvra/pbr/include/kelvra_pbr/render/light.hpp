#pragma once

// The render world's light and shadow data, module kelvra_pbr::render::light: the views' GPU
// light blocks, the shadow-map samplers and the views' shadow maps, which the mesh view bind
// groups read.
//
// - `LightMeta`: the frame's `GpuLights` blocks, one per prepared view; each view's
//   `ViewLightsUniformOffset` names its block.
// - `ShadowSamplers`: the two comparison samplers, made once at render start-up by
//   `init_shadow_samplers`.
// - Light preparation (light/prepare.hpp) writes the blocks and gives each view its shadow maps
//   (`ViewShadowBindings`, light/shadow_views.hpp).

#include "kelvra_pbr/render/light/gpu_lights.hpp"

#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/gpu/descriptors.hpp>

#include <cstdint>

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::render::light {

// Render-world resource: the views' light blocks of the current frame in one dynamic uniform
// buffer (usage copy-destination and uniform, no label), one slot per view; no GPU buffer until
// the first write. The buffer grows to the frame's view count and never shrinks.
struct LightMeta {
  kelvra_render::render_resource::DynamicUniformBuffer<GpuLights> gpu_lights_buffer;
};

// Render-world component of a view: the byte offset of its record in `LightMeta`, the dynamic
// offset of group 0, binding 1.
struct ViewLightsUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewLightsUniformOffset, ViewLightsUniformOffset) noexcept = default;
};

// Render-world resource: the comparison samplers of the point-light shadow maps (group 0, binding
// 3) and of the directional and spot shadow maps (binding 6). Both have the settings of
// `shadow_sampler_descriptor`; each is its own GPU object.
struct ShadowSamplers {
  kelvra_render::render_resource::Sampler point_light_comparison_sampler;
  kelvra_render::render_resource::Sampler directional_light_comparison_sampler;
};

// The shadow maps' sampler: clamped to the edge on all three axes, linear magnification and
// minification, nearest mip selection, levels 0 to 32, compared greater-or-equal (depth is
// reversed), no anisotropy, no label and no border colour. A lookup answers the filtered result of
// comparing the reference depth with the texels around the sample point.
[[nodiscard]] platform::gpu::SamplerDescriptor shadow_sampler_descriptor();

// `RenderStartup` system: makes the two shadow samplers, one device call each, and queues the
// insertion of `ShadowSamplers`, which replaces a value already there.
void init_shadow_samplers(kelvra_ecs::Commands commands,
                          kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device);

}  // namespace kelvra_pbr::render::light
