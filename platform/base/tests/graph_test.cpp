/*
 * Covers a directed graph whose nodes and edges are named by dense indices. Most tests add nodes
 * first, then edges, and read the result back through neighbour lists, whose order is part of what
 * is promised. Edges are reachable from both ends, so the tests look at outgoing and incoming
 * lists. The remaining tests cover refused edges and the independence of copies.
 */
#include <platform/base/graph.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graph_test {

using platform::base::Direction;
using platform::base::EdgeIndex;
using platform::base::Graph;
using platform::base::NodeIndex;

// Collects the neighbours in iteration order without sorting, so the comparisons below check the
// order as well as the contents. A node joined by parallel edges appears once for each edge.
template <class G>
std::vector<std::uint32_t> neighbours(const G& graph, std::uint32_t node, Direction dir = Direction::Outgoing) {
  std::vector<std::uint32_t> out;
  for (const NodeIndex n : graph.neighbors(NodeIndex{node}, dir)) out.push_back(n.index);
  return out;
}

TEST(Graph, IndicesAreDenseInInsertionOrder) {
  Graph<std::string> graph;
  EXPECT_EQ(graph.add_node("a"), NodeIndex{0});
  EXPECT_EQ(graph.add_node("b"), NodeIndex{1});
  EXPECT_EQ(graph.add_node("c"), NodeIndex{2});
  EXPECT_EQ(graph.add_edge(NodeIndex{0}, NodeIndex{1}), EdgeIndex{0});
  EXPECT_EQ(graph.add_edge(NodeIndex{1}, NodeIndex{2}), EdgeIndex{1});
  EXPECT_EQ(graph.node_count(), 3u);
  EXPECT_EQ(graph.edge_count(), 2u);
  // An index past the last node gives a null pointer, so this must stop the test before the next
  // line dereferences it.
  ASSERT_NE(graph.node_weight(NodeIndex{2}), nullptr);
  EXPECT_EQ(*graph.node_weight(NodeIndex{2}), "c");
  EXPECT_EQ(graph.node_weight(NodeIndex{3}), nullptr);
  NodeIndex source;
  NodeIndex target;
  // The endpoints come back through the two reference arguments, and the result says whether the
  // edge exists. Edge 1 was added from node 1 to node 2.
  ASSERT_TRUE(graph.edge_endpoints(EdgeIndex{1}, source, target));
  EXPECT_EQ(source, NodeIndex{1});
  EXPECT_EQ(target, NodeIndex{2});
  EXPECT_FALSE(graph.edge_endpoints(EdgeIndex{2}, source, target));
}

TEST(Graph, NewEdgesGoToTheFrontOfBothLists) {
  Graph<int> graph;
  for (int i = 0; i < 4; ++i) graph.add_node(i);
  graph.add_edge(NodeIndex{0}, NodeIndex{1});
  graph.add_edge(NodeIndex{0}, NodeIndex{2});
  graph.add_edge(NodeIndex{0}, NodeIndex{3});
  graph.add_edge(NodeIndex{2}, NodeIndex{3});
  graph.add_edge(NodeIndex{0}, NodeIndex{1});  // parallel edges are kept

  EXPECT_EQ(neighbours(graph, 0), (std::vector<std::uint32_t>{1, 3, 2, 1}));
  // The edge from 2 was added after the edge from 0, so it comes first here as well.
  EXPECT_EQ(neighbours(graph, 3, Direction::Incoming), (std::vector<std::uint32_t>{2, 0}));
  EXPECT_EQ(neighbours(graph, 1, Direction::Incoming), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_TRUE(neighbours(graph, 3).empty());
  EXPECT_TRUE(neighbours(graph, 9).empty());  // out of bounds: nothing
  // Edges 0 and 4 both join 0 to 1, and the newer one is found. Direction counts: the reverse
  // search finds nothing and returns the end marker as its index.
  EXPECT_EQ(graph.find_edge(NodeIndex{0}, NodeIndex{1}), EdgeIndex{4});
  EXPECT_EQ(graph.find_edge(NodeIndex{1}, NodeIndex{0}).index, platform::base::GRAPH_END);
}

TEST(Graph, SelfLoopIsInBothListsOfItsNode) {
  Graph<int> graph;
  graph.add_node(0);
  graph.add_edge(NodeIndex{0}, NodeIndex{0});
  EXPECT_EQ(neighbours(graph, 0), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(neighbours(graph, 0, Direction::Incoming), (std::vector<std::uint32_t>{0}));
}

TEST(Graph, EdgeToMissingNodePanicsAndLeavesTheGraph) {
  Graph<int> graph;
  graph.add_node(0);
  graph.add_node(1);
  // The pairs cover a missing target, a missing source and both missing. The edge count checked
  // afterwards shows that no failed call left an edge behind.
  for (const auto& ends : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}, {2, 0}, {5, 7}}) {
    EXPECT_EQ(platform::testing::panic_text([&] { graph.add_edge(NodeIndex{ends.first}, NodeIndex{ends.second}); }),
              "Graph::add_edge: node indices out of bounds")
        << ends.first << " -> " << ends.second;
  }
  EXPECT_EQ(graph.edge_count(), 0u);
}

TEST(Graph, CopyKeepsNodesEdgesAndOrder) {
  Graph<std::string> graph;
  graph.add_node("root");
  graph.add_node("x");
  graph.add_node("y");
  graph.add_edge(NodeIndex{0}, NodeIndex{1});
  graph.add_edge(NodeIndex{0}, NodeIndex{2});
  Graph<std::string> copy = graph;
  // In the original this edge goes to the front of node 0's list. The copy must still give 2, 1,
  // so its lists cannot be shared with the original.
  graph.add_edge(NodeIndex{0}, NodeIndex{0});
  *graph.node_weight_mut(NodeIndex{1}) = "changed";
  EXPECT_EQ(neighbours(copy, 0), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(copy.edge_count(), 2u);
  EXPECT_EQ(*copy.node_weight(NodeIndex{1}), "x");
}

}  // namespace graph_test
