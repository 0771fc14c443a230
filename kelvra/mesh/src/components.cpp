/*
 * Makes Transform a required component of both Mesh2d and Mesh3d by naming it to the registrar
 * that each type's registration function is handed.
 */
#include "kelvra_mesh/components.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

namespace kelvra_mesh::components {

void Mesh2d::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_transform::Transform>();
}

void Mesh3d::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_transform::Transform>();
}

}  // namespace kelvra_mesh::components
