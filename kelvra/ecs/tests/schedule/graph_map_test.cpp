#include "kelvra_ecs/schedule/graph_map.hpp"

#include "graph_support.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace graph_map_test {

using namespace graph_support;
using graph_support::Edges;  // the storage layer has an Edges of its own

using Entries = std::vector<std::pair<NodeId, Direction>>;
constexpr Direction OUT = Direction::Outgoing;
constexpr Direction IN = Direction::Incoming;

template <bool DIRECTED>
Entries entries(const Graph<DIRECTED, NodeId>& graph, NodeId node) {
  Entries out;
  for (const auto& entry : graph.adjacency(node)) out.push_back(entry.load());
  return out;
}

std::vector<NodeId> nodes(const DiGraph<NodeId>& graph) {
  return {graph.nodes().begin(), graph.nodes().end()};
}

TEST(EcsGraph, AddEdgeRecordsBothEndsOnceAndASelfLoopOnlyAsOutgoing) {
  const NodeId a = system(0), b = system(1), c = set(2);
  DiGraph<NodeId> graph;
  graph.add_node(c);
  graph.add_edge(a, b);
  graph.add_edge(b, a);
  graph.add_edge(a, b);  // already present: nothing changes
  graph.add_edge(c, c);
  graph.add_node(a);

  EXPECT_EQ(nodes(graph), (std::vector<NodeId>{c, a, b}));
  EXPECT_EQ(graph.edge_count(), 3u);
  EXPECT_EQ(entries(graph, a), (Entries{{b, OUT}, {b, IN}}));
  EXPECT_EQ(entries(graph, b), (Entries{{a, IN}, {a, OUT}}));
  EXPECT_EQ(entries(graph, c), (Entries{{c, OUT}}));
  EXPECT_TRUE(graph.contains_edge(b, a));
  EXPECT_FALSE(graph.contains_edge(a, c));

  EXPECT_EQ(graph.neighbors(a).to_vector(), std::vector<NodeId>{b});
  EXPECT_EQ(graph.neighbors_directed(c, IN).to_vector(), std::vector<NodeId>{c});
  EXPECT_EQ(graph.neighbors_directed(c, OUT).to_vector(), std::vector<NodeId>{c});
  EXPECT_EQ(graph.edges_directed(a, IN), (std::vector<std::pair<NodeId, NodeId>>{{b, a}}));
  EXPECT_EQ(graph.all_edges(), (std::vector<std::pair<NodeId, NodeId>>{{a, b}, {b, a}, {c, c}}));
}

TEST(EcsGraph, RemoveNodeMovesTheLastNodeAndTheLastEntriesIntoPlace) {
  const NodeId a = system(0), b = system(1), c = system(2), d = set(3);
  DiGraph<NodeId> graph;
  graph.add_edge(a, b);
  graph.add_edge(a, c);
  graph.add_edge(a, d);
  graph.add_edge(b, c);
  graph.add_edge(d, b);
  graph.add_edge(b, b);

  graph.remove_node(b);

  EXPECT_EQ(nodes(graph), (std::vector<NodeId>{a, d, c}));
  EXPECT_FALSE(graph.contains_node(b));
  EXPECT_EQ(entries(graph, a), (Entries{{d, OUT}, {c, OUT}}));
  EXPECT_EQ(entries(graph, c), (Entries{{a, IN}}));
  EXPECT_EQ(entries(graph, d), (Entries{{a, IN}}));
  EXPECT_EQ(graph.all_edges(), (std::vector<std::pair<NodeId, NodeId>>{{a, c}, {a, d}}));

  graph.remove_node(b);  // absent: no effect
  EXPECT_EQ(graph.node_count(), 3u);
}

TEST(EcsGraph, RemoveEdgeMovesEachListsLastEntryIntoPlace) {
  const NodeId a = system(0), b = system(1), c = system(2);
  DiGraph<NodeId> graph;
  graph.add_edge(a, b);
  graph.add_edge(a, c);
  graph.add_edge(c, b);

  EXPECT_TRUE(graph.remove_edge(a, b));
  EXPECT_FALSE(graph.remove_edge(a, b));
  EXPECT_EQ(entries(graph, a), (Entries{{c, OUT}}));
  EXPECT_EQ(entries(graph, b), (Entries{{c, IN}}));
  EXPECT_FALSE(graph.contains_edge(a, b));
  EXPECT_EQ(graph.node_count(), 3u);
}

TEST(EcsGraph, UndirectedEdgesAreOnePairWithTheSmallerNodeFirst) {
  const NodeId low = system(0), high = set(0);
  UnGraph<NodeId> graph;
  graph.add_edge(high, low);
  graph.add_edge(low, high);  // the same edge

  EXPECT_EQ(graph.edge_count(), 1u);
  EXPECT_TRUE(graph.contains_edge(low, high));
  EXPECT_TRUE(graph.contains_edge(high, low));
  EXPECT_EQ(graph.all_edges(), (std::vector<std::pair<NodeId, NodeId>>{{low, high}}));
  EXPECT_EQ(entries(graph, high), (Entries{{low, OUT}}));  // entries keep the call's ends
  EXPECT_EQ(entries(graph, low), (Entries{{high, IN}}));

  EXPECT_TRUE(graph.remove_edge(low, high));
  EXPECT_TRUE(entries(graph, high).empty());
  EXPECT_TRUE(entries(graph, low).empty());
  EXPECT_EQ(graph.edge_count(), 0u);
}

TEST(EcsGraph, CopiesKeepEveryOrder) {
  DiGraph<NodeId> graph;
  graph.add_edge(system(2), system(0));
  graph.add_edge(system(1), system(2));
  DiGraph<NodeId> copy = graph;
  EXPECT_EQ(copy, graph);
  copy.remove_edge(system(2), system(0));
  copy.add_edge(system(2), system(0));
  EXPECT_NE(copy, graph);  // the same edges, in another order
}

TEST(EcsGraph, TryIntoKeepsOrdersOfASystemOnlyGraph) {
  DiGraph<NodeId> graph;
  graph.add_edge(system(3), system(1));
  graph.add_edge(system(1), system(2));
  graph.add_edge(system(2), system(3));

  auto converted = try_into(graph);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(std::vector<SystemKey>(converted->nodes().begin(), converted->nodes().end()),
            (std::vector<SystemKey>{system_key(3), system_key(1), system_key(2)}));
  std::vector<std::pair<SystemKey, Direction>> one;
  for (const auto& entry : converted->adjacency(system_key(1))) one.push_back(entry.load());
  EXPECT_EQ(one, (std::vector<std::pair<SystemKey, Direction>>{{system_key(3), IN}, {system_key(2), OUT}}));
  EXPECT_EQ(
      converted->all_edges(),
      (std::vector<std::pair<SystemKey, SystemKey>>{
          {system_key(3), system_key(1)}, {system_key(1), system_key(2)}, {system_key(2), system_key(3)}}));
}

TEST(EcsGraph, TryIntoFailsWithTheFirstSetMet) {
  struct Case {
    const char* name;
    std::vector<NodeId> nodes;
    std::vector<std::pair<NodeId, NodeId>> edges;
    NodeId expected;
  };
  const std::vector<Case> cases = {
      {"set as a node", {system(0), set(5)}, {{system(0), system(1)}}, set(5)},
      {"set as a neighbour before a set node", {system(0), set(7)}, {{system(0), set(8)}}, set(8)},
  };
  for (const Case& c : cases) {
    auto converted = try_into(make_graph(c.nodes, c.edges));
    ASSERT_FALSE(converted.has_value()) << c.name;
    EXPECT_EQ(converted.error(), c.expected) << c.name;
  }
}

}  // namespace graph_map_test
}  // namespace kelvra_ecs
