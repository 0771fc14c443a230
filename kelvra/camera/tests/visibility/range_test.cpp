#include "kelvra_camera/visibility/range.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelvra_camera::visibility {
namespace range_test {

using platform::base::Range;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(VisibilityRange, BandAdmitsItsStartAndNotItsEnd) {
  struct Case {
    VisibilityRange range;
    float distance;
    bool expected;
  };
  const VisibilityRange band{Range<float>{10, 10}, Range<float>{20, 20}};
  // The inner bounds of the margins take no part in the test.
  const VisibilityRange faded{Range<float>{10, 15}, Range<float>{12, 20}};
  const Case cases[] = {
      {band, 10.0f, true},
      {band, 19.999f, true},
      {band, 20.0f, false},
      {band, 9.999f, false},
      {band, NAN_F, false},
      {band, INF, false},
      {faded, 11.0f, true},
      {faded, 19.0f, true},
      {faded, 20.0f, false},
      {VisibilityRange{Range<float>{NAN_F, 0}, Range<float>{0, 20}}, 5.0f, false},
      {VisibilityRange{Range<float>{0, 0}, Range<float>{0, NAN_F}}, 5.0f, false},
      // Unordered bounds hold no distance.
      {VisibilityRange{Range<float>{20, 20}, Range<float>{10, 10}}, 15.0f, false},
      {VisibilityRange{Range<float>{0, 0}, Range<float>{INF, INF}}, 1e30f, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.range.is_visible_at_distance(c.distance), c.expected) << c.distance;
  }
}

TEST(VisibleEntityRanges, InRangeNeedsAnEntryAnIndexAndTheBit) {
  const auto e = [](unsigned i) { return kelvra_ecs::Entity::from_index(i); };
  VisibleEntityRanges ranges;
  ranges.view_indices = {{e(100), 0}, {e(101), 5}, {e(102), 31}};
  ranges.entity_view_masks = {{e(1), 0b1}, {e(2), (1u << 5) | (1u << 31)}};
  EXPECT_TRUE(ranges.in_range_of_view(e(1), e(100)));
  EXPECT_FALSE(ranges.in_range_of_view(e(1), e(101)));
  EXPECT_FALSE(ranges.in_range_of_view(e(2), e(100)));
  EXPECT_TRUE(ranges.in_range_of_view(e(2), e(101)));
  EXPECT_TRUE(ranges.in_range_of_view(e(2), e(102)));
  EXPECT_FALSE(ranges.in_range_of_view(e(3), e(100)));  // no entry
  EXPECT_FALSE(ranges.in_range_of_view(e(1), e(103)));  // no index
  ranges.clear();
  EXPECT_FALSE(ranges.in_range_of_view(e(1), e(100)));
  EXPECT_TRUE(ranges.view_indices.empty());
}

}  // namespace range_test
}  // namespace kelvra_camera::visibility
