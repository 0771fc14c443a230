/*
 * Checks the per-kind id counters: the first ids, exhaustion of the 32-bit range, and takes from
 * several threads at once. The counters outlive any single test, so the guard class pins the kind
 * under test to a known value and restores it on scope exit. Expected ids are absolute because of
 * that pinning. Exhaustion shows up as a panic, which a helper turns into a string to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/base/panic.hpp"

namespace kelvra_render::render_resource::resource_id_test {

// Sets a kind's counter for the length of a test and puts the old value back afterwards.
class CounterAt {
 public:
  // The exchange returns the count it replaces, which is the value the destructor restores.
  CounterAt(IdKind kind, std::uint32_t next) : kind_(kind), saved_(detail::exchange_id_counter(kind, next)) {}
  CounterAt(const CounterAt&) = delete;
  CounterAt& operator=(const CounterAt&) = delete;
  ~CounterAt() { (void)detail::exchange_id_counter(kind_, saved_); }

 private:
  IdKind kind_;
  std::uint32_t saved_;
};

// The message a take stops with, or "" when it answered an id.
template <class Id>
std::string take_failure() {
  // Only a Panic is caught; any other exception fails the test. A successful take still advances
  // the counter.
  try {
    (void)Id::next();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

template <class Id>
std::string exhaust() {
  // Starting at 4294967295, the first take must still answer that id, and the second must stop
  // instead of wrapping.
  const CounterAt at(Id::KIND, std::numeric_limits<std::uint32_t>::max());
  const Id last = Id::next();
  if (last.get() != std::numeric_limits<std::uint32_t>::max()) return "wrong last id";
  std::string first = take_failure<Id>();
  // Once used up, a kind stays used up: the next take must not hand out id 1 again.
  if (take_failure<Id>() != first) return "second take after the wrap did not stop";
  return first;
}

TEST(RenderResourceId, KindsCountFromOneIndependently) {
  const CounterAt buffers(IdKind::Buffer, 1);
  const CounterAt textures(IdKind::Texture, 1);
  const CounterAt samplers(IdKind::Sampler, 1);
  // The takes are interleaved on purpose: with one shared counter the first TextureId would be 3,
  // not 1.
  EXPECT_EQ(BufferId::next().get(), 1U);
  EXPECT_EQ(BufferId::next().get(), 2U);
  EXPECT_EQ(TextureId::next().get(), 1U);
  EXPECT_EQ(BufferId::next().get(), 3U);
  EXPECT_EQ(SamplerId::next().get(), 1U);
  EXPECT_EQ(TextureId::next().get(), 2U);
}

TEST(RenderResourceId, ExhaustionStopsWithTheKindsMessage) {
  EXPECT_EQ(exhaust<BufferId>(), "The system ran out of unique `BufferId`s.");
  EXPECT_EQ(exhaust<TextureId>(), "The system ran out of unique `TextureId`s.");
  EXPECT_EQ(exhaust<SamplerId>(), "The system ran out of unique `SamplerId`s.");
  EXPECT_EQ(exhaust<TextureViewId>(), "The system ran out of unique `TextureViewId`s.");
  EXPECT_EQ(exhaust<BindGroupId>(), "The system ran out of unique `BindGroupId`s.");
  EXPECT_EQ(exhaust<BindGroupLayoutId>(), "The system ran out of unique `BindGroupLayoutId`s.");
  EXPECT_EQ(exhaust<RenderPipelineId>(), "The system ran out of unique `RenderPipelineId`s.");
  EXPECT_EQ(exhaust<ComputePipelineId>(), "The system ran out of unique `ComputePipelineId`s.");
  // The other kinds were untouched by one kind's exhaustion.
  EXPECT_EQ(take_failure<BufferId>(), "");
}

TEST(RenderResourceId, ThreadsTakeDistinctIdsWithoutGaps) {
  constexpr std::uint32_t THREADS = 4;
  constexpr std::uint32_t PER_THREAD = 20000;
  const CounterAt at(IdKind::BindGroup, 100);
  std::vector<std::vector<std::uint32_t>> taken(THREADS);
  {
    // Leaving this block joins the threads, so `taken` is read only after all writes end.
    std::vector<std::jthread> threads;
    for (auto& ids : taken) {
      threads.emplace_back([&ids] {
        ids.reserve(PER_THREAD);
        for (std::uint32_t i = 0; i < PER_THREAD; ++i) ids.push_back(BindGroupId::next().get());
      });
    }
  }
  std::vector<std::uint32_t> all;
  for (const auto& ids : taken) {
    // Each thread sees its own ids increase.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    all.insert(all.end(), ids.begin(), ids.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), THREADS * PER_THREAD);
  // With 80000 sorted ids, matching 100 to 80099 in turn rules out both duplicates and gaps.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], 100 + i);
}

}  // namespace kelvra_render::render_resource::resource_id_test
