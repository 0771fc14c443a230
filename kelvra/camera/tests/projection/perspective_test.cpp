#include "kelvra_camera/projection/perspective.hpp"

#include "kelvra_camera/camera/sub_camera_view.hpp"

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace perspective_test {

using kelvra_camera::camera::SubCameraView;
using kelvra_camera::projection::PerspectiveProjection;
using vecmath::Mat4;
using vecmath::Vec3A;
using vecmath::Vec4;

constexpr float H = 2.4142134F;  // 1 / tan(pi / 8)

void expect_col(const Vec4& actual, const Vec4& expected, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(actual.x, expected.x, 1e-5F);
  EXPECT_NEAR(actual.y, expected.y, 1e-5F);
  EXPECT_NEAR(actual.z, expected.z, 1e-5F);
  EXPECT_NEAR(actual.w, expected.w, 1e-5F);
}

float depth_at(const Mat4& m, float z) {
  const Vec4 clip = m * Vec4{0.0F, 0.0F, z, 1.0F};
  return clip.z / clip.w;
}

}  // namespace perspective_test

using namespace perspective_test;

TEST(PerspectiveProjection, DefaultMatrixIsInfiniteReverseDepth) {
  const PerspectiveProjection p;
  const Mat4 m = p.get_clip_from_view();
  expect_col(m.x_axis, {H, 0, 0, 0}, "c0");
  expect_col(m.y_axis, {0, H, 0, 0}, "c1");
  expect_col(m.z_axis, {0, 0, 0, -1}, "c2");
  expect_col(m.w_axis, {0, 0, 0.1F, 0}, "c3");
  EXPECT_FLOAT_EQ(depth_at(m, -0.1F), 1.0F);
  EXPECT_FLOAT_EQ(depth_at(m, -1000.0F), 0.0001F);
  // The far distance plays no part in the matrix.
  PerspectiveProjection far_away = p;
  far_away.far = 5.0F;
  EXPECT_EQ(far_away.get_clip_from_view(), m);

  PerspectiveProjection wide;
  wide.aspect_ratio = 16.0F / 9.0F;
  EXPECT_NEAR(wide.get_clip_from_view().x_axis.x, 1.357995F, 1e-6F);
  EXPECT_NEAR(wide.get_clip_from_view().y_axis.y, H, 1e-6F);
}

TEST(PerspectiveProjection, SubViewIsTheOffCentreFrustumOfItsRectangle) {
  struct Case {
    const char* name;
    SubCameraView sub;
    Vec4 c0, c1, c2;
  };
  const std::vector<Case> cases = {
      {"left half", {{200, 100}, {0, 0}, {100, 100}}, {H, 0, 0, 0}, {0, H, 0, 0}, {-1, 0, 0, -1}},
      {"right half", {{200, 100}, {100, 0}, {100, 100}}, {H, 0, 0, 0}, {0, H, 0, 0}, {1, 0, 0, -1}},
      {"upper half", {{100, 100}, {0, 0}, {100, 50}}, {H, 0, 0, 0}, {0, 2 * H, 0, 0}, {0, 1, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat4 m = PerspectiveProjection{}.get_clip_from_view_for_sub(c.sub);
    expect_col(m.x_axis, c.c0, "c0");
    expect_col(m.y_axis, c.c1, "c1");
    expect_col(m.z_axis, c.c2, "c2");
    expect_col(m.w_axis, {0, 0, 0.1F, 0}, "c3");
  }
  EXPECT_NEAR(PerspectiveProjection{}.get_clip_from_view_for_sub({{100, 100}, {0, 0}, {100, 50}}).y_axis.y,
              4.8284268F, 1e-5F);

  // A whole-image sub-view matches the full matrix only when the aspect ratios agree: the sub-view
  // form takes the image's own ratio.
  const SubCameraView whole{{1920, 1080}, {0, 0}, {1920, 1080}};
  PerspectiveProjection p;
  p.aspect_ratio = 1920.0F / 1080.0F;
  const Mat4 sub = p.get_clip_from_view_for_sub(whole);
  expect_col(sub.x_axis, p.get_clip_from_view().x_axis, "matching c0");
  expect_col(sub.z_axis, p.get_clip_from_view().z_axis, "matching c2");
  p.aspect_ratio = 1.0F;
  EXPECT_GT(std::abs(p.get_clip_from_view_for_sub(whole).x_axis.x - p.get_clip_from_view().x_axis.x), 0.5F);
}

TEST(PerspectiveProjection, UpdateSetsTheAspectRatioOrStopsWithTheReason) {
  PerspectiveProjection p;
  p.fov = 1.0F;
  p.near = 0.5F;
  p.far = 50.0F;
  p.update(1920.0F, 1080.0F);
  EXPECT_FLOAT_EQ(p.aspect_ratio, 1.7777778F);
  EXPECT_EQ(p.fov, 1.0F);
  EXPECT_EQ(p.near, 0.5F);
  EXPECT_EQ(p.far, 50.0F);
  p.update(-1920.0F, 1080.0F);
  EXPECT_FLOAT_EQ(p.aspect_ratio, -1.7777778F);

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float width, height;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {0.0F, 1080.0F, "Zero"},     {1920.0F, -0.0F, "Zero"}, {inf, 1080.0F, "Infinite"},
      {1920.0F, -inf, "Infinite"}, {nan, 1080.0F, "NaN"},    {0.0F, nan, "Zero"},
  };
  for (const Case& c : cases) {
    PerspectiveProjection q;
    EXPECT_EQ(platform::testing::panic_text([&] { q.update(c.width, c.height); }),
              std::string("Failed to update PerspectiveProjection: width and height must be positive, "
                          "non-zero values: ") +
                  c.reason)
        << c.width << " x " << c.height;
    EXPECT_EQ(q, PerspectiveProjection{});
  }
}

TEST(PerspectiveProjection, FrustumCornersUseTheMagnitudesOfTheDepths) {
  const PerspectiveProjection p;
  const float a = 0.41421357F;
  const float b = 4.1421356F;
  const std::array<Vec3A, 8> expected = {
      Vec3A{a, -a, -1},  Vec3A{a, a, -1},  Vec3A{-a, a, -1},  Vec3A{-a, -a, -1},
      Vec3A{b, -b, -10}, Vec3A{b, b, -10}, Vec3A{-b, b, -10}, Vec3A{-b, -b, -10},
  };
  const auto in_front = p.get_frustum_corners(-1.0F, -10.0F);
  const auto behind = p.get_frustum_corners(1.0F, 10.0F);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(in_front[i].x, expected[i].x, 1e-5F);
    EXPECT_NEAR(in_front[i].y, expected[i].y, 1e-5F);
    EXPECT_EQ(in_front[i].z, expected[i].z);
    EXPECT_NEAR(behind[i].x, expected[i].x, 1e-5F);
    EXPECT_NEAR(behind[i].y, expected[i].y, 1e-5F);
    EXPECT_EQ(behind[i].z, -expected[i].z);
  }
}

TEST(PerspectiveProjection, DebugTextNamesTheFields) {
  EXPECT_EQ(kelvra_camera::projection::debug_text(PerspectiveProjection{}),
            "PerspectiveProjection { fov: 0.7853982, aspect_ratio: 1.0, near: 0.1, far: 1000.0 }");
}
