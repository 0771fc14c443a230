// The start-up registration nodes of the scene module's reflected types.

#include "kelvra_scene/reflect/components.hpp"
#include "kelvra_scene/reflect/scene_spawner.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_scene::components::SceneRoot);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_scene::components::DynamicSceneRoot);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_scene::scene_spawner::InstanceId);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_scene::scene_spawner::SceneInstanceReady);
