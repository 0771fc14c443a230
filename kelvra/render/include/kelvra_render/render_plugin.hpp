#pragma once

#include "kelvra_render/settings.hpp"

#include <kelvra_app/plugin.hpp>

namespace kelvra_render {

// The plugin of the renderer, holding how the GPU device is created.
//
// Stand-in: it holds the creation settings only, and its build adds nothing.
// No GPU device is created and no render sub-app, render schedules or
// extraction exist, so nothing is ever drawn.
struct RenderPlugin : kelvra_app::PluginBase<RenderPlugin> {
  RenderCreation render_creation{};

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_render
