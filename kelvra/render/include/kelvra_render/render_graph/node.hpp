#pragma once

#include "kelvra_render/render_graph/edge.hpp"
#include "kelvra_render/render_graph/node_slot.hpp"
#include "kelvra_render/render_graph/render_graph_error.hpp"

#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <platform/base/expected.hpp>

#include <memory>
#include <string_view>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::renderer {
// The per-frame recording context (command encoder, finished command buffers).
class RenderContext;
}  // namespace kelvra_render::renderer

namespace kelvra_render::render_graph {

using RenderLabel = kelvra_ecs::RenderLabel;
template <class Self>
using RenderLabelBase = kelvra_ecs::RenderLabelBase<Self>;
template <class Self>
using RenderLabelEnumBase = kelvra_ecs::RenderLabelEnumBase<Self>;

// The runner's view of the graph during one node's run (slot values,
// sub-graph queue).
class RenderGraphContext;
struct NodeRunError;

// One piece of the frame's GPU work. Its slot lists are read once, when the
// node is added to a graph.
class Node {
 public:
  virtual ~Node() = default;

  // The identity of the concrete type, for down-casts.
  [[nodiscard]] virtual kelvra_ecs::TypeId type_id() const noexcept = 0;

  [[nodiscard]] virtual SlotInfos input() const { return {}; }
  [[nodiscard]] virtual SlotInfos output() const { return {}; }
  // Called once per frame, before the graph runs, with exclusive access to
  // the world; nodes refresh cached queries here.
  virtual void update(kelvra_ecs::World& world);
  virtual platform::base::Expected<void, NodeRunError> run(RenderGraphContext& graph,
                                                           renderer::RenderContext& render,
                                                           const kelvra_ecs::World& world) const = 0;

  // Views of the node as its concrete type T, or null when it is another type.
  template <class T>
  [[nodiscard]] const T* as_any() const noexcept {
    return type_id() == kelvra_ecs::type_id<T>() ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  [[nodiscard]] T* as_any_mut() noexcept {
    return type_id() == kelvra_ecs::type_id<T>() ? static_cast<T*>(this) : nullptr;
  }

 protected:
  Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;
};

// Gives a node type its type identity: struct MyNode : NodeBase<MyNode> {...}.
template <class Self>
class NodeBase : public Node {
 public:
  [[nodiscard]] kelvra_ecs::TypeId type_id() const noexcept final { return kelvra_ecs::type_id<Self>(); }
};

// The owned node as its concrete type T; null (and the node dropped) when it
// is another type.
template <class T>
[[nodiscard]] std::unique_ptr<T> into_any(std::unique_ptr<Node> node) noexcept {
  if (node == nullptr || node->type_id() != kelvra_ecs::type_id<T>()) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(node.release()));
}
// The shared node as its concrete type T, or null when it is another type.
template <class T>
[[nodiscard]] std::shared_ptr<T> into_any_rc(std::shared_ptr<Node> node) noexcept {
  if (node == nullptr || node->type_id() != kelvra_ecs::type_id<T>()) return nullptr;
  return std::static_pointer_cast<T>(std::move(node));
}

// The edges of one node, in the order they were added; neither list holds
// two equal edges.
class Edges {
 public:
  explicit Edges(InternedRenderLabel label) : label_(label) {}

  [[nodiscard]] InternedRenderLabel label() const noexcept { return label_; }
  [[nodiscard]] const std::vector<Edge>& input_edges() const noexcept { return input_edges_; }
  [[nodiscard]] const std::vector<Edge>& output_edges() const noexcept { return output_edges_; }

  [[nodiscard]] bool has_input_edge(const Edge& edge) const noexcept;
  [[nodiscard]] bool has_output_edge(const Edge& edge) const noexcept;

  // EdgeAlreadyExists, changing nothing, when the list holds an equal edge.
  platform::base::Expected<void, RenderGraphError> add_input_edge(const Edge& edge);
  platform::base::Expected<void, RenderGraphError> add_output_edge(const Edge& edge);
  // Takes back an output edge whose addition could not be completed; false
  // when the list does not hold it.
  bool remove_output_edge(const Edge& edge);

  // The first slot edge into input slot `index`, if any.
  [[nodiscard]] const SlotEdge* get_input_slot_edge(std::size_t index) const noexcept;

 private:
  InternedRenderLabel label_;
  std::vector<Edge> input_edges_;
  std::vector<Edge> output_edges_;
};

// One entry of a graph: the node with its label, type name, slot lists and
// edges.
struct NodeState {
  InternedRenderLabel label;
  // The full type path of the node's concrete type.
  std::string_view type_name;
  std::unique_ptr<Node> node;
  SlotInfos input_slots;
  SlotInfos output_slots;
  Edges edges;

  // Takes the slot lists from the node, input first.
  NodeState(InternedRenderLabel label, std::string_view type_name, std::unique_ptr<Node> node);
};

}  // namespace kelvra_render::render_graph
