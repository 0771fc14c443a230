/*
 * Builds animation graphs and flattens them into an order for evaluation. The add methods append a
 * node and link it under a parent, starting from the root blend that make creates. When a graph
 * asset event arrives, thread_animation_graphs runs thread_graph and stores the result under the
 * asset's id: nodes with children first, sorted child ranges and inherited masks. A graph that
 * cannot be threaded gets no entry.
 */
#include "kelvra_animation/graph.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <utility>

namespace kelvra_animation::graph {

std::string AnimationNodeType::debug_string() const {
  if (const Clip* handle = clip()) return "Clip(" + handle->debug_string() + ")";
  return is_blend() ? "Blend" : "Add";
}

AnimationGraph AnimationGraph::make() {
  AnimationGraph out;
  out.root = out.graph.add_node(AnimationGraphNode{AnimationNodeType{AnimationNodeType::Blend{}}, 0, 1.0f});
  return out;
}

GraphNodeIndex AnimationGraph::add_node(AnimationGraphNode node, GraphNodeIndex parent) {
  // The node goes in first: a bad parent panics with the node already appended.
  const GraphNodeIndex index = graph.add_node(std::move(node));
  graph.add_edge(parent, index);
  return index;
}

GraphNodeIndex AnimationGraph::add_clip(kelvra_asset::Handle<AnimationClip> clip, float weight,
                                        GraphNodeIndex parent) {
  return add_node(AnimationGraphNode{AnimationNodeType{std::move(clip)}, 0, weight}, parent);
}

// The indices come back in the order of the clips. The vector is taken by value, so each handle
// can be moved into its node.
std::vector<GraphNodeIndex> AnimationGraph::add_clips(std::vector<kelvra_asset::Handle<AnimationClip>> clips,
                                                      float weight, GraphNodeIndex parent) {
  std::vector<GraphNodeIndex> out;
  out.reserve(clips.size());
  for (auto& clip : clips) out.push_back(add_clip(std::move(clip), weight, parent));
  return out;
}

GraphNodeIndex AnimationGraph::add_blend(float weight, GraphNodeIndex parent) {
  return add_node(AnimationGraphNode{AnimationNodeType{AnimationNodeType::Blend{}}, 0, weight}, parent);
}

GraphNodeIndex AnimationGraph::add_additive_blend(float weight, GraphNodeIndex parent) {
  return add_node(AnimationGraphNode{AnimationNodeType{AnimationNodeType::Add{}}, 0, weight}, parent);
}

void AnimationGraph::add_edge(GraphNodeIndex from, GraphNodeIndex to) { graph.add_edge(from, to); }

std::uint64_t AnimationGraph::target_mask_groups(const AnimationTargetId& target) const {
  const auto found = mask_groups.find(target);
  return found != mask_groups.end() ? found->second : 0;
}

void AnimationGraph::add_target_to_mask_group(const AnimationTargetId& target, std::uint32_t group) {
  // Shifting a 64-bit value by 64 or more is undefined, so the range 0 to 63 is enforced before
  // the shift.
  if (group >= 64) platform::base::panic("AnimationGraph::add_target_to_mask_group: mask group out of range");
  // A new target starts at 0 and earlier groups are kept: adding groups 0 and 3 gives 1 | 8 = 9.
  mask_groups[target] |= std::uint64_t{1} << group;
}

std::string_view threading_error_text(ThreadingError error) noexcept {
  switch (error) {
    case ThreadingError::RootNotInGraph: return "root not in graph";
    case ThreadingError::CycleReachable: return "cycle reachable from the root";
    case ThreadingError::TooManyPaths: return "too many paths through the graph";
  }
  return "unknown threading error";
}

// Walks depth first from the root and writes a node once its children are done: root 0 with
// children 1 and 2 gives 2, 1, 0. A node reached by several paths is entered once per path. After
// an error out is partly filled, so use it only when nullopt comes back.
std::optional<ThreadingError> thread_graph(const AnimationGraph& graph, ThreadedAnimationGraph& out) {
  const AnimationNodeGraph& nodes = graph.graph;
  const std::size_t node_count = nodes.node_count();

  // clear() keeps the capacity, which is why thread_animation_graphs passes in the previous form.
  out.threaded_graph.clear();
  out.sorted_edges.clear();
  out.threaded_graph.reserve(node_count);
  out.sorted_edges.reserve(nodes.edge_count());
  out.sorted_edge_ranges.assign(node_count, ThreadedAnimationGraph::EdgeRange{});
  out.computed_masks.assign(node_count, 0);

  // Also catches an empty graph, where no index is below the count.
  if (graph.root.index >= node_count) return ThreadingError::RootNotInGraph;

  // One frame per node on the current path. Its children sit in `sorted_edges` from `start`;
  // `next` counts down through them, so the largest child is threaded first.
  struct Frame {
    std::uint32_t node;
    std::uint64_t mask;
    std::uint32_t start;
    std::uint32_t next;
  };
  std::vector<Frame> stack;
  std::vector<std::uint8_t> on_path(node_count, 0);
  // Shared nodes are walked again for each path, and two edges per level double the paths with
  // each level. The budget ties the work to the node count instead.
  const std::uint64_t budget = THREADING_VISITS_PER_NODE * node_count;
  std::uint64_t visits = 0;

  // Enters `node`: writes its mask and its sorted children, then puts it on the path.
  const auto enter = [&](std::uint32_t node, std::uint64_t parent_mask) {
    // A node takes on the mask bits of its parent: 0b01 above and 0b10 here give 0b11.
    const std::uint64_t mask = parent_mask | nodes.node_weight(GraphNodeIndex{node})->mask;
    out.computed_masks[node] = mask;
    const auto start = static_cast<std::uint32_t>(out.sorted_edges.size());
    for (const GraphNodeIndex child : nodes.neighbors(GraphNodeIndex{node})) out.sorted_edges.push_back(child);
    const auto end = static_cast<std::uint32_t>(out.sorted_edges.size());
    // The range is half open, so a leaf has start equal to end. If the node is entered again by
    // another path, its range and mask are overwritten by that visit.
    out.sorted_edge_ranges[node] = ThreadedAnimationGraph::EdgeRange{start, end};
    // Neighbours come newest edge first, so children added in order arrive descending: reversing
    // them is the whole sort then.
    const auto first = out.sorted_edges.begin() + start;
    const auto last = out.sorted_edges.end();
    const auto ascending = [](GraphNodeIndex a, GraphNodeIndex b) { return a.index < b.index; };
    if (std::is_sorted(first, last, [&](GraphNodeIndex a, GraphNodeIndex b) { return ascending(b, a); })) {
      std::reverse(first, last);
    } else {
      std::sort(first, last, ascending);
    }
    on_path[node] = 1;
    stack.push_back(Frame{node, mask, start, end});
  };

  enter(graph.root.index, 0);
  visits = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.start) {
      out.threaded_graph.push_back(GraphNodeIndex{top.node});
      on_path[top.node] = 0;
      stack.pop_back();
      continue;
    }
    --top.next;
    const std::uint32_t child = out.sorted_edges[top.next].index;
    const std::uint64_t mask = top.mask;
    // Only nodes on the current path are marked. A node finished earlier has had its mark cleared,
    // so two branches meeting in one child are not taken for a cycle.
    if (on_path[child]) return ThreadingError::CycleReachable;
    if (++visits > budget) return ThreadingError::TooManyPaths;
    enter(child, mask);  // may grow the stack: `top` is not used past this point
  }
  return std::nullopt;
}

void thread_animation_graphs(kelvra_ecs::ResMut<ThreadedAnimationGraphs> threaded_graphs,
                             kelvra_ecs::Res<kelvra_asset::Assets<AnimationGraph>> graphs,
                             kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<AnimationGraph>> events) {
  using kelvra_asset::AssetEventKind;
  for (const kelvra_asset::AssetEvent<AnimationGraph>& event : events.read()) {
    switch (event.kind) {
      case AssetEventKind::Added:
      case AssetEventKind::Modified:
      case AssetEventKind::LoadedWithDependencies: {
        const AnimationGraph* graph = graphs.get().get(event.id);
        // No graph is stored under this id now; an entry already in the map stays as it is.
        if (graph == nullptr) break;
        auto& map = threaded_graphs.get_mut().graphs;
        // Take the previous form out to reuse its storage.
        ThreadedAnimationGraph threaded;
        if (const auto found = map.find(event.id); found != map.end()) {
          threaded = std::move(found->second);
          map.erase(found);
        }
        // The old entry was erased above, so a graph that fails here drops out of the map instead
        // of keeping its outdated form.
        if (const auto error = thread_graph(*graph, threaded)) {
          platform::log::warn("kelvra_animation", "animation graph {} cannot be threaded ({}); it is not animated",
                              event.id.to_string(), threading_error_text(*error));
          break;
        }
        map.emplace(event.id, std::move(threaded));
        break;
      }
      case AssetEventKind::Removed:
        threaded_graphs.get_mut().graphs.erase(event.id);
        break;
      case AssetEventKind::Unused:
        break;
    }
  }
}

}  // namespace kelvra_animation::graph
