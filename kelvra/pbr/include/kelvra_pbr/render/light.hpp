#pragma once

// The render world's light and shadow data, module kelvra_pbr::render::light.
//
// Stand-ins: the resources and view components that the mesh view bind groups read, with no
// content of their own yet. The systems that fill them (light extraction and preparation, the
// shadow views) come with the light work; until then `prepare_fallback_view_lights` (module
// kelvra_pbr::render::mesh_view_bindings) gives every view zeroed light records and 1x1 shadow maps.

#include "kelvra_pbr/render/opaque_record.hpp"

#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>

#include <cstdint>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_pbr::render::light {

// One view's light record in the shader (`Lights`): 4064 bytes.
using GpuLights = OpaqueRecord<4064>;

// Render-world resource: the per-view light records, one slot per view; no GPU buffer until the
// first write.
struct LightMeta {
  kelvra_render::render_resource::DynamicUniformBuffer<GpuLights> view_gpu_lights;
};

// Render-world component of a view: the byte offset of its record in `LightMeta`, the dynamic
// offset of group 0, binding 1.
struct ViewLightsUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewLightsUniformOffset, ViewLightsUniformOffset) noexcept = default;
};

// Render-world resource: the comparison samplers of the point-light and directional-light shadow
// maps (linear filtering, clamped, compared greater-or-equal for reversed depth).
struct ShadowSamplers {
  kelvra_render::render_resource::Sampler point_light_comparison_sampler;
  kelvra_render::render_resource::Sampler directional_light_comparison_sampler;

  // Made on the world's `RenderDevice` (missing: the world's missing-resource stop).
  [[nodiscard]] static ShadowSamplers from_world(kelvra_ecs::World& world);
};

// Render-world component of a view: its shadow maps, the point lights' as a depth cube array, the
// directional lights' as a depth 2D array.
struct ViewShadowBindings {
  kelvra_render::render_resource::TextureView point_light_depth_texture_view;
  kelvra_render::render_resource::TextureView directional_light_depth_texture_view;
};

}  // namespace kelvra_pbr::render::light
