#pragma once

// The cameras and punctual lights of a glTF import (module kelvra_gltf::loader): a glTF camera
// becomes the camera components of its node's entity, a "KHR_lights_punctual" light a child entity
// of its node's entity. Scene building (scenes.hpp) calls these while it spawns a node.

#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gltf/document.hpp>

#include <optional>
#include <variant>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_gltf::loader {

// The projection of a camera. Perspective: `yfov`, `znear`, `zfar` (else 1000), `aspectRatio`
// (else 1). Orthographic: the 3D default with `znear`, `zfar` and a fixed horizontal viewport of
// width `xmag` (`ymag` is not used: the height follows the window). None when the member its type
// names is missing.
[[nodiscard]] std::optional<kelvra_camera::projection::Projection> camera_projection(
    const platform::gltf::Camera& camera);

// Inserts `Camera3d`, the projection, `local` and `Camera` on `node`, in this order; `Camera` is
// active only while `active_camera_taken` is clear, which it sets, so only the file's first camera
// is active. Nothing is inserted (and the flag kept) for a camera without a projection.
void insert_camera(kelvra_ecs::World& world, kelvra_ecs::Entity node, const platform::gltf::Camera& camera,
                   const kelvra_transform::Transform& local, bool& active_camera_taken);

using LightComponent = std::variant<kelvra_light::DirectionalLight, kelvra_light::PointLight, kelvra_light::SpotLight>;

// The light component of a glTF light: its colour as sRGB (alpha 1); a directional light's
// illuminance is the intensity as it is; point and spot intensities are intensity x pi x 4
// (candela to lumen), range the glTF range else 20; a spot's radius is its range, else 0, its angles
// the cone angles. The remaining fields are the components' defaults.
[[nodiscard]] LightComponent light_component(const platform::gltf::Light& light);

// Spawns the light's entity as a child of `node`: the light component, then `Name` when the light
// has a name and `GltfExtras` when it has extras.
kelvra_ecs::Entity spawn_light(kelvra_ecs::World& world, kelvra_ecs::Entity node, const platform::gltf::Light& light);

}  // namespace kelvra_gltf::loader
