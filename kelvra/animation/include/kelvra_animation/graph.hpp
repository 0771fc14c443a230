#pragma once

// `AnimationGraph`: the asset that says how a player mixes clips onto its targets. A directed graph
// of nodes, an edge running from a parent to a child: a `Clip` node samples one clip, a `Blend` node
// mixes its children's results as a weighted blend, an `Add` node adds them on top of each other.
// Every node carries a weight and a mask; `mask_groups` sorts targets into up to 64 groups that a
// node's mask can exclude (for that node and everything below it).
//
//   AnimationGraph graph = AnimationGraph::make();
//   const auto nodes = graph.add_clips({walk, run}, 1.0f, graph.root);
//
// `ThreadedAnimationGraph` is the flattened form the player evaluates, rebuilt from a graph
// whenever its asset is added, changed or loaded.

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/animation_curves.hpp"
#include "kelvra_animation/animation_target_id.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/graph.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/range.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvra_animation::graph {

using GraphEdgeIndex = platform::base::EdgeIndex;

// What a node does: sample its clip, blend its children, or add them.
struct AnimationNodeType {
  struct Blend {
    friend bool operator==(const Blend&, const Blend&) = default;
  };
  struct Add {
    friend bool operator==(const Add&, const Add&) = default;
  };
  using Clip = kelvra_asset::Handle<AnimationClip>;

  std::variant<Clip, Blend, Add> value{Blend{}};

  [[nodiscard]] bool is_clip() const noexcept { return value.index() == 0; }
  [[nodiscard]] bool is_blend() const noexcept { return value.index() == 1; }
  [[nodiscard]] bool is_add() const noexcept { return value.index() == 2; }
  // The clip of a clip node; null for the other kinds.
  [[nodiscard]] const Clip* clip() const noexcept { return std::get_if<Clip>(&value); }

  // "Clip(<handle debug text>)", "Blend" or "Add".
  [[nodiscard]] std::string debug_string() const;
};

struct AnimationGraphNode {
  AnimationNodeType node_type;
  // Bit g set: this node and every node below it leave the targets of mask group g alone. The
  // reflected u64 (unsigned long long, not the platform's std::uint64_t).
  unsigned long long mask = 0;
  // Scales the node's contribution to its parent; kept as given, never clamped.
  float weight = 1.0f;
};

// The mask of each target is an `unsigned long long`, the 64-bit integer that reflects as "u64"
// (`std::uint64_t` is `unsigned long` here, which reflects as "usize").
using AnimationMaskGroups = platform::base::HashMap<AnimationTargetId, unsigned long long>;
using AnimationNodeGraph = platform::base::Graph<AnimationGraphNode>;

class AnimationGraph {
 public:
  // One `Blend` node (index 0, weight 1.0, mask 0), no edges, root 0, no mask groups.
  [[nodiscard]] static AnimationGraph make();

  // Appends a clip node and an edge from `parent` to it, and answers the new node's index n (the
  // node count before the call). `parent` equal to n gives the node a self-loop; a larger parent
  // panics with "Graph::add_edge: node indices out of bounds" after the node was appended.
  GraphNodeIndex add_clip(kelvra_asset::Handle<AnimationClip> clip, float weight, GraphNodeIndex parent);
  // `add_clip` for each clip in order, all under `parent` with `weight`.
  std::vector<GraphNodeIndex> add_clips(std::vector<kelvra_asset::Handle<AnimationClip>> clips, float weight,
                                        GraphNodeIndex parent);
  // Appends a `Blend` (or `Add`) node under `parent`, with the same rules as `add_clip`.
  GraphNodeIndex add_blend(float weight, GraphNodeIndex parent);
  GraphNodeIndex add_additive_blend(float weight, GraphNodeIndex parent);
  // Appends an edge from `from` to `to`; panics as the container does for a missing node.
  void add_edge(GraphNodeIndex from, GraphNodeIndex to);

  // The node under `index`; null when there is none.
  [[nodiscard]] const AnimationGraphNode* get(GraphNodeIndex index) const noexcept { return graph.node_weight(index); }
  [[nodiscard]] AnimationGraphNode* get_mut(GraphNodeIndex index) noexcept { return graph.node_weight_mut(index); }
  [[nodiscard]] std::size_t node_count() const noexcept { return graph.node_count(); }

  // The group bits of `target`; 0 (no group) when it is not in `mask_groups`.
  [[nodiscard]] std::uint64_t target_mask_groups(const AnimationTargetId& target) const;
  // Puts `target` into mask group `group` (0 to 63).
  void add_target_to_mask_group(const AnimationTargetId& target, std::uint32_t group);

  AnimationNodeGraph graph;
  GraphNodeIndex root{0};
  AnimationMaskGroups mask_groups;

 private:
  GraphNodeIndex add_node(AnimationGraphNode node, GraphNodeIndex parent);
};

// The component that names the graph a player evaluates.
struct AnimationGraphHandle {
  kelvra_asset::Handle<AnimationGraph> handle;

  friend bool operator==(const AnimationGraphHandle&, const AnimationGraphHandle&) = default;
};

// One graph flattened for evaluation. `threaded_graph` is a post-order walk from the root: every
// node after its whole subtree, a node's children's subtrees in descending index order, the root
// last. For each visited node, `sorted_edges` holds its children in ascending index order, at the
// positions `sorted_edge_ranges[node]` names; `computed_masks[node]` is the OR of the masks on the
// path from the root down to the node. Both per-node lists have one entry per graph node; a node
// the walk never reached keeps the range 0 to 0 and the mask 0. A node reachable along several
// paths is threaded once per path, its entries written by the last visit.
struct ThreadedAnimationGraph {
  // The half-open positions [start, end) of a node's children in `sorted_edges`.
  using EdgeRange = platform::base::Range<std::uint32_t>;

  std::vector<GraphNodeIndex> threaded_graph;
  std::vector<EdgeRange> sorted_edge_ranges;
  std::vector<GraphNodeIndex> sorted_edges;
  std::vector<unsigned long long> computed_masks;
};

// Why a graph has no threaded form.
enum class ThreadingError : std::uint8_t {
  // `root` does not name a node of the graph.
  RootNotInGraph,
  // A cycle can be reached from the root: the walk would never end.
  CycleReachable,
  // Nodes reached along so many paths that the walk would exceed its budget of
  // `THREADING_VISITS_PER_NODE` visits per graph node, counted over the whole walk.
  TooManyPaths,
};

inline constexpr std::uint64_t THREADING_VISITS_PER_NODE = 64;

// "root not in graph", "cycle reachable from the root" or "too many paths through the graph".
[[nodiscard]] std::string_view threading_error_text(ThreadingError error) noexcept;

// Rethreads `graph` into `out`, reusing its storage. On an error `out` holds a partial walk and
// must not be evaluated. The walk keeps its own stack, so deep graphs cannot exhaust the thread's.
[[nodiscard]] std::optional<ThreadingError> thread_graph(const AnimationGraph& graph, ThreadedAnimationGraph& out);

// The threaded form of every graph asset that has one, by asset id.
struct ThreadedAnimationGraphs {
  platform::base::HashMap<kelvra_asset::AssetId<AnimationGraph>, ThreadedAnimationGraph> graphs;
};

// Keeps `ThreadedAnimationGraphs` in step with the graph assets: rethreads a graph on its added,
// modified and loaded events (when it is still in the store), drops its entry on its removed
// event. A graph that cannot be threaded keeps no entry, and a warning names its id.
void thread_animation_graphs(kelvra_ecs::ResMut<ThreadedAnimationGraphs> threaded_graphs,
                             kelvra_ecs::Res<kelvra_asset::Assets<AnimationGraph>> graphs,
                             kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<AnimationGraph>> events);

inline constexpr kelvra_reflect::NamedPath ANIMATION_GRAPH_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::graph", "AnimationGraph");
inline constexpr kelvra_reflect::NamedPath ANIMATION_GRAPH_HANDLE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::graph", "AnimationGraphHandle");

}  // namespace kelvra_animation::graph

template <>
struct kelvra_reflect::TypePath<kelvra_animation::graph::AnimationGraph>
    : kelvra_reflect::NamedTypePath<kelvra_animation::graph::ANIMATION_GRAPH_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_animation::graph::AnimationGraphHandle>
    : kelvra_reflect::NamedTypePath<kelvra_animation::graph::ANIMATION_GRAPH_HANDLE_PATH> {};
