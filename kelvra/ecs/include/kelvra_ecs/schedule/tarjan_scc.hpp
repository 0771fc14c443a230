#pragma once

#include "kelvra_ecs/schedule/graph_map.hpp"

#include <platform/base/small_vector.hpp>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_ecs {

// Iterates the strongly connected components of a directed graph without
// recursion. A component comes out only after every component reachable from
// it (sinks first), so the components read backwards give a topological order
// when each holds one node. Inside a component the nodes appear in the order
// they finished, its root last. Start nodes follow node-map order and
// successors adjacency order; nothing else breaks ties.
//
// The graph must outlive the iterator and stay unchanged while it runs.
template <class N>
class TarjanScc {
 public:
  using Component = platform::base::SmallVector<N, 4>;

  explicit TarjanScc(const DiGraph<N>& graph);

  // The next component, or nothing once every node has been visited.
  [[nodiscard]] std::optional<Component> next();

 private:
  struct NodeData {
    // Absent until the node is visited; a finished node holds its
    // component's number, counted down from the largest value.
    std::optional<std::size_t> root_index;
    // Position in the node's adjacency list, kept between visits.
    std::size_t cursor = 0;
  };
  struct Pending {
    std::size_t start;
    std::size_t count;
  };

  // Visits the node at `v`; returns a component when `v` closes one.
  std::optional<Component> visit(std::size_t v, bool local_root);

  const DiGraph<N>* graph_;
  std::vector<NodeData> nodes_;
  std::size_t index_ = 1;
  std::size_t component_count_;
  std::vector<std::size_t> component_stack_;
  std::vector<std::pair<std::size_t, bool>> visitation_stack_;
  std::size_t outer_ = 0;
  std::optional<Pending> pending_;
};

extern template class TarjanScc<NodeId>;
extern template class TarjanScc<SystemKey>;

}  // namespace kelvra_ecs
