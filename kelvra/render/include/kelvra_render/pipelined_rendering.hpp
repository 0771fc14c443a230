#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_render::pipelined_rendering {

// Moves the render sub-app to its own render thread, so that rendering of one
// frame overlaps the main update of the next.
//
// Stand-in: its build and cleanup do nothing yet. No render thread is
// started; there is no render sub-app to move.
struct PipelinedRenderingPlugin : kelvra_app::PluginBase<PipelinedRenderingPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::pipelined_rendering

namespace kelvra_render {
using pipelined_rendering::PipelinedRenderingPlugin;
}  // namespace kelvra_render
