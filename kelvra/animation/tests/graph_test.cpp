// The animation graph asset: building graphs in code, node kinds, mask groups, the graph as an
// asset and its handle component.

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/loader.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace graph_test {

using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using ClipHandle = kelvra_asset::Handle<AnimationClip>;

ClipHandle clip_handle(unsigned n) { return ClipHandle(platform::base::Uuid::from_u128(0x1000 + n)); }

std::vector<std::uint32_t> children(const AnimationGraph& graph, std::uint32_t node) {
  std::vector<std::uint32_t> out;
  for (const GraphNodeIndex child : graph.graph.neighbors(GraphNodeIndex{node})) out.push_back(child.index);
  return out;
}

TEST(AnimationGraph, NewHasOneBlendRoot) {
  const AnimationGraph graph = AnimationGraph::make();
  EXPECT_EQ(graph.graph.node_count(), 1u);
  EXPECT_EQ(graph.graph.edge_count(), 0u);
  EXPECT_EQ(graph.root, GraphNodeIndex{0});
  EXPECT_TRUE(graph.mask_groups.empty());
  const auto* root = graph.get(GraphNodeIndex{0});
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->node_type.is_blend());
  EXPECT_EQ(root->weight, 1.0f);
  EXPECT_EQ(root->mask, 0u);
  EXPECT_EQ(graph.get(GraphNodeIndex{1}), nullptr);
}

TEST(AnimationGraph, ClipsGetIndicesInOrderAndNeighboursEnumerateNewestFirst) {
  AnimationGraph graph = AnimationGraph::make();
  EXPECT_EQ(graph.add_clip(clip_handle(1), 1.0f, graph.root), GraphNodeIndex{1});
  EXPECT_EQ(graph.add_clip(clip_handle(2), 0.5f, graph.root), GraphNodeIndex{2});
  EXPECT_EQ(graph.graph.node_count(), 3u);
  EXPECT_EQ(graph.graph.edge_count(), 2u);
  EXPECT_EQ(children(graph, 0), (std::vector<std::uint32_t>{2, 1}));
  const auto* second = graph.get(GraphNodeIndex{2});
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->node_type.clip(), nullptr);
  EXPECT_EQ(*second->node_type.clip(), clip_handle(2));
  EXPECT_EQ(second->weight, 0.5f);
  EXPECT_EQ(second->mask, 0u);

  AnimationGraph batch = AnimationGraph::make();
  EXPECT_EQ(batch.add_clips({clip_handle(1), clip_handle(2)}, 1.0f, batch.root),
            (std::vector<GraphNodeIndex>{GraphNodeIndex{1}, GraphNodeIndex{2}}));
  EXPECT_EQ(children(batch, 0), (std::vector<std::uint32_t>{2, 1}));
}

TEST(AnimationGraph, ParentMayBeTheNewNodeOrAClipButNotBeyond) {
  AnimationGraph graph = AnimationGraph::make();
  // The new node's own index as parent: a self-loop, nothing leads to it from the root.
  EXPECT_EQ(graph.add_clip(clip_handle(1), 1.0f, GraphNodeIndex{1}), GraphNodeIndex{1});
  EXPECT_EQ(children(graph, 1), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(children(graph, 0).empty());
  // A clip node as parent is accepted.
  EXPECT_EQ(graph.add_clip(clip_handle(2), 1.0f, GraphNodeIndex{1}), GraphNodeIndex{2});
  EXPECT_EQ(children(graph, 1), (std::vector<std::uint32_t>{2, 1}));

  EXPECT_EQ(platform::testing::panic_text([&] { graph.add_clip(clip_handle(3), 1.0f, GraphNodeIndex{9}); }),
            "Graph::add_edge: node indices out of bounds");
  EXPECT_EQ(graph.graph.node_count(), 4u);  // appended before the edge failed
  EXPECT_EQ(graph.graph.edge_count(), 2u);
}

TEST(AnimationGraph, BlendAddEdgesAndNodeEdits) {
  AnimationGraph graph = AnimationGraph::make();
  const GraphNodeIndex blend = graph.add_blend(0.25f, graph.root);
  const GraphNodeIndex add = graph.add_additive_blend(2.0f, blend);
  graph.add_edge(graph.root, add);
  EXPECT_TRUE(graph.get(blend)->node_type.is_blend());
  EXPECT_TRUE(graph.get(add)->node_type.is_add());
  EXPECT_EQ(graph.get(add)->weight, 2.0f);  // kept unclamped
  EXPECT_EQ(children(graph, 0), (std::vector<std::uint32_t>{2, 1}));
  graph.get_mut(add)->mask = 5;
  EXPECT_EQ(graph.get(add)->mask, 5u);
  EXPECT_EQ(graph.get(blend)->node_type.debug_string(), "Blend");
  EXPECT_EQ(graph.get(add)->node_type.debug_string(), "Add");
  EXPECT_EQ(platform::testing::panic_text([&] { graph.add_edge(GraphNodeIndex{3}, graph.root); }),
            "Graph::add_edge: node indices out of bounds");
}

TEST(AnimationGraph, MaskGroupsDefaultToNoGroup) {
  AnimationGraph graph = AnimationGraph::make();
  const AnimationTargetId arm = AnimationTargetId::from_name("Arm");
  const AnimationTargetId leg = AnimationTargetId::from_name("Leg");
  graph.add_target_to_mask_group(arm, 0);
  graph.add_target_to_mask_group(arm, 63);
  EXPECT_EQ(graph.target_mask_groups(arm), 1u | (std::uint64_t{1} << 63));
  EXPECT_EQ(graph.target_mask_groups(leg), 0u);
}

TEST(AnimationGraph, IsAnAssetNamedByItsHandleComponent) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<AnimationGraph>(app);
  const kelvra_asset::AssetContainerOf<AnimationGraph> container(AnimationGraph::make());
  EXPECT_EQ(container.asset_type_name(), "kelvra_animation::graph::AnimationGraph");

  AnimationGraph graph = AnimationGraph::make();
  graph.add_clip(clip_handle(1), 1.0f, graph.root);
  auto& graphs = app.world().resource_mut<kelvra_asset::Assets<AnimationGraph>>();
  const AnimationGraphHandle handle{graphs.add(std::move(graph))};
  const auto entity = app.world().spawn(handle).id();
  app.update();
  const auto* stored = app.world().get<AnimationGraphHandle>(entity);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, handle);
  const AnimationGraph* in_store = app.world().resource<kelvra_asset::Assets<AnimationGraph>>().get(stored->handle);
  ASSERT_NE(in_store, nullptr);
  EXPECT_EQ(in_store->graph.node_count(), 2u);
}

}  // namespace graph_test
