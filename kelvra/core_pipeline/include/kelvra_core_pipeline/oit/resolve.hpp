#pragma once

// The resolve side of order-independent transparency: after the main transparent pass, one
// fullscreen draw per OIT view sorts each pixel's stored fragments by depth, blends them front to
// back over the view's colour target and resets the pixel's counter for the next frame.

#include <cstdint>
#include <string_view>

#include <kelvra_app/plugin.hpp>

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_app {
class SubApp;
}

namespace kelvra_core_pipeline::oit::resolve {

// The fewest storage buffers per shader stage a device must offer for the resolve (layers and ids).
inline constexpr std::uint32_t OIT_REQUIRED_STORAGE_BUFFERS = 2;

// Whether the device can store and resolve transparent fragments: fragment shaders must be able to
// write storage buffers and a stage must take at least `OIT_REQUIRED_STORAGE_BUFFERS` of them. With
// `warn`, the first missing capability is logged once at warning level.
[[nodiscard]] bool is_oit_supported(const kelvra_render::renderer::RenderAdapter& adapter,
                                    const kelvra_render::renderer::RenderDevice& device, bool warn);

// Adds `OitResolveNode`, wrapped in a `ViewNodeRunner`, to the render sub-app's `Core3d` graph under
// `OitResolvePass` (edges are the caller's).
void add_oit_resolve_node(kelvra_app::SubApp& render_app);

// Embeds "oit_resolve.wgsl" at build; at finish, on a supporting device, adds the pipeline queueing
// (`RenderSystems::Queue`) and the bind group preparation (`RenderSystems::PrepareBindGroups`) and
// creates `OitResolvePipeline`. The node itself is added by `OrderIndependentTransparencyPlugin`.
struct OitResolvePlugin : kelvra_app::PluginBase<OitResolvePlugin> {
  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::oit::resolve
