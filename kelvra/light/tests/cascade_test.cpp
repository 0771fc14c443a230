// The cascade configuration builder and the cascade of one depth slice.

#include "kelvra_light/cascade.hpp"

#include <gtest/gtest.h>

#include <kelvra_camera/projection/orthographic.hpp>
#include <kelvra_camera/projection/perspective.hpp>

#include <platform/testing/panic_text.hpp>
#include <platform/vecmath/quat.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace kelvra_light::cascade {
namespace {

using kelvra_camera::projection::PerspectiveProjection;
using platform::testing::panic_text;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Four cascades span 10 to 150 in three equal ratios, so each ratio is the cube root of 15, about
// 2.466: 10, 24.66, 60.82, 150.
TEST(CascadeShadowConfig, DefaultIsTheDefaultBuilderBuilt) {
  const CascadeShadowConfig config;
  ASSERT_EQ(config.bounds.size(), 4u);
  EXPECT_EQ(config.bounds[0], 10.0F);
  EXPECT_NEAR(config.bounds[1], 24.662F, 1e-3);
  EXPECT_NEAR(config.bounds[2], 60.822F, 1e-3);
  EXPECT_NEAR(config.bounds[3], 150.0F, 1e-4);
  // The last bound is what the power gives, not maximum_distance put back.
  EXPECT_EQ(config.bounds[3], 10.0F * std::pow(std::pow(15.0F, 1.0F / 3.0F), 3.0F));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(config.bounds[i] / config.bounds[i - 1], 2.466F, 1e-3);
  EXPECT_EQ(config.overlap_proportion, 0.2F);
  EXPECT_EQ(config.minimum_distance, 0.1F);
  EXPECT_EQ(config, CascadeShadowConfigBuilder{}.build());
}

// A case sets only the fields it is about; the others keep the builder's defaults, which pass the
// checks. The message is compared as a whole, including how the number is printed.
struct Invalid {
  const char* what;
  CascadeShadowConfigBuilder builder;
  std::string message;
};

// The checks run in a fixed order; the first that fails names its field.
TEST(CascadeShadowConfigBuilder, StopsAtTheFirstFailingCheck) {
  // The boundaries are strict: a minimum of 10 is refused against a first bound of 10, and a
  // maximum of 5 against a minimum of 5. NaN must fail the first distance check, so that check has
  // to demand a true "at least zero"; asking whether the value is below zero would let NaN
  // through.
  const std::vector<Invalid> cases = {
      {"no cascades", {.num_cascades = 0}, "num_cascades must be positive, but was 0"},
      // Steps 3 to 5 would fail too.
      {"negative minimum",
       {.minimum_distance = -1.0F, .maximum_distance = -2.0F, .first_cascade_far_bound = -3.0F,
        .overlap_proportion = 1.0F},
       "minimum_distance must be non-negative, but was -1.0"},
      {"NaN minimum", {.minimum_distance = NAN_F, .overlap_proportion = -1.0F},
       "minimum_distance must be non-negative, but was NaN"},
      {"minimum at the first bound", {.minimum_distance = 10.0F},
       "minimum_distance must be less than first_cascade_far_bound, but was 10.0"},
      {"maximum equal to minimum", {.num_cascades = 1, .minimum_distance = 5.0F, .maximum_distance = 5.0F},
       "maximum_distance must be greater than minimum_distance, but was 5.0"},
      {"overlap 1", {.overlap_proportion = 1.0F}, "overlap_proportion must be in [0.0, 1.0) but was 1.0"},
      {"negative overlap", {.overlap_proportion = -0.1F}, "overlap_proportion must be in [0.0, 1.0) but was -0.1"},
  };
  for (const Invalid& c : cases) {
    EXPECT_EQ(panic_text([&] { (void)c.builder.build(); }), c.message) << c.what;
  }
}

struct Valid {
  const char* what;
  CascadeShadowConfigBuilder builder;
  std::vector<float> bounds;
};

TEST(CascadeShadowConfigBuilder, BuildsAGeometricSeries) {
  // With one cascade the first bound is neither checked nor used, so NaN and 0 are accepted and
  // the only bound is the maximum. The series may also fall: three cascades from 160 to 40 have a
  // ratio of sqrt(40 / 160) = 0.5, giving 160, 80, 40.
  const std::vector<Valid> cases = {
      {"one cascade, first bound NaN", {.num_cascades = 1, .first_cascade_far_bound = NAN_F}, {150.0F}},
      {"one cascade, first bound below the minimum", {.num_cascades = 1, .first_cascade_far_bound = 0.0F}, {150.0F}},
      {"zero minimum and overlap", {.num_cascades = 2, .minimum_distance = 0.0F, .overlap_proportion = 0.0F},
       {10.0F, 150.0F}},
      {"first bound above the maximum", {.num_cascades = 3, .maximum_distance = 40.0F, .first_cascade_far_bound = 160.0F},
       {160.0F, 80.0F, 40.0F}},
  };
  for (const Valid& c : cases) {
    const CascadeShadowConfig config = c.builder.build();
    ASSERT_EQ(config.bounds.size(), c.bounds.size()) << c.what;
    // The bounds come from powers, so they are compared with a tolerance, while the two fields
    // below are copied through and must match exactly.
    for (std::size_t i = 0; i < c.bounds.size(); ++i) EXPECT_NEAR(config.bounds[i], c.bounds[i], 1e-4) << c.what;
    EXPECT_EQ(config.overlap_proportion, c.builder.overlap_proportion) << c.what;
    EXPECT_EQ(config.minimum_distance, c.builder.minimum_distance) << c.what;
  }
  // Building leaves the builder as it was, ready to build again.
  const CascadeShadowConfigBuilder builder{.num_cascades = 2};
  EXPECT_EQ(builder.build(), builder.build());
}

TEST(CalculateCascade, IsAsWideAsTheLongerDiagonalRoundedUp) {
  const PerspectiveProjection perspective{.fov = std::numbers::pi_v<float> / 4.0F, .aspect_ratio = 1.0F};
  const auto corners = perspective.get_frustum_corners(-0.1F, -10.0F);
  const auto distance = [](const vecmath::Vec3A& a, const vecmath::Vec3A& b) {
    return vecmath::Vec3(a.x, a.y, a.z).distance(vecmath::Vec3(b.x, b.y, b.z));
  };
  // Corners 0 and 6 lie on opposite sides of the slice, 4 and 6 across its far face. In this wide,
  // short slice the far face has the longer diagonal, so it sets the size.
  EXPECT_NEAR(distance(corners[0], corners[6]), 11.533F, 1e-3);
  EXPECT_NEAR(distance(corners[4], corners[6]), 11.716F, 1e-3);

  const Cascade cascade = calculate_cascade(corners, vecmath::Mat4::IDENTITY, vecmath::Mat4::IDENTITY, 2048.0F);
  // 11.716 rounds up to 12, and 12 / 2048 = 0.005859375. A whole-number width keeps the texel size
  // steady against small rounding differences in the corners.
  EXPECT_EQ(cascade.texel_size, 0.005859375F);
  EXPECT_EQ(cascade.clip_from_cascade.x_axis.x, 2.0F / 12.0F);
  EXPECT_EQ(cascade.clip_from_cascade.y_axis.y, 2.0F / 12.0F);
  // The light looks along the camera's axis: the box runs from the near plane (the origin) back
  // to the far one.
  EXPECT_EQ(cascade.world_from_cascade.w_axis, vecmath::Vec4(0.0F, 0.0F, -0.1F, 1.0F));
  // The slice is 10 - 0.1 = 9.9 deep. With the offset of 1 below, depth runs backwards: the near
  // end at z = 0 maps to 1 and the far end at z = -9.9 maps to 0.
  EXPECT_NEAR(cascade.clip_from_cascade.z_axis.z, 1.0F / 9.9F, 1e-7);
  EXPECT_EQ(cascade.clip_from_cascade.w_axis, vecmath::Vec4(0.0F, 0.0F, 1.0F, 1.0F));
}

// A box centre inside one texel cell gives the same origin; crossing into the next cell moves it
// by one texel.
TEST(CalculateCascade, SnapsTheCentreToTheTexelGrid) {
  const PerspectiveProjection perspective{};
  const auto corners = perspective.get_frustum_corners(-1.0F, -30.0F);
  const Cascade still = calculate_cascade(corners, vecmath::Mat4::IDENTITY, vecmath::Mat4::IDENTITY, 1024.0F);
  // A translation leaves the diagonals alone, so the texel size of the unshifted cascade also
  // holds for the shifted ones and can serve as the unit.
  const float t = still.texel_size;
  const auto moved = [&](float dx, float dy) {
    // The shift of 3 runs along the light's axis and plays no part in the snapping, which concerns
    // x and y only.
    const vecmath::Mat4 shift = vecmath::Mat4::from_translation(vecmath::Vec3(dx, dy, 3.0F));
    return calculate_cascade(corners, vecmath::Mat4::IDENTITY, shift, 1024.0F).world_from_cascade.w_axis;
  };
  // Starting from the middle of a cell keeps rounding errors from tipping the centre over a
  // border. Offsets of 0.8 and 0.3 stay in that cell; 1.5 and -0.5 land in its neighbours, one up
  // in x and one down in y.
  const vecmath::Vec4 origin = moved(0.5F * t, 0.5F * t);
  const vecmath::Vec4 within = moved(0.8F * t, 0.3F * t);
  EXPECT_EQ(within.x, origin.x);
  EXPECT_EQ(within.y, origin.y);
  const vecmath::Vec4 next = moved(1.5F * t, -0.5F * t);
  EXPECT_NEAR(next.x, origin.x + t, t * 1e-3);
  EXPECT_NEAR(next.y, origin.y - t, t * 1e-3);
}

// An orthographic camera has the same cross-section at every depth, whatever its own planes.
TEST(CalculateCascade, CoversAnOrthographicAreaAtEveryDepth) {
  kelvra_camera::projection::OrthographicProjection ortho;
  ortho.area = kelvra_math::Rect{{-3.0F, -4.0F}, {3.0F, 4.0F}};
  // These planes differ on purpose from the depths requested below, so a result based on them
  // would fail the checks.
  ortho.near = 1.0F;
  ortho.far = 2.0F;
  const Cascade near = calculate_cascade(ortho.get_frustum_corners(-0.5F, -50.0F), vecmath::Mat4::IDENTITY,
                                         vecmath::Mat4::IDENTITY, 512.0F);
  const Cascade far = calculate_cascade(ortho.get_frustum_corners(-100.0F, -400.0F), vecmath::Mat4::IDENTITY,
                                        vecmath::Mat4::IDENTITY, 512.0F);
  // Diagonals: near-to-far sqrt(36 + 64 + 49.5^2), far face 10.
  EXPECT_EQ(near.clip_from_cascade.x_axis.x, 2.0F / 51.0F);
  // The far slice is 300 deep: sqrt(36 + 64 + 300^2) is about 300.17 and rounds up to 301. For the
  // near slice the root is 50.5, hence 51. In both, the diagonal through the depth outweighs that
  // of the face.
  EXPECT_EQ(far.clip_from_cascade.x_axis.x, 2.0F / 301.0F);
  // Each cascade starts at the near end of its own slice, not at the camera's near plane of 1.
  EXPECT_EQ(near.world_from_cascade.w_axis.z, -0.5F);
  EXPECT_EQ(far.world_from_cascade.w_axis.z, -100.0F);
}

}  // namespace
}  // namespace kelvra_light::cascade
