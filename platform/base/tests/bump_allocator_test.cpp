/*
 * Exercises BumpAllocator through what a caller can observe: block addresses, block contents,
 * total capacity and the exceptions thrown. Each test builds its own allocator, so no state passes
 * between tests. The order of calls within a test matters, because later requests must neither
 * disturb earlier blocks nor, after a reset, need new storage.
 */
#include "platform/base/bump_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace bump_allocator_test {

using platform::base::BumpAllocator;

// A null pointer passes this check too, so the first two tests compare with nullptr separately.
// The alignment must not be zero.
bool aligned(const void* p, std::size_t align) { return reinterpret_cast<std::uintptr_t>(p) % align == 0; }

TEST(Base, BumpAllocatorKeepsBlocksAlignedAndApart) {
  struct Request {
    std::size_t size;
    std::size_t align;
  };
  // Mixed sizes and alignments, some larger than a whole first chunk, so that
  // blocks come from several chunks and need padding.
  const std::vector<Request> requests = {{1, 1}, {3, 2},    {8, 8},    {1, 64}, {100, 16},
                                         {5, 1}, {1, 4096}, {3000, 8}, {7, 1},  {64, 64}};
  BumpAllocator bump(64);
  std::vector<std::pair<unsigned char*, Request>> blocks;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto* p = static_cast<unsigned char*>(bump.allocate(requests[i].size, requests[i].align));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p, requests[i].align)) << "request " << i;
    // The fill is i + 1, so the ten blocks carry the distinct values 1 to 10. Filling straight
    // after each allocation lets a later overlapping block overwrite an earlier one, which the
    // final loop then sees.
    std::memset(p, static_cast<int>(i + 1), requests[i].size);
    blocks.emplace_back(p, requests[i]);
  }
  // Each block still holds its own fill: no block overlaps another.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t b = 0; b < blocks[i].second.size; ++b) {
      ASSERT_EQ(blocks[i].first[b], static_cast<unsigned char>(i + 1)) << "request " << i << " byte " << b;
    }
  }
}

TEST(Base, BumpAllocatorZeroSizeTakesNoSpace) {
  BumpAllocator bump(16);
  // 256 exceeds the 16 given to the constructor, yet even that alignment must not make the
  // allocator obtain storage.
  for (std::size_t align : {1u, 8u, 256u}) {
    void* p = bump.allocate(0, align);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p, align));
  }
  EXPECT_EQ(bump.capacity(), 0u);
}

TEST(Base, BumpAllocatorResetReusesItsChunks) {
  BumpAllocator bump(32);
  void* first = bump.allocate(24, 8);
  for (int i = 0; i < 20; ++i) (void)bump.allocate(24, 8);
  const std::size_t capacity = bump.capacity();

  bump.reset();
  // Equal addresses show that allocation starts over at the first block's place. The 20 requests
  // after it repeat the earlier sequence, so they must fit in the capacity already held.
  EXPECT_EQ(bump.allocate(24, 8), first);
  for (int i = 0; i < 20; ++i) (void)bump.allocate(24, 8);
  EXPECT_EQ(bump.capacity(), capacity);
}

TEST(Base, BumpAllocatorRefusesImpossibleRequests) {
  BumpAllocator bump;
  EXPECT_THROW((void)bump.allocate(8, 0), std::bad_alloc);
  EXPECT_THROW((void)bump.allocate(8, 3), std::bad_alloc);
  // With a 64-bit size, rounding up by adding 7 would wrap: 2^64 - 5 + 7 leaves 2, which would
  // look like a tiny request that fits.
  EXPECT_THROW((void)bump.allocate(std::numeric_limits<std::size_t>::max() - 4, 8), std::bad_alloc);
  // Still usable afterwards.
  EXPECT_TRUE(aligned(bump.allocate(8, 8), 8));
}

}  // namespace bump_allocator_test
