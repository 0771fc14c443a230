/*
 * Pins how binned phase items and their keys behave: what the constructor stores, what the
 * accessors hand back, and how keys compare, hash and sort. The helpers build small, distinct
 * values from an index, and the tests share them as a baseline. One typed test covers the four
 * prepass and deferred item types. A later test fills a whole binned phase, where key equality
 * decides which meshes share a batch set and key order decides the sorted order.
 */
#include "kelvra_core_pipeline/prepass/phase_items.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvra_core_pipeline/deferred/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/markers.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>

namespace kelvra_core_pipeline::prepass::phase_items_test {

using kelvra_ecs::Entity;
using Range = platform::base::Range<std::uint32_t>;

struct TestMesh {};

// The offset of 100 keeps the two halves apart: `drawn(2)` pairs entity 2 with main entity 102, so
// an accessor that returned the wrong half would not compare equal.
DrawnEntity drawn(std::uint32_t index) {
  return {Entity::from_index(index), MainEntity{Entity::from_index(index + 100)}};
}

kelvra_asset::UntypedAssetId mesh_id(std::uint32_t index) {
  return kelvra_asset::AssetId<TestMesh>(kelvra_asset::AssetIndex{0, index}).untyped();
}

// Each field has its own value (pipeline 5, draw function 3, material group 2, vertex slab 7,
// index slab 8), so mixing up two fields shows. The order checks below step above or below these
// numbers, so changing one here can turn such a check round.
OpaqueNoLightmap3dBatchSetKey full_key() { return {CachedRenderPipelineId{5}, 3, 2, SlabId{7}, SlabId{8}}; }

template <class Item>
class PrepassItems : public ::testing::Test {};
using ItemTypes = ::testing::Types<Opaque3dPrepass, AlphaMask3dPrepass, deferred::Opaque3dDeferred,
                                   deferred::AlphaMask3dDeferred>;
TYPED_TEST_SUITE(PrepassItems, ItemTypes);

TYPED_TEST(PrepassItems, TheConstructorTakesTheFiveFieldsAndTheKeyAnswersForTheItem) {
  const OpaqueNoLightmap3dBinKey bin{mesh_id(6)};
  TypeParam item(full_key(), bin, drawn(2), Range{10, 14}, ExtraIndex::indirect(Range{1, 2}));
  EXPECT_EQ(item.batch_set_key(), full_key());
  EXPECT_EQ(item.bin_key(), bin);
  EXPECT_EQ(item.representative_entity(), drawn(2));
  EXPECT_EQ(item.entity(), drawn(2).first);
  EXPECT_EQ(item.main_entity(), drawn(2).second);
  EXPECT_EQ(item.draw_function(), 3U) << "the batch set's draw function";
  EXPECT_EQ(item.cached_pipeline(), CachedRenderPipelineId{5}) << "the batch set's pipeline";
  // Both accessors must return references to the stored fields: the write through `batch_range()`
  // turns 10..14 into 10..12, and a returned copy would leave the end at 14.
  item.batch_range().end = 12;
  item.extra_index_mut() = ExtraIndex::uniform_offset(256);
  EXPECT_EQ(item.batch_range(), (Range{10, 12}));
  EXPECT_EQ(item.extra_index(), ExtraIndex::uniform_offset(256));
}

TEST(OpaqueNoLightmap3dBatchSetKey, EqualityHashAndOrderCoverTheFiveFieldsInOrder) {
  struct Variant {
    std::string field;
    OpaqueNoLightmap3dBatchSetKey key;
  };
  std::vector<Variant> variants;
  // Starts from a fresh `full_key()` on each call and applies one change, so a variant differs
  // from the base in one field and a failure names the field that equality or the hash left out.
  auto vary = [&](std::string field, auto change) {
    OpaqueNoLightmap3dBatchSetKey key = full_key();
    change(key);
    variants.push_back({std::move(field), key});
  };
  vary("pipeline", [](auto& k) { k.pipeline.index = 6; });
  vary("draw function", [](auto& k) { k.draw_function = 4; });
  vary("material group value", [](auto& k) { k.material_bind_group_index = 3; });
  vary("material group absent", [](auto& k) { k.material_bind_group_index.reset(); });
  vary("vertex slab", [](auto& k) { k.vertex_slab.value = 9; });
  vary("index slab value", [](auto& k) { k.index_slab = SlabId{9}; });
  vary("index slab absent", [](auto& k) { k.index_slab.reset(); });
  const OpaqueNoLightmap3dBatchSetKey base = full_key();
  for (const Variant& v : variants) {
    EXPECT_NE(v.key, base) << v.field;
    EXPECT_NE(v.key.fixed_hash(), base.fixed_hash()) << v.field;
  }
  EXPECT_EQ(base.fixed_hash(), full_key().fixed_hash());

  OpaqueNoLightmap3dBatchSetKey unindexed = base;
  unindexed.index_slab.reset();
  EXPECT_TRUE(base.indexed());
  EXPECT_FALSE(unindexed.indexed());
  EXPECT_LT(unindexed, base) << "an empty index slab sorts before a present one";
  OpaqueNoLightmap3dBatchSetKey slot_zero = base;
  slot_zero.material_bind_group_index = 0;
  OpaqueNoLightmap3dBatchSetKey no_slot = base;
  no_slot.material_bind_group_index.reset();
  EXPECT_LT(no_slot, slot_zero);
  EXPECT_NE(no_slot.fixed_hash(), slot_zero.fixed_hash()) << "an absent group is not group 0";

  // An earlier field decides before any later one.
  OpaqueNoLightmap3dBatchSetKey earlier = base;
  // The two fields pull in opposite ways: pipeline 4 is below 5 while draw function 100 is above
  // 3, so the key sorts first only if the pipeline is compared first.
  earlier.pipeline.index = 4;
  earlier.draw_function = 100;
  EXPECT_LT(earlier, base) << "pipeline before draw function";
  earlier = base;
  earlier.material_bind_group_index.reset();
  earlier.vertex_slab.value = 100;
  EXPECT_LT(earlier, base) << "material group before vertex slab";
  earlier = base;
  earlier.vertex_slab.value = 6;
  earlier.index_slab = SlabId{100};
  EXPECT_LT(earlier, base) << "vertex slab before index slab";
}

TEST(OpaqueNoLightmap3dBinKey, ComparesAndHashesAsItsAssetId) {
  // Ids 1 and 2 on both sides give all three outcomes: less for (1, 2), equal for (1, 1) and (2,
  // 2), greater for (2, 1).
  for (std::uint32_t x = 1; x <= 2; ++x) {
    for (std::uint32_t y = 1; y <= 2; ++y)
      EXPECT_EQ(OpaqueNoLightmap3dBinKey{mesh_id(x)} <=> OpaqueNoLightmap3dBinKey{mesh_id(y)}, mesh_id(x) <=> mesh_id(y));
    EXPECT_EQ(OpaqueNoLightmap3dBinKey{mesh_id(x)}.fixed_hash(), mesh_id(x).fixed_hash());
  }
}

// In a multi-drawn phase: an indexed and a non-indexed mesh with otherwise equal keys make two
// batch sets, the non-indexed one first once sorted; two instances of one mesh share a bin.
TEST(OpaqueNoLightmap3dBatchSetKey, IndexSlabSeparatesBatchSetsAndOrdersThem) {
  using kelvra_render::render_phase::BinnedRenderPhaseType;
  using Phases = kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::Opaque3dDeferred>;
  Phases phases;
  const kelvra_render::RetainedViewEntity view{MainEntity{Entity::from_index(1)}};
  phases.prepare_for_new_frame(view, kelvra_render::render_phase::InstanceBuildMode::GpuBuiltCulled);
  auto* phase = phases.get(view);
  ASSERT_NE(phase, nullptr);
  OpaqueNoLightmap3dBatchSetKey unindexed = full_key();
  unindexed.index_slab.reset();
  const OpaqueNoLightmap3dBinKey mesh{mesh_id(1)};
  // The first and third calls use the same key and mesh, so three additions must leave two batch
  // sets, with one bin of two entities under the indexed key.
  phase->add(full_key(), mesh, drawn(1), 0, BinnedRenderPhaseType::MultidrawableMesh);
  phase->add(unindexed, OpaqueNoLightmap3dBinKey{mesh_id(2)}, drawn(2), 1, BinnedRenderPhaseType::MultidrawableMesh);
  phase->add(full_key(), mesh, drawn(3), 2, BinnedRenderPhaseType::MultidrawableMesh);
  ASSERT_EQ(phase->multi_draw_bins.size(), 2U);
  const auto* indexed_bins = phase->multi_draw_bins.get(full_key());
  ASSERT_NE(indexed_bins, nullptr);
  ASSERT_EQ(indexed_bins->size(), 1U);
  EXPECT_EQ(indexed_bins->get(mesh)->entities().size(), 2U);

  kelvra_ecs::Tick added{};
  kelvra_ecs::Tick changed{};
  kelvra_render::render_phase::sort_binned_render_phase(
      kelvra_ecs::ResMut<Phases>(phases, added, changed, kelvra_ecs::Tick{}, kelvra_ecs::Tick{}));
  // The indexed key was added first, so finding the other at the front shows that the sort moved
  // it.
  EXPECT_EQ(phase->multi_draw_bins.begin()->first, unindexed);
}

TEST(PrepassMarkers, DefaultIsTheMarker) {
  EXPECT_EQ(DepthPrepass{}, DepthPrepass());
  EXPECT_EQ(NormalPrepass{}, NormalPrepass());
  EXPECT_EQ(MotionVectorPrepass{}, MotionVectorPrepass());
  EXPECT_EQ(deferred::DeferredPrepass{}, DeferredPrepass());
}

}  // namespace kelvra_core_pipeline::prepass::phase_items_test
