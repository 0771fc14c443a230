#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_scene {

// Wires scenes into an app: the `DynamicScene` and `Scene` asset types, the scene loader, the
// `SceneSpawner` (an existing one is kept), the two spawn systems in `SpawnScene`, and removal
// hooks on both root components that forget a holder's instance when its root goes. Needs the
// asset plugin built before it, and must be built before any entity holds a root component.
struct ScenePlugin : kelvra_app::PluginBase<ScenePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_scene
