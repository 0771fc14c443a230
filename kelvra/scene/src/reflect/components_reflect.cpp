#include "kelvra_scene/reflect/components.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_scene::components {

void register_scene_root_reflection(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<SceneRoot>();
  registry.register_type_data<SceneRoot, kelvra_ecs::reflect::ReflectComponent>();
  registry.register_type<DynamicSceneRoot>();
  registry.register_type_data<DynamicSceneRoot, kelvra_ecs::reflect::ReflectComponent>();
}

}  // namespace kelvra_scene::components
