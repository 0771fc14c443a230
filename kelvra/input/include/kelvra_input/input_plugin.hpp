#pragma once

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_input {

// The set of every input system, all in PreUpdate. Nothing orders it against other work.
struct InputSystems : kelvra_ecs::SystemSetBase<InputSystems> {
  static constexpr std::string_view NAME = "InputSystems";
};

// The plugin of the input subsystem.
//
// Stand-in: its build adds nothing yet. No input messages, no button or axis
// state resources and no input systems exist, so no input is ever seen.
struct InputPlugin : kelvra_app::PluginBase<InputPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_input
