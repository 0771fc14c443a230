#include "kelvra_scene/scene_plugin.hpp"

namespace kelvra_scene {

void ScenePlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_scene
