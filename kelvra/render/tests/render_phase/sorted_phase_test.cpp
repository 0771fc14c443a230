/*
 * Checks sorted render phases with a small item type whose sorts and draws can be counted. Tests
 * fill a phase with items, render all or part of it through a recording pass, and compare the
 * logged entities with the expected ones. An item's batch range drives the walk: its length says
 * how many list positions one draw covers. The sort counter is static and so shared by the tests,
 * while phases and draw logs are made anew in the tests that use them. The last test adds the
 * plugin to an app and looks for the per-view phases in the render world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../render_app_support.hpp"
#include "kelvra_render/render_phase/phase_plugins.hpp"
#include "kelvra_render/render_phase/sorted_phase.hpp"
#include "kelvra_render/render_phase/sorted_phase_impl.hpp"
#include "phase_test_support.hpp"
#include "platform/base/panic.hpp"

namespace kelvra_render::render_phase::sorted_phase_test {

using kelvra_ecs::Entity;
using phase_test_support::DrawnItem;
using phase_test_support::PhaseWorld;
using phase_test_support::ResMutOf;
using platform::base::Range;

// A sorted item: an entity, its draw function, its batch range and a sort key.
class Item {
 public:
  static constexpr bool AUTOMATIC_BATCHING = true;
  // Keeps its value from one test to the next, so a test that reads it must set it to zero first.
  static inline int sort_calls = 0;

  Item(std::uint32_t entity, Range<std::uint32_t> batch_range, DrawFunctionId draw_function = 0,
       float key = 0.0F)
      : entity_(Entity::from_index(entity)),
        draw_function_(draw_function),
        batch_range_(batch_range),
        key_(key) {}

  [[nodiscard]] Entity entity() const { return entity_; }
  [[nodiscard]] MainEntity main_entity() const { return MainEntity{entity_}; }
  [[nodiscard]] DrawFunctionId draw_function() const { return draw_function_; }
  [[nodiscard]] Range<std::uint32_t>& batch_range() { return batch_range_; }
  [[nodiscard]] const Range<std::uint32_t>& batch_range() const { return batch_range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_index_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() { return extra_index_; }
  [[nodiscard]] float sort_key() const { return key_; }
  [[nodiscard]] bool indexed() const { return true; }
  [[nodiscard]] render_resource::CachedRenderPipelineId cached_pipeline() const { return {}; }
  [[nodiscard]] std::uint64_t log_key() const { return entity_.index(); }

  // Ascending by key and stable: items with equal keys stay in the order they had in the list.
  static void sort(std::span<Item> items) {
    ++sort_calls;
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.key_ < b.key_; });
  }

 private:
  Entity entity_;
  DrawFunctionId draw_function_;
  Range<std::uint32_t> batch_range_;
  ExtraIndex extra_index_;
  float key_;
};

}  // namespace kelvra_render::render_phase::sorted_phase_test

// An explicit instantiation has to stand in a namespace that encloses its template, so the test
// namespace is closed here and reopened below. It follows Item, which must be complete before the
// definitions can use its members.
template struct kelvra_render::render_phase::SortedPhaseDefinitions<
    kelvra_render::render_phase::sorted_phase_test::Item>;

namespace kelvra_render::render_phase::sorted_phase_test {

using Phase = SortedRenderPhase<Item>;
using Phases = ViewSortedRenderPhases<Item>;

// Starting at 500 keeps view entities apart from the small numbers used for items: view(1) is
// entity 501.
RetainedViewEntity view(std::uint32_t index) {
  return RetainedViewEntity{MainEntity{Entity::from_index(500 + index)}};
}

std::vector<std::uint64_t> drawn_entities(const PhaseWorld<Item>& w) {
  std::vector<std::uint64_t> out;
  for (const DrawnItem& item : w.log->drawn) out.push_back(item.key);
  return out;
}

// The range counts positions in the item list, not instances. The answer is a pair: the phase's
// result, then the command lines of the pass.
auto render_range(PhaseWorld<Item>& w, const Phase& phase, Range<std::size_t> range) {
  return w.record([&](TrackedRenderPass& pass) {
    return phase.render_range(pass, w.world, Entity::from_index(900), range);
  });
}

TEST(RenderPhaseSorted, ThePerViewMapEmptiesLiveViewsAndDropsVanishedOnes) {
  Phases phases;
  phases.insert_or_clear(view(0));
  phases.insert_or_clear(view(1));
  ASSERT_NE(phases.get(view(0)), nullptr);
  EXPECT_TRUE(phases.get(view(0))->items.empty());
  EXPECT_EQ(std::as_const(phases).get(view(2)), nullptr);
  for (std::uint32_t e = 0; e < 10; ++e) phases.get(view(0))->add(Item(e, {e, e + 1}));
  // Taken while ten items are stored, so the later comparison shows that clearing did not give the
  // memory back.
  const std::size_t capacity = phases.get(view(0))->items.capacity();
  phases.insert_or_clear(view(0));
  EXPECT_TRUE(phases.get(view(0))->items.empty());
  EXPECT_EQ(phases.get(view(0))->items.capacity(), capacity) << "the storage is kept";

  phases.retain_views({view(1)});
  EXPECT_EQ(phases.get(view(0)), nullptr);
  EXPECT_NE(phases.get(view(1)), nullptr);
  phases.retain_views({});
  EXPECT_TRUE(phases.phases.empty());
}

TEST(RenderPhaseSorted, OnlyPhasesOfTwoOrMoreItemsAreHandedToTheItemsSort) {
  Phases phases;
  phases.insert_or_clear(view(0));
  phases.insert_or_clear(view(1));
  phases.insert_or_clear(view(2));
  phases.get(view(1))->add(Item(1, {0, 1}, 0, 5.0F));
  // Ten is added before the cast because converting a negative float to an unsigned integer is
  // undefined. Keys 3, -1 and 2 become entities 13, 9 and 12.
  for (const float key : {3.0F, -1.0F, 2.0F})
    phases.get(view(2))->add(Item(static_cast<std::uint32_t>(key + 10), {0, 1}, 0, key));
  Item::sort_calls = 0;
  ResMutOf<Phases> res;
  sort_phase_system<Item>(res(phases));
  // The views hold zero, one and three items, so just the last one has an order to settle.
  EXPECT_EQ(Item::sort_calls, 1);
  std::vector<float> keys;
  for (const Item& item : phases.get(view(2))->items) keys.push_back(item.sort_key());
  EXPECT_EQ(keys, (std::vector<float>{-1.0F, 2.0F, 3.0F}));
}

// The walk draws position 0, whose range 0..3 has length 3, and jumps to position 3. That range is
// empty, so it moves on by one and draws position 4 with instances 6..7.
TEST(RenderPhaseSorted, TheHeadOfABatchIsDrawnOnceAndEmptyRangesAreSkipped) {
  PhaseWorld<Item> w(2);
  Phase phase;
  phase.add(Item(0, {0, 3}));     // covers positions 0..2
  phase.add(Item(1, {1, 2}));     // merged into 0
  phase.add(Item(2, {2, 3}, 1));  // merged into 0
  phase.add(Item(3, {5, 5}));     // empty
  phase.add(Item(4, {6, 7}, 1));
  const auto [result, lines] =
      w.record([&](TrackedRenderPass& pass) { return phase.render(pass, w.world, Entity::from_index(900)); });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(drawn_entities(w), (std::vector<std::uint64_t>{0, 4}));
  EXPECT_EQ(lines, (phase_test_support::Lines{"draw vertices 0..3 instances 0..3",
                                              "draw vertices 0..3 instances 6..7"}));
  EXPECT_EQ(w.log->prepared, 2);

  // A sub-range starts at its own first item; a batch reaching past its end ends the walk.
  w.log->drawn.clear();
  // Items 1 and 2 were covered by item 0 before, but a walk starting at position 1 never sees that
  // head, so each is drawn with its own range.
  ASSERT_TRUE(render_range(w, phase, {1, 3}).first.has_value());
  EXPECT_EQ(drawn_entities(w), (std::vector<std::uint64_t>{1, 2}));
  w.log->drawn.clear();
  // Item 0 steps three positions, past the end at 2. The batch is still drawn whole, not cut to
  // the sub-range.
  ASSERT_TRUE(render_range(w, phase, {0, 2}).first.has_value());
  EXPECT_EQ(drawn_entities(w), (std::vector<std::uint64_t>{0}));
  w.log->drawn.clear();
  // A start equal to the list's length is in bounds as long as the range is empty.
  ASSERT_TRUE(render_range(w, phase, {5, 5}).first.has_value());
  EXPECT_TRUE(w.log->drawn.empty());
}

TEST(RenderPhaseSorted, ARangeOutsideTheListStopsTheProgramBeforeAnythingElse) {
  PhaseWorld<Item> w;
  Phase phase;
  for (std::uint32_t e = 0; e < 5; ++e) phase.add(Item(e, {e, e + 1}));
  // With five items these are a reversed range, an end past the list, and an empty range whose
  // start is already past the list.
  for (const Range<std::size_t> range :
       {Range<std::size_t>{4, 2}, Range<std::size_t>{3, 6}, Range<std::size_t>{6, 6}}) {
    SCOPED_TRACE(std::to_string(range.start) + ".." + std::to_string(range.end));
    try {
      (void)render_range(w, phase, range);
      FAIL() << "drew an out-of-bounds range";
    } catch (const platform::base::Panic& panic) {
      EXPECT_EQ(panic.message(), "`Range` provided to `render_range()` is out of bounds");
    }
  }
  EXPECT_EQ(w.log->prepared, 0);
  EXPECT_TRUE(w.log->drawn.empty());
}

TEST(RenderPhaseSorted, AnUnregisteredDrawFunctionStopsTheProgram) {
  PhaseWorld<Item> w(2);
  Phase phase;
  phase.add(Item(0, {0, 1}));
  // Ids count from 0, so with two functions registered the first unknown id is 2.
  phase.add(Item(1, {1, 2}, 2));
  try {
    (void)render_range(w, phase, {0, 2});
    FAIL() << "drew with an unregistered function";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "sorted phase item names draw function 2, but only 2 are registered");
  }
  // The id is checked when the walk reaches the item, so the item before it has already been
  // drawn.
  EXPECT_EQ(drawn_entities(w), (std::vector<std::uint64_t>{0}));
}

TEST(RenderPhaseSorted, ADrawErrorReturnsAtOnceWithTheLockLetGo) {
  PhaseWorld<Item> w;
  // Counts draws from zero: the first succeeds and the second fails, leaving entity 0 alone in the
  // log.
  w.log->fail_at = 1;
  Phase phase;
  for (std::uint32_t e = 0; e < 4; ++e) phase.add(Item(e, {e, e + 1}));
  const auto [result, lines] = render_range(w, phase, {0, 4});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), DrawError::render_command_failure("recorded failure"));
  EXPECT_EQ(drawn_entities(w), (std::vector<std::uint64_t>{0}));
  w.log->fail_at.reset();
  // Rendering again in the same world would not get through if the failed call had kept its lock.
  EXPECT_TRUE(render_range(w, phase, {2, 4}).first.has_value());
}

// ---- the plugin -------------------------------------------------------------------------------

using Provider = phase_test_support::NoBatchData;

TEST(RenderPhaseSorted, ThePluginGivesTheRenderWorldThePerViewPhases) {
  using Plugin = SortedRenderPhasePlugin<Item, Provider>;
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(Plugin{});
  EXPECT_TRUE(app.get_sub_app_mut(RenderApp{})->world().contains_resource<Phases>());
  EXPECT_NE(Plugin{}.name().find("SortedRenderPhasePlugin"), std::string::npos) << Plugin{}.name();

  // Without a render sub-app there is nothing to add to.
  kelvra_app::App bare;
  bare.add_plugins(Plugin{});
  EXPECT_FALSE(bare.world().contains_resource<Phases>());
}

}  // namespace kelvra_render::render_phase::sorted_phase_test
