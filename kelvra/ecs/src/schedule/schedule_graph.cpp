/*
 * Collects configured systems and sets into graphs and builds a runnable order from them.
 * process_configs walks nested configs, stores the nodes and records membership, ordering and
 * ambiguity edges. build_schedule sorts and checks those graphs, replaces the sets in the ordering
 * by their systems, lets the passes edit the result, looks for unordered conflicts and has
 * build_schedule_inner turn keys into positions and bit sets. The hierarchy order must exist
 * before map_sets_to_systems runs, since that walks it backwards. The naming functions read the
 * same hierarchy to describe nodes in messages.
 */
#include "kelvra_ecs/schedule/schedule_graph.hpp"

#include "kelvra_ecs/schedule/check_graph.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/schedule/topsort.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "missing_system.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_ecs {

using platform::base::FixedBitSet;
using platform::base::IndexSet;
using platform::base::Unexpected;

// ---- configs ---------------------------------------------------------------

NodeId ScheduleGraph::process_config(ScheduleConfig<BoxedSystem> config) {
  // The key has to exist first, as it is the node's identity in the graphs. The metadata is a
  // separate member, still intact after the node and conditions are moved out.
  const SystemKey key = systems.insert(std::move(config.node), std::move(config.conditions));
  update_graphs(NodeId(key), std::move(config.metadata));
  return NodeId(key);
}

NodeId ScheduleGraph::process_config(ScheduleConfig<Interned<SystemSet>> config) {
  return NodeId(configure_set_inner(std::move(config)));
}

SystemSetKey ScheduleGraph::configure_set_inner(ScheduleConfig<Interned<SystemSet>> config) {
  // A set that is already known gives back its existing key, so configuring it twice adds
  // conditions and edges to one node.
  const SystemSetKey key = system_sets.insert(config.node, std::move(config.conditions));
  update_graphs(NodeId(key), std::move(config.metadata));
  return key;
}

ProcessConfigsResult ScheduleGraph::process_configs(SystemConfigs configs, bool collect_nodes) {
  return process_configs_inner(std::move(configs), collect_nodes);
}

ProcessConfigsResult ScheduleGraph::process_configs(SystemSetConfigs configs, bool collect_nodes) {
  return process_configs_inner(std::move(configs), collect_nodes);
}

template <class T>
ProcessConfigsResult ScheduleGraph::process_configs_inner(ScheduleConfigs<T> configs, bool collect_nodes) {
  // A leaf ends the recursion. Its id is handed up just when some caller needs it for chaining or
  // asked for it.
  if (configs.is_leaf()) {
    const NodeId id = process_config(std::move(configs.leaf()));
    ProcessConfigsResult result;
    if (collect_nodes) result.nodes.push_back(id);
    return result;
  }

  auto& group = configs.group();
  if (!group.conditions.empty()) {
    if (group.members.size() == 1) {
      // A one-member group's conditions are simply the member's own.
      for (BoxedCondition& condition : group.conditions) group.members.front().run_if_dyn(std::move(condition));
    } else {
      // The conditions guard the whole group as one anonymous set.
      const Interned<SystemSet> set = AnonymousSet(anonymous_set_count_++).intern();
      // Membership must be added before the members are processed below, because processing is
      // what turns it into hierarchy edges. The counter gives each group a set of its own, so
      // conditions of two groups do not mix.
      for (auto& member : group.members) member.in_set_inner(set);
      ScheduleConfig<Interned<SystemSet>> set_config = into_config(set);
      for (BoxedCondition& condition : group.conditions) set_config.conditions.push_back(std::move(condition));
      configure_set_inner(std::move(set_config));
    }
    group.conditions.clear();
  }

  const bool chained = group.chain.is_chained();
  std::vector<ProcessConfigsResult> results;
  results.reserve(group.members.size());
  // Chaining needs the members' nodes even if the caller did not ask for them, so a chained group
  // turns collection on for its members.
  for (auto& member : group.members) results.push_back(process_configs_inner(std::move(member), collect_nodes || chained));

  ProcessConfigsResult out;
  // Dense means that the first and last node are enough to link this group to its neighbours. That
  // takes a chain or a single member, with each member dense as well. A chain a, b, c followed by
  // d needs just c to d, while an unchained pair a, b needs both a to d and b to d.
  out.densely_chained = results.empty() ? chained : (chained || results.size() == 1);
  for (const ProcessConfigsResult& result : results) out.densely_chained = out.densely_chained && result.densely_chained;

  if (chained) {
    for (std::size_t i = 1; i < results.size(); ++i) {
      const ProcessConfigsResult& previous = results[i - 1];
      const ProcessConfigsResult& current = results[i];
      // last(1) and first(1) below are undefined on an empty span.
      if (previous.nodes.empty() || current.nodes.empty()) continue;
      std::span<const NodeId> from = previous.nodes;
      std::span<const NodeId> to = current.nodes;
      // A dense side shrinks to its end node, and a side that is not dense keeps its nodes. Two
      // unordered systems before three unordered ones give 2 x 3 = 6 edges; if both sides are
      // chains, one edge does.
      if (previous.densely_chained) from = from.last(1);
      if (current.densely_chained) to = to.first(1);
      for (NodeId a : from) {
        for (NodeId b : to) add_ordering_edge(a, b, group.chain.options());
      }
    }
  }
  if (collect_nodes) {
    // Member order must be kept, because a chained parent takes the first or last entry of this
    // list as the end of the chain.
    for (ProcessConfigsResult& result : results) out.nodes.insert(out.nodes.end(), result.nodes.begin(), result.nodes.end());
  }
  return out;
}

// Declared ordering edges go through here so that the passes hear of them. The graph call takes no
// options, so the passes are where the options go. A pass inserted later is not told of earlier
// edges, so insert it before the configs whose options it needs.
void ScheduleGraph::add_ordering_edge(NodeId from, NodeId to, const EdgeOptions& options) {
  dependency.graph.add_edge(from, to);
  for (auto& [type, pass] : passes) pass->add_dependency(from, to, options);
}

void ScheduleGraph::update_graphs(NodeId id, GraphInfo metadata) {
  changed = true;
  // The node joins both graphs even if it has no edges. Otherwise a system without relations would
  // be absent from the sorted orders and so from the schedule.
  hierarchy.graph.add_node(id);
  dependency.graph.add_node(id);

  for (Interned<SystemSet> set : metadata.hierarchy) {
    // A config may name a set that is never configured itself; the set gets its key and node here.
    const NodeId set_node(system_sets.get_key_or_insert(set));
    // The edge runs from set to member, which puts sets ahead of their members in the hierarchy
    // order. build_schedule_inner and map_sets_to_systems rely on that.
    hierarchy.graph.add_edge(set_node, id);
    dependency.graph.add_node(set_node);
  }

  for (const Dependency& dep : metadata.dependencies) {
    const NodeId set_node(system_sets.get_key_or_insert(dep.set));
    // Before gives an edge from this node to the set, After the reverse.
    if (dep.kind == OrderKind::Before) {
      add_ordering_edge(id, set_node, dep.options);
    } else {
      add_ordering_edge(set_node, id, dep.options);
    }
    // Sets named in an ordering must be in the hierarchy too. Without that, map_sets_to_systems
    // would make no entry for them and flattening would end with a leftover set.
    hierarchy.graph.add_node(set_node);
  }

  if (auto* with = std::get_if<Ambiguity::IgnoreWithSet>(&metadata.ambiguous_with.value)) {
    // Sets named here get a key but no node in the other two graphs, so they may have no entry in
    // the set map.
    for (Interned<SystemSet> set : with->sets) ambiguous_with.add_edge(id, NodeId(system_sets.get_key_or_insert(set)));
  } else if (std::holds_alternative<Ambiguity::IgnoreAll>(metadata.ambiguous_with.value)) {
    ambiguous_with_all.insert(id);
  }
}

void ScheduleGraph::initialize(World& world) {
  systems.initialize(world);
  system_sets.initialize(world);
}

void ScheduleGraph::insert_pass(TypeId type, std::unique_ptr<ScheduleBuildPassObj> pass) {
  // Keeps the passes sorted by type value, so passes of different types run in the same order
  // however they were inserted.
  auto at = std::find_if(passes.begin(), passes.end(), [&](const auto& entry) { return type.value < entry.first.value; });
  passes.emplace(at, type, std::move(pass));
}

void ScheduleGraph::remove_pass(TypeId type) {
  std::erase_if(passes, [&](const auto& entry) { return entry.first == type; });
}

// ---- build -----------------------------------------------------------------

namespace {

template <class T>
Unexpected<ScheduleBuildError> build_error(T value) {
  return Unexpected<ScheduleBuildError>(ScheduleBuildError{std::move(value)});
}

template <class Range>
std::size_t count(const Range& range) {
  return static_cast<std::size_t>(std::distance(range.begin(), range.end()));
}

}  // namespace

// Gives each set in the hierarchy its systems, nested ones included. list serves iteration and
// members serves lookups. If A holds B and C, and both hold system s, then s is appended to A's
// list twice.
SetSystemsMap ScheduleGraph::map_sets_to_systems() const {
  SetSystemsMap map;
  // Bottom-up, so that every child set is done before its parents.
  for (auto it = hierarchy.topsort.rbegin(); it != hierarchy.topsort.rend(); ++it) {
    if (!it->is_set()) continue;
    SetSystems entry;
    for (NodeId child : hierarchy.graph.neighbors(*it)) {
      if (child.is_system()) {
        entry.list.push_back(child.as_system());
        entry.members.insert(child.as_system());
      } else if (const SetSystems* nested = map.get(child.as_set())) {
        entry.list.insert(entry.list.end(), nested->list.begin(), nested->list.end());
        entry.members.insert(nested->members.begin(), nested->members.end());
      }
    }
    map.insert(it->as_set(), std::move(entry));
  }
  return map;
}

// Stops at the first error. The sorted orders and the reduced hierarchy are stored in the graph
// along the way, so a build that fails later still leaves them changed.
ScheduleGraph::BuildResult ScheduleGraph::build_schedule(World& world, const IndexSet<ComponentId>& ignored_ambiguities) {
  std::vector<ScheduleBuildWarning> warnings;

  // The set hierarchy: acyclic, redundant memberships reported, then reduced.
  auto hierarchy_order = topsort_graph(hierarchy.graph, ReportCycles::Hierarchy);
  if (!hierarchy_order) return Unexpected<ScheduleBuildError>(std::move(hierarchy_order.error()));
  hierarchy.topsort = std::move(*hierarchy_order);
  CheckGraphResults<NodeId> hierarchy_results = check_graph(hierarchy.graph, std::span<const NodeId>(hierarchy.topsort));
  // If A holds B, B holds s, and A also holds s directly, the edge from A to s is redundant.
  if (!hierarchy_results.redundant_edges.empty() && settings.hierarchy_detection != LogLevel::Ignore) {
    ScheduleBuildWarning warning{ScheduleBuildWarning::RedundantHierarchyEdges{hierarchy_results.redundant_edges}};
    if (settings.hierarchy_detection == LogLevel::Error) {
      return build_error(ScheduleBuildError::WarningAsError{std::move(warning)});
    }
    warnings.push_back(std::move(warning));
  }
  // Done after the redundant edges are reported, since the reduction drops them. Membership is not
  // lost: in the case above s is still reached through B.
  hierarchy.graph = std::move(hierarchy_results.transitive_reduction);

  // The declared ordering: acyclic, and never against a set a node is in.
  auto dependency_order = topsort_graph(dependency.graph, ReportCycles::Dependency);
  if (!dependency_order) return Unexpected<ScheduleBuildError>(std::move(dependency_order.error()));
  dependency.topsort = std::move(*dependency_order);
  const CheckGraphResults<NodeId> dependency_results =
      check_graph(dependency.graph, std::span<const NodeId>(dependency.topsort));
  for (const auto& [a, b] : dependency_results.connected) {
    // Both directions are looked up because the ordering may run from the set to its member or
    // from the member to the set.
    if (hierarchy_results.connected.contains({a, b}) || hierarchy_results.connected.contains({b, a})) {
      return build_error(ScheduleBuildError::InSetAndOrdered{a, b});
    }
  }

  const SetSystemsMap set_systems = map_sets_to_systems();

  // Ordered sets may not share systems.
  for (const auto& [a, b] : dependency_results.connected) {
    // Pairs with a system in them need no test: a system ordered against a set that holds it was
    // rejected above.
    if (!a.is_set() || !b.is_set()) continue;
    const SetSystems* left = set_systems.get(a.as_set());
    const SetSystems* right = set_systems.get(b.as_set());
    if (left == nullptr || right == nullptr) continue;
    const bool share = std::any_of(left->members.begin(), left->members.end(),
                                   [&](SystemKey key) { return right->members.contains(key); });
    if (share) return build_error(ScheduleBuildError::OrderedSetsShareSystems{a.as_set(), b.as_set()});
  }

  // A system-type set can be ordered against only while it covers one system.
  for (const auto& [key, entry] : set_systems) {
    if (!system_sets.at(key)->system_type()) continue;
    const NodeId node(key);
    // Counts the direct orderings on both sides and the ambiguity exemptions. A type set listing
    // two systems passes with a count of 0 and fails with a count of 1.
    const std::size_t relations = count(dependency.graph.neighbors_directed(node, Direction::Incoming)) +
                                  count(dependency.graph.neighbors_directed(node, Direction::Outgoing)) +
                                  ambiguous_with.adjacency(node).size();
    if (entry.list.size() > 1 && relations > 0) return build_error(ScheduleBuildError::AmbiguousSystemTypeSet{key});
  }

  // Must run while passes still holds the passes, because flattening calls collapse_set on each of
  // them. They are moved out just below.
  DiGraph<SystemKey> flattened = get_dependency_flattened(set_systems);

  // The passes may rewire the flattened graph; the map is moved out so that
  // a pass can work on the graph.
  platform::base::Expected<void, ScheduleBuildError> pass_result;
  {
    // The destructor returns the passes however the block ends, by break or by exception. It
    // overwrites graph.passes, so a pass that is added to the graph during this loop is lost.
    struct PutBack {
      ScheduleGraph& graph;
      decltype(ScheduleGraph::passes) running;
      ~PutBack() { graph.passes = std::move(running); }
    } put_back{*this, std::move(passes)};
    // A moved-from container has no promised content, so it is emptied explicitly.
    passes.clear();
    for (auto& [type, pass] : put_back.running) {
      pass_result = pass->build(world, *this, flattened);
      // After a failure the remaining passes do not run. The error is returned below, once the
      // passes are back in place.
      if (!pass_result) break;
    }
  }
  if (!pass_result) return Unexpected<ScheduleBuildError>(std::move(pass_result.error()));

  // Sorted again because collapsing sets and running passes can add edges, and those may form a
  // cycle that the declared ordering did not have.
  auto flat_order = topsort_graph(flattened, ReportCycles::Dependency);
  if (!flat_order) return Unexpected<ScheduleBuildError>(std::move(flat_order.error()));
  CheckGraphResults<SystemKey> flat_results = check_graph(flattened, std::span<const SystemKey>(*flat_order));
  // Taken after the sort. Dropping edges implied by longer paths leaves fewer dependencies to
  // count, and flat_order stays valid because edges are removed and none reversed.
  flattened = std::move(flat_results.transitive_reduction);

  const UnGraph<SystemKey> ambiguous_with_flattened = get_ambiguous_with_flattened(set_systems);
  // Systems with no path between them have no fixed relative order, so just these pairs are
  // examined.
  std::vector<SystemConflict> conflicts =
      get_conflicting_systems(flat_results.unconnected, ambiguous_with_flattened, ignored_ambiguities);
  if (!conflicts.empty() && settings.ambiguity_detection != LogLevel::Ignore) {
    // Copies the conflicts, because they are moved into the member further down. That store also
    // happens when detection is set to Ignore, but not when it is set to Error, which returns
    // first.
    ScheduleBuildWarning warning{ScheduleBuildWarning::UnorderedConflicts{conflicts}};
    if (settings.ambiguity_detection == LogLevel::Error) {
      return build_error(ScheduleBuildError::WarningAsError{std::move(warning)});
    }
    warnings.push_back(std::move(warning));
  }
  conflicting_systems = std::move(conflicts);

  SystemSchedule schedule = build_schedule_inner(flattened, *flat_order, hierarchy_results.reachable);
  return std::pair<SystemSchedule, std::vector<ScheduleBuildWarning>>(std::move(schedule), std::move(warnings));
}

// Works on a copy, so dependency.graph keeps its sets for the next build. With a before S, S
// before b, and S holding s and t, the result has a to s, a to t, s to b and t to b. If S is
// empty, a to b remains.
DiGraph<SystemKey> ScheduleGraph::get_dependency_flattened(const SetSystemsMap& set_systems) {
  DiGraph<NodeId> graph = dependency.graph;
  std::vector<std::pair<NodeId, NodeId>> temp;
  for (const auto& [set, entry] : set_systems) {
    // The passes are called while the set's node and its edges are still in the graph.
    for (auto& [type, pass] : passes) pass->collapse_set(set, entry.list, graph, temp);
    const NodeId node(set);
    const std::vector<NodeId> before = graph.neighbors_directed(node, Direction::Incoming).to_vector();
    const std::vector<NodeId> after = graph.neighbors_directed(node, Direction::Outgoing).to_vector();
    if (entry.list.empty()) {
      // Ordering through an empty set survives it.
      for (NodeId a : before) {
        for (NodeId b : after) temp.emplace_back(a, b);
      }
    } else {
      // A neighbour may itself be a set; the new edge then leads to that set and is resolved in
      // its turn. For S1 holding s, before S2 holding t, the first step gives s to S2 and the
      // second s to t.
      for (NodeId a : before) {
        for (SystemKey s : entry.list) temp.emplace_back(a, NodeId(s));
      }
      for (NodeId b : after) {
        for (SystemKey s : entry.list) temp.emplace_back(NodeId(s), b);
      }
    }
    graph.remove_node(node);
    // The gathered edges go in after the set's node is removed, and temp is emptied so that the
    // next set starts fresh.
    for (const auto& [a, b] : temp) graph.add_edge(a, b);
    temp.clear();
  }

  // Succeeds when no set node is left. update_graphs keeps to this by adding each set in the
  // dependency graph to the hierarchy as well, so the set map has an entry for it.
  auto converted = try_into(graph);
  if (!converted) {
    platform::base::panic(
        fmt::format("internal error: entered unreachable code: Flattened dependency graph has a leftover system set {}",
                    get_node_name(converted.error())));
  }
  return std::move(*converted);
}

// Spreads exemptions given on sets over their systems. If set L holds s and t and set R holds u,
// one edge between L and R becomes s with u and t with u.
UnGraph<SystemKey> ScheduleGraph::get_ambiguous_with_flattened(const SetSystemsMap& set_systems) const {
  // systems_of returns a reference, so the empty fallback must outlive the call. It serves sets
  // without an entry, which then add no edges.
  static const platform::base::NeverDestroyed<std::vector<SystemKey>> NO_SYSTEMS;
  auto systems_of = [&](NodeId set) -> const std::vector<SystemKey>& {
    const SetSystems* entry = set_systems.get(set.as_set());
    return entry == nullptr ? NO_SYSTEMS.get() : entry->list;
  };
  UnGraph<SystemKey> graph;
  for (const auto& [l, r] : ambiguous_with.all_edges()) {
    if (l.is_system() && r.is_system()) {
      graph.add_edge(l.as_system(), r.as_system());
    } else if (l.is_set() && r.is_system()) {
      for (SystemKey s : systems_of(l)) graph.add_edge(s, r.as_system());
    } else if (l.is_system() && r.is_set()) {
      for (SystemKey s : systems_of(r)) graph.add_edge(l.as_system(), s);
    } else {
      for (SystemKey s : systems_of(l)) {
        for (SystemKey t : systems_of(r)) graph.add_edge(s, t);
      }
    }
  }
  return graph;
}

std::vector<SystemConflict> ScheduleGraph::get_conflicting_systems(
    std::span<const std::pair<SystemKey, SystemKey>> unconnected, const UnGraph<SystemKey>& ambiguous_with_flattened,
    const IndexSet<ComponentId>& ignored_ambiguities) const {
  std::vector<SystemConflict> conflicts;
  for (const auto& [a, b] : unconnected) {
    // A pair is exempt if the two were declared ambiguous with each other or if either one ignores
    // all ambiguities.
    if (ambiguous_with_flattened.contains_edge(a, b) || ambiguous_with_all.contains(NodeId(a)) ||
        ambiguous_with_all.contains(NodeId(b))) {
      continue;
    }
    const SystemWithAccess& left = systems.at(a);
    const SystemWithAccess& right = systems.at(b);
    // Exclusive systems conflict with whatever they are paired with, so access is not compared.
    // The empty id list stands for the whole world, and the ignored components have no say here.
    if (left.system->is_exclusive() || right.system->is_exclusive()) {
      conflicts.push_back(SystemConflict{a, b, {}});
      continue;
    }
    if (left.access.is_compatible(right.access)) continue;
    const AccessConflicts found = left.access.get_conflicts(right.access);
    if (found.is_all()) {
      conflicts.push_back(SystemConflict{a, b, {}});
      continue;
    }
    std::vector<ComponentId> ids;
    found.ids().for_each_one([&](std::size_t index) {
      const ComponentId id{index};
      if (!ignored_ambiguities.contains(id)) ids.push_back(id);
    });
    // The pair is dropped if ignored components account for the whole conflict. With conflicts on
    // ids 3 and 7, ignoring 3 reports 7, and ignoring both reports nothing.
    if (!ids.empty()) conflicts.push_back(SystemConflict{a, b, std::move(ids)});
  }
  return conflicts;
}

// Rewrites the reduced graph in terms of positions in order, so that later code can use plain
// indices instead of keys. It also links systems to the condition-bearing sets above them, using
// reachability bits laid out by hierarchy position.
SystemSchedule ScheduleGraph::build_schedule_inner(const DiGraph<SystemKey>& reduced, std::span<const SystemKey> order,
                                                   const FixedBitSet& hierarchy_reachable) const {
  SystemSchedule schedule;
  schedule.system_ids.assign(order.begin(), order.end());
  const std::size_t system_count = order.size();
  platform::base::HashMap<SystemKey, std::size_t> position;
  position.reserve(system_count);
  for (std::size_t i = 0; i < system_count; ++i) position.emplace(order[i], i);

  // Hierarchy positions of the systems and of the condition-bearing sets.
  std::vector<std::pair<std::size_t, SystemKey>> hierarchy_systems;
  std::vector<std::pair<std::size_t, SystemSetKey>> hierarchy_sets;
  // Walking by index leaves both lists sorted by hierarchy position. The early break further down
  // depends on this.
  for (std::size_t i = 0; i < hierarchy.topsort.size(); ++i) {
    const NodeId node = hierarchy.topsort[i];
    if (node.is_system()) {
      hierarchy_systems.emplace_back(i, node.as_system());
    } else if (system_sets.has_conditions(node.as_set())) {
      hierarchy_sets.emplace_back(i, node.as_set());
    }
  }
  // Same order as hierarchy_sets, so index k means the same set in set_ids and in both bit tables.
  for (const auto& [row, set] : hierarchy_sets) schedule.set_ids.push_back(set);

  schedule.system_dependencies.reserve(system_count);
  schedule.system_dependents.reserve(system_count);
  for (SystemKey key : schedule.system_ids) {
    // Dependencies are a count and dependents are positions. For order a, b, c with edges a to b
    // and a to c, the counts are 0, 1, 1 and the dependents of a are 1 and 2.
    schedule.system_dependencies.push_back(count(reduced.neighbors_directed(key, Direction::Incoming)));
    std::vector<std::size_t> dependents;
    for (SystemKey next : reduced.neighbors(key)) dependents.push_back(position.at(next));
    schedule.system_dependents.push_back(std::move(dependents));
  }

  // Row length of the reachability matrix, whose bits sit at row * n + column. With n = 5, a set
  // at 1 and a system at 3 meet at bit 8. The bits must come from the same hierarchy order that is
  // indexed here.
  const std::size_t n = hierarchy.topsort.size();
  const std::size_t set_count = hierarchy_sets.size();
  schedule.systems_in_sets_with_conditions.assign(set_count, FixedBitSet(system_count));
  schedule.sets_with_conditions_of_systems.assign(system_count, FixedBitSet(set_count));
  for (std::size_t k = 0; k < set_count; ++k) {
    const std::size_t row = hierarchy_sets[k].first;
    for (const auto& [column, key] : hierarchy_systems) {
      if (!hierarchy_reachable.contains(row * n + column)) continue;
      auto at = position.find(key);
      if (at != position.end()) schedule.systems_in_sets_with_conditions[k].insert(at->second);
    }
  }
  for (const auto& [column, key] : hierarchy_systems) {
    auto at = position.find(key);
    // A system may be in the hierarchy but absent from order; it then has no position and no bits.
    if (at == position.end()) continue;
    // The same relation seen from the system's side. Rows rise with k, so once one reaches the
    // system's column no later set can contain it.
    for (std::size_t k = 0; k < set_count; ++k) {
      const std::size_t row = hierarchy_sets[k].first;
      if (row >= column) break;  // sets come before their members
      if (hierarchy_reachable.contains(row * n + column)) schedule.sets_with_conditions_of_systems[at->second].insert(k);
    }
  }

  // Just reserves room; these three lists are still empty on return.
  schedule.systems.reserve(system_count);
  schedule.system_conditions.reserve(system_count);
  schedule.set_conditions.reserve(set_count);
  return schedule;
}

// ---- names -----------------------------------------------------------------

std::string ScheduleGraph::get_node_name_inner(NodeId id, bool report_sets) const {
  if (id.is_system()) {
    const SystemKey key = id.as_system();
    // An unknown key panics, whereas a known key with an empty slot passes and gets a default name
    // below.
    if (!systems.contains(key)) schedule_detail::panic_missing_system(key);
    // The system may sit in the built schedule; its name needs no object.
    const SystemWithAccess* system = systems.get(key);
    const DebugName name = system != nullptr ? system->system->name() : DebugName{};
    std::string text(settings.use_shortnames ? name.shortname() : name.display());
    // Naming the containing sets calls back into this function. Those calls pass false; otherwise
    // a system and its anonymous set would name each other without end.
    if (report_sets) {
      const std::vector<std::string> sets = names_of_sets_containing_node(id);
      if (sets.size() == 1) {
        // One set gives "move (in set Physics)", two give "move (in sets Ai, Physics)".
        text = fmt::format("{} (in set {})", text, sets.front());
      } else if (sets.size() > 1) {
        text = fmt::format("{} (in sets {})", text, fmt::join(sets, ", "));
      }
    }
    return text;
  }
  const Interned<SystemSet> set = system_sets.at(id.as_set());
  if (!set->is_anonymous()) return set->debug_text();
  std::vector<std::string> members;
  // An anonymous set is described by its direct members, as in "(a, b)".
  for (NodeId member : hierarchy.graph.neighbors(id)) members.push_back(get_node_name_inner(member, false));
  return fmt::format("({})", fmt::join(members, ", "));
}

std::vector<std::string> ScheduleGraph::names_of_sets_containing_node(NodeId id) const {
  platform::base::HashSet<SystemSetKey> seen;
  std::vector<SystemSetKey> found;
  // Depth-first up the incoming membership edges; system-type sets are left
  // out and a set reached twice is listed once.
  auto walk = [&](auto& self, NodeId node) -> void {
    for (NodeId parent : hierarchy.graph.neighbors_directed(node, Direction::Incoming)) {
      if (!parent.is_set()) continue;
      const SystemSetKey key = parent.as_set();
      // A system-type set is neither listed nor climbed through, so its own parents are not found
      // by way of it.
      if (system_sets.at(key)->system_type() || !seen.insert(key).second) continue;
      found.push_back(key);
      self(self, parent);
    }
  };
  walk(walk, id);
  std::vector<std::string> names;
  names.reserve(found.size());
  for (SystemSetKey key : found) names.push_back(get_node_name_inner(NodeId(key), false));
  // Sorting makes the message independent of the order in which edges were added.
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the system's own conditions first, then at those of the sets above it, at whatever
// depth. It follows the graph directly and needs no sorted order, so it also works before a build.
bool ScheduleGraph::system_has_conditions(SystemKey key) const {
  const std::vector<ConditionWithAccess>* own = systems.conditions_of(key);
  if (own != nullptr && !own->empty()) return true;
  platform::base::HashSet<NodeId> visited;
  std::vector<NodeId> stack{NodeId(key)};
  while (!stack.empty()) {
    const NodeId node = stack.back();
    stack.pop_back();
    for (NodeId parent : hierarchy.graph.neighbors_directed(node, Direction::Incoming)) {
      // visited keeps a set that is reached along two paths from being searched twice.
      if (!parent.is_set() || !visited.insert(parent).second) continue;
      if (system_sets.has_conditions(parent.as_set())) return true;
      stack.push_back(parent);
    }
  }
  return false;
}

namespace {

// Lets the message code ask for names without knowing the graph or the world. It holds references
// to both and must not outlive them.
class GraphNamer final : public ScheduleNodeNamer {
 public:
  GraphNamer(const ScheduleGraph& graph, const World& world) : graph_(graph), world_(world) {}
  [[nodiscard]] std::string node_name(NodeId node) const override { return graph_.get_node_name(node); }
  [[nodiscard]] std::string component_name(ComponentId component) const override {
    const ComponentInfo* info = world_.components().get_info(component);
    if (info == nullptr) {
      platform::base::panic(fmt::format("no component is registered under id {}", component.index()));
    }
    return std::string(DebugName::debug());
  }

 private:
  const ScheduleGraph& graph_;
  const World& world_;
};

}  // namespace

std::string ScheduleGraph::to_string(const ScheduleBuildError& error, const World& world) const {
  // The temporary namer lives until the full expression ends, which is after the string has been
  // made.
  return error.to_string(GraphNamer(*this, world));
}

std::string ScheduleGraph::to_string(const ScheduleBuildWarning& warning, const World& world) const {
  return warning.to_string(GraphNamer(*this, world));
}

}  // namespace kelvra_ecs
