#include "kelvra_ecs/schedule/tarjan_scc.hpp"

#include <limits>

namespace kelvra_ecs {

template <class N>
TarjanScc<N>::TarjanScc(const DiGraph<N>& graph)
    : graph_(&graph), nodes_(graph.node_count()), component_count_(std::numeric_limits<std::size_t>::max()) {}

template <class N>
std::optional<typename TarjanScc<N>::Component> TarjanScc<N>::next() {
  if (pending_) {
    component_stack_.resize(pending_->start);
    index_ -= pending_->count;
    component_count_ -= 1;
    pending_.reset();
  }
  for (;;) {
    while (!visitation_stack_.empty()) {
      const auto [v, local_root] = visitation_stack_.back();
      visitation_stack_.pop_back();
      if (auto component = visit(v, local_root)) return component;
    }
    while (outer_ < nodes_.size() && nodes_[outer_].root_index) ++outer_;
    if (outer_ == nodes_.size()) return std::nullopt;
    visitation_stack_.emplace_back(outer_, true);
    ++outer_;
  }
}

template <class N>
std::optional<typename TarjanScc<N>::Component> TarjanScc<N>::visit(std::size_t v, bool local_root) {
  if (!nodes_[v].root_index) nodes_[v].root_index = index_++;

  const auto adjacency = graph_->adjacency_at(v);
  while (nodes_[v].cursor < adjacency.size()) {
    const auto [neighbour, direction] = adjacency[nodes_[v].cursor].load();
    if (direction == Direction::Outgoing) {
      const std::size_t w = *graph_->index_of(neighbour);
      if (!nodes_[w].root_index) {
        // Descend into w; v resumes at the same entry and then reads w's root.
        visitation_stack_.emplace_back(v, local_root);
        visitation_stack_.emplace_back(w, true);
        return std::nullopt;
      }
      if (*nodes_[w].root_index < *nodes_[v].root_index) {
        nodes_[v].root_index = nodes_[w].root_index;
        local_root = false;
      }
    }
    ++nodes_[v].cursor;
  }

  if (!local_root) {
    component_stack_.push_back(v);
    return std::nullopt;
  }

  const std::size_t root = *nodes_[v].root_index;
  std::size_t start = component_stack_.size();
  while (start > 0 && *nodes_[component_stack_[start - 1]].root_index >= root) {
    nodes_[component_stack_[start - 1]].root_index = component_count_;
    --start;
  }
  nodes_[v].root_index = component_count_;
  component_stack_.push_back(v);
  pending_ = Pending{start, component_stack_.size() - start};

  Component component;
  component.reserve(component_stack_.size() - start);
  for (std::size_t i = start; i < component_stack_.size(); ++i)
    component.push_back(graph_->node_at(component_stack_[i]));
  return component;
}

template class TarjanScc<NodeId>;
template class TarjanScc<SystemKey>;

}  // namespace kelvra_ecs
