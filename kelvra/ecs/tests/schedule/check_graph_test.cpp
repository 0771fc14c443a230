#include "kelvra_ecs/schedule/check_graph.hpp"

#include "graph_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvra_ecs {
namespace check_graph_test {

using namespace graph_support;
using graph_support::Edges;  // the storage layer has an Edges of its own

std::vector<NodeId> nodes(const DiGraph<NodeId>& graph) {
  return {graph.nodes().begin(), graph.nodes().end()};
}
Edges connected(const CheckGraphResults<NodeId>& results) {
  return {results.connected.begin(), results.connected.end()};
}

TEST(EcsGraph, CheckGraphOfAnEmptyGraphIsEmpty) {
  const auto results = check_graph(DiGraph<NodeId>{}, std::span<const NodeId>{});
  EXPECT_EQ(results.reachable.len(), 0u);
  EXPECT_TRUE(results.connected.empty());
  EXPECT_TRUE(results.unconnected.empty());
  EXPECT_TRUE(results.redundant_edges.empty());
  EXPECT_EQ(results.transitive_reduction.node_count(), 0u);
  EXPECT_EQ(results.transitive_closure.node_count(), 0u);
}

TEST(EcsGraph, CheckGraphFindsTheShortcutOfAChain) {
  const NodeId a = system(0), b = system(1), c = system(2);
  // Nodes added in an order other than the topological one, with the
  // shortcut first, so the results must follow the given order.
  const auto graph = make_graph({c, a}, {{a, c}, {b, c}, {a, b}});
  const std::vector<NodeId> order = {a, b, c};
  const auto results = check_graph(graph, std::span<const NodeId>(order));

  EXPECT_EQ(results.redundant_edges, (Edges{{a, c}}));
  EXPECT_EQ(nodes(results.transitive_reduction), order);
  EXPECT_EQ(results.transitive_reduction.all_edges(), (Edges{{b, c}, {a, b}}));
  EXPECT_EQ(nodes(results.transitive_closure), order);
  EXPECT_EQ(results.transitive_closure.all_edges(), (Edges{{b, c}, {a, b}, {a, c}}));
  EXPECT_EQ(connected(results), (Edges{{a, b}, {a, c}, {b, c}}));
  EXPECT_TRUE(results.unconnected.empty());
  EXPECT_EQ(results.reachable.ones(), (std::vector<std::size_t>{1, 2, 5}));
}

TEST(EcsGraph, CheckGraphListsUnconnectedPairsRowMajor) {
  const NodeId x = system(0), y = system(1), z = set(0), w = set(1);
  // z → w only: x, y, z and w reach nothing else.
  const auto graph = make_graph({x, y}, {{z, w}});
  const std::vector<NodeId> order = {x, y, z, w};
  const auto results = check_graph(graph, std::span<const NodeId>(order));

  EXPECT_EQ(results.unconnected, (Edges{{x, y}, {x, z}, {x, w}, {y, z}, {y, w}}));
  EXPECT_EQ(connected(results), (Edges{{z, w}}));
  EXPECT_TRUE(results.redundant_edges.empty());
}

TEST(EcsGraph, CheckGraphReducesEveryImpliedEdgeOfADiamond) {
  // The diamond a → {b, c} → d → e with the shortcuts a → d, a → e and b → e.
  const NodeId a = system(0), b = system(1), c = system(2), d = system(3), e = system(4);
  const auto graph = make_graph({}, {{a, b}, {a, c}, {b, d}, {c, d}, {a, d}, {d, e}, {a, e}, {b, e}});
  const std::vector<NodeId> order = {a, c, b, d, e};
  const auto results = check_graph(graph, std::span<const NodeId>(order));

  EXPECT_EQ(results.redundant_edges, (Edges{{b, e}, {a, d}, {a, e}}));
  EXPECT_EQ(results.transitive_reduction.edge_count(), 5u);
  EXPECT_EQ(results.transitive_closure.edge_count(), 9u);
  EXPECT_EQ(results.unconnected, (Edges{{c, b}}));
  // a's closure: its first successor c, what c reaches, then b.
  EXPECT_EQ(results.transitive_closure.neighbors(a).to_vector(), (std::vector<NodeId>{c, d, e, b}));
}

}  // namespace check_graph_test
}  // namespace kelvra_ecs
