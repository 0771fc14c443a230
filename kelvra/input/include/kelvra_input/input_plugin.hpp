#pragma once

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_input {

// The set of every input system, all in PreUpdate. Nothing orders it against other work.
struct InputSystems : kelvra_ecs::SystemSetBase<InputSystems> {
  static constexpr std::string_view NAME = "InputSystems";
};

// Makes device input available: registers the keyboard, mouse, gesture and touch messages, creates
// the button stores, the accumulated mouse motion and scrolling and the touches, and puts the input
// systems into PreUpdate, all in InputSystems. The gamepad input is not built yet.
struct InputPlugin : kelvra_app::PluginBase<InputPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_input
