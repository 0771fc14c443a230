/*
 * Converts glTF cameras and lights into components and puts them into the world. A camera goes
 * onto its node's existing entity, while a light becomes a new child entity of its node. The
 * conversions, camera_projection and light_component, touch no world state; insert_camera and
 * spawn_light apply their results. Across cameras, a flag owned by the caller makes sure that only
 * one starts active.
 */
#include "kelvra_gltf/loader/cameras_lights.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_ecs/bundle/bundle.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/assets/extras.hpp>

namespace kelvra_gltf::loader {

using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;

// Returns none when the block for the declared type is absent, for example a perspective camera
// without perspective data. Any type other than perspective is handled as orthographic.
std::optional<Projection> camera_projection(const platform::gltf::Camera& camera) {
  if (camera.type == platform::gltf::CameraType::Perspective) {
    if (!camera.perspective) return std::nullopt;
    const platform::gltf::Perspective& p = *camera.perspective;
    PerspectiveProjection projection;
    projection.fov = p.yfov;
    projection.near = p.znear;
    // glTF allows a perspective camera without a far plane; 1000 stands in for it, and a missing
    // aspect ratio becomes 1.
    projection.far = p.zfar.value_or(1000.0F);
    projection.aspect_ratio = p.aspect_ratio.value_or(1.0F);
    return Projection(projection);
  }
  if (!camera.orthographic) return std::nullopt;
  const platform::gltf::Orthographic& o = *camera.orthographic;
  // Starts from the 3D defaults, so fields not set below keep those values.
  OrthographicProjection projection = OrthographicProjection::default_3d();
  projection.near = o.znear;
  projection.far = o.zfar;
  projection.scaling_mode = kelvra_camera::projection::ScalingMode::FixedHorizontal{o.xmag};
  return Projection(projection);
}

// The caller passes the same flag for every camera. The first one that has a projection becomes
// active and sets it, and later ones are inserted inactive. A camera without a projection returns
// early and leaves the flag free for the next.
void insert_camera(kelvra_ecs::World& world, kelvra_ecs::Entity node, const platform::gltf::Camera& camera,
                   const kelvra_transform::Transform& local, bool& active_camera_taken) {
  std::optional<Projection> projection = camera_projection(camera);
  if (!projection) return;
  kelvra_camera::camera::Camera component;
  component.is_active = !active_camera_taken;
  world.entity_mut(node).insert(
      kelvra_ecs::bundle(kelvra_camera::Camera3d{}, std::move(*projection), local, std::move(component)));
  active_camera_taken = true;
}

LightComponent light_component(const platform::gltf::Light& light) {
  const kelvra_color::Color color =
      kelvra_color::Srgba{light.color[0], light.color[1], light.color[2], 1.0F};
  // Candela to lumen, in single precision and in this order.
  const float lumen = (light.intensity * 3.1415927F) * 4.0F;
  switch (light.type) {
    case platform::gltf::LightType::Directional: {
      kelvra_light::DirectionalLight out;
      out.color = color;
      // Directional intensity is already an illuminance in glTF, so it is taken over without the
      // factor.
      out.illuminance = light.intensity;
      return out;
    }
    case platform::gltf::LightType::Point: {
      kelvra_light::PointLight out;
      out.color = color;
      out.intensity = lumen;
      out.range = light.range.value_or(20.0F);
      out.radius = 0.0F;
      return out;
    }
    // Spot lights are built after the switch, so that every path returns a component.
    case platform::gltf::LightType::Spot: break;
  }
  kelvra_light::SpotLight out;
  out.color = color;
  out.intensity = lumen;
  out.range = light.range.value_or(20.0F);
  out.radius = light.range.value_or(0.0F);
  out.inner_angle = light.inner_cone_angle;
  out.outer_angle = light.outer_cone_angle;
  return out;
}

kelvra_ecs::Entity spawn_light(kelvra_ecs::World& world, kelvra_ecs::Entity node, const platform::gltf::Light& light) {
  // The visit spawns whichever light type the variant holds, with ChildOf tying the new entity to
  // the node.
  kelvra_ecs::Entity entity = std::visit(
      [&](auto&& component) {
        return world.spawn(kelvra_ecs::bundle(kelvra_ecs::ChildOf(node), std::move(component))).id();
      },
      light_component(light));
  // Name and extras are added only when the light has them; otherwise the entity goes without
  // those components.
  if (light.name) world.entity_mut(entity).insert(kelvra_ecs::Name(*light.name));
  if (light.extras) world.entity_mut(entity).insert(assets::GltfExtras{*light.extras});
  return entity;
}

}  // namespace kelvra_gltf::loader
