/*
 * Checks the exact orders a graph keeps, not just which nodes and edges it holds: nodes, adjacency
 * entries and edges are compared as sequences. The first tests state those orders by hand on small
 * graphs, for adding, removing, copying and converting with try_into. The later ones apply one
 * random sequence of operations to a Graph and to PlainGraph, a slow model that searches its
 * lists, and compare the two through differences after each step. follow_the_plain_graph drives
 * both and needs them to start with equal contents, since it compares them but never brings them
 * into line.
 */
#include "kelvra_ecs/schedule/graph_map.hpp"

#include "graph_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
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
  // Adding a node that is present must not move it: c stays first from its own add_node, then a
  // and b in the order the first edge named them.
  graph.add_node(a);

  EXPECT_EQ(nodes(graph), (std::vector<NodeId>{c, a, b}));
  EXPECT_EQ(graph.edge_count(), 3u);
  EXPECT_EQ(entries(graph, a), (Entries{{b, OUT}, {b, IN}}));
  EXPECT_EQ(entries(graph, b), (Entries{{a, IN}, {a, OUT}}));
  EXPECT_EQ(entries(graph, c), (Entries{{c, OUT}}));
  EXPECT_TRUE(graph.contains_edge(b, a));
  EXPECT_FALSE(graph.contains_edge(a, c));

  // a's list holds b twice, once per direction, yet b comes out once because neighbors follows
  // outgoing entries only.
  EXPECT_EQ(graph.neighbors(a).to_vector(), std::vector<NodeId>{b});
  // The self-loop is stored as a single outgoing entry, so the incoming query has to report it
  // from that entry too.
  EXPECT_EQ(graph.neighbors_directed(c, IN).to_vector(), std::vector<NodeId>{c});
  EXPECT_EQ(graph.neighbors_directed(c, OUT).to_vector(), std::vector<NodeId>{c});
  // The pairs run from source to target even when asked for by target: the edge into a is {b, a}.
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

  // Before this call the nodes are a, b, c, d, and a's list is b, c, d. The last node d takes b's
  // slot, and a's last entry d takes the place of its entry for b. The edge list closes up without
  // reordering, so it still has a→c before a→d while a's list now has d before c.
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

  // The edge was added as (high, low), so low holds an incoming entry and high an outgoing one.
  // Removing it with the ends swapped must still find both entries.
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
  // Removing and adding the edge again puts it behind 1→2 in the edge list, and behind the
  // incoming entry in node 2's list. Equality therefore has to compare orders, not just sets.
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
  // In the second case the nodes are system 0, set 7, set 8. Expecting set 8 fixes the walk: a
  // node's neighbours are converted before the next node is looked at.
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

// The graph as the design states it, kept plainly: lists searched from the
// front, each removal moving the list's last entry into the freed place, and
// the edges in a list in the order they were added.
template <bool DIRECTED, class N>
struct PlainGraph {
  // nodes and lists run in parallel: lists[i] belongs to nodes[i], so every insertion or removal
  // must change both.
  std::vector<N> nodes;
  std::vector<std::vector<std::pair<N, Direction>>> lists;
  std::vector<std::pair<N, N>> edges;

  // An undirected edge is stored under one key, smaller node first, so (a, b) and (b, a) find the
  // same entry in edges. A directed pair keeps its order.
  std::pair<N, N> pair_of(N a, N b) const { return !DIRECTED && b < a ? std::pair{b, a} : std::pair{a, b}; }
  std::size_t index_or_insert(N node) {
    const auto at = std::find(nodes.begin(), nodes.end(), node);
    if (at != nodes.end()) return static_cast<std::size_t>(at - nodes.begin());
    nodes.push_back(node);
    lists.emplace_back();
    return nodes.size() - 1;
  }
  static bool remove_entry(std::vector<std::pair<N, Direction>>& list, std::pair<N, Direction> entry) {
    const auto at = std::find(list.begin(), list.end(), entry);
    // This return also covers an empty list, on which back() below would be undefined.
    if (at == list.end()) return false;
    *at = list.back();
    list.pop_back();
    return true;
  }
  // Answers nodes.size() for an absent node, which is not a valid index into lists; remove_node
  // tests for it.
  std::size_t position(N node) const {
    return static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), node) - nodes.begin());
  }
  void add_edge(N a, N b) {
    if (std::find(edges.begin(), edges.end(), pair_of(a, b)) != edges.end()) return;
    edges.push_back(pair_of(a, b));
    // a is inserted before b, which fixes the node order when both are new. Each statement looks
    // its list up afresh, because inserting b may reallocate lists.
    lists[index_or_insert(a)].emplace_back(b, OUT);
    if (a != b) lists[index_or_insert(b)].emplace_back(a, IN);
  }
  bool remove_edge(N a, N b) {
    const auto at = std::find(edges.begin(), edges.end(), pair_of(a, b));
    if (at == edges.end()) return false;
    edges.erase(at);
    auto& la = lists[position(a)];
    auto& lb = lists[position(b)];
    // A directed edge always takes this branch. An undirected one may have been added from the
    // other end, and then the outgoing entry sits in b's list and the else branch removes it. For
    // a self-loop la and lb are the same list with one entry, so nothing more is removed.
    if (remove_entry(la, {b, OUT})) {
      if (a != b) remove_entry(lb, {a, IN});
    } else {
      remove_entry(lb, {a, OUT});
      remove_entry(la, {b, IN});
    }
    return true;
  }
  void remove_node(N node) {
    const std::size_t at = position(node);
    if (at == nodes.size()) return;
    // A copy, because the slot is overwritten by the last list before the loop reads the entries.
    const auto removed = lists[at];
    nodes[at] = nodes.back();
    lists[at] = lists.back();
    nodes.pop_back();
    lists.pop_back();
    for (const auto& [neighbour, direction] : removed) {
      // Positions are looked up after the move, so a neighbour that was last is found in its new
      // slot. A self-loop is skipped: the node is gone, and its position would be out of range.
      if (neighbour != node) remove_entry(lists[position(neighbour)], {node, opposite(direction)});
      const auto pair = direction == OUT ? pair_of(node, neighbour) : pair_of(neighbour, node);
      // Relies on each adjacency entry having its edge in the list, as erasing end() is undefined.
      // erase shifts the rest down and so keeps their order, unlike the swap used for adjacency
      // entries.
      edges.erase(std::find(edges.begin(), edges.end(), pair));
    }
  }
};

template <bool DIRECTED, class N>
std::string differences(const Graph<DIRECTED, N>& graph, const PlainGraph<DIRECTED, N>& plain) {
  // Comes first because the loop below uses the model's indices on the graph, which is valid only
  // once both have the same nodes. An empty result means no difference.
  if (!std::equal(graph.nodes().begin(), graph.nodes().end(), plain.nodes.begin(), plain.nodes.end()))
    return "the node order differs";
  for (std::size_t i = 0; i < plain.nodes.size(); ++i) {
    std::vector<std::pair<N, Direction>> list;
    for (const auto& entry : graph.adjacency_at(i)) list.push_back(entry.load());
    if (list != plain.lists[i]) return fmt::format("the list of node {} differs", i);
  }
  if (graph.all_edges() != plain.edges) return "the edge order differs";
  if (graph.edge_count() != plain.edges.size()) return "the edge count differs";
  for (const auto& [a, b] : plain.edges) {
    if (!graph.contains_edge(a, b) || (!DIRECTED && !graph.contains_edge(b, a))) return "an edge is missing";
  }
  return {};
}

// Random adds and removals of edges and nodes, self-loops and edges added
// twice among them, on the graph and on the plain one: after every step both
// hold the same nodes, lists and edges in the same orders, so the removals
// that find their entries without a search move the same entries, and the
// edge set packed after many removals keeps the order of those left.
template <bool DIRECTED, class N>
void follow_the_plain_graph(Graph<DIRECTED, N>& graph, PlainGraph<DIRECTED, N>& plain, const std::vector<N>& pool,
                            std::uint32_t seed, int steps) {
  std::mt19937 random(seed);
  const auto any = [&] { return pool[random() % pool.size()]; };
  for (int step = 0; step < steps; ++step) {
    // Of 16 kinds, 0 to 8 add an edge, 9 to 14 remove one and 15 removes a node. Kind 0 forces a
    // self-loop, and kind 14 tries a random pair that may be absent, so that a failed removal is
    // compared too.
    const std::uint32_t kind = random() % 16;
    const N a = any();
    const N b = kind == 0 ? a : any();
    if (kind < 9) {
      graph.add_edge(a, b);
      plain.add_edge(a, b);
    } else if (kind < 15) {
      // Mostly edges that are there.
      const std::pair<N, N> edge =
          plain.edges.empty() || kind == 14 ? std::pair{a, b} : plain.edges[random() % plain.edges.size()];
      // Names an undirected edge from either end at random, to reach both ways its entries may
      // lie.
      const bool flip = !DIRECTED && random() % 2 == 0;
      const N from = flip ? edge.second : edge.first;
      const N to = flip ? edge.first : edge.second;
      ASSERT_EQ(graph.remove_edge(from, to), plain.remove_edge(from, to)) << "step " << step;
    } else {
      graph.remove_node(a);
      plain.remove_node(a);
    }
    const std::string found = differences(graph, plain);
    ASSERT_TRUE(found.empty()) << found << " after step " << step;
    // An ASSERT leaves only this function, so a test that calls it again goes on; this check ends
    // such a later call after one step.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(EcsGraph, RemovalsWithoutSearchesKeepEveryOrderOfTheSearchingOnes) {
  std::vector<NodeId> pool;
  for (std::uint32_t i = 0; i < 9; ++i) pool.push_back(system(i));
  for (std::uint32_t i = 0; i < 5; ++i) pool.push_back(set(i));
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    DiGraph<NodeId> directed;
    PlainGraph<true, NodeId> plain_directed;
    follow_the_plain_graph(directed, plain_directed, pool, seed, 4000);
    UnGraph<NodeId> undirected;
    PlainGraph<false, NodeId> plain_undirected;
    follow_the_plain_graph(undirected, plain_undirected, pool, seed, 4000);
  }
}

// A converted graph finds its entries where the lists were copied.
TEST(EcsGraph, AConvertedGraphRemovesAsTheOriginalDoes) {
  std::vector<NodeId> systems;
  for (std::uint32_t i = 0; i < 10; ++i) systems.push_back(system(i));
  DiGraph<NodeId> graph;
  PlainGraph<true, NodeId> plain;
  follow_the_plain_graph(graph, plain, systems, 7, 600);
  auto converted = try_into(graph);
  ASSERT_TRUE(converted.has_value());
  // Built from the model, not from the converted graph, so the comparison after the next step also
  // covers what try_into copied. as_system fits every node here because the pool held systems
  // only.
  PlainGraph<true, SystemKey> plain_converted;
  for (const NodeId node : plain.nodes) plain_converted.nodes.push_back(node.as_system());
  for (const auto& list : plain.lists) {
    auto& copied = plain_converted.lists.emplace_back();
    for (const auto& [node, direction] : list) copied.emplace_back(node.as_system(), direction);
  }
  for (const auto& [a, b] : plain.edges) plain_converted.edges.emplace_back(a.as_system(), b.as_system());
  std::vector<SystemKey> keys;
  for (std::uint32_t i = 0; i < 10; ++i) keys.push_back(system_key(i));
  follow_the_plain_graph(*converted, plain_converted, keys, 8, 2000);
}

}  // namespace graph_map_test
}  // namespace kelvra_ecs
