#pragma once

#include "kelvra_ecs/schedule/executor.hpp"
#include "kelvra_ecs/schedule/graph_map.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/schedule/node_id.hpp"
#include "kelvra_ecs/schedule/schedule_config.hpp"
#include "kelvra_ecs/schedule/schedule_error.hpp"
#include "kelvra_ecs/schedule/schedule_node.hpp"

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/index_map.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The editable form of a schedule and its compilation into a SystemSchedule.
namespace kelvra_ecs {

class World;
class ScheduleGraph;

// How a build finding is reported.
enum class LogLevel : std::uint8_t {
  Ignore = 0,  // not at all
  Warn = 1,    // as a warning logged after a successful build
  Error = 2,   // as a build error wrapping the warning
};

struct ScheduleBuildSettings {
  // Keeps the pass that inserts ApplyDeferred sync points registered.
  bool auto_insert_apply_deferred = true;
  // System names in reports use their short form.
  bool use_shortnames = true;
  // System names in reports are followed by the sets that contain them.
  bool report_sets = true;
  // Conflicting systems with no fixed order.
  LogLevel ambiguity_detection = LogLevel::Ignore;
  // Set memberships implied by longer membership paths.
  LogLevel hierarchy_detection = LogLevel::Warn;
};

// Every set's systems, as found by a build (directly or through nested sets;
// a system may appear more than once in the list).
struct SetSystems {
  std::vector<SystemKey> list;
  platform::base::HashSet<SystemKey> members;
};
using SetSystemsMap = platform::base::IndexMap<SystemSetKey, SetSystems>;

// A plug-in step of the schedule build, told about every ordering edge and
// every set collapse, and run on the flattened system graph.
class ScheduleBuildPassObj {
 public:
  virtual ~ScheduleBuildPassObj() = default;
  [[nodiscard]] virtual std::string fmt() const = 0;
  virtual platform::base::Expected<void, ScheduleBuildError> build(World& world, ScheduleGraph& graph,
                                                                   DiGraph<SystemKey>& dependency_flattened) = 0;
  // Called for each set as it is flattened away; may append edges for the
  // flattening to add.
  virtual void collapse_set(SystemSetKey set, std::span<const SystemKey> systems,
                            const DiGraph<NodeId>& dependency_flattening,
                            std::vector<std::pair<NodeId, NodeId>>& dependencies_to_add) = 0;
  virtual void add_dependency(NodeId from, NodeId to, const EdgeOptions& options) = 0;
};

// What processing a config tree produced: the created nodes (when asked
// for) and whether the tree forms one dense chain.
struct ProcessConfigsResult {
  std::vector<NodeId> nodes;
  bool densely_chained = true;
};

class ScheduleGraph {
 public:
  using BuildResult =
      platform::base::Expected<std::pair<SystemSchedule, std::vector<ScheduleBuildWarning>>, ScheduleBuildError>;

  ScheduleGraph() = default;
  ScheduleGraph(ScheduleGraph&&) noexcept = default;
  ScheduleGraph& operator=(ScheduleGraph&&) noexcept = default;

  // Enters a config tree into the graph.
  ProcessConfigsResult process_configs(SystemConfigs configs, bool collect_nodes);
  ProcessConfigsResult process_configs(SystemSetConfigs configs, bool collect_nodes);

  // Records a newly inserted node's sets, ordering and ambiguity setting.
  void update_graphs(NodeId id, GraphInfo metadata);
  // Inserts or finds the set with its conditions, then records its metadata.
  SystemSetKey configure_set_inner(ScheduleConfig<Interned<SystemSet>> config);

  // Initialises every system, condition and set condition not yet initialised.
  void initialize(World& world);

  // Checks the graph and compiles it; the systems and conditions stay here.
  BuildResult build_schedule(World& world, const platform::base::IndexSet<ComponentId>& ignored_ambiguities);

  // The system-only ordering graph: every set replaced by its systems.
  [[nodiscard]] DiGraph<SystemKey> get_dependency_flattened(const SetSystemsMap& set_systems);
  // Every system pair exempted from ambiguity reports.
  [[nodiscard]] UnGraph<SystemKey> get_ambiguous_with_flattened(const SetSystemsMap& set_systems) const;
  // The conflicts among `unconnected` pairs that are not exempted.
  [[nodiscard]] std::vector<SystemConflict> get_conflicting_systems(
      std::span<const std::pair<SystemKey, SystemKey>> unconnected, const UnGraph<SystemKey>& ambiguous_with_flattened,
      const platform::base::IndexSet<ComponentId>& ignored_ambiguities) const;

  // The node's name in reports, with the report-sets setting applied.
  [[nodiscard]] std::string get_node_name(NodeId id) const { return get_node_name_inner(id, settings.report_sets); }
  [[nodiscard]] std::string get_node_name_inner(NodeId id, bool report_sets) const;
  // The sorted names of the sets above a node, system-type sets left out.
  [[nodiscard]] std::vector<std::string> names_of_sets_containing_node(NodeId id) const;

  // Whether the system runs under a condition of its own or of a set above it.
  [[nodiscard]] bool system_has_conditions(SystemKey key) const;

  // Renders a build error or warning against this graph's names.
  [[nodiscard]] std::string to_string(const ScheduleBuildError& error, const World& world) const;
  [[nodiscard]] std::string to_string(const ScheduleBuildWarning& warning, const World& world) const;

  // The pass of type P, if registered.
  template <class P>
  [[nodiscard]] P* pass() noexcept {
    for (auto& [type, pass] : passes) {
      if (type == type_id<P>()) return static_cast<P*>(pass.get());
    }
    return nullptr;
  }
  // Registers `pass` under P's type unless one is registered already.
  template <class P>
  void add_pass_if_absent(std::unique_ptr<P> pass) {
    if (this->pass<P>() == nullptr) insert_pass(type_id<P>(), std::move(pass));
  }
  // Drops the pass of type P, if any.
  template <class P>
  void remove_pass() {
    remove_pass(type_id<P>());
  }

  Systems systems;
  SystemSets system_sets;
  // Edges from each set to its direct members.
  Dag<NodeId> hierarchy;
  // Edges from each node to the nodes that must run after it.
  Dag<NodeId> dependency;
  // Node — set edges: the two may run in any order.
  UnGraph<NodeId> ambiguous_with;
  platform::base::HashSet<NodeId> ambiguous_with_all;
  std::vector<SystemConflict> conflicting_systems;
  // Ordered by the pass type's identifier; one pass per type.
  std::vector<std::pair<TypeId, std::unique_ptr<ScheduleBuildPassObj>>> passes;
  bool changed = false;
  ScheduleBuildSettings settings;

 private:
  NodeId process_config(ScheduleConfig<BoxedSystem> config);
  NodeId process_config(ScheduleConfig<Interned<SystemSet>> config);
  template <class T>
  ProcessConfigsResult process_configs_inner(ScheduleConfigs<T> configs, bool collect_nodes);
  void add_ordering_edge(NodeId from, NodeId to, const EdgeOptions& options);
  void insert_pass(TypeId type, std::unique_ptr<ScheduleBuildPassObj> pass);
  void remove_pass(TypeId type);
  [[nodiscard]] SetSystemsMap map_sets_to_systems() const;
  [[nodiscard]] SystemSchedule build_schedule_inner(const DiGraph<SystemKey>& reduced, std::span<const SystemKey> order,
                                                    const platform::base::FixedBitSet& hierarchy_reachable) const;

  std::size_t anonymous_set_count_ = 0;
};

}  // namespace kelvra_ecs
