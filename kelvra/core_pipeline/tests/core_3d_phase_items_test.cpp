/*
 * Checks the phase items of the 3D pipeline as plain values, without a GPU device: how they sort,
 * what their accessors return and how their keys compare and hash. The helpers build items whose
 * entity, main entity and pipeline all derive from one queue index, so a test can tell which item
 * ended up where. The sorted items are tested through their own sort and again through the sort
 * system, which works on a set of phases keyed by view. The binned items are tested through the
 * two keys they hold, and those keys are then tested alone for equality, order and hash.
 */
#include "kelvra_core_pipeline/core_3d/phase_items.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>
#include <platform/base/hash.hpp>

namespace kelvra_core_pipeline::core_3d::phase_items_test {

using kelvra_ecs::Entity;
using Range = platform::base::Range<std::uint32_t>;

// Empty tags that serve only as type arguments. Two asset ids with the same index but different
// tags must still count as different assets.
struct TestMesh {};
struct OtherAsset {};

// The main entity's index is 100 above the render entity's, so mixing up the two shows: drawn(2)
// pairs entity 2 with main entity 102.
DrawnEntity drawn(std::uint32_t index) {
  return {Entity::from_index(index), MainEntity{Entity::from_index(index + 100)}};
}

kelvra_asset::UntypedAssetId mesh_id(std::uint32_t index) {
  return kelvra_asset::AssetId<TestMesh>(kelvra_asset::AssetIndex{0, index}).untyped();
}

// Works on the bit pattern because the sign of quiet_NaN() is not fixed by the language. Only the
// top bit is forced to 1 or 0, so both results stay NaN and differ in nothing but their sign.
float nan_with_sign(bool negative) {
  const auto bits = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
  return std::bit_cast<float>(negative ? (bits | 0x8000'0000u) : (bits & 0x7FFF'FFFFu));
}

// Sorts items queued with the given distances; each item's render entity records its queue
// position. Gives the positions in sorted order.
template <class Item>
std::vector<std::uint32_t> sorted_queue_positions(const std::vector<float>& distances) {
  std::vector<Item> items;
  // The queue position goes into both the pipeline index and the entities. After the sort these
  // must still agree, or the sort moved part of an item without the rest.
  for (std::uint32_t i = 0; i < distances.size(); ++i)
    items.emplace_back(distances[i], CachedRenderPipelineId{i}, drawn(i), 0, false);
  Item::sort(items);
  std::vector<std::uint32_t> order;
  for (const Item& item : items) {
    order.push_back(item.entity().index());
    EXPECT_EQ(item.cached_pipeline().index, order.back()) << "the item moved as a whole";
    EXPECT_EQ(item.main_entity(), drawn(order.back()).second);
  }
  return order;
}

// An empty fixture that lets each typed test run once for every type in SortedTypes. The plain
// tests further down reuse the name without a clash, since googletest registers typed suites with
// a numbered suffix.
template <class Item>
class SortedItems : public ::testing::Test {};
using SortedTypes = ::testing::Types<Transmissive3d, Transparent3d>;
TYPED_TEST_SUITE(SortedItems, SortedTypes);

// Sorting is ascending by distance, so the smallest value draws first. The expected order is
// negative NaN, -inf, negatives, -0.0, 0.0, positives, inf, positive NaN. A plain less-than could
// not give this, as it leaves NaN unordered.
TYPED_TEST(SortedItems, SortFarthestFirstStablyInTheFloatsTotalOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float positive_nan = nan_with_sign(false);
  const float negative_nan = nan_with_sign(true);
  struct Case {
    std::string name;
    std::vector<float> distances;
    std::vector<std::uint32_t> order;
  };
  // Each order lists queue positions. In the signed zeros case -5 is at position 0, -1 at 4, -0.0
  // at 2, 0.0 at 3 and 2 at 1, which gives 0, 4, 2, 3, 1. In the equal distances case the two 0.5
  // items, 1 and 3, come before the three 1.0 items, each group in queue order.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"one item", {3.0F}, {0}},
      {"signed zeros and negatives", {-5.0F, 2.0F, -0.0F, 0.0F, -1.0F}, {0, 4, 2, 3, 1}},
      {"equal distances keep queue order", {1.0F, 0.5F, 1.0F, 0.5F, 1.0F}, {1, 3, 0, 2, 4}},
      {"positive NaN last, negative NaN first", {positive_nan, 1.0F, inf, negative_nan, -inf}, {3, 4, 1, 2, 0}},
      {"already in order", {-2.0F, -1.0F, 0.0F, 7.5F}, {0, 1, 2, 3}},
      {"nearest queued first", {9.0F, 4.0F, 1.0F, -3.0F}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sorted_queue_positions<TypeParam>(c.distances), c.order) << c.name;
}

// The phase machinery instantiated for the items: the sort system leaves empty and one-item phases
// alone and orders the others with the item type's sort.
TEST(SortedItems, TheSortSystemOrdersEveryViewsPhase) {
  using Phases = kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>;
  Phases phases;
  const auto view = [](std::uint32_t index) {
    return kelvra_render::RetainedViewEntity{MainEntity{Entity::from_index(index)}};
  };
  // A phase has to exist before get() can hand it out for add(), so all three views are entered
  // first. View 1 then stays empty, view 2 gets one item and view 3 gets three.
  phases.insert_or_clear(view(1));
  phases.insert_or_clear(view(2));
  phases.insert_or_clear(view(3));
  phases.get(view(2))->add(Transparent3d(-1.0F, CachedRenderPipelineId{0}, drawn(0), 0, false));
  // Distances fall as the index rises: 0, -1, -2. The queue is thus in exactly the wrong order,
  // and sorting must give 2, 1, 0.
  for (std::uint32_t i = 0; i < 3; ++i)
    phases.get(view(3))->add(Transparent3d(-static_cast<float>(i), CachedRenderPipelineId{i}, drawn(i), 0, false));
  // The ResMut is put together by hand, so the system can be called as a plain function with no
  // world or schedule. It needs change ticks to refer to, and these locals provide them.
  kelvra_ecs::Tick added{};
  kelvra_ecs::Tick changed{};
  kelvra_render::render_phase::sort_phase_system(
      kelvra_ecs::ResMut<Phases>(phases, added, changed, kelvra_ecs::Tick{}, kelvra_ecs::Tick{}));
  EXPECT_TRUE(phases.get(view(1))->items.empty());
  ASSERT_EQ(phases.get(view(2))->items.size(), 1U);
  EXPECT_EQ(phases.get(view(2))->items[0].entity(), drawn(0).first);
  std::vector<std::uint32_t> order;
  for (const Transparent3d& item : phases.get(view(3))->items) order.push_back(item.entity().index());
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 0}));
}

// A fresh sorted item covers the instance range 0 to 1, end excluded, which is a single instance.
// Batching later widens that range and sets the extra index on the item itself.
TEST(SortedItems, QueuedWithOneInstanceAndNoExtraIndexAndBatchingRewritesInPlace) {
  Transparent3d item(2.5F, CachedRenderPipelineId{7}, drawn(1), 4, true);
  EXPECT_EQ(item.distance(), 2.5F);
  EXPECT_EQ(item.sort_key(), 2.5F);
  EXPECT_EQ(item.draw_function(), 4U);
  EXPECT_TRUE(item.indexed());
  EXPECT_EQ(item.batch_range(), (Range{0, 1}));
  EXPECT_EQ(item.extra_index(), ExtraIndex::none());

  // batch_range() on a mutable item gives access to the stored range, so the assignment changes
  // the item.
  item.batch_range() = Range{3, 5};
  item.extra_index_mut() = ExtraIndex::indirect(Range{8, 9}, 2);
  ExtraIndex copy = item.extra_index();
  copy = ExtraIndex::uniform_offset(64);
  EXPECT_EQ(item.batch_range(), (Range{3, 5}));
  EXPECT_EQ(item.extra_index(), ExtraIndex::indirect(Range{8, 9}, 2)) << "extra_index() is a copy";

  EXPECT_FALSE(Transmissive3d(0.0F, CachedRenderPipelineId{}, drawn(0), 0, false).indexed());
  // Checked while compiling: a change to either constant breaks the build instead of failing a
  // test at run time.
  static_assert(Transparent3d::AUTOMATIC_BATCHING);
  static_assert(!Transmissive3d::AUTOMATIC_BATCHING);
}

TEST(BinnedItems, TheConstructorStoresItsArgumentsAndTheKeysAnswerForTheItem) {
  // The numbers in the key are all different, so an accessor that read the wrong field would
  // return a visibly wrong value. The last field, the lightmap slab, is absent.
  const Opaque3dBatchSetKey key{CachedRenderPipelineId{3}, 9, 1, SlabId{4}, SlabId{5}, std::nullopt};
  const Opaque3dBinKey bin{mesh_id(6)};
  Opaque3d opaque(key, bin, drawn(2), Range{10, 14}, ExtraIndex::indirect(Range{1, 2}));
  EXPECT_EQ(opaque.batch_set_key(), key);
  EXPECT_EQ(opaque.bin_key(), bin);
  EXPECT_EQ(opaque.entity(), drawn(2).first);
  EXPECT_EQ(opaque.main_entity(), drawn(2).second);
  EXPECT_EQ(opaque.draw_function(), 9U) << "the batch set's draw function";
  EXPECT_EQ(opaque.cached_pipeline(), CachedRenderPipelineId{3}) << "the batch set's pipeline";
  EXPECT_EQ(opaque.batch_range(), (Range{10, 14}));
  EXPECT_EQ(opaque.extra_index(), ExtraIndex::indirect(Range{1, 2}));
  opaque.extra_index_mut() = ExtraIndex::uniform_offset(256);
  // One end of the range can be written alone: 10 to 14 becomes 10 to 12, cutting four instances
  // to two.
  opaque.batch_range().end = 12;
  EXPECT_EQ(opaque.extra_index(), ExtraIndex::uniform_offset(256));
  EXPECT_EQ(opaque.batch_range(), (Range{10, 12}));

  const AlphaMask3d masked(key, bin, drawn(3), Range{0, 1}, ExtraIndex::none());
  EXPECT_EQ(masked.batch_range(), (Range{0, 1}));
  EXPECT_TRUE(key.indexed());
  // Whether a key is indexed follows from the presence of the index slab, so clearing that one
  // optional turns it off.
  Opaque3dBatchSetKey unindexed = key;
  unindexed.index_slab_id.reset();
  EXPECT_FALSE(unindexed.indexed()) << "meshes without an index slab draw without index data";
}

// A key with every optional field present, and the same key with one field changed in each of
// the ways the fields can differ (an optional absent, or present with another value).
Opaque3dBatchSetKey full_key() {
  // The lightmap slab is present with value 0, which must not be confused with an absent one.
  return {CachedRenderPipelineId{5}, 3, 2, SlabId{7}, SlabId{8}, 0};
}

TEST(Opaque3dBatchSetKey, EqualityAndHashCoverAllSixFields) {
  struct Variant {
    std::string field;
    Opaque3dBatchSetKey key;
  };
  std::vector<Variant> variants;
  // Each variant starts again from full_key(), so it differs from the base in exactly one field.
  // If a hash or comparison left a field out, the message would name it.
  auto vary = [&](std::string field, auto change) {
    Opaque3dBatchSetKey key = full_key();
    change(key);
    variants.push_back({std::move(field), key});
  };
  vary("pipeline", [](auto& k) { k.pipeline.index = 6; });
  vary("draw function", [](auto& k) { k.draw_function = 4; });
  vary("material slot value", [](auto& k) { k.material_group_slot = 3; });
  vary("material slot absent", [](auto& k) { k.material_group_slot.reset(); });
  vary("vertex slab", [](auto& k) { k.vertex_slab_id.value = 9; });
  vary("index slab value", [](auto& k) { k.index_slab_id = SlabId{9}; });
  vary("index slab absent", [](auto& k) { k.index_slab_id.reset(); });
  vary("lightmap slab value", [](auto& k) { k.lightmap_slab_id = 1; });
  vary("lightmap slab absent", [](auto& k) { k.lightmap_slab_id.reset(); });

  const Opaque3dBatchSetKey base = full_key();
  EXPECT_EQ(base, full_key());
  EXPECT_EQ(base.fixed_hash(), full_key().fixed_hash());
  // Unequal keys may share a hash in principle, so the second check is about these nine changes in
  // particular. After a change to the hash function, a failure here could also be a chance
  // collision.
  for (const Variant& v : variants) {
    EXPECT_NE(v.key, base) << v.field;
    EXPECT_NE(v.key.fixed_hash(), base.fixed_hash()) << v.field;
  }

  // The same values in other fields hash differently: the fields' order takes part.
  const Opaque3dBatchSetKey a{CachedRenderPipelineId{1}, 2, std::nullopt, SlabId{0}, std::nullopt, std::nullopt};
  // The two keys swap 1 and 2 between pipeline and draw function. A hash that just added or xored
  // the fields would give both the same result.
  const Opaque3dBatchSetKey b{CachedRenderPipelineId{2}, 1, std::nullopt, SlabId{0}, std::nullopt, std::nullopt};
  EXPECT_NE(a.fixed_hash(), b.fixed_hash());
  // An absent slot is not slot 0.
  Opaque3dBatchSetKey zero_slot = a;
  // The hash has to take in whether the optional is present, not only its value, or nullopt and 0
  // could come out alike.
  zero_slot.material_group_slot = 0;
  EXPECT_NE(zero_slot.fixed_hash(), a.fixed_hash());
  EXPECT_EQ(platform::base::FixedHash<Opaque3dBatchSetKey>{}(base), base.fixed_hash());
}

TEST(Opaque3dBatchSetKey, OrdersFieldByFieldWithAnAbsentOptionalFirst) {
  auto with = [](auto change) {
    Opaque3dBatchSetKey key = full_key();
    change(key);
    return key;
  };
  const Opaque3dBatchSetKey without_lightmap = with([](auto& k) { k.lightmap_slab_id.reset(); });
  EXPECT_NE(without_lightmap, full_key()) << "a lightmap makes another batch set";
  EXPECT_LT(without_lightmap, full_key()) << "the batch set without a lightmap orders first";
  // Absent sorts below every present value, even the lowest one, 0.
  EXPECT_LT(with([](auto& k) { k.lightmap_slab_id.reset(); }), with([](auto& k) { k.lightmap_slab_id = 0; }));
  EXPECT_LT(with([](auto& k) { k.material_group_slot.reset(); }), full_key());
  EXPECT_LT(with([](auto& k) { k.index_slab_id.reset(); }), full_key());

  // An earlier field decides before any later one.
  EXPECT_LT(with([](auto& k) {
              // Pipeline 4 is below 5 while draw function 100 is above 3. The key is less only if
              // the pipeline is compared first.
              k.draw_function = 100;
              k.pipeline.index = 4;
            }),
            full_key())
      << "pipeline before draw function";
  EXPECT_LT(with([](auto& k) {
              // The absent slot is below 2, though vertex slab 100 is above 7.
              k.material_group_slot.reset();
              k.vertex_slab_id.value = 100;
            }),
            full_key())
      << "material group before vertex slab";
  EXPECT_LT(with([](auto& k) {
              // Index slab 1 is below 8, though lightmap slab 100 is above 0.
              k.index_slab_id = SlabId{1};
              k.lightmap_slab_id = 100;
            }),
            full_key())
      << "index slab before lightmap slab";
}

TEST(Opaque3dBinKey, ComparesAndHashesAsItsAssetId) {
  const kelvra_asset::UntypedAssetId other_type =
      kelvra_asset::AssetId<OtherAsset>(kelvra_asset::AssetIndex{0, 1}).untyped();
  // The first and last ids share index 1 and differ only in asset type, so the key must keep the
  // type as well as the index.
  const std::vector<kelvra_asset::UntypedAssetId> ids = {mesh_id(1), mesh_id(2), other_type};
  // Goes through all nine ordered pairs, each id with itself included, so equality and both
  // directions of the ordering are covered.
  for (const auto& x : ids) {
    for (const auto& y : ids) {
      const Opaque3dBinKey a{x};
      const Opaque3dBinKey b{y};
      EXPECT_EQ(a == b, x == y);
      EXPECT_EQ(a <=> b, x <=> y);
    }
    EXPECT_EQ(Opaque3dBinKey{x}.fixed_hash(), x.fixed_hash());
  }
}

}  // namespace kelvra_core_pipeline::core_3d::phase_items_test
