#include "kelvra_ecs/schedule/graph_map.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_ecs {

template <bool DIRECTED, class N>
std::size_t Graph<DIRECTED, N>::index_or_insert(N node) {
  auto [it, inserted] = index_.try_emplace(node, nodes_.size());
  if (inserted) {
    nodes_.push_back(node);
    adjacency_.emplace_back();
  }
  return it->second;
}

template <bool DIRECTED, class N>
void Graph<DIRECTED, N>::add_node(N node) {
  index_or_insert(node);
}

template <bool DIRECTED, class N>
void Graph<DIRECTED, N>::add_edge(N a, N b) {
  if (!edges_.insert(pair_of(a, b))) return;
  const std::size_t ia = index_or_insert(a);
  adjacency_[ia].push_back(Entry::store(b, Direction::Outgoing));
  if (a != b) {
    const std::size_t ib = index_or_insert(b);
    adjacency_[ib].push_back(Entry::store(a, Direction::Incoming));
  }
}

template <bool DIRECTED, class N>
bool Graph<DIRECTED, N>::remove_entry(std::size_t index, N neighbour, Direction direction) {
  auto& list = adjacency_[index];
  const Entry wanted = Entry::store(neighbour, direction);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == wanted) {
      list[i] = list.back();
      list.pop_back();
      return true;
    }
  }
  return false;
}

template <bool DIRECTED, class N>
void Graph<DIRECTED, N>::remove_node(N node) {
  auto it = index_.find(node);
  if (it == index_.end()) return;
  const std::size_t position = it->second;
  index_.erase(it);
  std::vector<Entry> removed = std::move(adjacency_[position]);

  const std::size_t last = nodes_.size() - 1;
  if (position != last) {
    nodes_[position] = nodes_[last];
    adjacency_[position] = std::move(adjacency_[last]);
    index_[nodes_[position]] = position;
  }
  nodes_.pop_back();
  adjacency_.pop_back();

  for (const Entry& entry : removed) {
    const auto [neighbour, direction] = entry.load();
    if (neighbour != node) remove_entry(index_.at(neighbour), node, opposite(direction));
    edges_.shift_remove(direction == Direction::Outgoing ? pair_of(node, neighbour)
                                                         : pair_of(neighbour, node));
  }
}

template <bool DIRECTED, class N>
bool Graph<DIRECTED, N>::remove_edge(N a, N b) {
  if (!edges_.shift_remove(pair_of(a, b))) return false;
  const std::size_t ia = index_.at(a);
  const std::size_t ib = index_.at(b);
  if constexpr (DIRECTED) {
    remove_entry(ia, b, Direction::Outgoing);
    if (a != b) remove_entry(ib, a, Direction::Incoming);
  } else {
    // The edge may have been added from either end.
    if (remove_entry(ia, b, Direction::Outgoing)) {
      if (a != b) remove_entry(ib, a, Direction::Incoming);
    } else {
      remove_entry(ib, a, Direction::Outgoing);
      remove_entry(ia, b, Direction::Incoming);
    }
  }
  return true;
}

template <bool DIRECTED, class N>
std::vector<std::pair<N, N>> Graph<DIRECTED, N>::edges_directed(N node, Direction direction) const {
  std::vector<std::pair<N, N>> edges;
  for (N neighbour : neighbors_directed(node, direction)) {
    const std::pair<N, N> edge =
        direction == Direction::Outgoing ? std::pair{node, neighbour} : std::pair{neighbour, node};
    if (!edges_.contains(pair_of(edge.first, edge.second))) {
      platform::base::panic("internal error: graph adjacency entry without its edge");
    }
    edges.push_back(edge);
  }
  return edges;
}

template <bool DIRECTED, class N>
std::vector<std::pair<N, N>> Graph<DIRECTED, N>::all_edges() const {
  std::vector<std::pair<N, N>> edges;
  edges.reserve(edges_.size());
  for (const Pair& pair : edges_) edges.push_back(pair.load());
  return edges;
}

platform::base::Expected<DiGraph<SystemKey>, NodeId> try_into(const DiGraph<NodeId>& graph) {
  using Failure = platform::base::Unexpected<NodeId>;
  DiGraph<SystemKey> systems;
  systems.nodes_.reserve(graph.nodes_.size());
  systems.adjacency_.reserve(graph.nodes_.size());
  systems.index_.reserve(graph.nodes_.size());
  for (std::size_t i = 0; i < graph.nodes_.size(); ++i) {
    const NodeId node = graph.nodes_[i];
    if (!node.is_system()) return Failure(node);
    std::vector<SystemKeyAndDirection> list;
    list.reserve(graph.adjacency_[i].size());
    for (const CompactNodeIdAndDirection& entry : graph.adjacency_[i]) {
      const auto [neighbour, direction] = entry.load();
      if (!neighbour.is_system()) return Failure(neighbour);
      list.push_back(SystemKeyAndDirection::store(neighbour.as_system(), direction));
    }
    systems.index_.emplace(node.as_system(), i);
    systems.nodes_.push_back(node.as_system());
    systems.adjacency_.push_back(std::move(list));
  }
  for (const CompactNodeIdPair& pair : graph.edges_) {
    const auto [a, b] = pair.load();
    systems.edges_.insert(SystemKeyPair::store(a.as_system(), b.as_system()));
  }
  return systems;
}

template class Graph<true, NodeId>;
template class Graph<false, NodeId>;
template class Graph<true, SystemKey>;
template class Graph<false, SystemKey>;

}  // namespace kelvra_ecs
