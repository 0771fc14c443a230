#pragma once

// Clustered decals, module kelvra_pbr::decal::clustered.
//
// Clustered decals are never usable on the devices this renderer targets, so their resources are
// stand-ins without content and their view entries are never made; the mesh view bind groups still
// ask for them, so that the decal bindings arrive in one place when they become usable.

#include <optional>

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::decal::clustered {

// Whether clustered decals can be bound and drawn: never on the devices this renderer targets.
[[nodiscard]] constexpr bool clustered_decals_are_usable(
    const kelvra_render::renderer::RenderDevice&, const kelvra_render::renderer::RenderAdapter&) noexcept {
  return false;
}

// Render-world resource: the GPU buffer of the frame's decals (stand-in, empty).
struct DecalsBuffer {};

// Render-world resource: the frame's clustered decals (stand-in, empty).
struct RenderClusteredDecals {};

// Group 1, bindings 5 to 7 of one view: the decal buffer, textures and sampler.
struct RenderViewClusteredDecalBindGroupEntries {
  // None while clustered decals are not usable, which is always.
  [[nodiscard]] static std::optional<RenderViewClusteredDecalBindGroupEntries> get(
      const RenderClusteredDecals& decals, const DecalsBuffer& buffer,
      const kelvra_render::renderer::RenderDevice& device,
      const kelvra_render::renderer::RenderAdapter& adapter) {
    if (!clustered_decals_are_usable(device, adapter)) return std::nullopt;
    static_cast<void>(decals);
    static_cast<void>(buffer);
    return RenderViewClusteredDecalBindGroupEntries{};
  }
};

}  // namespace kelvra_pbr::decal::clustered
