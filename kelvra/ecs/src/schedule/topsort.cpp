#include "kelvra_ecs/schedule/topsort.hpp"

#include "kelvra_ecs/schedule/tarjan_scc.hpp"

#include <platform/base/hash.hpp>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kelvra_ecs {

namespace {

template <class N>
std::vector<std::vector<N>> simple_cycles(const DiGraph<N>& graph, std::span<const N> component) {
  std::vector<std::vector<N>> cycles;
  std::vector<std::vector<N>> components;
  components.emplace_back(component.begin(), component.end());

  while (!components.empty()) {
    const std::vector<N> scc = std::move(components.back());
    components.pop_back();
    if (scc.empty()) continue;

    DiGraph<N> subgraph;
    for (const N node : scc) subgraph.add_node(node);
    for (const N node : scc) {
      for (const N successor : graph.neighbors(node)) {
        if (subgraph.contains_node(successor)) subgraph.add_edge(node, successor);
      }
    }

    const N root = scc.back();
    std::vector<N> path{root};
    platform::base::HashSet<N> blocked{root};
    // Nodes that lie on a found cycle and so may lie on further ones.
    platform::base::HashSet<N> maybe_in_more_cycles;
    // For each node, the blocked nodes to release when it is unblocked.
    platform::base::HashMap<N, platform::base::HashSet<N>> waiting;

    struct Frame {
      N node;
      std::vector<N> successors;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{root, subgraph.neighbors(root).to_vector()});

    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.successors.size()) {
        const N next = top.successors[top.next++];
        if (next == root) {
          maybe_in_more_cycles.insert(path.begin(), path.end());
          cycles.push_back(path);
        } else if (!blocked.contains(next)) {
          maybe_in_more_cycles.erase(next);
          path.push_back(next);
          blocked.insert(next);
          stack.push_back(Frame{next, subgraph.neighbors(next).to_vector()});
          continue;
        }
      }
      if (top.next < top.successors.size()) continue;

      if (maybe_in_more_cycles.contains(top.node)) {
        std::vector<N> to_unblock{top.node};
        while (!to_unblock.empty()) {
          const N node = to_unblock.back();
          to_unblock.pop_back();
          if (blocked.erase(node) == 0) continue;
          auto it = waiting.find(node);
          if (it == waiting.end()) continue;
          to_unblock.insert(to_unblock.end(), it->second.begin(), it->second.end());
          it->second.clear();
        }
      } else {
        for (const N successor : top.successors) waiting[successor].insert(top.node);
      }
      path.pop_back();
      stack.pop_back();
    }

    subgraph.remove_node(root);
    TarjanScc<N> rest(subgraph);
    while (auto next = rest.next()) {
      if (next->size() > 1) components.emplace_back(next->begin(), next->end());
    }
  }
  return cycles;
}

template <class N>
platform::base::Expected<std::vector<N>, ScheduleBuildError> topsort(const DiGraph<N>& graph,
                                                                     ReportCycles report) {
  using Failure = platform::base::Unexpected<ScheduleBuildError>;
  const bool hierarchy = report == ReportCycles::Hierarchy;

  for (const auto& [a, b] : graph.all_edges()) {
    if (a != b) continue;
    if (hierarchy) return Failure(ScheduleBuildError{ScheduleBuildError::SetContainsItself{NodeId(a)}});
    return Failure(ScheduleBuildError{ScheduleBuildError::RunsBeforeItself{NodeId(a)}});
  }

  std::vector<N> order;
  order.reserve(graph.node_count());
  std::vector<typename TarjanScc<N>::Component> cyclic;
  TarjanScc<N> components(graph);
  while (auto component = components.next()) {
    order.insert(order.end(), component->begin(), component->end());
    if (component->size() > 1) cyclic.push_back(std::move(*component));
  }
  if (cyclic.empty()) {
    std::reverse(order.begin(), order.end());
    return order;
  }

  ScheduleBuildError::Cycles cycles;
  for (const auto& component : cyclic) {
    for (const std::vector<N>& cycle :
         simple_cycles<N>(graph, std::span<const N>(component.data(), component.size()))) {
      cycles.emplace_back(cycle.begin(), cycle.end());
    }
  }
  if (hierarchy) return Failure(ScheduleBuildError{ScheduleBuildError::HierarchyCycles{std::move(cycles)}});
  return Failure(ScheduleBuildError{ScheduleBuildError::DependencyCycles{std::move(cycles)}});
}

}  // namespace

platform::base::Expected<std::vector<NodeId>, ScheduleBuildError> topsort_graph(const DiGraph<NodeId>& graph,
                                                                                ReportCycles report) {
  return topsort(graph, report);
}

platform::base::Expected<std::vector<SystemKey>, ScheduleBuildError> topsort_graph(
    const DiGraph<SystemKey>& graph, ReportCycles report) {
  return topsort(graph, report);
}

std::vector<std::vector<NodeId>> simple_cycles_in_component(const DiGraph<NodeId>& graph,
                                                            std::span<const NodeId> component) {
  return simple_cycles(graph, component);
}

std::vector<std::vector<SystemKey>> simple_cycles_in_component(const DiGraph<SystemKey>& graph,
                                                               std::span<const SystemKey> component) {
  return simple_cycles(graph, component);
}

}  // namespace kelvra_ecs
