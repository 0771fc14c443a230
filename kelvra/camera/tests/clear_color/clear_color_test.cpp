/*
 * Checks the default ClearColor and how ClearColorConfig::resolve picks between the world's
 * colour, its own colour and no colour.
 */
#include "kelvra_camera/clear_color/clear_color.hpp"

#include <gtest/gtest.h>

namespace clear_color_test {

using kelvra_camera::clear_color::ClearColor;
using kelvra_camera::clear_color::ClearColorConfig;
using kelvra_color::Color;
using kelvra_color::LinearRgba;
using kelvra_color::Srgba;

TEST(ClearColor, DefaultIsTheSrgbGrey) {
  const ClearColor clear;
  const Srgba* grey = clear.field0.get_if<Srgba>();
  ASSERT_NE(grey, nullptr);
  EXPECT_FLOAT_EQ(grey->red, 0.16862746F);
  EXPECT_FLOAT_EQ(grey->green, 0.17254902F);
  EXPECT_FLOAT_EQ(grey->blue, 0.18431373F);
  EXPECT_EQ(grey->alpha, 1.0F);
  // The decimals above are byte values over 255: 43 / 255 gives 0.16862746.
  EXPECT_EQ(*grey, (Srgba{43.0F / 255.0F, 44.0F / 255.0F, 47.0F / 255.0F, 1.0F}));
}

TEST(ClearColorConfig, ResolvesAgainstTheWorldColour) {
  EXPECT_EQ(ClearColorConfig{}, ClearColorConfig(ClearColorConfig::Default{}));
  // The world's colour is linear and the custom one sRGB, so returning the wrong one cannot pass.
  const ClearColor world{LinearRgba{0.5F, 0.25F, 0.0F, 1.0F}};
  const Color own = Srgba{1.0F, 0.0F, 0.0F, 1.0F};
  EXPECT_EQ(ClearColorConfig{}.resolve(world), world.field0);
  EXPECT_EQ(ClearColorConfig(ClearColorConfig::Custom{own}).resolve(world), own);
  EXPECT_EQ(ClearColorConfig(ClearColorConfig::Custom{own}).resolve(ClearColor{}), own);
  // None gives an empty optional even though the world has a colour, so callers must handle the
  // absence.
  EXPECT_FALSE(ClearColorConfig(ClearColorConfig::None{}).resolve(world).has_value());
}

}  // namespace clear_color_test
