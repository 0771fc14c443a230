#pragma once

// Stand-ins for the per-view components that the mesh view commands read and that the light, fog,
// light-probe, screen-space-reflection and mesh-view-bind-group preparation will own. Each carries
// only what drawing reads; the preparation that fills them replaces this header with the owners'
// own, under the same names.

#include <kelvra_render/render_resource/bind_group.hpp>

#include <cstdint>

namespace kelvra_pbr::render::light {

// The byte offset of the view's record in the light uniform buffer.
struct ViewLightsUniformOffset {
  std::uint32_t offset = 0;
  friend constexpr bool operator==(ViewLightsUniformOffset, ViewLightsUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::render::light

namespace kelvra_pbr::fog {

// The byte offset of the view's record in the fog uniform buffer.
struct ViewFogUniformOffset {
  std::uint32_t offset = 0;
  friend constexpr bool operator==(ViewFogUniformOffset, ViewFogUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::fog

namespace kelvra_pbr::light_probe {

// The byte offset of the view's record in the light-probe uniform buffer.
struct ViewLightProbesUniformOffset {
  std::uint32_t offset = 0;
  friend constexpr bool operator==(ViewLightProbesUniformOffset, ViewLightProbesUniformOffset) noexcept = default;
};

// The byte offset of the view's environment-map transform in its uniform buffer.
struct ViewEnvironmentMapUniformOffset {
  std::uint32_t offset = 0;
  friend constexpr bool operator==(ViewEnvironmentMapUniformOffset, ViewEnvironmentMapUniformOffset) noexcept =
      default;
};

}  // namespace kelvra_pbr::light_probe

namespace kelvra_pbr::ssr {

// The byte offset of the view's record in the screen-space-reflection settings buffer.
struct ViewScreenSpaceReflectionsUniformOffset {
  std::uint32_t offset = 0;
  friend constexpr bool operator==(ViewScreenSpaceReflectionsUniformOffset,
                                   ViewScreenSpaceReflectionsUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::ssr

namespace kelvra_pbr::render::mesh_view_bindings {

// The view's mesh view bind groups: the main group (0), the binding-array group (1) and the empty
// group that passes without the second use.
struct MeshViewBindGroup {
  kelvra_render::render_resource::BindGroup main;
  kelvra_render::render_resource::BindGroup binding_array;
  kelvra_render::render_resource::BindGroup empty;
};

}  // namespace kelvra_pbr::render::mesh_view_bindings
