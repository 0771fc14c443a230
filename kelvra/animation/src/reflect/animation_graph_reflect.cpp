// The reflection of the animation graph asset: the generated struct operations with the graph's own
// debug text, its type information and registration.

#include "kelvra_animation/reflect/animation_graph.hpp"
#include "kelvra_animation/animation_target_id_form.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

namespace kelvra_animation::graph::graph_reflect {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;

// Writes the word as it stands, so the kind appears as a bare name.
FmtResult write_text(Formatter& f, std::string_view text) { return f.write_str(text); }

// Graph { kind: Directed, node_count: 2, edge_count: 1, edges: [(0, 1)], nodes: {0: ..., 1: ...} }:
// the edges by edge index, as (source, target) pairs, and only when there are any.
FmtResult debug_node_graph(const AnimationNodeGraph& graph, Formatter& f) {
  kelvra_reflect::DebugStruct out = f.debug_struct("Graph");
  out.field_with("kind", [](Formatter& w) { return write_text(w, "Directed"); });
  out.field("node_count", static_cast<kelvra_reflect::usize>(graph.node_count()));
  out.field("edge_count", static_cast<kelvra_reflect::usize>(graph.edge_count()));
  // Without edges the field is left out rather than shown as an empty list: a single node gives
  // Graph { kind: Directed, node_count: 1, edge_count: 0, nodes: {0: ...} }.
  if (graph.edge_count() > 0) {
    out.field_with("edges", [&](Formatter& w) {
      kelvra_reflect::DebugList edges = w.debug_list();
      for (std::size_t e = 0; e < graph.edge_count(); ++e) {
        // Filled in by edge_endpoints. The loop keeps e below edge_count, which is why the call's
        // result is dropped.
        GraphNodeIndex source;
        GraphNodeIndex target;
        (void)graph.edge_endpoints(platform::base::EdgeIndex{static_cast<std::uint32_t>(e)}, source, target);
        edges.entry_with([&](Formatter& pair) {
          // The empty name leaves just the brackets, so an edge from node 0 to node 1 prints as
          // (0, 1).
          return pair.debug_tuple("").field(source.index).field(target.index).finish();
        });
      }
      // The list is closed inside the lambda, before the outer struct goes on to its next field.
      return edges.finish();
    });
  }
  out.field_with("nodes", [&](Formatter& w) {
    kelvra_reflect::DebugMap nodes = w.debug_map();
    for (std::uint32_t n = 0; n < graph.node_count(); ++n) {
      // Used without a null check, which relies on node indices running from 0 to node_count - 1
      // without gaps. A container that kept holes after a removal would break this loop.
      const AnimationGraphNode* node = graph.node_weight(GraphNodeIndex{n});
      nodes.entry_with(
          [&](Formatter& key) { return kelvra_reflect::write_debug(key, n); },
          [&](Formatter& value) { return kelvra_reflect::as_partial_reflect(*node).debug(value); });
    }
    return nodes.finish();
  });
  return out.finish();
}

// Replaces the generated debug text with its own. That text spells out the type name as a literal,
// so a change to debug_name does not reach it.
struct GraphOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = ANIMATION_GRAPH_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<AnimationGraph>::short_type_path(); }

  // The graph's own struct form: its container's own text, the root's and the mask groups'.
  static FmtResult debug(const AnimationGraph& graph, Formatter& f) {
    // Only the mask groups print through their reflection. The container goes to debug_node_graph,
    // and a root with index 0 is written as NodeIndex(0).
    return f.debug_struct("AnimationGraph")
        .field_with("graph", [&](Formatter& w) { return debug_node_graph(graph.graph, w); })
        .field_with("root",
                    [&](Formatter& w) { return w.debug_tuple("NodeIndex").field(graph.root.index).finish(); })
        .field_with(
            "mask_groups",
            [&](Formatter& w) { return kelvra_reflect::as_partial_reflect(graph.mask_groups).debug(w); })
        .finish();
  }
};

using GraphOps = kelvra_reflect::OwnStructOps<AnimationGraph, GraphOwn>;

// Filled through type_info on first use and kept, so the reference returned there stays valid.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> graph_info_cell;

}  // namespace

constinit const kelvra_reflect::ReflectTable ANIMATION_GRAPH_TABLE =
    kelvra_reflect::make_reflect_table<GraphOps>();

}  // namespace kelvra_animation::graph::graph_reflect

namespace kelvra_reflect {

using kelvra_animation::graph::AnimationGraph;

const TypeInfo& Typed<AnimationGraph>::type_info() {
  return declared_type_info<AnimationGraph>(kelvra_animation::graph::graph_reflect::graph_info_cell);
}
std::optional<AnimationGraph> FromReflect<AnimationGraph>::from_reflect(PartialReflectRef value) {
  return kelvra_animation::graph::graph_reflect::GraphOps::from_reflect(value);
}
// Offers the pointer view and the conversion but, unlike the clip's registration, no default.
TypeRegistration GetTypeRegistration<AnimationGraph>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AnimationGraph>();
  registration.insert(ReflectFromPtr::from_type<AnimationGraph>());
  registration.insert(ReflectFromReflect::from_type<AnimationGraph>());
  return registration;
}
// Covers the container, the root's index and the mask groups. The clip's registration function
// registers the mask groups too, so the same type can reach a registry twice.
void GetTypeRegistration<AnimationGraph>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_animation::graph::AnimationNodeGraph>();
  registry.register_type<kelvra_animation::GraphNodeIndex>();
  registry.register_type<kelvra_animation::AnimationMaskGroups>();
}

}  // namespace kelvra_reflect
