/*
 * Checks which components a world adds on its own when a camera marker is spawned or inserted. The
 * first test reads the registration data, the next two spawn Camera3d and Camera2d alone and look
 * at the values that were filled in, and the last inserts Camera2d into an entity that already has
 * some of them. The frustum is where the two differ: Camera2d asks for a computed one itself,
 * while Camera3d gets the zero one that comes with Camera.
 */
#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/camera/exposure.hpp"
#include "kelvra_camera/components/camera2d.hpp"
#include "kelvra_camera/components/camera3d.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/projection.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/components.hpp>

#include <gtest/gtest.h>

#include <tuple>
#include <variant>
#include <vector>

namespace camera_components_test {

using kelvra_camera::camera::Camera;
using kelvra_camera::camera::CameraMainTextureUsages;
using kelvra_camera::components::Camera2d;
using kelvra_camera::components::Camera3d;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using kelvra_camera::projection::ScalingMode;
using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibleEntities;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;

// Registers C and returns the ids of the components it asks for itself, in the order they are
// recorded; what those components require in turn is left out. The tests depend on a repeated
// registration of a type giving the same id.
template <class C>
std::vector<kelvra_ecs::ComponentId> direct_requirements(World& world) {
  const kelvra_ecs::ComponentInfo& info = *world.components().get_info(world.register_component<C>());
  std::vector<kelvra_ecs::ComponentId> direct;
  for (const auto& [required, _] : info.required_components().direct()) direct.push_back(required);
  return direct;
}

// What `Camera` brings in every camera entity.
void expect_camera_requirements(const kelvra_ecs::EntityRef& ref) {
  // A failed ASSERT leaves only this helper, so the calling test goes on. It guards the
  // dereference on the next line.
  ASSERT_NE(ref.get<Camera>(), nullptr);
  EXPECT_EQ(*ref.get<Camera>(), Camera{});
  // Only presence is checked for these five. Projection and Frustum are not in the list because
  // their values depend on the kind of camera, and each test compares them itself.
  for (bool present :
       {ref.contains<CameraMainTextureUsages>(), ref.contains<VisibleEntities>(), ref.contains<Transform>(),
        ref.contains<GlobalTransform>(), ref.contains<Visibility>()}) {
    EXPECT_TRUE(present);
  }
}

}  // namespace camera_components_test

using namespace camera_components_test;

TEST(CameraComponents, FactsAndDirectRequirementsInOrder) {
  World world;
  for (kelvra_ecs::ComponentId id :
       {world.register_component<Camera3d>(), world.register_component<Camera2d>()}) {
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    EXPECT_TRUE(info.hooks().empty());
    EXPECT_TRUE(info.clone_behavior().is_custom());
  }
  // Both markers are registered by now, so these calls must return the ids that the requirement
  // lists already hold.
  const kelvra_ecs::ComponentId camera = world.register_component<Camera>();
  const kelvra_ecs::ComponentId projection = world.register_component<Projection>();
  // Comparing vectors pins the order as well as the content. Frustum is a direct requirement of
  // Camera2d only; on a 3D camera it arrives through Camera.
  EXPECT_EQ(direct_requirements<Camera3d>(world), (std::vector<kelvra_ecs::ComponentId>{camera, projection}));
  EXPECT_EQ(direct_requirements<Camera2d>(world),
            (std::vector<kelvra_ecs::ComponentId>{camera, projection, world.register_component<Frustum>()}));
}

TEST(CameraComponents, Camera3dAloneIsAPerspectiveCamera) {
  World world;
  const Entity entity = world.spawn(Camera3d{}).id();
  const auto ref = world.entity(entity);
  ASSERT_NE(ref.get<Camera3d>(), nullptr);
  EXPECT_EQ(*ref.get<Camera3d>(), Camera3d{});
  expect_camera_requirements(ref);
  ASSERT_NE(ref.get<Projection>(), nullptr);
  EXPECT_EQ(*ref.get<Projection>(), Projection(PerspectiveProjection{}));
  // Nothing asks for another frustum: the camera's zero one stays until update_frusta runs.
  ASSERT_NE(ref.get<Frustum>(), nullptr);
  EXPECT_EQ(*ref.get<Frustum>(), Frustum{});
}

TEST(CameraComponents, Camera2dAloneIsAnOrthographicCameraWithItsFrustum) {
  World world;
  const Entity entity = world.spawn(Camera2d{}).id();
  const auto ref = world.entity(entity);
  expect_camera_requirements(ref);
  ASSERT_NE(ref.get<Projection>(), nullptr);
  // get_if gives null for another kind of projection, so the fields are read only once the value
  // is known to be orthographic.
  const auto* ortho = std::get_if<Projection::Orthographic>(ref.get<Projection>());
  ASSERT_NE(ortho, nullptr);
  const OrthographicProjection& p = ortho->field0;
  EXPECT_EQ(p.near, -1000.0F);
  EXPECT_EQ(p.far, 1000.0F);
  EXPECT_EQ(p.viewport_origin, vecmath::Vec2(0.5F, 0.5F));
  EXPECT_EQ(p.scaling_mode, ScalingMode(ScalingMode::WindowSize{}));
  EXPECT_EQ(p.scale, 1.0F);
  // No system runs in this test, so the area is still its starting box although the scaling mode
  // follows the window size.
  EXPECT_EQ(p.area.min, vecmath::Vec2(-1.0F, -1.0F));
  EXPECT_EQ(p.area.max, vecmath::Vec2(1.0F, 1.0F));

  ASSERT_NE(ref.get<Frustum>(), nullptr);
  // The expected value comes from the entity's own projection and an identity transform, so the
  // stored frustum has to agree with the projection spawned beside it.
  const Frustum expected = kelvra_camera::projection::compute_frustum(p, GlobalTransform::from(Transform{}));
  EXPECT_EQ(*ref.get<Frustum>(), expected);
  // Camera also brings a frustum, the zero one. This shows that the request made by Camera2d
  // itself wins when both are filled in together.
  EXPECT_NE(*ref.get<Frustum>(), Frustum{});
  // The box from (-1, -1) to (1, 1), 1000 deep on either side of the camera.
  EXPECT_EQ(expected.half_spaces[0].normal_d, vecmath::Vec4(1.0F, 0.0F, 0.0F, 1.0F));
  // Each vector is a plane normal followed by a distance, and a point is inside when their sum
  // with it is not negative. The first gives x + 1 >= 0, the left edge at -1, and this one gives 1
  // - y >= 0, the top edge at 1.
  EXPECT_EQ(expected.half_spaces[3].normal_d, vecmath::Vec4(0.0F, -1.0F, 0.0F, 1.0F));
}

TEST(CameraComponents, ComponentsTheEntityHasAreKept) {
  World world;
  const Projection perspective = PerspectiveProjection{};
  Camera camera;
  // Any order other than the default would do: it tells this camera from one that the insertion of
  // Camera2d might create.
  camera.order = 2;
  const Entity entity = world.spawn(std::make_tuple(perspective, camera)).id();
  // Camera2d requires Camera, Projection and Frustum, and all three are present by now, so the
  // insertion must leave each as it is.
  world.entity_mut(entity).insert(Camera2d{});
  const auto ref = world.entity(entity);
  EXPECT_EQ(*ref.get<Projection>(), perspective);
  EXPECT_EQ(ref.get<Camera>()->order, 2);
  // The camera brought its zero frustum when the entity was spawned; the 2D one does not replace it.
  EXPECT_EQ(*ref.get<Frustum>(), Frustum{});
}
