#pragma once

// `Graph<N, E>`: a directed graph kept as adjacency lists. Nodes and edges live in two dense arrays
// and get their positions in insertion order; nothing is ever removed. Every node heads two singly
// linked lists, its outgoing and its incoming edges, and a new edge goes to the front of both, so a
// node's neighbours enumerate most recently added first.
//
//   Graph<Name, Unit> graph;
//   const NodeIndex a = graph.add_node(Name{"a"});
//   const NodeIndex b = graph.add_node(Name{"b"});
//   graph.add_edge(a, b);
//   for (const NodeIndex n : graph.neighbors(a)) { ... }

#include "platform/base/node_index.hpp"
#include "platform/base/panic.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace platform::base {

// The index of an edge in a graph container: a plain 32-bit position.
struct EdgeIndex {
  std::uint32_t index = 0;

  [[nodiscard]] constexpr std::uint32_t get() const { return index; }
  friend constexpr bool operator==(const EdgeIndex&, const EdgeIndex&) = default;
};

// The value of an edge that carries nothing.
struct Unit {
  friend constexpr bool operator==(const Unit&, const Unit&) = default;
};

enum class Direction : std::uint8_t { Outgoing = 0, Incoming = 1 };

// Ends an adjacency list; never a valid node or edge index.
inline constexpr std::uint32_t GRAPH_END = 0xFFFFFFFFu;

template <class N, class E = Unit>
class Graph {
  struct Node {
    N weight;
    std::array<std::uint32_t, 2> first{GRAPH_END, GRAPH_END};  // by Direction
  };
  struct Edge {
    E weight;
    std::array<std::uint32_t, 2> next{GRAPH_END, GRAPH_END};  // by Direction
    std::array<std::uint32_t, 2> node{};                      // source, target
  };

 public:
  // Walks one adjacency list of a node and yields the node at the far end of each edge.
  class Neighbors {
   public:
    class iterator {
     public:
      using value_type = NodeIndex;
      using difference_type = std::ptrdiff_t;
      using iterator_category = std::forward_iterator_tag;

      iterator() = default;
      iterator(const std::vector<Edge>* edges, std::uint32_t edge, Direction dir) noexcept
          : edges_(edges), edge_(edge), dir_(dir) {}

      [[nodiscard]] NodeIndex operator*() const noexcept {
        // Outgoing lists lead to targets, incoming lists to sources.
        const auto far = dir_ == Direction::Outgoing ? 1 : 0;
        return NodeIndex{(*edges_)[edge_].node[far]};
      }
      // The edge that leads to the current neighbour.
      [[nodiscard]] EdgeIndex edge() const noexcept { return EdgeIndex{edge_}; }
      iterator& operator++() noexcept {
        edge_ = (*edges_)[edge_].next[static_cast<std::size_t>(dir_)];
        return *this;
      }
      iterator operator++(int) noexcept {
        iterator old = *this;
        ++*this;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.edge_ == b.edge_; }

     private:
      const std::vector<Edge>* edges_ = nullptr;
      std::uint32_t edge_ = GRAPH_END;
      Direction dir_ = Direction::Outgoing;
    };

    Neighbors(const std::vector<Edge>* edges, std::uint32_t first, Direction dir) noexcept
        : edges_(edges), first_(first), dir_(dir) {}
    [[nodiscard]] iterator begin() const noexcept { return iterator(edges_, first_, dir_); }
    [[nodiscard]] iterator end() const noexcept { return iterator(edges_, GRAPH_END, dir_); }

   private:
    const std::vector<Edge>* edges_;
    std::uint32_t first_;
    Direction dir_;
  };

  [[nodiscard]] std::size_t node_count() const noexcept { return nodes_.size(); }
  [[nodiscard]] std::size_t edge_count() const noexcept { return edges_.size(); }

  void reserve_nodes(std::size_t additional) { nodes_.reserve(nodes_.size() + additional); }
  void reserve_edges(std::size_t additional) { edges_.reserve(edges_.size() + additional); }

  // Appends a node; its index is the node count before the call.
  NodeIndex add_node(N weight) {
    if (nodes_.size() >= GRAPH_END) panic("Graph::add_node: node index space exhausted");
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{std::move(weight), {GRAPH_END, GRAPH_END}});
    return NodeIndex{index};
  }

  // Appends an edge from `a` to `b` (a == b makes a self-loop) at the front of a's outgoing and
  // b's incoming list; its index is the edge count before the call.
  EdgeIndex add_edge(NodeIndex a, NodeIndex b, E weight = E{}) {
    if (edges_.size() >= GRAPH_END) panic("Graph::add_edge: edge index space exhausted");
    if (a.index >= nodes_.size() || b.index >= nodes_.size()) {
      panic("Graph::add_edge: node indices out of bounds");
    }
    const auto index = static_cast<std::uint32_t>(edges_.size());
    Node& source = nodes_[a.index];
    Node& target = nodes_[b.index];
    Edge edge{std::move(weight), {source.first[0], target.first[1]}, {a.index, b.index}};
    edges_.push_back(std::move(edge));
    nodes_[a.index].first[0] = index;
    nodes_[b.index].first[1] = index;
    return EdgeIndex{index};
  }

  // The node's value; null for an index not below the node count.
  [[nodiscard]] const N* node_weight(NodeIndex a) const noexcept {
    return a.index < nodes_.size() ? &nodes_[a.index].weight : nullptr;
  }
  [[nodiscard]] N* node_weight_mut(NodeIndex a) noexcept {
    return a.index < nodes_.size() ? &nodes_[a.index].weight : nullptr;
  }
  [[nodiscard]] const E* edge_weight(EdgeIndex e) const noexcept {
    return e.index < edges_.size() ? &edges_[e.index].weight : nullptr;
  }
  // Source and target of the edge; false for an index not below the edge count.
  [[nodiscard]] bool edge_endpoints(EdgeIndex e, NodeIndex& source, NodeIndex& target) const noexcept {
    if (e.index >= edges_.size()) return false;
    source = NodeIndex{edges_[e.index].node[0]};
    target = NodeIndex{edges_[e.index].node[1]};
    return true;
  }

  // The targets of a's outgoing edges (or the sources of its incoming ones), newest edge first;
  // empty for an index not below the node count.
  [[nodiscard]] Neighbors neighbors(NodeIndex a, Direction dir = Direction::Outgoing) const noexcept {
    const std::uint32_t first = a.index < nodes_.size() ? nodes_[a.index].first[static_cast<std::size_t>(dir)] : GRAPH_END;
    return Neighbors(&edges_, first, dir);
  }

  // The first edge from `a` to `b` in a's outgoing list; GRAPH_END in `index` when there is none.
  [[nodiscard]] EdgeIndex find_edge(NodeIndex a, NodeIndex b) const noexcept {
    const auto list = neighbors(a);
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == b) return it.edge();
    }
    return EdgeIndex{GRAPH_END};
  }

 private:
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
};

}  // namespace platform::base
