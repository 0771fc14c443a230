#pragma once

#include "kelvra_ecs/schedule/schedule_graph.hpp"

#include <platform/base/hash.hpp>

#include <cstdint>
#include <set>
#include <utility>

namespace kelvra_ecs {

// Edge option: the ordering edge gets no sync point.
struct NoSyncPointOption {};

// The build pass that puts ApplyDeferred systems (sync points) on ordering
// edges whose earlier end queues deferred work, so that the later end sees
// it applied. One sync point per distance (the number of sync points between
// the schedule's start and a system) is made for the schedule's lifetime and
// reused by later builds.
class AutoInsertApplyDeferredPass final : public ScheduleBuildPassObj {
 public:
  [[nodiscard]] std::string fmt() const override;
  platform::base::Expected<void, ScheduleBuildError> build(World& world, ScheduleGraph& graph,
                                                           DiGraph<SystemKey>& dependency_flattened) override;
  void collapse_set(SystemSetKey set, std::span<const SystemKey> systems, const DiGraph<NodeId>& dependency_flattening,
                    std::vector<std::pair<NodeId, NodeId>>& dependencies_to_add) override;
  void add_dependency(NodeId from, NodeId to, const EdgeOptions& options) override;

  // Ordering edges that must not get a sync point.
  std::set<std::pair<NodeId, NodeId>> no_sync_edges;
  // The sync point this pass made for each distance.
  platform::base::HashMap<std::uint32_t, SystemKey> auto_sync_node_ids;
};

}  // namespace kelvra_ecs
