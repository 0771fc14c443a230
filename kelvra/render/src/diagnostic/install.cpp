/*
 * Puts a new diagnostics recorder and the shared store for its results into the render world. The
 * overload taking settings does so only when they are enabled and otherwise leaves the world
 * untouched.
 */
#include "kelvra_render/diagnostic/install.hpp"

#include "kelvra_ecs/world/world.hpp"
#include "kelvra_render/diagnostic/internal.hpp"
#include "kelvra_render/diagnostic/shared_render_diagnostics.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"

namespace kelvra_render::diagnostic {

void install_diagnostics_recorder(kelvra_ecs::World& render_world, const renderer::RenderDevice& device,
                                  const renderer::RenderQueue& queue) {
  render_world.insert_resource(internal::DiagnosticsRecorder(device, queue));
  // Where the render system delivers each frame's diagnostics; one already there keeps its content.
  render_world.init_resource<SharedRenderDiagnostics>();
}

// The result tells whether a recorder was installed, so a false return means the recorder resource
// may be absent.
bool install_diagnostics_recorder(kelvra_ecs::World& render_world, const RenderDiagnosticsSettings& settings,
                                  const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
  if (!settings.enabled) return false;
  install_diagnostics_recorder(render_world, device, queue);
  return true;
}

}  // namespace kelvra_render::diagnostic
