#include "kelvra_camera/projection/orthographic.hpp"

#include "kelvra_camera/camera/sub_camera_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orthographic_test {

using kelvra_camera::camera::SubCameraView;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::ScalingMode;
using kelvra_math::Rect;
using vecmath::Mat4;
using vecmath::Vec2;
using vecmath::Vec4;

void expect_area(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.min.x, expected.min.x, 1e-5F);
  EXPECT_NEAR(actual.min.y, expected.min.y, 1e-5F);
  EXPECT_NEAR(actual.max.x, expected.max.x, 1e-5F);
  EXPECT_NEAR(actual.max.y, expected.max.y, 1e-5F);
}

// The orthographic matrix of the box [l, r] x [b, t] with the near and far of `p`.
Mat4 ortho_of(const OrthographicProjection& p, float l, float r, float b, float t) {
  OrthographicProjection q = p;
  q.area = Rect{{l, b}, {r, t}};
  return q.get_clip_from_view();
}

void expect_matrix(const Mat4& a, const Mat4& b) {
  const Vec4* ca[4] = {&a.x_axis, &a.y_axis, &a.z_axis, &a.w_axis};
  const Vec4* cb[4] = {&b.x_axis, &b.y_axis, &b.z_axis, &b.w_axis};
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(ca[c]->x, cb[c]->x, 1e-6F) << "column " << c;
    EXPECT_NEAR(ca[c]->y, cb[c]->y, 1e-6F) << "column " << c;
    EXPECT_NEAR(ca[c]->z, cb[c]->z, 1e-6F) << "column " << c;
    EXPECT_NEAR(ca[c]->w, cb[c]->w, 1e-6F) << "column " << c;
  }
}

}  // namespace orthographic_test

using namespace orthographic_test;

TEST(OrthographicProjection, UpdateAppliesEachScalingMode) {
  struct Case {
    const char* name;
    ScalingMode mode;
    float width, height;
    Vec2 origin;
    float scale;
    Rect area;
  };
  const Vec2 centre{0.5F, 0.5F};
  const std::vector<Case> cases = {
      {"window size", ScalingMode::WindowSize{}, 1280, 720, centre, 1, {{-640, -360}, {640, 360}}},
      {"fixed", ScalingMode::Fixed{10, 4}, 1280, 720, centre, 1, {{-5, -2}, {5, 2}}},
      {"fixed vertical",
       ScalingMode::FixedVertical{2},
       1280,
       720,
       centre,
       1,
       {{-1.7777778F, -1}, {1.7777778F, 1}}},
      {"fixed horizontal", ScalingMode::FixedHorizontal{2}, 1280, 640, centre, 1, {{-1, -0.5F}, {1, 0.5F}}},
      // Both products are 2400: the tie takes the second branch.
      {"auto min tie", ScalingMode::AutoMin{4, 3}, 800, 600, centre, 1, {{-2, -1.5F}, {2, 1.5F}}},
      {"auto min wide", ScalingMode::AutoMin{4, 3}, 1000, 500, centre, 1, {{-3, -1.5F}, {3, 1.5F}}},
      {"auto max wide", ScalingMode::AutoMax{4, 3}, 1000, 500, centre, 1, {{-2, -1}, {2, 1}}},
      {"auto max tall", ScalingMode::AutoMax{4, 3}, 500, 1000, centre, 1, {{-0.75F, -1.5F}, {0.75F, 1.5F}}},
      {"origin top right", ScalingMode::WindowSize{}, 100, 50, {1, 1}, 1, {{-100, -50}, {0, 0}}},
      {"scale 2", ScalingMode::WindowSize{}, 100, 50, centre, 2, {{-100, -50}, {100, 50}}},
      {"negative scale", ScalingMode::WindowSize{}, 1280, 720, centre, -1, {{-640, -360}, {640, 360}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrthographicProjection p;
    p.scaling_mode = c.mode;
    p.viewport_origin = c.origin;
    p.scale = c.scale;
    p.update(c.width, c.height);
    expect_area(p.area, c.area);
    EXPECT_LE(p.area.min.x, p.area.max.x);
    EXPECT_LE(p.area.min.y, p.area.max.y);
  }
}

TEST(OrthographicProjection, OriginAtBottomLeftGivesNegativeZeroMinima) {
  OrthographicProjection p;
  p.viewport_origin = Vec2{0.0F, 0.0F};
  p.update(100.0F, 50.0F);
  EXPECT_EQ(p.area.max.x, 100.0F);
  EXPECT_EQ(p.area.max.y, 50.0F);
  EXPECT_EQ(p.area.min.x, 0.0F);
  EXPECT_TRUE(std::signbit(p.area.min.x));
  EXPECT_TRUE(std::signbit(p.area.min.y));
}

TEST(OrthographicProjection, DegenerateSizesFlowThrough) {
  OrthographicProjection p;
  p.scaling_mode = ScalingMode::FixedVertical{2.0F};
  p.update(100.0F, 0.0F);
  EXPECT_FALSE(std::isfinite(p.area.min.x));
  EXPECT_FALSE(std::isfinite(p.area.max.x));
}

TEST(OrthographicProjection, Default3dMatrixMapsNearToOneAndFarToZero) {
  const OrthographicProjection p = OrthographicProjection::default_3d();
  const Mat4 m = p.get_clip_from_view();
  EXPECT_EQ(m.x_axis, (Vec4{1, 0, 0, 0}));
  EXPECT_EQ(m.y_axis, (Vec4{0, 1, 0, 0}));
  EXPECT_EQ(m.z_axis, (Vec4{0, 0, 0.001F, 0}));
  EXPECT_EQ(m.w_axis, (Vec4{0, 0, 1, 1}));
  EXPECT_TRUE(std::signbit(m.w_axis.x));
  EXPECT_TRUE(std::signbit(m.w_axis.y));
  EXPECT_NEAR((m * Vec4{0, 0, 0, 1}).z, 1.0F, 1e-6F);
  EXPECT_NEAR((m * Vec4{0, 0, -1000, 1}).z, 0.0F, 1e-6F);

  const OrthographicProjection flat = OrthographicProjection::default_for_2d();
  EXPECT_EQ(flat.near, -1000.0F);
  OrthographicProjection only_near = flat;
  only_near.near = 0.0F;
  EXPECT_EQ(only_near, p);
}

TEST(OrthographicProjection, SubViewCutsItsRectangleOutOfTheFullView) {
  OrthographicProjection p;
  p.area = Rect{{-960, -540}, {960, 540}};
  // The top-left quarter.
  expect_matrix(p.get_clip_from_view_for_sub(SubCameraView{{1920, 1080}, {0, 0}, {960, 540}}),
                ortho_of(p, -960, 0, 0, 540));
  // The full view's width follows the image's aspect ratio, not the width of `area`.
  p.area = Rect{{-1, -1}, {1, 1}};
  expect_matrix(p.get_clip_from_view_for_sub(SubCameraView{{200, 100}, {0, 0}, {200, 100}}),
                ortho_of(p, -2, 2, -1, 1));
}

TEST(OrthographicProjection, FrustumCornersAreTheAreaCornersAtBothDepths) {
  OrthographicProjection p;
  p.area = Rect{{-2, -1}, {3, 4}};
  const auto c = p.get_frustum_corners(5.0F, -7.0F);
  const float expected[8][3] = {{3, -1, 5},  {3, 4, 5},  {-2, 4, 5},  {-2, -1, 5},
                                {3, -1, -7}, {3, 4, -7}, {-2, 4, -7}, {-2, -1, -7}};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(c[i].x, expected[i][0]) << i;
    EXPECT_EQ(c[i].y, expected[i][1]) << i;
    EXPECT_EQ(c[i].z, expected[i][2]) << i;
  }
}

TEST(OrthographicProjection, DebugTextShowsTheScalingModeInItsOwnForm) {
  OrthographicProjection p;
  p.scaling_mode = ScalingMode::Fixed{4.0F, 3.0F};
  EXPECT_EQ(
      kelvra_camera::projection::debug_text(p),
      "OrthographicProjection { near: 0.0, far: 1000.0, viewport_origin: Vec2(0.5, 0.5), scaling_mode: Fixed "
      "{ width: 4.0, height: 3.0 }, scale: 1.0, area: Rect { min: Vec2(-1.0, -1.0), max: Vec2(1.0, 1.0) } }");
  EXPECT_EQ(kelvra_camera::projection::debug_text(ScalingMode{}), "WindowSize");
}
