/*
 * Pulls strongly connected components out of small graphs one at a time and compares them,
 * including the order of the components and of the nodes inside each. That order matters because a
 * component comes out only after those it has edges into, which makes it a reversed topological
 * order.
 */
#include "kelvra_ecs/schedule/tarjan_scc.hpp"

#include "graph_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvra_ecs {
namespace tarjan_scc_test {

using namespace graph_support;
using graph_support::Edges;  // the storage layer has an Edges of its own

// Copies every component into a vector, so that a whole result can be compared at once.
std::vector<std::vector<NodeId>> components_of(const DiGraph<NodeId>& graph) {
  std::vector<std::vector<NodeId>> out;
  TarjanScc<NodeId> components(graph);
  while (auto component = components.next()) out.emplace_back(component->begin(), component->end());
  EXPECT_FALSE(components.next().has_value());  // stays exhausted
  return out;
}

TEST(EcsGraph, ComponentsComeSinksFirstWithTheRootLast) {
  const NodeId a = system(0), b = system(1), c = system(2), d = system(3), e = set(0);
  struct Case {
    const char* name;
    std::vector<NodeId> nodes;
    Edges edges;
    std::vector<std::vector<NodeId>> expected;
  };
  // In the chain the search goes from a to b to c, and c finishes first. In the last case the node
  // list makes the search start at b, so b is the root and closes its component {a, c, b}.
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}},
      {"independent nodes in node order", {a, b, c}, {}, {{a}, {b}, {c}}},
      {"chain", {}, {{a, b}, {b, c}}, {{c}, {b}, {a}}},
      {"edge to an earlier node", {a, b, c}, {{a, c}}, {{c}, {a}, {b}}},
      {"self-loop is a single node", {}, {{a, a}}, {{a}}},
      {"two-node cycle", {}, {{a, b}, {b, a}}, {{b, a}}},
      {"cycle with a chord", {}, {{a, b}, {b, c}, {c, a}, {c, b}}, {{c, b, a}}},
      {"cycles around a sink", {}, {{a, b}, {b, a}, {b, c}, {c, d}, {d, c}, {e, a}}, {{d, c}, {b, a}, {e}}},
      {"cycle entered at its middle", {b, a}, {{a, b}, {b, c}, {c, a}, {d, a}}, {{a, c, b}, {d}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(components_of(make_graph(c.nodes, c.edges)), c.expected) << c.name;
  }
}

// Runs the same algorithm over plain system keys. Node 2 is a sink and comes first; 0 and 1 form a
// cycle whose root 0, visited first, comes last.
TEST(EcsGraph, ComponentsOfSystemKeyGraphsMatchThoseOfNodeIds) {
  DiGraph<SystemKey> graph;
  graph.add_edge(system_key(0), system_key(1));
  graph.add_edge(system_key(1), system_key(0));
  graph.add_edge(system_key(1), system_key(2));
  TarjanScc<SystemKey> components(graph);
  auto first = components.next();
  auto second = components.next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(std::vector<SystemKey>(first->begin(), first->end()), std::vector<SystemKey>{system_key(2)});
  EXPECT_EQ(std::vector<SystemKey>(second->begin(), second->end()),
            (std::vector<SystemKey>{system_key(1), system_key(0)}));
  EXPECT_FALSE(components.next().has_value());
}

}  // namespace tarjan_scc_test
}  // namespace kelvra_ecs
