#pragma once

// Clustered decals, module kelvra_pbr::decal::clustered.

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::decal::clustered {

// Whether clustered decals can be bound and drawn: never on the devices this renderer targets.
[[nodiscard]] constexpr bool clustered_decals_are_usable(const kelvra_render::renderer::RenderDevice&,
                                                         const kelvra_render::renderer::RenderAdapter&) noexcept {
  return false;
}

}  // namespace kelvra_pbr::decal::clustered
