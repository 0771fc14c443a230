/*
 * Checks that RangeAllocator places each request in the smallest free run that holds it, at the
 * lowest offset among equals, and that freed neighbours merge. Fixed scenarios cover placement,
 * merging, refusals, the limit on region records and handles that aren't live. A long random
 * workload then runs the allocator beside a plain bitmap model and compares offsets, free units
 * and region counts.
 */
#include "platform/base/range_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/base/panic.hpp"

namespace range_allocator_test {

using platform::base::RangeAllocation;
using platform::base::RangeAllocator;

// An empty result records a failure and gives an offset no test here expects, so the test goes on
// without reading an empty optional.
std::uint32_t offset_of(const std::optional<RangeAllocation>& allocation) {
  EXPECT_TRUE(allocation.has_value());
  return allocation ? allocation->offset : 0xFFFF'FFFFu;
}

TEST(Base, RangeAllocatorTakesTheSmallestFreeRunAtItsLowestOffset) {
  RangeAllocator allocator(100);
  const auto a = allocator.allocate(10);
  const auto b = allocator.allocate(20);
  const auto c = allocator.allocate(10);
  const auto d = allocator.allocate(30);
  const auto e = allocator.allocate(10);
  EXPECT_EQ(offset_of(a), 0u);
  EXPECT_EQ(offset_of(b), 10u);
  EXPECT_EQ(offset_of(c), 30u);
  EXPECT_EQ(offset_of(d), 40u);
  EXPECT_EQ(offset_of(e), 70u);
  // Free: 20 at 10, 30 at 40, 20 at 80.
  allocator.free(*b);
  allocator.free(*d);
  EXPECT_EQ(allocator.free_units(), 70u);
  EXPECT_EQ(allocator.largest_free_run(), 30u);
  EXPECT_EQ(offset_of(allocator.allocate(15)), 10u);  // a 20-unit run, the lower of two
  EXPECT_EQ(offset_of(allocator.allocate(25)), 40u);  // only the 30-unit run holds it
  EXPECT_EQ(offset_of(allocator.allocate(20)), 80u);  // exact fit at the end
  EXPECT_EQ(offset_of(allocator.allocate(5)), 25u);   // the 5 left after the 15
  EXPECT_FALSE(allocator.allocate(6).has_value());    // 5 units left at 65, none larger
  // The live runs add up to 10 + 15 + 5 + 10 + 25 + 10 + 20 = 95 of the 100 units.
  EXPECT_EQ(allocator.free_units(), 5u);
}

TEST(Base, RangeAllocatorMergesFreedNeighboursBackIntoOneRun) {
  RangeAllocator allocator(64);
  std::vector<RangeAllocation> runs;
  for (int i = 0; i < 8; ++i) runs.push_back(*allocator.allocate(8));
  EXPECT_FALSE(allocator.allocate(1).has_value());
  // Eight runs of 8 fill all 64 units, so each region is a used one and no free region remains.
  EXPECT_EQ(allocator.regions(), 8u);
  // Free in an order that merges before, after and on both sides.
  for (const int i : {1, 3, 2, 0, 7, 5, 6, 4}) allocator.free(runs[i]);
  EXPECT_EQ(allocator.regions(), 1u);
  EXPECT_EQ(allocator.free_units(), 64u);
  EXPECT_EQ(allocator.largest_free_run(), 64u);
  EXPECT_EQ(offset_of(allocator.allocate(64)), 0u);
}

TEST(Base, RangeAllocatorRefusesWhatItCannotPlace) {
  struct Case {
    std::uint32_t capacity;
    std::uint32_t units;
  };
  // In turn: no capacity at all, a request for zero units, one unit more than the capacity, and
  // zero units at the largest capacity. A refusal must leave the free count as it was.
  for (const Case& c : {Case{0, 1}, Case{10, 0}, Case{10, 11}, Case{0xFFFF'FFFFu, 0}}) {
    RangeAllocator allocator(c.capacity);
    EXPECT_FALSE(allocator.allocate(c.units).has_value()) << c.capacity << " " << c.units;
    EXPECT_EQ(allocator.free_units(), c.capacity);
  }
  RangeAllocator whole(0xFFFF'FFFFu);
  EXPECT_EQ(offset_of(whole.allocate(0xFFFF'FFFFu)), 0u);
  EXPECT_EQ(whole.free_units(), 0u);
  EXPECT_EQ(RangeAllocator::min_capacity(100), 100u);
}

TEST(Base, RangeAllocatorSplitsOnlyWhileARegionRecordIsLeft) {
  RangeAllocator allocator(10, 2);
  const auto first = allocator.allocate(4);  // one used and one free record
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(allocator.regions(), 2u);
  // Taking 3 of the 6 free units would need a third record for the remainder, and the limit is 2.
  // The request fails though the space is there.
  EXPECT_FALSE(allocator.allocate(3).has_value());  // would split the free run
  EXPECT_EQ(offset_of(allocator.allocate(6)), 4u);  // an exact fit needs no record
  allocator.free(*first);
  EXPECT_EQ(offset_of(allocator.allocate(4)), 0u);
}

TEST(Base, RangeAllocatorPanicsOnAHandleItDidNotHandOut) {
  RangeAllocator allocator(32);
  const RangeAllocation a = *allocator.allocate(8);
  const RangeAllocation b = *allocator.allocate(8);
  allocator.free(a);
  // The handles are one already freed, a live token with offset 9 instead of 8, a live offset with
  // an unknown token, and the largest token value. Offset and token must both match a live
  // allocation.
  const std::vector<RangeAllocation> foreign = {
      a, {b.offset + 1, b.token}, {b.offset, 1000}, {0, 0xFFFF'FFFFu}};
  for (const RangeAllocation& handle : foreign) {
    try {
      allocator.free(handle);
      ADD_FAILURE() << "freed offset " << handle.offset << " token " << handle.token;
    } catch (const platform::base::Panic& panic) {
      EXPECT_NE(panic.message().find("is not handed out"), std::string::npos) << panic.message();
    }
  }
  // Only `b` with its 8 units is still out, so 32 - 8 = 24 shows that the refused frees changed
  // nothing.
  EXPECT_EQ(allocator.free_units(), 24u);
  EXPECT_EQ(allocator.allocation_size(b), std::optional<std::uint32_t>(8));
  EXPECT_EQ(allocator.allocation_size(a), std::nullopt);
}

// A bitmap of the units, with the best-fit choice worked out from it the slow way.
struct Model {
  std::vector<bool> used;

  [[nodiscard]] std::optional<std::uint32_t> best_fit(std::uint32_t units) const {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> best;  // size, offset
    std::uint32_t at = 0;
    while (at < used.size()) {
      if (used[at]) {
        ++at;
        continue;
      }
      std::uint32_t end = at;
      while (end < used.size() && !used[end]) ++end;
      const std::uint32_t size = end - at;
      // The strict comparison keeps the first of equally small runs, which is the lowest because
      // the scan goes upwards. With 20 free at 10, 30 at 40 and 20 at 80, a request for 15 picks
      // offset 10.
      if (size >= units && (!best || size < best->first)) best = std::pair{size, at};
      at = end;
    }
    if (!best) return std::nullopt;
    return best->second;
  }

  // Counts the starts of free runs: a free unit at 0 or just after a used one. Adjacent free units
  // therefore count as one run however they were freed.
  [[nodiscard]] std::uint32_t free_runs() const {
    std::uint32_t runs = 0;
    for (std::size_t i = 0; i < used.size(); ++i)
      if (!used[i] && (i == 0 || used[i - 1])) ++runs;
    return runs;
  }
};

TEST(Base, RangeAllocatorAgreesWithABitmapOverARandomWorkload) {
  constexpr std::uint32_t CAPACITY = 512;
  std::mt19937 random(7);
  RangeAllocator allocator(CAPACITY);
  Model model{std::vector<bool>(CAPACITY, false)};
  std::vector<std::pair<RangeAllocation, std::uint32_t>> live;
  for (int step = 0; step < 4000; ++step) {
    // About two steps in three allocate, so the space tends to fill up and refusals are compared
    // as well as placements.
    if (live.empty() || random() % 3 != 0) {
      const std::uint32_t units = 1 + random() % 40;
      // The model must choose before its bitmap is updated with the new run.
      const std::optional<std::uint32_t> expected = model.best_fit(units);
      const std::optional<RangeAllocation> got = allocator.allocate(units);
      ASSERT_EQ(got.has_value(), expected.has_value()) << "step " << step;
      // A refusal changes neither side, so there is nothing to record or compare again.
      if (!got) continue;
      ASSERT_EQ(got->offset, *expected) << "step " << step;
      for (std::uint32_t u = got->offset; u < got->offset + units; ++u) model.used[u] = true;
      live.emplace_back(*got, units);
    } else {
      const std::size_t pick = random() % live.size();
      const auto [allocation, units] = live[pick];
      allocator.free(allocation);
      for (std::uint32_t u = allocation.offset; u < allocation.offset + units; ++u) model.used[u] = false;
      // Filling the gap with the last entry avoids shifting the rest; the order of `live` doesn't
      // matter, since frees pick at random.
      live[pick] = live.back();
      live.pop_back();
    }
    std::uint32_t in_use = 0;
    for (const auto& [allocation, units] : live) in_use += units;
    ASSERT_EQ(allocator.free_units(), CAPACITY - in_use);
    // One region for each live allocation and one for each maximal free run. Two free neighbours
    // left unmerged would make the allocator's count too high.
    ASSERT_EQ(allocator.regions(), live.size() + model.free_runs()) << "step " << step;
  }
}

}  // namespace range_allocator_test
