/*
 * Walks the topological order from its end to its start and finds all that each node reaches by
 * merging the finished closures of its direct successors. The same pass splits the edges into
 * those a longer path already covers and those the reduction keeps. A last pass sorts every pair
 * of positions into connected or unconnected.
 */
#include "kelvra_ecs/schedule/check_graph.hpp"

#include <platform/base/hash.hpp>

#include <cstddef>

namespace kelvra_ecs {

template <class N>
CheckGraphResults<N> check_graph(const DiGraph<N>& graph, std::span<const N> topological_order) {
  CheckGraphResults<N> results;
  if (graph.node_count() == 0) return results;

  const std::size_t n = topological_order.size();
  platform::base::HashMap<N, std::size_t> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) position.emplace(topological_order[i], i);

  // A copy whose nodes stand in topological order; adding each node's
  // incoming edges as it is added leaves every outgoing list sorted by the
  // successor's position.
  DiGraph<N> sorted;
  for (const N node : topological_order) {
    sorted.add_node(node);
    for (const N predecessor : graph.neighbors_directed(node, Direction::Incoming)) {
      sorted.add_edge(predecessor, node);
    }
  }

  results.reachable = platform::base::FixedBitSet(n * n);
  // All nodes go in before any edge, so add_edge below finds both ends present and cannot grow the
  // node list while the neighbours of b are being walked.
  for (const N node : topological_order) {
    results.transitive_reduction.add_node(node);
    results.transitive_closure.add_node(node);
  }

  platform::base::FixedBitSet visited(n);
  for (std::size_t ia = n; ia-- > 0;) {
    const N a = topological_order[ia];
    for (const N b : sorted.neighbors(a)) {
      const std::size_t ib = position.at(b);
      // An earlier successor already reaches b, so the direct edge adds nothing. With x->y, y->z
      // and x->z, handling x takes y first and marks z, then finds x->z redundant.
      if (visited.contains(ib)) {
        results.redundant_edges.emplace_back(a, b);
        continue;
      }
      results.transitive_reduction.add_edge(a, b);
      results.transitive_closure.add_edge(a, b);
      results.reachable.insert(ia * n + ib);
      // b's closure is complete: b comes later in the order.
      for (const N c : results.transitive_closure.neighbors(b)) {
        const std::size_t ic = position.at(c);
        if (visited.contains(ic)) continue;
        visited.insert(ic);
        results.transitive_closure.add_edge(a, c);
        results.reachable.insert(ia * n + ic);
      }
    }
    visited.clear();
  }

  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::pair<N, N> pair{topological_order[i], topological_order[j]};
      if (results.reachable.contains(i * n + j)) {
        results.connected.insert(pair);
      } else {
        results.unconnected.push_back(pair);
      }
    }
  }
  return results;
}

template CheckGraphResults<NodeId> check_graph(const DiGraph<NodeId>&, std::span<const NodeId>);
template CheckGraphResults<SystemKey> check_graph(const DiGraph<SystemKey>&, std::span<const SystemKey>);

}  // namespace kelvra_ecs
