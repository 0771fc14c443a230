// The shadow phase item, its keys, their order and bins, and the phase plugin.

#include "kelvra_pbr/render/light/shadow_phase.hpp"

#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/phase_plugins.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shadow_phase_test {

using kelvra_ecs::Entity;
using kelvra_pbr::render::light::Shadow;
using kelvra_pbr::render::light::ShadowBatchSetKey;
using kelvra_pbr::render::light::ShadowBinKey;
using kelvra_render::MainEntity;
using kelvra_render::mesh::allocator::SlabId;
using kelvra_render::render_phase::BinnedRenderPhaseType;
using kelvra_render::render_phase::DrawnEntity;
using kelvra_render::render_phase::ExtraIndex;
using kelvra_render::render_phase::InstanceBuildMode;
using kelvra_render::render_resource::CachedRenderPipelineId;
using Phases = kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>;
using Range = platform::base::Range<std::uint32_t>;

// Checks the batch set and bin keys of the shadow phase, and how a binned phase groups and sorts
// entries by them. Small builders make entities, mesh keys and one fully filled batch set key, and
// the tests change copies of that key field by field. The phase test adds entries through a view's
// phase, runs the sort by hand and reads the batch sets back in iteration order. A view's phase
// has to be prepared before it can be fetched, and fetched again once another view is prepared.
struct ShadowTestMesh {};

// The main entity's index is the render entity's plus 100, so drawn(2) pairs 2 with 102 and an
// accessor returning the wrong half of the pair would fail.
DrawnEntity drawn(std::uint32_t index) {
  return {Entity::from_index(index), MainEntity{Entity::from_index(index + 100)}};
}

ShadowBinKey mesh(std::uint32_t index) {
  return {kelvra_asset::AssetId<ShadowTestMesh>(kelvra_asset::AssetIndex{0, index}).untyped()};
}

// Both optional fields are filled, so a test can reset either one. The variants and ordering
// checks below depend on these exact values: pipeline 5, draw function 3, group 2, slabs 7 and 8.
ShadowBatchSetKey full_key() { return {CachedRenderPipelineId{5}, 3, 2, SlabId{7}, SlabId{8}}; }

kelvra_render::RetainedViewEntity shadow_view(std::uint32_t index) {
  return kelvra_render::RetainedViewEntity{MainEntity{Entity::from_index(index)}};
}

// The sort takes its phases as a change-tracked resource, so one is wrapped by hand; the two local
// ticks live until the call returns.
void sort(Phases& phases) {
  kelvra_ecs::Tick added{};
  kelvra_ecs::Tick changed{};
  kelvra_render::render_phase::sort_binned_render_phase(
      kelvra_ecs::ResMut<Phases>(phases, added, changed, kelvra_ecs::Tick{}, kelvra_ecs::Tick{}));
}

}  // namespace shadow_phase_test

using namespace shadow_phase_test;

TEST(ShadowPhaseItem, AnswersFromItsKeysAndTheBatchsRepresentative) {
  Shadow item(full_key(), mesh(6), drawn(2), Range{10, 14}, ExtraIndex::indirect(Range{1, 2}));
  EXPECT_EQ(item.batch_set_key(), full_key());
  EXPECT_EQ(item.bin_key(), mesh(6));
  EXPECT_EQ(item.entity(), drawn(2).first);
  EXPECT_EQ(item.main_entity(), drawn(2).second);
  EXPECT_EQ(item.draw_function(), 3U);
  EXPECT_EQ(item.cached_pipeline(), CachedRenderPipelineId{5});
  EXPECT_TRUE(full_key().indexed());
}

TEST(ShadowBatchSetKey, EveryFieldTakesPartInEqualityAndHashAndDecidesInDeclarationOrder) {
  struct Variant {
    std::string field;
    void (*change)(ShadowBatchSetKey&);
  };
  // Each entry changes one field to something full_key() does not hold, so a field left out of
  // equality or the hash fails under its own name. Optional fields appear twice, once with another
  // value and once absent.
  const std::vector<Variant> variants = {
      {"pipeline", [](ShadowBatchSetKey& k) { k.pipeline_id.index = 6; }},
      {"draw function", [](ShadowBatchSetKey& k) { k.draw_function_id = 4; }},
      {"material group value", [](ShadowBatchSetKey& k) { k.material_bind_group_index = 3; }},
      {"material group absent", [](ShadowBatchSetKey& k) { k.material_bind_group_index.reset(); }},
      {"vertex slab", [](ShadowBatchSetKey& k) { k.vertex_slab_id.value = 9; }},
      {"index slab value", [](ShadowBatchSetKey& k) { k.index_slab_id = SlabId{9}; }},
      {"index slab absent", [](ShadowBatchSetKey& k) { k.index_slab_id.reset(); }},
  };
  const ShadowBatchSetKey base = full_key();
  for (const Variant& v : variants) {
    ShadowBatchSetKey key = base;
    v.change(key);
    EXPECT_NE(key, base) << v.field;
    EXPECT_NE(key.fixed_hash(), base.fixed_hash()) << v.field;
  }
  // Two keys built separately must hash alike, so the hash depends on the values and not on the
  // object.
  EXPECT_EQ(base.fixed_hash(), full_key().fixed_hash());

  // An absent optional sorts before any present one, and is not the same as 0.
  ShadowBatchSetKey no_group = base;
  no_group.material_bind_group_index.reset();
  ShadowBatchSetKey group_zero = base;
  group_zero.material_bind_group_index = 0;
  EXPECT_LT(no_group, group_zero);
  EXPECT_NE(no_group.fixed_hash(), group_zero.fixed_hash());
  ShadowBatchSetKey unindexed = base;
  unindexed.index_slab_id.reset();
  EXPECT_FALSE(unindexed.indexed());
  EXPECT_LT(unindexed, base);

  // An earlier field decides before any later one.
  ShadowBatchSetKey earlier = base;
  // The later field pulls the other way: pipeline 4 is below 5 although draw function 100 is above
  // 3. Comparing in any other order would flip the result.
  earlier.pipeline_id.index = 4;
  earlier.draw_function_id = 100;
  EXPECT_LT(earlier, base);
  earlier = base;
  // An absent group beats the present group 2 before the slabs count, even with vertex slab 100
  // against 7.
  earlier.material_bind_group_index.reset();
  earlier.vertex_slab_id.value = 100;
  EXPECT_LT(earlier, base);
  earlier = base;
  // Vertex slab 6 against 7 decides, although index slab 100 is above 8.
  earlier.vertex_slab_id.value = 6;
  earlier.index_slab_id = SlabId{100};
  EXPECT_LT(earlier, base);

  EXPECT_EQ(mesh(1) <=> mesh(2), mesh(1).mesh_asset_id <=> mesh(2).mesh_asset_id);
  EXPECT_EQ(mesh(3).fixed_hash(), mesh(3).mesh_asset_id.fixed_hash());
}

TEST(ShadowPhase, EqualKeysWithTwoMeshesGiveOneBatchSetAndTwoBinsSortedNonIndexedAndGrouplessFirst) {
  Phases phases;
  phases.prepare_for_new_frame(shadow_view(1), InstanceBuildMode::GpuBuiltCulled);
  auto* phase = phases.get(shadow_view(1));
  ASSERT_NE(phase, nullptr);
  ShadowBatchSetKey unindexed = full_key();
  unindexed.index_slab_id.reset();
  ShadowBatchSetKey groupless = full_key();
  groupless.material_bind_group_index.reset();
  // Four entries with distinct input indices 0 to 3 share three batch set keys. Mesh 1 appears
  // under all three, so its bins must be kept apart by the batch set key.
  phase->add(full_key(), mesh(1), drawn(1), 0, BinnedRenderPhaseType::MultidrawableMesh);
  phase->add(full_key(), mesh(2), drawn(2), 1, BinnedRenderPhaseType::MultidrawableMesh);
  phase->add(unindexed, mesh(1), drawn(3), 2, BinnedRenderPhaseType::MultidrawableMesh);
  phase->add(groupless, mesh(1), drawn(4), 3, BinnedRenderPhaseType::MultidrawableMesh);
  ASSERT_EQ(phase->multi_draw_bins.size(), 3U);
  const auto* bins = phase->multi_draw_bins.get(full_key());
  ASSERT_NE(bins, nullptr);
  EXPECT_EQ(bins->size(), 2U);

  sort(phases);
  std::vector<ShadowBatchSetKey> order;
  for (const auto& [key, set] : phase->multi_draw_bins) order.push_back(key);
  // The groupless key comes first because the material group is compared before the slabs. The
  // other two tie up to the index slab, where the absent one is lower.
  EXPECT_EQ(order, (std::vector<ShadowBatchSetKey>{groupless, unindexed, full_key()}));

  // The same mesh in another shadow view is binned apart, and without culling a multi-drawable
  // entry lands in the batchable bins. (A new view may move the phases: look them up again.)
  phases.prepare_for_new_frame(shadow_view(2), InstanceBuildMode::GpuBuilt);
  auto* other = phases.get(shadow_view(2));
  ASSERT_NE(other, nullptr);
  other->add(full_key(), mesh(1), drawn(1), 0, BinnedRenderPhaseType::MultidrawableMesh);
  EXPECT_TRUE(other->multi_draw_bins.empty());
  EXPECT_EQ(other->batched_bins.size(), 1U);
  EXPECT_EQ(phases.get(shadow_view(1))->multi_draw_bins.size(), 3U);
}

TEST(ShadowPhase, ThePluginIsNamedByItsItemAndBatchDataTypes) {
  const kelvra_render::render_phase::BinnedRenderPhasePlugin<Shadow, kelvra_pbr::render::mesh::MeshPipeline> plugin;
  EXPECT_EQ(plugin.name(),
            "kelvra_render::render_phase::BinnedRenderPhasePlugin<kelvra_pbr::render::light::Shadow, "
            "kelvra_pbr::render::mesh::MeshPipeline>");
}
