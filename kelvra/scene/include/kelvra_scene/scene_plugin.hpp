#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_scene {

// The plugin of the scene subsystem.
//
// Stand-in: its build adds nothing yet. No scene assets, no scene spawner and
// no systems in SpawnScene exist, so no scene is ever spawned.
struct ScenePlugin : kelvra_app::PluginBase<ScenePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_scene
