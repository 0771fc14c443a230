#pragma once

// Reflection of the animation graph's nodes, its handle component and its threaded form, module
// "kelvra_animation::graph" (package "kelvra_animation"; short path and ident the type name):
//
// - `AnimationGraphNode`: the struct of "node_type", "mask" (u64) and "weight" (f32). Clone is the
//   node's own copy; equality and debug text the generic struct forms (debug under the full type
//   path); no hash. Built only from a struct holding all three fields (others are ignored).
// - `AnimationNodeType`: the enum of the tuple variant "Clip" (field 0: the clip handle) and the unit
//   variants "Blend" and "Add", in that order. Clone is a copy; hash, equality and debug text the
//   generic enum forms ("Clip(StrongHandle<AnimationClip>{ ... })", "Blend"). Applying the same
//   variant patches the clip handle in place; another variant is built whole before anything
//   changes ("Clip" without field 0 is MissingEnumField ".0", one that does not convert
//   MismatchedTypes to the clip handle's path; an unknown name is UnknownVariant). `from_reflect` of
//   an unknown variant name gives none, like any other value that does not convert. No default.
// - `AnimationGraphHandle`: the tuple struct of one graph handle, a component. Clone is a copy;
//   equality the generic tuple-struct form, debug text the tuple form under the full type path; no
//   hash. `from_reflect` takes any tuple struct and starts from the default component (the default
//   graph handle); field 0 replaces the handle where it converts. Registration: pointer views,
//   conversion, `ReflectComponent`, the default.
// - `ThreadedAnimationGraph`: the struct of its four lists. Clone field by field; equality and
//   debug text the generic struct forms (debug under the full type path); no hash.
// - `ThreadedAnimationGraphs`: the tuple struct of the map from graph ids to threaded graphs
//   ("kelvra_platform::collections::HashMap<kelvra_asset::id::AssetId<...AnimationGraph>,
//   ...ThreadedAnimationGraph, kelvra_platform::hash::FixedHasher>"). Clone field by field; equality
//   the generic tuple-struct form (an undecided entry stays undecided); debug text the tuple form
//   under the full type path; no hash. A resource, yet it registers neither resource type data nor
//   a default.
// - The node graph container `AnimationNodeGraph`: opaque, "platform_base::graph::Graph<
//   kelvra_animation::graph::AnimationGraphNode, (), u32>" (short "Graph<AnimationGraphNode, (),
//   u32>", ident "Graph", module "platform_base::graph"), composed on first use. Applied, set and
//   built only from a container of exactly this type (a copy); clone is a copy; no equality (none)
//   and no hash; debug text "Reflect(<path>)". Registers no dependency.
// - Every registration holds the pointer views and the conversion first. Dependencies: the node
//   its node type, u64 and f32; the node type the clip handle; the handle component the graph
//   handle; the threaded graph its three list types (the range of u32 comes with its list); the
//   resource its map (which brings the graph id). The five named types have start-up nodes.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/graph.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_asset/reflect/id.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <tuple>

namespace kelvra_animation::graph {

inline constexpr kelvra_reflect::NamedPath ANIMATION_GRAPH_NODE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::graph", "AnimationGraphNode");
inline constexpr kelvra_reflect::NamedPath ANIMATION_NODE_TYPE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::graph", "AnimationNodeType");
inline constexpr kelvra_reflect::NamedPath THREADED_ANIMATION_GRAPH_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::graph", "ThreadedAnimationGraph");
inline constexpr kelvra_reflect::NamedPath THREADED_ANIMATION_GRAPHS_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::graph", "ThreadedAnimationGraphs");
inline constexpr kelvra_reflect::NamedPath NODE_GRAPH_PATH =
    KELVRA_NAMED_PATH("platform_base::graph", "Graph");

KELVRA_REFLECT_STRUCT(AnimationGraphNode, ANIMATION_GRAPH_NODE_PATH, Traits::Clone,
                      field("node_type", &AnimationGraphNode::node_type),
                      field("mask", &AnimationGraphNode::mask), field("weight", &AnimationGraphNode::weight))

KELVRA_REFLECT_TUPLE_STRUCT(AnimationGraphHandle, INHERIT_PATH, Traits::Default | Traits::Clone,
                            field(&AnimationGraphHandle::handle))

KELVRA_REFLECT_STRUCT(ThreadedAnimationGraph, THREADED_ANIMATION_GRAPH_PATH, Traits::None,
                      field("threaded_graph", &ThreadedAnimationGraph::threaded_graph),
                      field("sorted_edge_ranges", &ThreadedAnimationGraph::sorted_edge_ranges),
                      field("sorted_edges", &ThreadedAnimationGraph::sorted_edges),
                      field("computed_masks", &ThreadedAnimationGraph::computed_masks))

KELVRA_REFLECT_TUPLE_STRUCT(ThreadedAnimationGraphs, THREADED_ANIMATION_GRAPHS_PATH, Traits::None,
                            field(&ThreadedAnimationGraphs::graphs))

namespace graph_reflect {
extern const kelvra_reflect::ReflectTable ANIMATION_GRAPH_NODE_TABLE;
extern const kelvra_reflect::ReflectTable ANIMATION_NODE_TYPE_TABLE;
extern const kelvra_reflect::ReflectTable ANIMATION_GRAPH_HANDLE_TABLE;
extern const kelvra_reflect::ReflectTable THREADED_ANIMATION_GRAPH_TABLE;
extern const kelvra_reflect::ReflectTable THREADED_ANIMATION_GRAPHS_TABLE;
extern const kelvra_reflect::ReflectTable NODE_GRAPH_TABLE;
}  // namespace graph_reflect

}  // namespace kelvra_animation::graph

template <>
struct kelvra_reflect::TypePath<kelvra_animation::graph::AnimationNodeType>
    : NamedTypePath<kelvra_animation::graph::ANIMATION_NODE_TYPE_PATH> {};

// The container's parameters as the graph type names them: the node type, the unit edge value and
// the 32-bit index.
template <>
struct kelvra_reflect::TypePath<kelvra_animation::graph::AnimationNodeGraph>
    : GenericTypePath<kelvra_animation::graph::AnimationNodeGraph, kelvra_animation::graph::NODE_GRAPH_PATH,
                      kelvra_animation::graph::AnimationGraphNode, std::tuple<>, u32> {};

KELVRA_REFLECT_LINK(kelvra_animation::graph::AnimationGraphNode,
                    kelvra_animation::graph::graph_reflect::ANIMATION_GRAPH_NODE_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::graph::AnimationNodeType,
                    kelvra_animation::graph::graph_reflect::ANIMATION_NODE_TYPE_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::graph::AnimationGraphHandle,
                    kelvra_animation::graph::graph_reflect::ANIMATION_GRAPH_HANDLE_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::graph::ThreadedAnimationGraph,
                    kelvra_animation::graph::graph_reflect::THREADED_ANIMATION_GRAPH_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::graph::ThreadedAnimationGraphs,
                    kelvra_animation::graph::graph_reflect::THREADED_ANIMATION_GRAPHS_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::graph::AnimationNodeGraph,
                    kelvra_animation::graph::graph_reflect::NODE_GRAPH_TABLE)
