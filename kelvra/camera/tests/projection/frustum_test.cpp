#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/camera/sub_camera_view.hpp"
#include "kelvra_camera/projection/orthographic.hpp"
#include "kelvra_camera/projection/perspective.hpp"

#include <kelvra_transform/global_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace projection_frustum_test {

using kelvra_camera::primitives::Frustum;
using kelvra_camera::projection::compute_frustum;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_transform::GlobalTransform;
using vecmath::Vec4;

float signed_distance(const Frustum& f, int i, float x, float y, float z) {
  const Vec4& p = f.half_spaces[static_cast<std::size_t>(i)].normal_d;
  return p.x * x + p.y * y + p.z * z + p.w;
}

void expect_plane(const Frustum& f, int i, Vec4 expected) {
  const Vec4& p = f.half_spaces[static_cast<std::size_t>(i)].normal_d;
  EXPECT_NEAR(p.x, expected.x, 1e-5F) << "half-space " << i;
  EXPECT_NEAR(p.y, expected.y, 1e-5F) << "half-space " << i;
  EXPECT_NEAR(p.z, expected.z, 1e-5F) << "half-space " << i;
  EXPECT_NEAR(p.w, expected.w, 1e-4F) << "half-space " << i;
}

}  // namespace projection_frustum_test

using namespace projection_frustum_test;

TEST(ProjectionFrustum, PerspectiveAtTheIdentityHasTheNearAndFarPlanes) {
  const Frustum f = compute_frustum(PerspectiveProjection{}, GlobalTransform{});
  expect_plane(f, 5, {0, 0, 1, 1000});
  expect_plane(f, 4, {0, 0, -1, -0.1F});
  EXPECT_GT(signed_distance(f, 5, 0, 0, -999), 0.0F);
  EXPECT_LT(signed_distance(f, 5, 0, 0, -1001), 0.0F);
  // The side planes pass through the camera and contain the view axis.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(signed_distance(f, i, 0, 0, 0), 0.0F, 1e-6F) << i;
    EXPECT_GT(signed_distance(f, i, 0, 0, -10), 0.0F) << i;
  }
}

TEST(ProjectionFrustum, FollowsTheCameraTransform) {
  // A camera at (10, 0, 0) turned to look along +X: its local +Z (backward) is world -X.
  const auto turned = vecmath::Affine3A::from_rotation_translation(
      vecmath::Quat::from_rotation_y(-1.5707964F), vecmath::Vec3A{10.0F, 0.0F, 0.0F});
  const Frustum f = compute_frustum(PerspectiveProjection{}, GlobalTransform(turned));
  EXPECT_GT(signed_distance(f, 5, 1009, 0, 0), 0.0F);
  EXPECT_LT(signed_distance(f, 5, 1011, 0, 0), 0.0F);
  EXPECT_GT(signed_distance(f, 4, 11, 0, 0), 0.0F);
  EXPECT_LT(signed_distance(f, 4, 9, 0, 0), 0.0F);
  // A scaled camera keeps a unit far-plane normal.
  const auto scaled = vecmath::Affine3A::from_scale(vecmath::Vec3A{1.0F, 1.0F, 4.0F});
  expect_plane(compute_frustum(PerspectiveProjection{}, GlobalTransform(scaled)), 5, {0, 0, 1, 1000});
}

TEST(ProjectionFrustum, OrthographicBoundsTheAreaAndDepthRange) {
  const Frustum f = compute_frustum(OrthographicProjection::default_for_2d(), GlobalTransform{});
  expect_plane(f, 5, {0, 0, 1, 1000});
  // The 2D near plane lies behind the camera, at z = 1000.
  EXPECT_GT(signed_distance(f, 4, 0, 0, 999), 0.0F);
  EXPECT_LT(signed_distance(f, 4, 0, 0, 1001), 0.0F);
  EXPECT_GT(signed_distance(f, 0, -0.9F, 0, 0), 0.0F);
  EXPECT_LT(signed_distance(f, 0, -1.1F, 0, 0), 0.0F);
  EXPECT_LT(signed_distance(f, 3, 0, 1.1F, 0), 0.0F);
}

TEST(ProjectionFrustum, SingularTransformGivesNonFiniteHalfSpaces) {
  const auto flat = vecmath::Affine3A::from_scale(vecmath::Vec3A{1.0F, 0.0F, 1.0F});
  const Frustum f = compute_frustum(PerspectiveProjection{}, GlobalTransform(flat));
  EXPECT_FALSE(std::isfinite(f.half_spaces[0].normal_d.x) && std::isfinite(f.half_spaces[2].normal_d.y));
}
