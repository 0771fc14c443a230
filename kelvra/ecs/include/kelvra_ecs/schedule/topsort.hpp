#pragma once

#include "kelvra_ecs/schedule/graph_map.hpp"
#include "kelvra_ecs/schedule/schedule_error.hpp"

#include <platform/base/expected.hpp>

#include <cstdint>
#include <span>
#include <vector>

// Topological order of the schedule's directed graphs, and the cycles that
// explain why a graph has none.
namespace kelvra_ecs {

// Which error family a failed sort reports: set membership or ordering.
enum class ReportCycles : std::uint8_t { Hierarchy, Dependency };

// Every node of the graph, each before all nodes it has an edge to: the
// reverse of the order in which a depth-first search finishes nodes, starting
// from nodes in node order and following successors in adjacency order. Of
// two nodes no path connects, the later in node order comes first.
//
// A self-loop (the first in edge-set order) fails with SetContainsItself or
// RunsBeforeItself; cycles fail with HierarchyCycles or DependencyCycles
// listing every elementary cycle. A graph over SystemKey names its nodes as
// system nodes.
[[nodiscard]] platform::base::Expected<std::vector<NodeId>, ScheduleBuildError> topsort_graph(
    const DiGraph<NodeId>& graph, ReportCycles report);
[[nodiscard]] platform::base::Expected<std::vector<SystemKey>, ScheduleBuildError> topsort_graph(
    const DiGraph<SystemKey>& graph, ReportCycles report);

// The elementary cycles inside one strongly connected component of `graph`,
// in the order found. Each starts at the node taken as root (the last node of
// the component, or of a smaller component left once a root is removed) and
// follows edges without repeating the root.
[[nodiscard]] std::vector<std::vector<NodeId>> simple_cycles_in_component(const DiGraph<NodeId>& graph,
                                                                          std::span<const NodeId> component);
[[nodiscard]] std::vector<std::vector<SystemKey>> simple_cycles_in_component(
    const DiGraph<SystemKey>& graph, std::span<const SystemKey> component);

}  // namespace kelvra_ecs
