#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_input {

// The plugin of the input subsystem.
//
// Stand-in: its build adds nothing yet. No input messages, no button or axis
// state resources and no input systems exist, so no input is ever seen.
struct InputPlugin : kelvra_app::PluginBase<InputPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_input
