/*
 * Builds a small lit scene in an app's world and reads its rendered picture back. spawn_scene
 * makes the target image, points a camera at it and adds the meshes; its deferred flag reaches
 * both the camera's prepass markers and the materials. The sun is spawned apart from it, by
 * spawn_sun. rendered then runs frames through read_back_steady until the image holds still, and
 * wraps the bytes as a picture.
 */
#include "lit_scene.hpp"

#include <gtest/gtest.h>

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>
#include <kelvra_pbr/material/opaque_renderer_method.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>

#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_internal::lit_scene {

namespace ms = milestone_support;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_transform::Transform;
using vecmath::Quat;
using vecmath::Vec3;

// The local +z axis points backwards, so the rotation is built from the negated direction. For (0,
// 0, -1), back is (0, 0, 1), right is (1, 0, 0) and up is (0, 1, 0), the identity. The direction
// must be neither zero nor parallel to world y, where the cross product has no length to
// normalise.
Quat facing(Vec3 direction) {
  const Vec3 back = (direction * -1.0F).normalize();
  const Vec3 right = Vec3{0.0F, 1.0F, 0.0F}.cross(back).normalize();
  return Quat::from_rotation_axes(right, back.cross(right), back);
}

StandardMaterial coloured(kelvra_color::LinearRgba colour) {
  StandardMaterial material;
  material.base_color = colour;
  return material;
}

kelvra_ecs::Entity spawn_camera(kelvra_app::App& app, Handle<Image> image, Vec3 eye, Vec3 target) {
  Transform at = Transform::from_xyz(eye.x, eye.y, eye.z);
  // The eye and the target must differ, and not lie straight above one another, for facing to have
  // a direction to work with.
  at.rotation = facing(target - eye);
  return app.world()
      .spawn(std::tuple{
          kelvra_camera::components::Camera3d{},
          ms::image_camera(std::move(image), kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}),
          kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
          kelvra_core_pipeline::tonemapping::Tonemapping(
              kelvra_core_pipeline::tonemapping::Tonemapping::None),
          kelvra_core_pipeline::tonemapping::DebandDither(
              kelvra_core_pipeline::tonemapping::DebandDither::Disabled),
          kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), at})
      .id();
}

Handle<Image> spawn_scene(kelvra_app::App& app, SceneSetup setup) {
  namespace prepass = kelvra_core_pipeline::prepass;
  Handle<Image> image = ms::target_image(app, SIZE, SIZE, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  auto camera = app.world().entity_mut(spawn_camera(app, image, EYE, Vec3{0.0F, 0.0F, 0.0F}));
  if (setup.depth_prepass || setup.deferred) camera.insert(prepass::DepthPrepass{});
  if (setup.deferred) camera.insert(prepass::DeferredPrepass{});
  spawn_cube_and_plane(app, setup.deferred);
  return image;
}

void spawn_cube_and_plane(kelvra_app::App& app, bool deferred) {
  using kelvra_pbr::material::OpaqueRendererMethod;
  const auto spawn = [&](kelvra_mesh::Mesh mesh, StandardMaterial material, Transform at) {
    // Without the flag the material keeps its default opaque method.
    if (deferred) material.opaque_render_method = OpaqueRendererMethod(OpaqueRendererMethod::Deferred);
    (void)app.world().spawn(std::tuple{
        kelvra_mesh::Mesh3d{add(app, std::move(mesh))},
        kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{add(app, std::move(material))}, at});
  };
  // The cuboid is centred on its origin, so raising it by 0.5 puts its faces at y 0 and 1, as
  // CUBE_LOW and CUBE_HIGH say.
  spawn(kelvra_mesh::CuboidMeshBuilder{}.build(), coloured({1.0F, 1.0F, 1.0F, 1.0F}),
        Transform::from_xyz(0.0F, 0.5F, 0.0F));
  kelvra_mesh::PlaneMeshBuilder plane;
  plane.plane.half_size = {PLANE_HALF, PLANE_HALF};
  spawn(plane.build(), coloured({0.25F, 0.25F, 0.25F, 1.0F}), Transform::from_xyz(0.0F, 0.0F, 0.0F));
}

kelvra_ecs::Entity spawn_sun(kelvra_app::App& app) {
  kelvra_light::DirectionalLight sun;
  sun.shadows_enabled = true;
  sun.illuminance = 2000.0F;
  return app.world().spawn(std::tuple{sun, Transform::from_rotation(facing(SUN_DIRECTION))}).id();
}

// The predicate remembers the previous readback. The first is compared with an empty vector and
// refused; the second, if equal, is accepted, and two more equal ones confirm it.
ms::ReadbackResult read_back_steady(kelvra_app::App& app, const Handle<Image>& image, std::uint32_t bytes_per_texel) {
  std::vector<std::uint8_t> last;
  ms::ReadbackResult read = ms::read_back_until(
      app, image, bytes_per_texel,
      [&](const std::vector<std::uint8_t>& texels) {
        const bool steady = texels == last;
        last = texels;
        return steady;
      },
      2);
  // This expectation does not stop the test, so the result is returned even when no steady run
  // came.
  EXPECT_TRUE(read.accepted) << read.readbacks << " readbacks in " << read.frames << " frames, none steady";
  return read;
}

ms::Picture rendered(kelvra_app::App& app, const Handle<Image>& image, std::uint32_t width,
                     std::uint32_t height) {
  // If nothing was read back, the picture is filled with zeros at its full size, so looking up its
  // pixels stays in range.
  const ms::ReadbackResult read = read_back_steady(app, image, 4);
  return ms::Picture{width, height,
                     read.texels.value_or(std::vector<std::uint8_t>(std::size_t{width} * height * 4))};
}

}  // namespace kelvra_internal::lit_scene
