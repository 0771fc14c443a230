/*
 * Builds node ids and directed graphs from small integers, so that tests can write a graph as
 * plain lists. Nodes go in before edges, and the order of both lists is kept as the order of
 * insertion.
 */
#pragma once

#include "kelvra_ecs/schedule/graph_map.hpp"

#include <cstdint>
#include <utility>
#include <vector>

// Small schedule graphs for the graph tests.
namespace kelvra_ecs::graph_support {

// The second key field is fixed at 1, so equal indices give equal keys across calls.
inline SystemKey system_key(std::uint32_t index) { return SystemKey{platform::base::KeyData{index, 1}}; }
inline SystemSetKey set_key(std::uint32_t index) { return SystemSetKey{platform::base::KeyData{index, 1}}; }
inline NodeId system(std::uint32_t index) { return NodeId(system_key(index)); }
inline NodeId set(std::uint32_t index) { return NodeId(set_key(index)); }

using Edges = std::vector<std::pair<NodeId, NodeId>>;

// Adds `nodes` in order, then `edges` in order.
inline DiGraph<NodeId> make_graph(const std::vector<NodeId>& nodes, const Edges& edges) {
  DiGraph<NodeId> graph;
  for (const NodeId node : nodes) graph.add_node(node);
  for (const auto& [from, to] : edges) graph.add_edge(from, to);
  return graph;
}

}  // namespace kelvra_ecs::graph_support
