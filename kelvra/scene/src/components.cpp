/*
 * Makes both kinds of scene root require a transform and a visibility through one shared helper,
 * so a requirement added there reaches `SceneRoot` and `DynamicSceneRoot` alike and the two
 * holders stay equally placeable.
 */
#include "kelvra_scene/components.hpp"

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

namespace kelvra_scene::components {

namespace {

void require_placement(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_transform::Transform>();
  registrar.require<kelvra_camera::visibility::Visibility>();
}

}  // namespace

void SceneRoot::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  require_placement(registrar);
}

void DynamicSceneRoot::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  require_placement(registrar);
}

}  // namespace kelvra_scene::components
