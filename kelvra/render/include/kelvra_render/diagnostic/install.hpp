#pragma once

namespace kelvra_ecs {
class World;
}

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::diagnostic {

// Whether the renderer measures its frames. Off by default: nothing installs a recorder unless
// asked to.
struct RenderDiagnosticsSettings {
  bool enabled = false;
};

// Puts a fresh `internal::DiagnosticsRecorder` for `device` and `queue` into the render world,
// replacing one already there, and a `SharedRenderDiagnostics` when it has none.
void install_diagnostics_recorder(kelvra_ecs::World& render_world, const renderer::RenderDevice& device,
                                  const renderer::RenderQueue& queue);

// Installs a recorder when `settings` turn measuring on; answers whether it did.
bool install_diagnostics_recorder(kelvra_ecs::World& render_world, const RenderDiagnosticsSettings& settings,
                                  const renderer::RenderDevice& device, const renderer::RenderQueue& queue);

}  // namespace kelvra_render::diagnostic
