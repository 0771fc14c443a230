/*
 * Keeps a graph as nodes with one adjacency list each, plus a map from every edge's pair to a
 * record of its slot in the insertion order and of where its entries sit in the lists of its ends.
 * Those positions let an edge be taken out without a search, by moving the last entry into the
 * gap, so a change to a list must be mirrored in the records. try_into rebuilds the same layout
 * with system keys as nodes.
 */
#include "kelvra_ecs/schedule/graph_map.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_ecs {

namespace {
// Room for one more element, growing geometrically.
template <class Vec>
void reserve_one(Vec& v) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() < 4 ? 4 : v.capacity() * 2);
}
}  // namespace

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
  // Grown before the map is touched: if this throws, the graph is unchanged, and the push_back at
  // the end already has its room.
  reserve_one(edge_order_);
  // One probe: an edge already present changes nothing.
  const Pair pair = pair_of(a, b);
  const auto [edge, inserted] = edges_.try_emplace(pair);
  if (!inserted) return;
  std::size_t ia = 0;
  std::size_t ib = 0;
  try {
    // Room first: once the entries go in, nothing allocates.
    ia = index_or_insert(a);
    ib = a != b ? index_or_insert(b) : ia;
    reserve_one(adjacency_[ia]);
    reserve_one(adjacency_[ib]);
  } catch (...) {
    // The half-made edge must go, or a later add_edge would take it as present; nodes already
    // added stay.
    edges_.erase(edge);
    throw;
  }
  EdgeRecord& record = edge->second;
  record.order = static_cast<std::uint32_t>(edge_order_.size());
  // An undirected pair may hold the ends in the other order than the call. The flag keeps which
  // end was a, because a's list has the Outgoing entry and remove_edge must pick the right list.
  record.reversed = !DIRECTED && pair.load().first != a;
  record.outgoing = static_cast<std::uint32_t>(adjacency_[ia].size());
  adjacency_[ia].push_back(Entry::store(b, Direction::Outgoing));
  if (a != b) {
    record.incoming = static_cast<std::uint32_t>(adjacency_[ib].size());
    adjacency_[ib].push_back(Entry::store(a, Direction::Incoming));
  }
  edge_order_.push_back(OrderSlot{pair});
}

template <bool DIRECTED, class N>
void Graph<DIRECTED, N>::remove_entry_at(std::size_t index, std::uint32_t position) {
  auto& list = adjacency_[index];
  const std::uint32_t last = static_cast<std::uint32_t>(list.size() - 1);
  // Removing position 1 from [x, y, z] leaves [x, z], and the record of z's edge changes from 2 to
  // 1. List order is therefore not kept across removals.
  if (position != last) {
    list[position] = list[last];
    // The moved entry's edge learns its new place.
    const N node = nodes_[index];
    const auto [neighbour, direction] = list[position].load();
    // The moved entry's edge must still be in edges_, since the result of find is used unchecked;
    // callers forget an edge only after its entries are out.
    EdgeRecord& moved = edges_.find(direction == Direction::Outgoing ? pair_of(node, neighbour)
                                                                     : pair_of(neighbour, node))
                            ->second;
    (direction == Direction::Outgoing ? moved.outgoing : moved.incoming) = position;
  }
  list.pop_back();
}

template <bool DIRECTED, class N>
void Graph<DIRECTED, N>::forget_edge(typename platform::base::HashMap<Pair, EdgeRecord>::iterator edge) {
  edge_order_[edge->second.order].live = false;
  edges_.erase(edge);
  ++holes_;
  // With 5 slots, two holes are left alone (4 <= 5) and the third starts the packing (6 > 5),
  // which leaves 2 slots. Waiting this long spreads the cost of a full pass over many removals.
  if (holes_ * 2 <= edge_order_.size()) return;
  // More holes than edges: pack the order, each edge keeping its place
  // relative to the others.
  std::size_t kept = 0;
  for (const OrderSlot& slot : edge_order_) {
    if (!slot.live) continue;
    edges_.find(slot.pair)->second.order = static_cast<std::uint32_t>(kept);
    edge_order_[kept++] = slot;
  }
  edge_order_.resize(kept);
  holes_ = 0;
}

template <bool DIRECTED, class N>
void Graph<DIRECTED, N>::remove_node(N node) {
  auto it = index_.find(node);
  if (it == index_.end()) return;
  const std::size_t position = it->second;
  index_.erase(it);
  std::vector<Entry> removed = std::move(adjacency_[position]);

  const std::size_t last = nodes_.size() - 1;
  // The last node fills the gap, so node order changes. When the removed node is itself last this
  // must be skipped, as index_[...] would put back the key just erased.
  if (position != last) {
    nodes_[position] = nodes_[last];
    adjacency_[position] = std::move(adjacency_[last]);
    index_[nodes_[position]] = position;
  }
  nodes_.pop_back();
  adjacency_.pop_back();

  // Neighbours are looked up through index_ because one of them may be the node just moved. A
  // self-loop had its only entry in the removed list, so it has no other end to clean.
  for (const Entry& entry : removed) {
    const auto [neighbour, direction] = entry.load();
    const auto edge = edges_.find(direction == Direction::Outgoing ? pair_of(node, neighbour)
                                                                   : pair_of(neighbour, node));
    // The neighbour's entry is the other end of the edge.
    if (neighbour != node) {
      remove_entry_at(index_.at(neighbour),
                      direction == Direction::Outgoing ? edge->second.incoming : edge->second.outgoing);
    }
    forget_edge(edge);
  }
}

template <bool DIRECTED, class N>
bool Graph<DIRECTED, N>::remove_edge(N a, N b) {
  const Pair pair = pair_of(a, b);
  const auto edge = edges_.find(pair);
  if (edge == edges_.end()) return false;
  const EdgeRecord record = edge->second;
  const auto [first, second] = pair.load();
  // For an edge added as (y, x) but stored as (x, y), reversed is set, so from is y, whose list
  // holds the outgoing entry.
  const N from = record.reversed ? second : first;
  const N to = record.reversed ? first : second;
  // The two ends lie in two lists (a self-loop has one end), so taking one
  // out never moves the other.
  if (from != to) remove_entry_at(index_.at(to), record.incoming);
  remove_entry_at(index_.at(from), record.outgoing);
  forget_edge(edge);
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
  for_each_pair([&](const Pair& pair) { edges.push_back(pair.load()); });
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
    // The first node found not to be a system is the error; the half-built result is dropped and
    // the source graph stays untouched.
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
  // The lists are copied as they are: each edge keeps its entries'
  // positions, and the order is packed.
  systems.edges_.reserve(graph.edges_.size());
  systems.edge_order_.reserve(graph.edges_.size());
  graph.for_each_pair([&](const CompactNodeIdPair& pair) {
    const auto [a, b] = pair.load();
    const SystemKeyPair converted = SystemKeyPair::store(a.as_system(), b.as_system());
    // reversed is not copied, as add_edge never sets it in a directed graph.
    DiGraph<SystemKey>::EdgeRecord record;
    const DiGraph<NodeId>::EdgeRecord& from = graph.edges_.find(pair)->second;
    record.order = static_cast<std::uint32_t>(systems.edge_order_.size());
    record.outgoing = from.outgoing;
    record.incoming = from.incoming;
    systems.edges_.emplace(converted, record);
    systems.edge_order_.push_back({converted});
  });
  return systems;
}

// The members are defined here, so another node type needs its own line or it will not link.
template class Graph<true, NodeId>;
template class Graph<false, NodeId>;
template class Graph<true, SystemKey>;
template class Graph<false, SystemKey>;

}  // namespace kelvra_ecs
