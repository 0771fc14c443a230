#include "kelvra_animation/graph.hpp"

#include <platform/base/panic.hpp>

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
  if (group >= 64) platform::base::panic("AnimationGraph::add_target_to_mask_group: mask group out of range");
  mask_groups[target] |= std::uint64_t{1} << group;
}

}  // namespace kelvra_animation::graph
