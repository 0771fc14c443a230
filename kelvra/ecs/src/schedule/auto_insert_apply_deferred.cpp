/*
 * Places sync points, systems that apply deferred work, between systems where one leaves deferred
 * work that a later one should see. While the graph is assembled, add_dependency and collapse_set
 * record the edges that opted out. Then build walks the systems in topological order, gives each a
 * distance that counts the sync points needed before it, and routes edges that cross to a new
 * distance through one shared point for that distance. The opt-outs must therefore be recorded
 * before build runs.
 */
#include "kelvra_ecs/schedule/auto_insert_apply_deferred.hpp"

#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/schedule/topsort.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace kelvra_ecs {

std::string AutoInsertApplyDeferredPass::fmt() const {
  std::vector<std::string> edges;
  for (const auto& [from, to] : no_sync_edges) edges.push_back(fmt::format("({}, {})", from.debug_string(), to.debug_string()));
  // Sorted by distance so the text is the same in every run.
  std::map<std::uint32_t, SystemKey> points(auto_sync_node_ids.begin(), auto_sync_node_ids.end());
  std::vector<std::string> entries;
  for (const auto& [distance, key] : points) entries.push_back(fmt::format("{}: {}", distance, key.debug_string()));
  return fmt::format("AutoInsertApplyDeferredPass {{ no_sync_edges: {{{}}}, auto_sync_node_ids: {{{}}} }}",
                     fmt::join(edges, ", "), fmt::join(entries, ", "));
}

void AutoInsertApplyDeferredPass::add_dependency(NodeId from, NodeId to, const EdgeOptions& options) {
  if (options.contains<NoSyncPointOption>()) no_sync_edges.emplace(from, to);
}

// Opt-outs recorded against a set are copied to its member systems, since build looks edges up by
// system. If A -> S opted out and S holds x and y, then (A, x) and (A, y) are added; edges leaving
// S are treated the same way.
void AutoInsertApplyDeferredPass::collapse_set(SystemSetKey set, std::span<const SystemKey> systems,
                                               const DiGraph<NodeId>& dependency_flattening,
                                               std::vector<std::pair<NodeId, NodeId>>&) {
  const NodeId node(set);
  for (NodeId before : dependency_flattening.neighbors_directed(node, Direction::Incoming)) {
    if (!no_sync_edges.contains({before, node})) continue;
    for (SystemKey system : systems) no_sync_edges.emplace(before, NodeId(system));
  }
  for (NodeId after : dependency_flattening.neighbors_directed(node, Direction::Outgoing)) {
    if (!no_sync_edges.contains({node, after})) continue;
    for (SystemKey system : systems) no_sync_edges.emplace(NodeId(system), after);
  }
}

platform::base::Expected<void, ScheduleBuildError> AutoInsertApplyDeferredPass::build(
    World&, ScheduleGraph& graph, DiGraph<SystemKey>& dependency_flattened) {
  // New edges go into this copy, because the loops below still walk the neighbours in the original
  // graph.
  DiGraph<SystemKey> sync_graph = dependency_flattened;
  auto order = topsort_graph(dependency_flattened, ReportCycles::Dependency);
  if (!order) return platform::base::Unexpected<ScheduleBuildError>(std::move(order.error()));

  platform::base::HashMap<SystemKey, bool> conditional;
  auto has_conditions = [&](SystemKey key) {
    auto [it, inserted] = conditional.try_emplace(key, false);
    if (inserted) it->second = graph.system_has_conditions(key);
    return it->second;
  };
  auto is_valid_explicit_sync_point = [&](SystemKey key) {
    // A sync point with run conditions might be skipped, so it cannot be relied on to apply the
    // work.
    return is_apply_deferred(*graph.systems.at(key).system) && !has_conditions(key);
  };

  struct Distance {
    std::uint32_t distance = 0;
    bool pending = false;
  };
  platform::base::HashMap<SystemKey, Distance> distances;
  platform::base::HashMap<std::uint32_t, SystemKey> explicit_sync_points;
  for (SystemKey key : *order) {
    // In topological order every edge into key has been handled by now, so its distance is final.
    // A key with no entry starts at 0 with nothing pending.
    auto [distance, needs_sync] = distances.contains(key) ? distances[key] : Distance{};
    if (is_valid_explicit_sync_point(key)) {
      // If two explicit points share a distance, the later one in the order is kept.
      explicit_sync_points.insert_or_assign(distance, key);
      needs_sync = false;
    } else if (!needs_sync) {
      needs_sync = graph.systems.at(key).system->has_deferred();
    }
    for (SystemKey target : dependency_flattened.neighbors(key)) {
      bool edge_counts = needs_sync;
      // The opt-out is honoured only for targets that are not exclusive; an edge into an exclusive
      // system still counts.
      if (needs_sync && !graph.systems.at(target).system->is_exclusive() &&
          no_sync_edges.contains({NodeId(key), NodeId(target)})) {
        // The sync point moves on to the target's own outgoing edges.
        distances[target].pending = true;
        edge_counts = false;
      }
      // Say A has deferred work and A -> B -> C, where B has none. A is 0, A -> B weighs 1 so B is
      // 1, and B -> C weighs 0 so C is also 1; only A -> B gets a sync point. If A -> B opted out,
      // B stays at 0 and C becomes 1.
      const std::uint32_t weight = edge_counts || is_valid_explicit_sync_point(target) ? 1 : 0;
      Distance& entry = distances[target];
      // The maximum keeps the longest path, so a system waits for the most demanding of its
      // predecessors.
      entry.distance = std::max(entry.distance, distance + weight);
    }
  }

  auto distance_of = [&](SystemKey key) -> std::uint32_t {
    auto it = distances.find(key);
    return it == distances.end() ? 0 : it->second.distance;
  };
  for (SystemKey key : *order) {
    const std::uint32_t distance = distance_of(key);
    for (SystemKey target : dependency_flattened.neighbors(key)) {
      const std::uint32_t target_distance = distance_of(target);
      // Equal distances need no sync between them, and a target that applies deferred work itself
      // needs no other point before it.
      if (target_distance == distance || is_apply_deferred(*graph.systems.at(target).system)) continue;
      SystemKey sync_point;
      // An explicit point is preferred, then one already made for this distance, and only then is
      // a new one created, so edges reaching the same distance share a point.
      if (auto it = explicit_sync_points.find(target_distance); it != explicit_sync_points.end()) {
        sync_point = it->second;
      } else if (auto made = auto_sync_node_ids.find(target_distance); made != auto_sync_node_ids.end()) {
        sync_point = made->second;
      } else {
        sync_point = graph.systems.insert(std::make_unique<ApplyDeferred>(), {});
        graph.ambiguous_with_all.insert(NodeId(sync_point));
        auto_sync_node_ids.emplace(target_distance, sync_point);
      }
      sync_graph.add_edge(key, sync_point);
      sync_graph.add_edge(sync_point, target);
      // The order of key before target still holds through the sync point, so the direct edge can
      // go.
      sync_graph.remove_edge(key, target);
    }
  }

  dependency_flattened = std::move(sync_graph);
  return {};
}

}  // namespace kelvra_ecs
