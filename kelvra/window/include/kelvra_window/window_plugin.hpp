#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_window {

// The plugin of the window model. A default-constructed value holds the
// default window settings.
//
// Stand-in: it has no settings yet (no primary window description, no exit
// conditions) and its build adds nothing: no window entity is spawned, no
// window messages are registered and the app never exits because a window
// closed.
struct WindowPlugin : kelvra_app::PluginBase<WindowPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_window
