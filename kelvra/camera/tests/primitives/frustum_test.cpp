/*
 * Checks how a frustum is built from a clip-from-world matrix and how it accepts or rejects boxes
 * and spheres. Hand-computed cases cover normalising, half-space order, contact with a plane, NaN
 * input, the default frustum and an unlimited far side. A randomised test then draws views, boxes
 * and spheres and compares the culling answers with double-precision references defined here.
 * Those references read the frustum's own half-spaces, so they check the culling arithmetic, while
 * the constructor test checks the half-spaces themselves. Both depend on the order left, right,
 * bottom, top, near (index 4), far (index 5).
 */
#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/primitives/sphere.hpp>

#include <gtest/gtest.h>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace frustum_test {

using kelvra_camera::Aabb;
using kelvra_camera::Frustum;
using kelvra_camera::HalfSpace;
using kelvra_camera::Sphere;
using vecmath::Affine3A;
using vecmath::Mat3A;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec3A;
using vecmath::Vec4;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The gtest check allows 4 units in the last place, so a rounded 0.6 or 0.8 passes. NaN equals
// nothing under it, which is why half-spaces with a NaN normal are checked with std::isnan
// instead.
void expect_vec4(Vec4 actual, Vec4 expected, const std::string& what) {
  EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
  EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
  EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
  EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
}

// The view volume -1 < x, y < 1, 0 < z < 1 of clip space with an identity world.
Frustum unit_frustum() { return Frustum::from_clip_from_world(Mat4::IDENTITY); }

Aabb box(Vec3A center, Vec3A half) { return Aabb{center, half}; }

}  // namespace frustum_test

using namespace frustum_test;

TEST(HalfSpace, MakeNormalisesAllFourComponents) {
  // The length of xyz divides w as well, so the plane stays in place and w becomes a true
  // distance: (0, 3, 4, 10) has length 5 and gives (0, 0.6, 0.8, 2).
  expect_vec4(HalfSpace::make(Vec4(0.0F, 3.0F, 4.0F, 10.0F)).normal_d, Vec4(0.0F, 0.6F, 0.8F, 2.0F), "3-4-5");
  expect_vec4(HalfSpace::make(Vec4(-2.0F, 0.0F, 0.0F, -1.0F)).normal_d, Vec4(-1.0F, 0.0F, 0.0F, -0.5F),
              "axis");
  // A zero normal is not special-cased: its zero length turns x, y and z into NaN and w into
  // infinity. The open far half-space has this same form.
  const Vec4 zero = HalfSpace::make(Vec4(0.0F, 0.0F, 0.0F, 1.0F)).normal_d;
  EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
  EXPECT_EQ(zero.w, INF);
  // A default half-space has not been normalised, so it holds zeros rather than NaN and behaves
  // quite differently in culling.
  EXPECT_EQ(HalfSpace{}.normal_d, Vec4(0.0F, 0.0F, 0.0F, 0.0F));
}

TEST(Frustum, ConstructorsTakeTheRowCombinationsInOrder) {
  // x is scaled by 2 and y by 4 in clip space, so the side planes need normalising.
  Mat4 m = Mat4::IDENTITY;
  // With w_axis.z below, the rows are (2, 0, 0, 0), (0, 4, 0, 0), (0, 0, 1, 0.5) and (0, 0, 0, 1).
  // Left is row 3 plus row 0, (2, 0, 0, 1), which normalises to (1, 0, 0, 0.5); right is row 3
  // minus row 0. Bottom and top use row 1 the same way, and near is row 3 minus row 2.
  m.x_axis.x = 2.0F;
  m.y_axis.y = 4.0F;
  m.w_axis.z = 0.5F;  // z = z' + 0.5
  const Frustum no_far = Frustum::from_clip_from_world_no_far(m);
  const std::array<Vec4, 5> expected{Vec4(1.0F, 0.0F, 0.0F, 0.5F), Vec4(-1.0F, 0.0F, 0.0F, 0.5F),
                                     Vec4(0.0F, 1.0F, 0.0F, 0.25F), Vec4(0.0F, -1.0F, 0.0F, 0.25F),
                                     Vec4(0.0F, 0.0F, -1.0F, 0.5F)};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expect_vec4(no_far.half_spaces[i].normal_d, expected[i], "half-space " + std::to_string(i));
  }
  // Slot 5 still exists without a far plane, so index-based near and far selection works for both
  // kinds of frustum.
  const Vec4 open = no_far.half_spaces[5].normal_d;
  EXPECT_TRUE(std::isnan(open.x) && std::isnan(open.y) && std::isnan(open.z));
  EXPECT_EQ(open.w, INF);

  const Frustum far = Frustum::from_clip_from_world(m);
  // Far is row 2 by itself, because depth falls to 0 at the far side: points with z + 0.5 > 0 are
  // inside.
  expect_vec4(far.half_spaces[5].normal_d, Vec4(0.0F, 0.0F, 1.0F, 0.5F), "far");
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(far.half_spaces[i], no_far.half_spaces[i]) << i;
  }

  const Frustum custom =
      Frustum::from_clip_from_world_custom_far(m, Vec3(0.0F, 0.0F, 0.0F), Vec3(0.0F, 0.0F, 1.0F), 1000.0F);
  expect_vec4(custom.half_spaces[5].normal_d, Vec4(0.0F, 0.0F, 1.0F, 1000.0F), "custom far at the origin");
  // A viewer at (1, 2, 3) looking along +x: points less than 10 ahead of it are inside.
  const Frustum moved =
      Frustum::from_clip_from_world_custom_far(m, Vec3(1.0F, 2.0F, 3.0F), Vec3(-1.0F, 0.0F, 0.0F), 10.0F);
  // The direction argument points back towards the viewer, and w is the distance minus its dot
  // product with the eye: 10 - (-1) = 11. At x = 11, ten ahead of the eye, -11 + 11 reaches zero.
  expect_vec4(moved.half_spaces[5].normal_d, Vec4(-1.0F, 0.0F, 0.0F, 11.0F), "custom far of a moved viewer");
}

// Touching counts as outside, NaN never rejects, and the near and far flags pick the half-spaces.
TEST(Frustum, IntersectsObbDecidesAtThePlanes) {
  // Expected answers follow from normal · centre + w + the box's half-width along the normal, with
  // zero or less meaning outside. For the right half-space (-1, 0, 0, 1), centre 1.5 with half 0.5
  // gives 0 and is out; centre 1 gives 0.5 and stays.
  const Frustum f = unit_frustum();
  const Affine3A id = Affine3A::IDENTITY;
  struct Case {
    const char* name;
    Aabb aabb;
    Affine3A transform;
    bool near;
    bool far;
    bool expected;
  };
  // Puts the box at x = 2, where -2 + 1 + 0.5 = -0.5 rejects it. The rotated row has the same x,
  // but its half-width 1.06 gives 0.06 and keeps it.
  const Affine3A shifted = Affine3A::from_translation(Vec3A(2.0F, 0.0F, 0.5F));
  const Affine3A rotated = Affine3A::from_quat(Quat::from_rotation_z(0.785398163F));
  const Case cases[] = {
      {"inside", box({0.0F, 0.0F, 0.5F}, {0.1F, 0.1F, 0.1F}), id, true, true, true},
      {"straddles the right plane", box({1.0F, 0.0F, 0.5F}, {0.5F, 0.1F, 0.1F}), id, true, true, true},
      {"touches the right plane from outside", box({1.5F, 0.0F, 0.5F}, {0.5F, 0.1F, 0.1F}), id, true, true,
       false},
      {"point on the left plane", box({-1.0F, 0.0F, 0.5F}, {0.0F, 0.0F, 0.0F}), id, true, true, false},
      {"just inside the left plane", box({-0.999F, 0.0F, 0.5F}, {0.0F, 0.0F, 0.0F}), id, true, true, true},
      {"moved out by its transform", box({0.0F, 0.0F, 0.0F}, {0.5F, 0.5F, 0.4F}), shifted, true, true, false},
      // Turned by 45 degrees the box's half-width along x grows to about 1.06 and reaches in.
      {"reaches in when rotated", box({0.0F, 0.0F, 0.5F}, {0.75F, 0.75F, 0.1F}),
       Affine3A::from_translation(Vec3A(2.0F, 0.0F, 0.0F)) * rotated, true, true, true},
      {"beyond the near plane", box({0.0F, 0.0F, 1.5F}, {0.1F, 0.1F, 0.1F}), id, true, true, false},
      {"beyond the near plane, near not tested", box({0.0F, 0.0F, 1.5F}, {0.1F, 0.1F, 0.1F}), id, false, true,
       true},
      {"beyond the far plane", box({0.0F, 0.0F, -1.0F}, {0.1F, 0.1F, 0.1F}), id, true, true, false},
      {"beyond the far plane, far not tested", box({0.0F, 0.0F, -1.0F}, {0.1F, 0.1F, 0.1F}), id, true, false,
       true},
      {"NaN centre", box({NAN_F, 5.0F, 0.5F}, {0.1F, 0.1F, 0.1F}), id, true, true, true},
      {"NaN extent far outside", box({9.0F, 9.0F, 9.0F}, {NAN_F, 0.0F, 0.0F}), id, true, true, true},
      {"NaN transform", box({9.0F, 9.0F, 9.0F}, {0.1F, 0.1F, 0.1F}),
       Affine3A::from_translation(Vec3A(NAN_F, 0.0F, 0.0F)), true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.intersects_obb(c.aabb, c.transform, c.near, c.far), c.expected) << c.name;
  }
}

TEST(Frustum, IntersectsSphereDecidesAtThePlanes) {
  // The radius takes the place of the box's half-width. Against the top half-space (0, -1, 0, 1),
  // -1.5 + 1 + 0.5 = 0 rejects and a radius of 0.5001 does not. Spheres have no near flag, so the
  // near plane is tested regardless.
  const Frustum f = unit_frustum();
  struct Case {
    const char* name;
    Sphere sphere;
    bool far;
    bool expected;
  };
  const Case cases[] = {
      {"inside", {{0.0F, 0.0F, 0.5F}, 0.1F}, true, true},
      {"touches the top plane from outside", {{0.0F, 1.5F, 0.5F}, 0.5F}, true, false},
      {"crosses the top plane", {{0.0F, 1.5F, 0.5F}, 0.5001F}, true, true},
      {"beyond the near plane", {{0.0F, 0.0F, 2.0F}, 0.5F}, true, false},
      {"beyond the far plane", {{0.0F, 0.0F, -2.0F}, 0.5F}, true, false},
      {"beyond the far plane, far not tested", {{0.0F, 0.0F, -2.0F}, 0.5F}, false, true},
      {"NaN centre", {{NAN_F, 9.0F, 9.0F}, 0.5F}, true, true},
      {"NaN radius", {{9.0F, 9.0F, 9.0F}, NAN_F}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.intersects_sphere(c.sphere, c.far), c.expected) << c.name;
  }
}

TEST(Frustum, DefaultRejectsFiniteBoxesAndNonPositiveSpheres) {
  // All-zero half-spaces give 0 for any finite centre. A finite box adds 0 and is rejected, but a
  // sphere adds its radius itself, so even 1e-30 gets through.
  const Frustum zero;
  const Affine3A id = Affine3A::IDENTITY;
  EXPECT_FALSE(zero.intersects_obb(box({0.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 0.0F}), id, true, true));
  // With near and far both off, the four side half-spaces still reject.
  EXPECT_FALSE(zero.intersects_obb(box({1e30F, -3.0F, 7.0F}, {100.0F, 1.0F, 2.0F}), id, false, false));
  EXPECT_TRUE(
      zero.intersects_obb(box({INF, 0.0F, 0.0F}, {1.0F, 1.0F, 1.0F}), id, true, true));  // 0 * inf is NaN
  EXPECT_FALSE(zero.intersects_sphere(Sphere{{5.0F, 5.0F, 5.0F}, 0.0F}, true));
  EXPECT_FALSE(zero.intersects_sphere(Sphere{{5.0F, 5.0F, 5.0F}, -1.0F}, true));
  EXPECT_TRUE(zero.intersects_sphere(Sphere{{5.0F, 5.0F, 5.0F}, 1e-30F}, true));
}

// Without a far limit nothing is ever rejected by half-space 5, whatever the far flag says.
TEST(Frustum, OpenFarHalfSpaceNeverRejects) {
  const Mat4 m = Mat4::IDENTITY;
  // Open in two different ways: here the normal is NaN and no comparison holds, while the infinite
  // distance below keeps the normal (0, 0, 1) and makes the sum -1e30 + inf = inf.
  const Frustum no_far = Frustum::from_clip_from_world_no_far(m);
  const Frustum infinite =
      Frustum::from_clip_from_world_custom_far(m, Vec3(0.0F, 0.0F, 0.0F), Vec3(0.0F, 0.0F, 1.0F), INF);
  const Aabb deep = box({0.0F, 0.0F, -1e30F}, {0.1F, 0.1F, 0.1F});
  const Sphere deep_sphere{{0.0F, 0.0F, -1e30F}, 0.1F};
  for (const Frustum* f : {&no_far, &infinite}) {
    EXPECT_TRUE(f->intersects_obb(deep, Affine3A::IDENTITY, true, true));
    EXPECT_TRUE(f->intersects_sphere(deep_sphere, true));
  }
}

namespace frustum_test {

// The box is outside when all eight of its transformed corners lie on the outer side of one tested
// plane; `margin` leaves out the cases closer to a plane than rounding can decide.
enum class Verdict { Inside, Outside, TooClose };

// A box outside the volume but not wholly beyond a single plane counts as Inside, the same
// conservative answer expected of intersects_obb.
Verdict reference_obb(const Frustum& f, const Aabb& b, const Affine3A& t, bool near, bool far) {
  bool close = false;
  for (std::size_t i = 0; i < 6; ++i) {
    if ((i == 4 && !near) || (i == 5 && !far)) {
      continue;
    }
    const Vec4 h = f.half_spaces[i].normal_d;
    // Needs finite half-spaces: std::max(most, NaN) keeps `most`, so a NaN plane would leave -inf
    // here and read as Outside.
    double most = -std::numeric_limits<double>::infinity();
    // Bits 0, 1 and 2 choose the sign for x, y and z; corner 5 is +x, -y, +z.
    for (int corner = 0; corner < 8; ++corner) {
      const double lx = double(b.center.x) + ((corner & 1) ? 1.0 : -1.0) * b.half_extents.x;
      const double ly = double(b.center.y) + ((corner & 2) ? 1.0 : -1.0) * b.half_extents.y;
      const double lz = double(b.center.z) + ((corner & 4) ? 1.0 : -1.0) * b.half_extents.z;
      const Mat3A& m = t.matrix3;
      const double wx = t.translation.x + m.x_axis.x * lx + m.y_axis.x * ly + m.z_axis.x * lz;
      const double wy = t.translation.y + m.x_axis.y * lx + m.y_axis.y * ly + m.z_axis.y * lz;
      const double wz = t.translation.z + m.x_axis.z * lx + m.y_axis.z * ly + m.z_axis.z * lz;
      const double s = h.x * wx + h.y * wy + h.z * wz + h.w;
      most = std::max(most, s);
    }
    // A close plane does not end the loop, since a later one may reject clearly and settle the
    // verdict.
    if (std::fabs(most) < 1e-3) {
      close = true;
    } else if (most < 0.0) {
      return Verdict::Outside;
    }
  }
  return close ? Verdict::TooClose : Verdict::Inside;
}

// Adding the radius to the signed distance is valid because the normals have unit length.
Verdict reference_sphere(const Frustum& f, const Sphere& s, bool far) {
  bool close = false;
  for (std::size_t i = 0; i < (far ? 6U : 5U); ++i) {
    const Vec4 h = f.half_spaces[i].normal_d;
    const double d =
        double(h.x) * s.center.x + double(h.y) * s.center.y + double(h.z) * s.center.z + h.w + s.radius;
    if (std::fabs(d) < 1e-3) {
      close = true;
    } else if (d < 0.0) {
      return Verdict::Outside;
    }
  }
  return close ? Verdict::TooClose : Verdict::Inside;
}

struct View {
  Frustum frustum;
  Quat rotation;
  Vec3 eye;
};

// A perspective-like view volume seen from a random place and direction.
View random_view(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  const float focal = 1.0F + 2.0F * std::fabs(u(rng));
  const float near = 0.1F + std::fabs(u(rng));
  // Gives clip z = near and clip w = -z in view space, so depth is 1 at the near plane and tends
  // to 0 with distance. Row 2 then has no normal, and the finite far plane must come from the
  // custom far constructor.
  Mat4 proj = Mat4::ZERO;
  proj.x_axis.x = focal;
  proj.y_axis.y = focal * (1.2F + 0.5F * u(rng));
  proj.z_axis.w = -1.0F;
  proj.w_axis.z = near;
  const Quat rotation =
      Quat::from_axis_angle(Vec3(u(rng), u(rng), 0.5F + u(rng)).normalize(), 3.14159F * u(rng));
  const Vec3 eye(4.0F * u(rng), 4.0F * u(rng), 4.0F * u(rng));
  const Mat4 world_from_view = Mat4::from_rotation_translation(rotation, eye);
  const Mat4 clip_from_world = proj * world_from_view.inverse();
  const Vec3 backward = rotation * Vec3(0.0F, 0.0F, 1.0F);
  return {Frustum::from_clip_from_world_custom_far(clip_from_world, eye, backward,
                                                   5.0F + 10.0F * std::fabs(u(rng))),
          rotation, eye};
}

// A random place around the view's line of sight, up to 16 in front of the viewer and a little
// behind it.
Vec3 around_sight(const View& view, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  // Runs from -1 to about 17. The sideways offsets scale with it, so points spread over a cone
  // wider than most of the views, and both verdicts occur.
  const float ahead = 8.0F + 9.0F * u(rng);
  return view.eye + view.rotation * Vec3(ahead * u(rng), ahead * u(rng), -ahead);
}

}  // namespace frustum_test

TEST(Frustum, CullingAgreesWithTheCornerReference) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  int decided = 0;
  int rejected = 0;
  int spheres_rejected = 0;
  for (int round = 0; round < 4000; ++round) {
    const View view = random_view(rng);
    const Frustum& f = view.frustum;
    const Aabb b = box({u(rng), u(rng), u(rng)}, {std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng))});
    const Affine3A t = Affine3A::from_scale_rotation_translation(
        Vec3A(0.5F + std::fabs(u(rng)), 0.5F + std::fabs(u(rng)), 0.5F + std::fabs(u(rng))),
        Quat::from_axis_angle(Vec3(u(rng), 0.3F + u(rng), u(rng)).normalize(), 3.0F * u(rng)),
        Vec3A(around_sight(view, rng)));
    // The two low bits of the round cycle through the four flag combinations, 1000 rounds each.
    const bool near = (round & 1) != 0;
    const bool far = (round & 2) != 0;
    const Verdict obb = reference_obb(f, b, t, near, far);
    if (obb != Verdict::TooClose) {
      ++decided;
      rejected += obb == Verdict::Outside ? 1 : 0;
      EXPECT_EQ(f.intersects_obb(b, t, near, far), obb == Verdict::Inside) << "round " << round;
    }
    const Sphere s{Vec3A(around_sight(view, rng)), 2.0F * std::fabs(u(rng))};
    const Verdict sphere = reference_sphere(f, s, far);
    if (sphere != Verdict::TooClose) {
      spheres_rejected += sphere == Verdict::Outside ? 1 : 0;
      EXPECT_EQ(f.intersects_sphere(s, far), sphere == Verdict::Inside) << "round " << round;
    }
  }
  // The draw must exercise both answers.
  EXPECT_GT(decided, 3000);
  // Loose bounds, because the sequence of std::uniform_real_distribution differs between standard
  // libraries even with a fixed seed.
  EXPECT_GT(rejected, 500);
  EXPECT_LT(rejected, decided - 500);
  EXPECT_GT(spheres_rejected, 500);
  EXPECT_LT(spheres_rejected, 3500);
}
