#include "kelvra_light/spot_light.hpp"

#include "kelvra_light/cluster/components.hpp"

#include <kelvra_camera/visibility/propagate.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

namespace kelvra_light::spot_light {

void SpotLight::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_transform::Transform>();
  registrar.require<kelvra_camera::visibility::Visibility>();
  registrar.require<kelvra_camera::visibility::VisibilityClass>();
}

void SpotLight::on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  kelvra_camera::visibility::add_visibility_class<cluster::ClusterVisibilityClass>(world, context);
}

}  // namespace kelvra_light::spot_light
