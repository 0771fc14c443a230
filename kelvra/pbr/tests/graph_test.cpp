// The renderer's pass labels and the chains that order its passes among the core 3D passes.

#include "kelvra_pbr/graph.hpp"

#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pbr_graph_test {

namespace rg = kelvra_render::render_graph;
using kelvra_core_pipeline::core_3d::graph::Core3d;
using kelvra_core_pipeline::core_3d::graph::Node3d;
using rg::InternedRenderLabel;
using kelvra_pbr::graph::NodePbr;

// The chains the renderer's plugins add, in the order they add them: the shadow passes, ambient
// occlusion, deferred lighting, volumetric fog and the three of mesh preprocessing.
std::vector<std::vector<InternedRenderLabel>> pbr_chains() {
  // Neighbours in a chain become one edge each, so the order inside a row is the order the passes
  // run in. Several labels sit in more than one row: StartMainPass is in four, and the last two
  // rows hang the shadow passes between steps of the long preprocessing row. Taken together the
  // seven rows give 2 + 2 + 2 + 2 + 11 + 2 + 2 = 23 edges, no two alike.
  return {
      {NodePbr(NodePbr::EarlyShadowPass).intern(), NodePbr(NodePbr::LateShadowPass).intern(),
       Node3d(Node3d::StartMainPass).intern()},
      {Node3d(Node3d::EndPrepasses).intern(), NodePbr(NodePbr::ScreenSpaceAmbientOcclusion).intern(),
       Node3d(Node3d::StartMainPass).intern()},
      {Node3d(Node3d::StartMainPass).intern(), NodePbr(NodePbr::DeferredLightingPass).intern(),
       Node3d(Node3d::MainOpaquePass).intern()},
      {Node3d(Node3d::EndMainPass).intern(), NodePbr(NodePbr::VolumetricFog).intern(),
       Node3d(Node3d::StartMainPassPostProcessing).intern()},
      {NodePbr(NodePbr::ClearIndirectParametersMetadata).intern(), NodePbr(NodePbr::EarlyGpuPreprocess).intern(),
       NodePbr(NodePbr::EarlyPrepassBuildIndirectParameters).intern(), Node3d(Node3d::EarlyPrepass).intern(),
       Node3d(Node3d::EarlyDeferredPrepass).intern(), Node3d(Node3d::EarlyDownsampleDepth).intern(),
       NodePbr(NodePbr::LateGpuPreprocess).intern(), NodePbr(NodePbr::LatePrepassBuildIndirectParameters).intern(),
       Node3d(Node3d::LatePrepass).intern(), Node3d(Node3d::LateDeferredPrepass).intern(),
       NodePbr(NodePbr::MainBuildIndirectParameters).intern(), Node3d(Node3d::StartMainPass).intern()},
      {NodePbr(NodePbr::EarlyPrepassBuildIndirectParameters).intern(), NodePbr(NodePbr::EarlyShadowPass).intern(),
       Node3d(Node3d::EarlyDownsampleDepth).intern()},
      {NodePbr(NodePbr::LatePrepassBuildIndirectParameters).intern(), NodePbr(NodePbr::LateShadowPass).intern(),
       NodePbr(NodePbr::MainBuildIndirectParameters).intern()},
  };
}

// Gives the render world a `Core3d` sub-graph with an empty node at every label the chains name.
void add_chain_nodes(kelvra_ecs::World& world) {
  // The graph resource and its Core3d sub-graph have to exist before the lookup below, whose
  // result is dereferenced without a check.
  world.insert_resource(rg::RenderGraph{});
  rg::RenderGraphExt::add_render_sub_graph(world, Core3d{});
  rg::RenderGraph& core = *world.resource_mut<rg::RenderGraph>().get_sub_graph_mut(Core3d{});
  for (const auto& chain : pbr_chains()) {
    for (const InternedRenderLabel label : chain) {
      // A label shared by several chains gets its node at the first chain that names it and is
      // skipped afterwards. StartMainPass, for example, comes up four times but is added once.
      if (!core.get_node_state(label)) core.add_node(*label, rg::EmptyNode{});
    }
  }
}

// Turns the chains into edges on the nodes that add_chain_nodes has made, so it runs after that
// function. The last test calls it twice on one world to see that repeated edges are not stored
// again.
void add_chains(kelvra_ecs::World& world) {
  for (const auto& chain : pbr_chains()) rg::RenderGraphExt::add_render_graph_edges(world, Core3d{}, chain);
}

// The debug texts of the nodes with an edge into `label`.
std::vector<std::string> inputs_of(const kelvra_ecs::World& world, InternedRenderLabel label) {
  // The sub-graph and the node state are both dereferenced unchecked, so the label has to be one
  // that add_chain_nodes put in the graph.
  const rg::RenderGraph& core = *world.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  std::vector<std::string> names;
  for (const rg::Edge& edge : (**core.get_node_state(label)).edges.input_edges())
    names.emplace_back(edge.get_output_node()->debug_text());
  // Sorting makes the result independent of the order in which the chains added their edges.
  // Expected lists in the tests must therefore be alphabetical, not in pass order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pbr_graph_test

using namespace pbr_graph_test;

TEST(NodePbr, DebugTextsAreTheVariantNamesAndLabelsOfOtherEnumsDiffer) {
  // The position in this list is the numeric value of the variant, since the loop casts the index
  // back to the enum. A variant added in the middle of the enum needs its name at the same place
  // here.
  const std::vector<std::string> expected{"EarlyShadowPass",
                                          "LateShadowPass",
                                          "ScreenSpaceAmbientOcclusion",
                                          "DeferredLightingPass",
                                          "VolumetricFog",
                                          "EarlyGpuPreprocess",
                                          "LateGpuPreprocess",
                                          "ScreenSpaceReflections",
                                          "EarlyPrepassBuildIndirectParameters",
                                          "LatePrepassBuildIndirectParameters",
                                          "MainBuildIndirectParameters",
                                          "ClearIndirectParametersMetadata"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(NodePbr(static_cast<NodePbr::Variant>(i)).debug_text(), expected[i]);
  }
  // The same value in two label enums: different labels, different interned references.
  const NodePbr shadow(NodePbr::EarlyShadowPass);
  // Value 0 is also that of EarlyShadowPass, the first name in the list above, so the two labels
  // differ in their enum type alone.
  const Node3d first(static_cast<Node3d::Variant>(0));
  EXPECT_FALSE(shadow.dyn_eq(first));
  EXPECT_NE(shadow.intern(), first.intern());
  EXPECT_NE(&shadow.intern().value(), &first.intern().value());
  // Interning an equal label a second time yields the same object, which is why the addresses can
  // be compared.
  EXPECT_EQ(&shadow.intern().value(), &NodePbr(NodePbr::EarlyShadowPass).intern().value());
}

TEST(NodePbr, TheChainsOrderTheRenderersPassesAmongTheCorePasses) {
  kelvra_ecs::World world;
  add_chain_nodes(world);
  add_chains(world);
  using Names = std::vector<std::string>;
  // One input comes from the long preprocessing chain and the other from the early shadow chain,
  // so depth is downsampled after both passes.
  EXPECT_EQ(inputs_of(world, Node3d(Node3d::EarlyDownsampleDepth).intern()),
            (Names{"EarlyDeferredPrepass", "EarlyShadowPass"}));
  // Three chains end at StartMainPass and each contributes its second to last label. The chain
  // that starts there adds an output and so does not show up.
  EXPECT_EQ(inputs_of(world, Node3d(Node3d::StartMainPass).intern()),
            (Names{"LateShadowPass", "MainBuildIndirectParameters", "ScreenSpaceAmbientOcclusion"}));
  EXPECT_EQ(inputs_of(world, NodePbr(NodePbr::EarlyShadowPass).intern()), Names{"EarlyPrepassBuildIndirectParameters"});
  EXPECT_EQ(inputs_of(world, NodePbr(NodePbr::MainBuildIndirectParameters).intern()),
            (Names{"LateDeferredPrepass", "LateShadowPass"}));
  EXPECT_EQ(inputs_of(world, Node3d(Node3d::MainOpaquePass).intern()), Names{"DeferredLightingPass"});
  EXPECT_EQ(inputs_of(world, Node3d(Node3d::StartMainPassPostProcessing).intern()), Names{"VolumetricFog"});

  // Adding the chains again finds every edge in place.
  const rg::RenderGraph& core = *world.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  // The sum runs over chain entries, not over distinct nodes, so a shared label adds its inputs
  // once per chain. The 23 edges are counted as 41 this way, which does no harm because the second
  // pass counts in the same manner.
  std::size_t edges = 0;
  for (const auto& chain : pbr_chains()) {
    for (const InternedRenderLabel label : chain) edges += (**core.get_node_state(label)).edges.input_edges().size();
  }
  add_chains(world);
  std::size_t again = 0;
  for (const auto& chain : pbr_chains()) {
    for (const InternedRenderLabel label : chain) again += (**core.get_node_state(label)).edges.input_edges().size();
  }
  // A duplicate edge would raise the second sum, as the label it leads into is itself a chain
  // entry.
  EXPECT_EQ(again, edges);
}
