#pragma once

#include "kelvra_ecs/schedule/graph_map.hpp"

#include <platform/base/bit_set.hpp>
#include <platform/base/index_map.hpp>

#include <span>
#include <utility>
#include <vector>

namespace kelvra_ecs {

// What a directed acyclic graph and one topological order of it tell about
// reachability. Positions below are positions in that order.
template <class N>
struct CheckGraphResults {
  // n × n bits, row-major: bit i × n + j is set when the node at j can be
  // reached from the node at i by a path of at least one edge (only i < j).
  platform::base::FixedBitSet reachable;
  // Pairs (node at i, node at j), i < j, with a path from the first to the
  // second, in row-major order.
  platform::base::IndexSet<std::pair<N, N>, NodePairHash<N>> connected;
  // Pairs (node at i, node at j), i < j, with no such path, in row-major order.
  std::vector<std::pair<N, N>> unconnected;
  // Edges (a, b) implied by longer paths: a in reverse topological order,
  // then b in ascending position.
  std::vector<std::pair<N, N>> redundant_edges;
  // Every node in topological order with only the edges that are not
  // redundant; each node's successors come in ascending position.
  DiGraph<N> transitive_reduction;
  // Every node in topological order with an edge for every reachable pair.
  DiGraph<N> transitive_closure;
};

// Derives the results above. `topological_order` lists every node of the
// graph exactly once, each before all nodes it has an edge to.
template <class N>
[[nodiscard]] CheckGraphResults<N> check_graph(const DiGraph<N>& graph, std::span<const N> topological_order);

extern template CheckGraphResults<NodeId> check_graph(const DiGraph<NodeId>&, std::span<const NodeId>);
extern template CheckGraphResults<SystemKey> check_graph(const DiGraph<SystemKey>&,
                                                         std::span<const SystemKey>);

}  // namespace kelvra_ecs
