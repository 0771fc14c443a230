#include "kelvra_camera/visibility/render_layers.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvra_camera::visibility {
namespace render_layers_test {

using Words = RenderLayers::Words;

TEST(RenderLayers, IntersectsOnlyWhenALayerIsShared) {
  struct Case {
    const char* name;
    RenderLayers a;
    RenderLayers b;
    bool expected;
  };
  const Case cases[] = {
      {"zero and zero", RenderLayers{}, RenderLayers{}, true},
      {"one and zero-one", RenderLayers::layer(1), RenderLayers::from_layers({0, 1}), true},
      {"64 and zero", RenderLayers::layer(64), RenderLayers{}, false},
      {"zero and 64", RenderLayers{}, RenderLayers::layer(64), false},
      {"64 and 0-64", RenderLayers::layer(64), RenderLayers::from_layers({0, 64}), true},
      {"empty and zero", RenderLayers::none(), RenderLayers{}, false},
      {"zero and empty", RenderLayers{}, RenderLayers::none(), false},
      {"empty and empty copies", RenderLayers::none(), RenderLayers::none(), false},
      {"disjoint in one word", RenderLayers::from_layers({1, 5}), RenderLayers::from_layers({2, 63}), false},
      {"trailing zero words", RenderLayers(Words{2, 0, 0}), RenderLayers(Words{2}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.intersects(c.b), c.expected) << c.name;
    EXPECT_EQ(c.b.intersects(c.a), c.expected) << c.name;
  }
}

TEST(RenderLayers, AValueIntersectsItselfEvenWhenEmpty) {
  const RenderLayers empty = RenderLayers::none();
  EXPECT_TRUE(empty.intersects(empty));
  const RenderLayers high = RenderLayers::layer(200);
  EXPECT_TRUE(high.intersects(high));
  // The shared stand-in for absent components meets itself through the same storage.
  EXPECT_TRUE(RenderLayers::shared_default().intersects(RenderLayers::shared_default()));
  EXPECT_EQ(RenderLayers::shared_default(), RenderLayers{});
}

TEST(RenderLayers, DebugTextListsLayersInAscendingOrder) {
  EXPECT_EQ(RenderLayers::from_layers({64, 3, 0}).debug_string(), "RenderLayers([0, 3, 64])");
  EXPECT_EQ(RenderLayers{}.debug_string(), "RenderLayers([0])");
  EXPECT_EQ(RenderLayers::none().debug_string(), "RenderLayers([])");
  EXPECT_EQ(RenderLayers(Words{0, 0, 1ull << 63}).debug_string(), "RenderLayers([191])");
  EXPECT_EQ(RenderLayers::from_layers({0, 3, 64}).layers(), (std::vector<std::size_t>{0, 3, 64}));
}

TEST(RenderLayers, EqualityComparesExactWordLists) {
  EXPECT_EQ(RenderLayers(Words{1}), RenderLayers{});
  EXPECT_NE(RenderLayers(Words{1, 0}), RenderLayers{});
  EXPECT_NE(RenderLayers::none(), RenderLayers{});
}

TEST(RenderLayers, AddingAndRemovingLayers) {
  RenderLayers layers = RenderLayers::none();
  layers.add(70);
  EXPECT_EQ(layers.words, (Words{0, 1ull << 6}));
  EXPECT_TRUE(layers.contains(70));
  EXPECT_FALSE(layers.contains(6));
  EXPECT_FALSE(layers.contains(100000));
  layers.remove(70);
  layers.remove(100000);  // past the end: nothing to clear, nothing grows
  EXPECT_EQ(layers.words, (Words{0, 0}));
  EXPECT_EQ(RenderLayers{}.with(1).without(0), RenderLayers::layer(1));
}

TEST(RenderLayers, AHugeLayerGrowsTheListToItsWordAndNoFurther) {
  const RenderLayers huge = RenderLayers::layer(1'000'000);
  ASSERT_EQ(huge.words.size(), 1'000'000u / 64 + 1);
  EXPECT_EQ(huge.words.back(), 1ull << (1'000'000 % 64));
  EXPECT_EQ(huge.layers(), (std::vector<std::size_t>{1'000'000}));
  EXPECT_EQ(huge.debug_string(), "RenderLayers([1000000])");
  EXPECT_FALSE(huge.intersects(RenderLayers{}));
  EXPECT_TRUE(huge.intersects(RenderLayers::from_layers({5, 1'000'000})));
  // A lower layer does not shrink or regrow the list.
  EXPECT_EQ(huge.with(3).words.size(), huge.words.size());
}

}  // namespace render_layers_test
}  // namespace kelvra_camera::visibility
