#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/primitives/sphere.hpp>

#include <gtest/gtest.h>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace aabb_test {

using kelvra_camera::Aabb;
using kelvra_camera::Sphere;
using vecmath::Affine3A;
using vecmath::Mat3A;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec3A;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

TEST(Aabb, FromMinMaxAndFromPoints) {
  EXPECT_EQ(Aabb::from_min_max(Vec3(-1.0F, 0.0F, 2.0F), Vec3(3.0F, 4.0F, 2.0F)),
            (Aabb{{1.0F, 2.0F, 2.0F}, {2.0F, 2.0F, 0.0F}}));
  // Reversed corners are kept as they are: a negative half extent.
  EXPECT_EQ(Aabb::from_min_max(Vec3(1.0F, 0.0F, 0.0F), Vec3(-1.0F, 0.0F, 0.0F)).half_extents,
            Vec3A(-1.0F, 0.0F, 0.0F));

  EXPECT_EQ(Aabb::from_points({}), std::nullopt);
  const std::vector<Vec3> one{Vec3(5.0F, -2.0F, 1.0F)};
  EXPECT_EQ(Aabb::from_points(one), (Aabb{{5.0F, -2.0F, 1.0F}, {0.0F, 0.0F, 0.0F}}));
  const std::vector<Vec3> many{Vec3(0.0F, 0.0F, 0.0F), Vec3(2.0F, -4.0F, 1.0F), Vec3(-2.0F, 2.0F, 3.0F)};
  EXPECT_EQ(Aabb::from_points(many), (Aabb{{0.0F, -1.0F, 1.5F}, {2.0F, 3.0F, 1.5F}}));
}

TEST(Aabb, RelativeRadiusIsTheProjectedHalfWidth) {
  const Aabb b{{9.0F, 9.0F, 9.0F}, {1.0F, 2.0F, 3.0F}};
  EXPECT_FLOAT_EQ(b.relative_radius(Vec3A(1.0F, 0.0F, 0.0F), Mat3A::IDENTITY), 1.0F);
  EXPECT_FLOAT_EQ(b.relative_radius(Vec3A(0.0F, -1.0F, 0.0F), Mat3A::IDENTITY), 2.0F);
  // The axes are scaled by 2 and turned a quarter round z: local x now runs along world y.
  const Mat3A turned = Mat3A::from_quat(Quat::from_rotation_z(1.5707963F)) * 2.0F;
  EXPECT_NEAR(b.relative_radius(Vec3A(0.0F, 1.0F, 0.0F), turned), 2.0F, 1e-5F);
  EXPECT_NEAR(b.relative_radius(Vec3A(0.6F, 0.0F, 0.8F), turned), 2.0F * (0.6F * 2.0F + 0.8F * 3.0F), 1e-5F);
  // Negative half extents are not made positive.
  const Aabb reversed{{0.0F, 0.0F, 0.0F}, {-1.0F, 0.0F, 0.0F}};
  EXPECT_FLOAT_EQ(reversed.relative_radius(Vec3A(-1.0F, 0.0F, 0.0F), Mat3A::IDENTITY), -1.0F);
}

TEST(Sphere, IntersectsObb) {
  const Affine3A id = Affine3A::IDENTITY;
  struct Case {
    const char* name;
    Sphere sphere;
    Aabb aabb;
    Affine3A transform;
    bool expected;
  };
  const Case cases[] = {
      {"overlapping", {{0.0F, 0.0F, 0.0F}, 1.0F}, {{1.5F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}}, id, true},
      // Distance 2 equals radius 1 plus half-width 1: only touching.
      {"touching", {{0.0F, 0.0F, 0.0F}, 1.0F}, {{2.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}}, id, false},
      {"apart", {{0.0F, 0.0F, 0.0F}, 1.0F}, {{3.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}}, id, false},
      {"moved apart by the transform",
       {{0.0F, 0.0F, 0.0F}, 1.0F},
       {{0.0F, 0.0F, 0.0F}, {0.5F, 0.5F, 0.5F}},
       Affine3A::from_translation(Vec3A(0.0F, 5.0F, 0.0F)),
       false},
      // Stretched three times along y, the box's half-width towards the sphere grows from 0.5 to 1.5.
      {"reached by the scale",
       {{0.0F, 0.0F, 0.0F}, 1.0F},
       {{0.0F, 0.0F, 0.0F}, {0.5F, 0.5F, 0.5F}},
       Affine3A::from_scale_rotation_translation(Vec3A(1.0F, 3.0F, 1.0F), Quat::IDENTITY,
                                                 Vec3A(0.0F, 2.0F, 0.0F)),
       true},
      {"not reached unscaled",
       {{0.0F, 0.0F, 0.0F}, 1.0F},
       {{0.0F, 0.0F, 0.0F}, {0.5F, 0.5F, 0.5F}},
       Affine3A::from_translation(Vec3A(0.0F, 2.0F, 0.0F)),
       false},
      {"one centre", {{1.0F, 2.0F, 3.0F}, 0.5F}, {{1.0F, 2.0F, 3.0F}, {0.1F, 0.1F, 0.1F}}, id, true},
      {"one centre, point box and zero radius",
       {{1.0F, 2.0F, 3.0F}, 0.0F},
       {{1.0F, 2.0F, 3.0F}, {0.0F, 0.0F, 0.0F}},
       id,
       true},
      {"one centre, NaN radius",
       {{0.0F, 0.0F, 0.0F}, NAN_F},
       {{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}},
       id,
       false},
      {"one centre, NaN extent",
       {{0.0F, 0.0F, 0.0F}, 1.0F},
       {{0.0F, 0.0F, 0.0F}, {1.0F, NAN_F, 1.0F}},
       id,
       false},
      {"NaN sphere centre",
       {{NAN_F, 0.0F, 0.0F}, 10.0F},
       {{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}},
       id,
       false},
      {"NaN transform",
       {{0.0F, 0.0F, 0.0F}, 10.0F},
       {{0.0F, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}},
       Affine3A::from_translation(Vec3A(0.0F, NAN_F, 0.0F)),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sphere.intersects_obb(c.aabb, c.transform), c.expected) << c.name;
  }
}

}  // namespace aabb_test
