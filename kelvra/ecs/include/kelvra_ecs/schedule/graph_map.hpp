#pragma once

#include "kelvra_ecs/schedule/node_id.hpp"

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// The graph container of the schedule: nodes in insertion order, each with
// its adjacency list in the order the edges were added, plus an edge set for
// membership tests. Every walk over it is deterministic, and every removal
// takes constant time (amortised), however many edges the graph holds.
namespace kelvra_ecs {

// An adjacency entry of a graph over SystemKey.
struct SystemKeyAndDirection {
  SystemKey key;
  Direction direction;

  [[nodiscard]] static constexpr SystemKeyAndDirection store(SystemKey node, Direction direction) noexcept {
    return {node, direction};
  }
  [[nodiscard]] constexpr std::pair<SystemKey, Direction> load() const noexcept { return {key, direction}; }
  friend constexpr bool operator==(SystemKeyAndDirection, SystemKeyAndDirection) noexcept = default;
};

// An edge-set entry of a graph over SystemKey.
struct SystemKeyPair {
  SystemKey a;
  SystemKey b;

  [[nodiscard]] static constexpr SystemKeyPair store(SystemKey a, SystemKey b) noexcept { return {a, b}; }
  [[nodiscard]] constexpr std::pair<SystemKey, SystemKey> load() const noexcept { return {a, b}; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_combine(a.fixed_hash(), b.fixed_hash());
  }
  friend constexpr bool operator==(SystemKeyPair, SystemKeyPair) noexcept = default;
};

// Fixed-seed hasher for (node, node) pairs in hash sets and maps.
template <class N>
struct NodePairHash {
  std::size_t operator()(const std::pair<N, N>& pair) const noexcept {
    return static_cast<std::size_t>(
        platform::base::hash_combine(pair.first.fixed_hash(), pair.second.fixed_hash()));
  }
};

namespace graph_detail {
template <class N>
struct NodeTraits;
template <>
struct NodeTraits<NodeId> {
  using Entry = CompactNodeIdAndDirection;
  using Pair = CompactNodeIdPair;
};
template <>
struct NodeTraits<SystemKey> {
  using Entry = SystemKeyAndDirection;
  using Pair = SystemKeyPair;
};
}  // namespace graph_detail

template <bool DIRECTED, class N>
class Graph;

template <class N>
using DiGraph = Graph<true, N>;
template <class N>
using UnGraph = Graph<false, N>;

// A graph over NodeId or SystemKey. Directed graphs record an edge a → b as
// (b, outgoing) in a's list and (a, incoming) in b's; an undirected graph
// stores the same entries but keeps the pair with the smaller node first in
// its edge set, so a — b and b — a are one edge.
template <bool DIRECTED, class N>
class Graph {
  static_assert(std::is_same_v<N, NodeId> || std::is_same_v<N, SystemKey>,
                "schedule graphs hold NodeId or SystemKey nodes");

 public:
  using Entry = typename graph_detail::NodeTraits<N>::Entry;
  using Pair = typename graph_detail::NodeTraits<N>::Pair;

  // Neighbours of one node in adjacency order whose entries point in one
  // direction; for incoming, a self-loop also yields the node itself. Valid
  // while the graph is unchanged.
  class Neighbors {
   public:
    class Iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = N;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = N;

      Iterator() = default;
      Iterator(const Entry* at, const Entry* end, N self, Direction direction)
          : at_(at), end_(end), self_(self), direction_(direction) {
        skip();
      }
      [[nodiscard]] N operator*() const noexcept { return at_->load().first; }
      Iterator& operator++() {
        ++at_;
        skip();
        return *this;
      }
      Iterator operator++(int) {
        Iterator before = *this;
        ++*this;
        return before;
      }
      friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at_ == b.at_; }

     private:
      void skip() {
        while (at_ != end_) {
          const auto [node, direction] = at_->load();
          if (direction == direction_ || (direction_ == Direction::Incoming && node == self_)) return;
          ++at_;
        }
      }
      const Entry* at_ = nullptr;
      const Entry* end_ = nullptr;
      N self_{};
      Direction direction_ = Direction::Outgoing;
    };

    Neighbors(std::span<const Entry> entries, N self, Direction direction)
        : entries_(entries), self_(self), direction_(direction) {}
    [[nodiscard]] Iterator begin() const {
      return Iterator(entries_.data(), entries_.data() + entries_.size(), self_, direction_);
    }
    [[nodiscard]] Iterator end() const {
      const Entry* last = entries_.data() + entries_.size();
      return Iterator(last, last, self_, direction_);
    }
    [[nodiscard]] std::vector<N> to_vector() const { return std::vector<N>(begin(), end()); }

   private:
    std::span<const Entry> entries_;
    N self_;
    Direction direction_;
  };

  [[nodiscard]] std::size_t node_count() const noexcept { return nodes_.size(); }
  [[nodiscard]] std::size_t edge_count() const noexcept { return edges_.size(); }
  [[nodiscard]] bool contains_node(N node) const { return index_.contains(node); }
  [[nodiscard]] bool contains_edge(N a, N b) const { return edges_.contains(pair_of(a, b)); }

  // The nodes in node-map order.
  [[nodiscard]] std::span<const N> nodes() const noexcept { return nodes_; }
  // Position of a node in node-map order.
  [[nodiscard]] std::optional<std::size_t> index_of(N node) const {
    auto it = index_.find(node);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  [[nodiscard]] N node_at(std::size_t index) const { return nodes_[index]; }
  // The adjacency list of the node at `index`, in the order edges were added.
  [[nodiscard]] std::span<const Entry> adjacency_at(std::size_t index) const { return adjacency_[index]; }
  // The adjacency list of `node`; empty for a node not in the graph.
  [[nodiscard]] std::span<const Entry> adjacency(N node) const {
    auto it = index_.find(node);
    if (it == index_.end()) return {};
    return adjacency_[it->second];
  }

  // Adds the node with an empty adjacency list; no effect when present.
  void add_node(N node);
  // Adds the edge a → b (a — b when undirected), creating missing nodes, a
  // first. An edge already present changes nothing. A self-loop is recorded
  // once, as an outgoing entry of its node.
  void add_edge(N a, N b);
  // Removes the node and its edges. The last node moves into its position,
  // and in each former neighbour's list the last entry moves into the place
  // of the entry that pointed back.
  void remove_node(N node);
  // Removes the edge, moving each list's last entry into the removed place.
  // Returns whether the edge was present. The edge set keeps the order of
  // the edges that remain.
  bool remove_edge(N a, N b);

  [[nodiscard]] Neighbors neighbors(N node) const { return neighbors_directed(node, Direction::Outgoing); }
  [[nodiscard]] Neighbors neighbors_directed(N node, Direction direction) const {
    return Neighbors(adjacency(node), node, direction);
  }
  // The edges of `node` in one direction as (from, to) pairs, in adjacency
  // order. An entry without its edge in the edge set aborts.
  [[nodiscard]] std::vector<std::pair<N, N>> edges_directed(N node, Direction direction) const;
  // Every edge, in edge-set order (the order the edges were added, less
  // the removed ones): (from, to), or the normalised pair when undirected.
  [[nodiscard]] std::vector<std::pair<N, N>> all_edges() const;

  // Same nodes, adjacency lists and edges, each in the same order.
  friend bool operator==(const Graph& a, const Graph& b) {
    return a.nodes_ == b.nodes_ && a.adjacency_ == b.adjacency_ && a.all_edges() == b.all_edges();
  }

 private:
  friend platform::base::Expected<DiGraph<SystemKey>, NodeId> try_into(const DiGraph<NodeId>& graph);

  // An edge's place in the edge order and the positions of its adjacency
  // entries, so that a removal finds them without a search: the outgoing
  // entry in the list of the node that added the edge (the pair's first
  // node, or its second when `reversed`: only an undirected graph, whose
  // pairs are normalised, has such edges), the incoming entry in the other
  // node's list (none for a self-loop).
  struct EdgeRecord {
    std::uint32_t order = 0;
    std::uint32_t outgoing = 0;
    std::uint32_t incoming = 0;
    bool reversed = false;
  };
  // The edges in the order they were added. A removed edge leaves a hole
  // (`live` false) until the holes outnumber the edges, when the order is
  // packed again: a removal never shifts the edges after it.
  struct OrderSlot {
    Pair pair;
    bool live = true;
  };

  [[nodiscard]] static Pair pair_of(N a, N b) noexcept {
    if constexpr (!DIRECTED) {
      if (b < a) return Pair::store(b, a);
    }
    return Pair::store(a, b);
  }
  std::size_t index_or_insert(N node);
  // Calls `visit` with each live pair in edge order.
  template <class F>
  void for_each_pair(F&& visit) const {
    for (const OrderSlot& slot : edge_order_) {
      if (slot.live) visit(slot.pair);
    }
  }
  // Takes the entry at `position` out of the list of the node at `index`,
  // moving the list's last entry into its place and telling that entry's
  // edge where it now is.
  void remove_entry_at(std::size_t index, std::uint32_t position);
  // Takes the edge out of the edge set and its place in the edge order.
  void forget_edge(typename platform::base::HashMap<Pair, EdgeRecord>::iterator edge);

  std::vector<N> nodes_;
  std::vector<std::vector<Entry>> adjacency_;
  platform::base::HashMap<N, std::size_t> index_;
  platform::base::HashMap<Pair, EdgeRecord> edges_;
  std::vector<OrderSlot> edge_order_;
  std::size_t holes_ = 0;
};

// A directed graph together with its topological order from the last build.
template <class N>
struct Dag {
  DiGraph<N> graph;
  std::vector<N> topsort;
};

// Converts a graph over NodeId that holds only systems into a graph over
// SystemKey with every order kept. The first set met, as a node in node order
// or as a neighbour in the adjacency list being converted, is the error.
[[nodiscard]] platform::base::Expected<DiGraph<SystemKey>, NodeId> try_into(const DiGraph<NodeId>& graph);

extern template class Graph<true, NodeId>;
extern template class Graph<false, NodeId>;
extern template class Graph<true, SystemKey>;
extern template class Graph<false, SystemKey>;

}  // namespace kelvra_ecs
