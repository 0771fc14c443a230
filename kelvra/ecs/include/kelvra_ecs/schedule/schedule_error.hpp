#pragma once

#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/schedule/node_id.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

// Why a schedule build failed, and what a successful build found worth
// telling. Both are plain owned values; their texts name nodes through a
// ScheduleNodeNamer, so rendering needs no schedule graph type here.
namespace kelvra_ecs {

// Names what build reports mention. The schedule graph implements it.
class ScheduleNodeNamer {
 public:
  virtual ~ScheduleNodeNamer() = default;
  // The node's display name with the graph's report-sets setting applied.
  [[nodiscard]] virtual std::string node_name(NodeId node) const = 0;
  // The debug text of the component's name as the registry keeps it; a
  // component without a name there is an internal failure (abort).
  [[nodiscard]] virtual std::string component_name(ComponentId component) const = 0;
};

// Two systems whose data access conflicts and whose order is not fixed, with
// the components they conflict on (empty: the conflict is on the whole world).
struct SystemConflict {
  SystemKey a;
  SystemKey b;
  std::vector<ComponentId> components;

  friend bool operator==(const SystemConflict&, const SystemConflict&) = default;
};

struct ScheduleBuildWarning {
  // Membership edges implied by longer membership paths, as (parent, child).
  struct RedundantHierarchyEdges {
    std::vector<std::pair<NodeId, NodeId>> edges;
    friend bool operator==(const RedundantHierarchyEdges&, const RedundantHierarchyEdges&) = default;
  };
  // Pairs of systems with conflicting access and no fixed order.
  struct UnorderedConflicts {
    std::vector<SystemConflict> conflicts;
    friend bool operator==(const UnorderedConflicts&, const UnorderedConflicts&) = default;
  };

  std::variant<RedundantHierarchyEdges, UnorderedConflicts> value;

  [[nodiscard]] std::string to_string(const ScheduleNodeNamer& namer) const;
  friend bool operator==(const ScheduleBuildWarning&, const ScheduleBuildWarning&) = default;
};

struct ScheduleBuildError {
  // Each cycle lists its nodes from the root, following edges, without
  // repeating the root at the end.
  using Cycles = std::vector<std::vector<NodeId>>;

  // A set was put into itself.
  struct SetContainsItself {
    NodeId node;
    friend bool operator==(const SetContainsItself&, const SetContainsItself&) = default;
  };
  // The set hierarchy has cycles.
  struct HierarchyCycles {
    Cycles cycles;
    friend bool operator==(const HierarchyCycles&, const HierarchyCycles&) = default;
  };
  // A node was ordered before or after itself.
  struct RunsBeforeItself {
    NodeId node;
    friend bool operator==(const RunsBeforeItself&, const RunsBeforeItself&) = default;
  };
  // The ordering constraints have cycles.
  struct DependencyCycles {
    Cycles cycles;
    friend bool operator==(const DependencyCycles&, const DependencyCycles&) = default;
  };
  // A node is both inside a set and ordered against it, perhaps transitively.
  struct InSetAndOrdered {
    NodeId first;
    NodeId second;
    friend bool operator==(const InSetAndOrdered&, const InSetAndOrdered&) = default;
  };
  // Two ordered sets have systems in common.
  struct OrderedSetsShareSystems {
    SystemSetKey first;
    SystemSetKey second;
    friend bool operator==(const OrderedSetsShareSystems&, const OrderedSetsShareSystems&) = default;
  };
  // Something is ordered against a system-type set that covers more than one
  // system of the schedule.
  struct AmbiguousSystemTypeSet {
    SystemSetKey set;
    friend bool operator==(const AmbiguousSystemTypeSet&, const AmbiguousSystemTypeSet&) = default;
  };
  // The schedule was built while some systems or sets were not initialized.
  struct NotInitialized {
    friend bool operator==(const NotInitialized&, const NotInitialized&) = default;
  };
  // A warning the build settings turned into an error.
  struct WarningAsError {
    ScheduleBuildWarning warning;
    friend bool operator==(const WarningAsError&, const WarningAsError&) = default;
  };

  std::variant<SetContainsItself, HierarchyCycles, RunsBeforeItself, DependencyCycles, InSetAndOrdered,
               OrderedSetsShareSystems, AmbiguousSystemTypeSet, NotInitialized, WarningAsError>
      value;

  [[nodiscard]] std::string to_string(const ScheduleNodeNamer& namer) const;
  friend bool operator==(const ScheduleBuildError&, const ScheduleBuildError&) = default;
};

// "system" for a system node, "system set" for a set node.
[[nodiscard]] const char* node_kind_word(NodeId node) noexcept;

}  // namespace kelvra_ecs
