/*
 * Checks the integer arithmetic of viewports and the value equality of sub-camera views. Viewports
 * are built from an optional base and an optional size, clamped to a target, and rescaled by a
 * float. The cases lean on the limits of 32-bit unsigned values, where a sum can wrap and a float
 * product can be NaN, negative or too large.
 */
#include "kelvra_camera/camera/viewport.hpp"
#include "kelvra_camera/camera/sub_camera_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace viewport_test {

using kelvra_camera::camera::SubCameraView;
using kelvra_camera::camera::Viewport;
using vecmath::UVec2;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// The depth range differs from the default 0 to 1, so a clamp that reset it would be noticed.
Viewport at(UVec2 position, UVec2 size) {
  Viewport v;
  v.physical_position = position;
  v.physical_size = size;
  v.depth = {0.25F, 0.75F};
  return v;
}

TEST(Viewport, Defaults) {
  const Viewport v;
  EXPECT_EQ(v.physical_position, UVec2(0, 0));
  EXPECT_EQ(v.physical_size, UVec2(1, 1));
  EXPECT_EQ(v.depth.start, 0.0F);
  EXPECT_EQ(v.depth.end, 1.0F);
  const SubCameraView s;
  EXPECT_EQ(s.full_size, UVec2(1, 1));
  EXPECT_EQ(s.offset, vecmath::Vec2(0.0F, 0.0F));
  EXPECT_EQ(s.size, UVec2(1, 1));
}

TEST(Viewport, FromViewportAndOverride) {
  const Viewport v = at({3, 4}, {50, 60});
  const UVec2 size{640, 360};
  EXPECT_FALSE(Viewport::from_viewport_and_override(nullptr, nullptr).has_value());
  EXPECT_EQ(Viewport::from_viewport_and_override(&v, nullptr), v);
  EXPECT_EQ(Viewport::from_viewport_and_override(&v, &size), at({3, 4}, {640, 360}));
  // Built from the default rather than with the helper, because without a base viewport the
  // position and depth are the defaults.
  Viewport only_override;
  only_override.physical_size = size;
  EXPECT_EQ(Viewport::from_viewport_and_override(nullptr, &size), only_override);
}

TEST(Viewport, ClampToTargetSize) {
  // One axis of a clamp: the input position, size and target extent, then the expected position
  // and size.
  struct Case {
    std::uint32_t position, size, target, want_position, want_size;
  };
  // In the first row 100 + 50 passes 120, so 120 - 100 = 20 remains. In the last row 5 + U32_MAX
  // would wrap to 4 and look as if it fitted; the correct remainder is 115.
  const Case cases[] = {
      {100, 50, 120, 100, 20},          // cut at the edge
      {130, 50, 120, 119, 1},           // starts past the edge: onto the last column
      {120, 5, 120, 119, 1},            // starts at the edge
      {100, 50, 0, 0, 0},               // empty target
      {10, 20, 120, 10, 20},            // inside
      {0, 120, 120, 0, 120},            // exactly filling
      {U32_MAX, U32_MAX, 120, 119, 1},  // the sum would wrap in 32 bits
      {5, U32_MAX, 120, 5, 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " + " << c.size << " in " << c.target);
    // x and y are clamped independently: y against a target that leaves it alone.
    Viewport v = at({c.position, 7}, {c.size, 8});
    // On the other axis 7 + 8 fills the target of 15 exactly, so it must come through unchanged.
    // The second half swaps the axes.
    v.clamp_to_target_size({c.target, 15});
    EXPECT_EQ(v.physical_position, UVec2(c.want_position, 7));
    EXPECT_EQ(v.physical_size, UVec2(c.want_size, 8));
    Viewport w = at({7, c.position}, {8, c.size});
    w.clamp_to_target_size({15, c.target});
    EXPECT_EQ(w.physical_position, UVec2(7, c.want_position));
    EXPECT_EQ(w.physical_size, UVec2(8, c.want_size));
    EXPECT_EQ(w.depth.start, 0.25F);
    EXPECT_EQ(w.depth.end, 0.75F);
  }
}

TEST(Viewport, RescaledTruncatesAndGuardsBadFactors) {
  const Viewport v = at({10, 3}, {100, 7});
  // Position and size are both scaled and the fraction is dropped: 3 * 1.5 = 4.5 gives 4, and 7 *
  // 1.5 = 10.5 gives 10.
  EXPECT_EQ(v.rescaled(1.5F), at({15, 4}, {150, 10}));
  EXPECT_EQ(v.rescaled(0.5F), at({5, 1}, {50, 3}));
  // NaN and negative products become 0, and products too large for 32 bits stop at the maximum. A
  // plain cast of such floats to an unsigned integer would be undefined behavior.
  EXPECT_EQ(v.rescaled(std::nanf("")), at({0, 0}, {0, 0}));
  EXPECT_EQ(v.rescaled(-2.0F), at({0, 0}, {0, 0}));
  EXPECT_EQ(v.rescaled(std::numeric_limits<float>::infinity()), at({U32_MAX, U32_MAX}, {U32_MAX, U32_MAX}));
  EXPECT_EQ(v.rescaled(1e30F), at({U32_MAX, U32_MAX}, {U32_MAX, U32_MAX}));
  // A zero component times infinity is NaN: 0.
  EXPECT_EQ(at({0, 3}, {1, 1}).rescaled(std::numeric_limits<float>::infinity()).physical_position,
            UVec2(0, U32_MAX));
}

TEST(SubCameraView, ValueEqualityComparesOffsetsAsFloats) {
  SubCameraView a;
  a.full_size = {1920, 1080};
  a.offset = {0.0F, 540.5F};
  a.size = {960, 540};
  SubCameraView b = a;
  EXPECT_EQ(a, b);
  // Negative zero equals zero as a float, although the bits differ.
  b.offset.x = -0.0F;
  EXPECT_EQ(a, b);
  b.size.y = 541;
  EXPECT_NE(a, b);
  // Resets the changed size, so that the full size is the next difference tested.
  b = a;
  b.full_size.x = 1921;
  EXPECT_NE(a, b);
  SubCameraView nan = a;
  nan.offset.y = std::nanf("");
  // A NaN offset makes a view unequal even to itself, so such a view cannot be found by comparing
  // for equality.
  EXPECT_NE(nan, nan);
}

}  // namespace viewport_test
