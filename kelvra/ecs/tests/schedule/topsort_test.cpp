/*
 * Checks the topological sort of schedule graphs and the errors it gives when no order exists. A
 * graph without cycles yields its nodes with each edge pointing forward. Otherwise a self-loop is
 * reported first, and failing that, the full list of elementary cycles, built component by
 * component. The caller's ReportCycles value picks the error's type, not the cycles found.
 */
#include "kelvra_ecs/schedule/topsort.hpp"

#include "graph_support.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace kelvra_ecs {
namespace topsort_test {

using namespace graph_support;
using graph_support::Edges;  // the storage layer has an Edges of its own
using Cycles = std::vector<std::vector<NodeId>>;

TEST(EcsGraph, TopsortIsTheReverseDepthFirstFinishingOrder) {
  const NodeId a = system(0), b = system(1), c = system(2), d = set(0);
  struct Case {
    const char* name;
    std::vector<NodeId> nodes;
    Edges edges;
    std::vector<NodeId> expected;
  };
  // In the diamond the search runs a, b, d and then c, so the nodes finish as d, b, c, a. Read
  // backwards that is a, c, b, d. Ties are settled by node and edge order, which keeps the result
  // repeatable.
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}},
      {"independent nodes come latest first", {a, b, c}, {}, {c, b, a}},
      {"one edge to a later node", {a, b, c}, {{a, c}}, {b, a, c}},
      {"edge to an earlier node", {c, b, a}, {{a, c}}, {a, b, c}},
      {"diamond", {}, {{a, b}, {a, c}, {b, d}, {c, d}}, {a, c, b, d}},
  };
  for (const Case& c : cases) {
    // Without a cycle the report kind must have no influence on the order.
    for (const ReportCycles report : {ReportCycles::Hierarchy, ReportCycles::Dependency}) {
      auto order = topsort_graph(make_graph(c.nodes, c.edges), report);
      ASSERT_TRUE(order.has_value()) << c.name;
      EXPECT_EQ(*order, c.expected) << c.name;
    }
  }
}

TEST(EcsGraph, TopsortReportsASelfLoopAsItselfNotAsACycle) {
  const NodeId a = system(0), b = system(1), x = set(0);
  // The self-loop comes after a two-node cycle and still wins.
  const auto graph = make_graph({}, {{a, b}, {b, a}, {x, x}});

  // The same graph is sorted twice: a set inside itself and a system before itself are different
  // mistakes to the user, so each report kind has its own error.
  auto hierarchy = topsort_graph(graph, ReportCycles::Hierarchy);
  ASSERT_FALSE(hierarchy.has_value());
  EXPECT_EQ(hierarchy.error(), ScheduleBuildError{ScheduleBuildError::SetContainsItself{x}});

  auto dependency = topsort_graph(graph, ReportCycles::Dependency);
  ASSERT_FALSE(dependency.has_value());
  EXPECT_EQ(dependency.error(), ScheduleBuildError{ScheduleBuildError::RunsBeforeItself{x}});
}

TEST(EcsGraph, TopsortListsEveryElementaryCycle) {
  const NodeId a = system(0), b = system(1), c = system(2), d = set(0), e = set(1);
  struct Case {
    const char* name;
    Edges edges;
    Cycles expected;
  };
  // The expected lists are exact about the order of cycles and the node each starts with. In the
  // chord case the component comes as c, b, a; its last node a starts {a, b, c}, and the remaining
  // nodes then give {c, b}.
  const std::vector<Case> cases = {
      {"two nodes: the component ends with a, its root", {{a, b}, {b, a}}, {{a, b}}},
      {"a chord adds a second cycle", {{a, b}, {b, c}, {c, a}, {c, b}}, {{a, b, c}, {c, b}}},
      {"two components, sinks first", {{a, b}, {b, a}, {b, c}, {c, d}, {d, c}}, {{c, d}, {a, b}}},
      {"two cycles through one node", {{a, b}, {b, a}, {a, c}, {c, a}}, {{a, b}, {a, c}}},
      {"cycle through a node outside it", {{e, a}, {a, b}, {b, e}, {b, c}}, {{e, a, b}}},
      // c is first met behind the blocked a; finding d, a, b must release c
      // through a's waiting list, or d, c, a, b is missed.
      {"a node waiting on a blocked one is released with it",
       {{d, a}, {a, c}, {c, a}, {a, b}, {b, d}, {d, c}},
       {{d, a, b}, {d, c, a, b}, {c, a}}},
  };
  for (const Case& c : cases) {
    // No nodes are listed, so their order follows from the edges alone. Reordering the edges of a
    // case can change its expected cycles.
    const auto graph = make_graph({}, c.edges);
    auto hierarchy = topsort_graph(graph, ReportCycles::Hierarchy);
    ASSERT_FALSE(hierarchy.has_value()) << c.name;
    EXPECT_EQ(hierarchy.error(), ScheduleBuildError{ScheduleBuildError::HierarchyCycles{c.expected}})
        << c.name;
    auto dependency = topsort_graph(graph, ReportCycles::Dependency);
    ASSERT_FALSE(dependency.has_value()) << c.name;
    EXPECT_EQ(dependency.error(), ScheduleBuildError{ScheduleBuildError::DependencyCycles{c.expected}})
        << c.name;
  }
}

TEST(EcsGraph, SimpleCyclesOfACompleteComponent) {
  // Every ordered pair of three nodes is an edge: five elementary cycles. The
  // last one comes from what is left once a is gone, rooted at its last node.
  const NodeId a = system(0), b = system(1), c = system(2);
  const auto graph = make_graph({}, {{a, b}, {b, a}, {a, c}, {c, a}, {b, c}, {c, b}});
  // The component is passed by hand in the order the component search gives it, with the root
  // last. The first round therefore starts at a and finds the four cycles through it.
  const std::vector<NodeId> component = {c, b, a};
  EXPECT_EQ(simple_cycles_in_component(graph, std::span<const NodeId>(component)),
            (Cycles{{a, b}, {a, b, c}, {a, c}, {a, c, b}, {c, b}}));
}

// The graph holds system keys, but errors speak of general node ids, so the keys must be converted
// when a cycle is reported.
TEST(EcsGraph, TopsortOfSystemKeysNamesSystemNodes) {
  DiGraph<SystemKey> graph;
  graph.add_edge(system_key(0), system_key(1));
  graph.add_edge(system_key(2), system_key(0));
  auto order = topsort_graph(graph, ReportCycles::Dependency);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(*order, (std::vector<SystemKey>{system_key(2), system_key(0), system_key(1)}));

  // Closes the loop 0, 1, 2 and back to 0, which turns the order just found into a single cycle.
  graph.add_edge(system_key(1), system_key(2));
  auto cycles = topsort_graph(graph, ReportCycles::Dependency);
  ASSERT_FALSE(cycles.has_value());
  const Cycles expected = {{system(0), system(1), system(2)}};
  EXPECT_EQ(cycles.error(), ScheduleBuildError{ScheduleBuildError::DependencyCycles{expected}});

  // The three-node cycle is still present, yet only the self-loop is reported.
  graph.add_edge(system_key(1), system_key(1));
  auto loop = topsort_graph(graph, ReportCycles::Dependency);
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error(), ScheduleBuildError{ScheduleBuildError::RunsBeforeItself{system(1)}});
}

}  // namespace topsort_test
}  // namespace kelvra_ecs
