#pragma once

// Reflection of the animation graph asset: the struct "kelvra_animation::graph::AnimationGraph"
// (short path and ident "AnimationGraph", package "kelvra_animation") of "graph" (the node graph
// container, reflect/graph.hpp), "root" (the node index) and "mask_groups" (the mask-group map).
//
// - Clone is the graph's own copy (every clip handle gains a reference); it never fails. No hash.
// - Equality is the generic struct form, so it is undecided as soon as it reaches `graph`, whose
//   container has no equality: a graph is never reported equal to anything, not even itself.
// - Debug text is the graph's own: "AnimationGraph { graph: Graph { kind: Directed, node_count: 2,
//   edge_count: 1, edges: [(0, 1)], nodes: {0: <node>, 1: <node>} }, root: NodeIndex(0),
//   mask_groups: {<id>: <mask>} }", `edges` only when there are any, each node in its reflected
//   form.
// - `from_reflect` takes any struct holding the three fields (others are ignored), each converting
//   by its type's rule (the container and the node index only from values of exactly their types);
//   there is no default. `try_apply` is the generic struct patch.
// - Registration: the pointer views and conversion; `ReflectAsset` comes with
//   `kelvra_asset::register_asset_reflect<AnimationGraph>`. It registers the node graph container,
//   the node index and the mask-group map. The graph has a start-up node.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/reflect/animation_target.hpp"
#include "kelvra_animation/reflect/graph.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_animation::graph {

KELVRA_REFLECT_STRUCT(AnimationGraph, INHERIT_PATH, Traits::Clone, field("graph", &AnimationGraph::graph),
                      field("root", &AnimationGraph::root),
                      field("mask_groups", &AnimationGraph::mask_groups))

namespace graph_reflect {
extern const kelvra_reflect::ReflectTable ANIMATION_GRAPH_TABLE;
}  // namespace graph_reflect

}  // namespace kelvra_animation::graph

KELVRA_REFLECT_LINK(kelvra_animation::graph::AnimationGraph,
                    kelvra_animation::graph::graph_reflect::ANIMATION_GRAPH_TABLE)
