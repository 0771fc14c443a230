#include "platform/gui/testing/x_display.hpp"

#include <gtest/gtest.h>

namespace x_display_test {

using platform::gui::testing::count_pixels_near;
using platform::gui::testing::Region;
using platform::gui::testing::Rgb;
using platform::gui::testing::Screenshot;

// 4 × 2 pixels: the top row green shades, the bottom row black.
Screenshot fixture() {
  Screenshot shot;
  shot.width = 4;
  shot.height = 2;
  shot.rgb = {119, 207, 165, 121, 205, 168, 125, 207, 165, 119, 207, 165,  //
              0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
  return shot;
}

TEST(CountPixelsNear, ChecksEveryChannelWithinTheToleranceInsideTheClippedRegion) {
  const Screenshot shot = fixture();
  const Rgb green{119, 207, 165};
  struct Case {
    int tolerance;
    Region region;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, {}, 2},                // exact matches only
      {3, {}, 3},                // the second pixel is off by 2, 2 and 3
      {6, {}, 4},                // the third is off by 6 in red alone
      {6, {1, 0, 2, 2}, 2},      // the middle columns
      {6, {-5, -5, 7, 6}, 2},    // reaches past the top left corner
      {6, {3, 0, 100, 100}, 1},  // reaches past the bottom right corner
      {6, {0, 1, 4, 1}, 0},      // the black row
      {6, {10, 10, 2, 2}, 0},    // entirely outside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_pixels_near(shot, green, c.tolerance, c.region), c.expected)
        << "tolerance " << c.tolerance << " region " << c.region.x << "," << c.region.y << " "
        << c.region.width << "x" << c.region.height;
  }
  EXPECT_EQ(count_pixels_near(shot, Rgb{0, 0, 0}, 0), 4u);
}

TEST(CountPixelsNear, ReadsPixelsRowByRow) {
  const Screenshot shot = fixture();
  const Rgb third = shot.rgb_at(2, 0);
  EXPECT_EQ(third.r, 125);
  const Rgb below = shot.rgb_at(3, 1);
  EXPECT_EQ(below.g, 0);
}

}  // namespace x_display_test
