#pragma once

// The lit scene the whole-engine pixel tests share: a white unit cube standing on a grey plane, seen
// by a default perspective 3D camera from above into a 128 x 128 sRGB image cleared to black,
// without MSAA, tonemapping or dithering, and the shadow-casting sun that lights it. The scene is
// drawn forward, or deferred: the camera with a G-buffer and depth prepass, the materials with the
// deferred opaque method.

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <utility>

#include "milestone_support.hpp"

namespace kelvra_internal::lit_scene {

inline constexpr std::uint32_t SIZE = 128;

inline const vecmath::Vec3 EYE{0.0F, 7.0F, 2.5F};
inline const vecmath::Vec3 SUN_DIRECTION = vecmath::Vec3{-0.7F, -0.6F, -0.4F}.normalize();
inline constexpr float PLANE_HALF = 6.0F;
// The cube stands on the plane: x and z from -0.5 to 0.5, y from 0 to 1.
inline const vecmath::Vec3 CUBE_LOW{-0.5F, 0.0F, -0.5F};
inline const vecmath::Vec3 CUBE_HIGH{0.5F, 1.0F, 0.5F};

// The rotation whose -z axis points along `direction`, its y axis as near world +y as can be.
[[nodiscard]] vecmath::Quat facing(vecmath::Vec3 direction);

template <class T>
kelvra_asset::Handle<T> add(kelvra_app::App& app, T value) {
  return app.world().resource_mut<kelvra_asset::Assets<T>>().add(std::move(value));
}

[[nodiscard]] kelvra_pbr::pbr_material::StandardMaterial coloured(kelvra_color::LinearRgba colour);

// How the scene is drawn.
struct SceneSetup {
  // The camera has a depth prepass.
  bool depth_prepass = false;
  // The camera has the G-buffer and depth prepasses, and the cube's and plane's materials are drawn
  // deferred.
  bool deferred = false;
};

// A default perspective 3D camera at `eye` facing `target`, drawing into `image` cleared to black,
// without MSAA, tonemapping or dithering.
kelvra_ecs::Entity spawn_camera(kelvra_app::App& app, kelvra_asset::Handle<kelvra_image::image::Image> image,
                                vecmath::Vec3 eye, vecmath::Vec3 target);

// The camera, the cube and the plane; answers the camera's image.
[[nodiscard]] kelvra_asset::Handle<kelvra_image::image::Image> spawn_scene(kelvra_app::App& app,
                                                                           SceneSetup setup = {});

// The white unit cube standing at the origin and the grey plane of `PLANE_HALF` under it, drawn
// by the deferred path when `deferred`.
void spawn_cube_and_plane(kelvra_app::App& app, bool deferred = false);

// The sun: a shadow-casting directional light of 2000 lux shining along `SUN_DIRECTION`.
kelvra_ecs::Entity spawn_sun(kelvra_app::App& app);

// Reads `image` (of `bytes_per_texel` bytes a texel) back until three readbacks in a row agree;
// the test fails when none do in 200 frames.
[[nodiscard]] milestone_support::ReadbackResult read_back_steady(
    kelvra_app::App& app, const kelvra_asset::Handle<kelvra_image::image::Image>& image,
    std::uint32_t bytes_per_texel);

// The picture once three readbacks in a row agree (it fails the test when none do in 200 frames),
// of a target `width` x `height` (the scene's own square target when not given).
[[nodiscard]] milestone_support::Picture rendered(
    kelvra_app::App& app, const kelvra_asset::Handle<kelvra_image::image::Image>& image,
    std::uint32_t width = SIZE, std::uint32_t height = SIZE);

}  // namespace kelvra_internal::lit_scene
