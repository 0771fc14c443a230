/*
 * Exercises the schedule graph from configuration to built schedule. The first tests feed configs
 * straight into a ScheduleGraph and inspect the edges, sets and metadata that result. The later
 * ones mostly go through the Built fixture, which pairs a schedule with its own world and run log,
 * and then look at the executable, the warnings, the error text or the order of logged runs.
 * Indexes into the executable are positions in the built order, so they are meaningful only after
 * a successful build.
 */
#include "kelvra_ecs/schedule/auto_insert_apply_deferred.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"

#include "schedule_support.hpp"
#include "support.hpp"

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace schedule_graph_test {

using testing::logger;
using testing::logging_condition;
using testing::panic_text;
using testing::run_log;
using testing::RunLog;
using testing::SetA;
using testing::SetB;
using testing::SetC;
using testing::TestSchedule;

// The name every system shows in these tests. Since it is the same for all of them, expected texts
// can't tell two systems apart by name, only by the sets listed after it.
constexpr std::string_view SYSTEM = "Enable the debug feature to see the name";

struct Position {
  float x = 0;
};

// Shares mutable access to Position with also_write_position, so the two conflict whenever no
// order or exemption relates them. The ambiguity tests rely on that.
void write_position(Query<Mut<Position>> query) {
  query.for_each([](Mut<Position> p) { p->x += 1; });
}
void also_write_position(Query<Mut<Position>> query) {
  query.for_each([](Mut<Position> p) { p->x += 2; });
}
struct Queued {
  int value = 0;
};

// The insert is queued, not done at once, so Queued becomes visible to later systems only after
// deferred work has been applied. That makes this the system that calls for a sync point.
void queue_command(Commands commands) { commands.insert_resource(Queued{1}); }
void plain() {}

// The system-to-system ordering edges of a graph's declared dependencies.
std::set<std::pair<std::string, std::string>> system_edges(const ScheduleGraph& graph,
                                                           const std::vector<NodeId>& nodes,
                                                           const std::vector<std::string>& names) {
  // nodes and names are parallel: the name of a node is found at the same position as the node
  // itself. A system missing from nodes becomes "?", which shows up as a mismatch in the
  // comparison instead of being dropped.
  auto name_of = [&](NodeId node) {
    auto at = std::find(nodes.begin(), nodes.end(), node);
    return at == nodes.end() ? std::string("?") : names[static_cast<std::size_t>(at - nodes.begin())];
  };
  // Edges touching a set are left out, so only direct system-to-system links are compared. Using a
  // std::set makes the result independent of the order in which the graph yields its edges.
  std::set<std::pair<std::string, std::string>> edges;
  for (const auto& [from, to] : graph.dependency.graph.all_edges()) {
    if (from.is_system() && to.is_system()) edges.emplace(name_of(from), name_of(to));
  }
  return edges;
}

TEST(EcsScheduleConfig, ChainingLinksEachMemberToTheNext) {
  RunLog log = run_log();
  using Edges = std::set<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can't capture and receive the log as an argument.
    SystemConfigs (*make)(RunLog);
    std::vector<std::string> names;
    Edges edges;
  };
  // Chaining adds only the links between neighbouring members. With an unchained group as the
  // second member, a gets an edge to b and another to c, but b and c stay unordered.
  const Case cases[] = {
      {"a chain of three systems",
       [](RunLog l) { return group(logger(l, "a"), logger(l, "b"), logger(l, "c")).chain(); },
       {"a", "b", "c"},
       {{"a", "b"}, {"b", "c"}}},
      {"a chain of two chains links tail to head",
       [](RunLog l) {
         // The inner chains give a to b and c to d. The outer chain then needs just b to c,
         // because the end of one chain and the start of the next already order everything between
         // them.
         return group(group(logger(l, "a"), logger(l, "b")).chain(), group(logger(l, "c"), logger(l, "d")).chain())
             .chain();
       },
       {"a", "b", "c", "d"},
       {{"a", "b"}, {"c", "d"}, {"b", "c"}}},
      {"an unchained member is linked as a whole",
       [](RunLog l) { return group(logger(l, "a"), group(logger(l, "b"), logger(l, "c"))).chain(); },
       {"a", "b", "c"},
       {{"a", "b"}, {"a", "c"}}},
      {"an unchained group has no edges",
       [](RunLog l) { return group(logger(l, "a"), logger(l, "b")); },
       {"a", "b"},
       {}},
  };
  for (const Case& c : cases) {
    ScheduleGraph graph;
    // The result's nodes must come back in the order the systems were written, since names is
    // matched to them by position.
    const ProcessConfigsResult result = graph.process_configs(c.make(log), true);
    EXPECT_EQ(system_edges(graph, result.nodes, c.names), c.edges) << c.what;
    // Holds for the group without edges as well: adding systems is enough to mark the graph for a
    // rebuild.
    EXPECT_TRUE(graph.changed) << c.what;
  }
}

TEST(EcsScheduleConfig, GroupConditionsGuardTheGroupThroughAnAnonymousSet) {
  RunLog log = run_log();
  auto yes = std::make_shared<bool>(true);
  ScheduleGraph graph;

  // Two identical groups are added on purpose. Each must get an anonymous set of its own, so that
  // the condition of one group isn't merged with that of the other.
  const ProcessConfigsResult both =
      graph.process_configs(group(logger(log, "a"), logger(log, "b")).run_if(logging_condition(log, "x", yes)), true);
  const ProcessConfigsResult again =
      graph.process_configs(group(logger(log, "a"), logger(log, "b")).run_if(logging_condition(log, "x", yes)), true);
  // With a single member there is nothing to share, so the condition goes onto the system itself
  // and no set is created.
  const ProcessConfigsResult one =
      graph.process_configs(group(logger(log, "c")).run_if(logging_condition(log, "y", yes)), true);

  // Anonymous sets are numbered from 0 within this new graph, so ids 0 and 1 belong to the first
  // and second group, and id 2 must be absent.
  const std::optional<SystemSetKey> first = graph.system_sets.key_of(AnonymousSet(0).intern());
  const std::optional<SystemSetKey> second = graph.system_sets.key_of(AnonymousSet(1).intern());
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(graph.system_sets.key_of(AnonymousSet(2).intern())) << "a one-member group makes no set";
  EXPECT_EQ(graph.system_sets.conditions(*first).size(), 1u);
  // Hierarchy edges run from the containing set to its member.
  for (NodeId member : both.nodes) EXPECT_TRUE(graph.hierarchy.graph.contains_edge(NodeId(*first), member));
  for (NodeId member : again.nodes) EXPECT_TRUE(graph.hierarchy.graph.contains_edge(NodeId(*second), member));
  // The condition sits on the set alone. If the members carried it too, it would be attached twice
  // for the same group.
  EXPECT_TRUE(graph.systems.conditions(both.nodes[0].as_system()).empty());
  EXPECT_EQ(graph.systems.conditions(one.nodes[0].as_system()).size(), 1u);

  // The anonymous set is named after its members.
  EXPECT_EQ(graph.get_node_name(NodeId(*first)), fmt::format("({}, {})", SYSTEM, SYSTEM));
}

TEST(EcsScheduleConfig, AmbiguityExemptionsAccumulateUntilIgnoreAll) {
  RunLog log = run_log();
  // The second call must extend the list started by the first, keeping the order of the calls.
  SystemConfigs some = into_configs(logger(log, "a")).ambiguous_with(SetA{}).ambiguous_with(SetB{});
  const auto* with = std::get_if<Ambiguity::IgnoreWithSet>(&some.leaf().metadata.ambiguous_with.value);
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(with->sets, (std::vector{SetA{}.intern(), SetB{}.intern()}));

  // Once everything is ignored, naming a set must not narrow the exemption back to that set.
  SystemConfigs all = into_configs(logger(log, "a")).ambiguous_with_all().ambiguous_with(SetA{});
  EXPECT_TRUE(std::holds_alternative<Ambiguity::IgnoreAll>(all.leaf().metadata.ambiguous_with.value));
}

// ---- build ---------------------------------------------------------------------

// A schedule on the single-threaded executor, so that runs follow the built
// order exactly.
struct Built {
  Built() { schedule.set_executor_kind(ExecutorKind::SingleThreaded); }

  World world;
  Schedule schedule{TestSchedule{}};
  // Shared with the logger systems and conditions that are given this log, so what they write
  // during a run can be read back here.
  RunLog log = run_log();

  platform::base::Expected<void, ScheduleBuildError> initialize() { return schedule.initialize(world); }
  // Clears the log first, so the returned entries come from this run alone and repeated runs can
  // be compared directly.
  std::vector<std::string> run() {
    log->clear();
    schedule.run(world);
    return *log;
  }
  // Builds the schedule and turns the outcome into one comparable string. Success yields
  // "<built>", which lets a test check both outcomes with the same kind of assertion.
  std::string error_text() {
    auto result = initialize();
    return result ? std::string("<built>") : schedule.graph().to_string(result.error(), world);
  }
  // Counts explicit and automatically inserted sync systems alike, as both are recognised by the
  // system and not by how it got there.
  std::size_t apply_deferred_count() const {
    const auto& systems = schedule.executable().systems;
    return static_cast<std::size_t>(std::count_if(systems.begin(), systems.end(), [](const SystemWithAccess& s) {
      return is_apply_deferred(*s.system);
    }));
  }
};

TEST(EcsScheduleBuild, UnconstrainedSystemsTakeTheReverseOfTheFlattenedNodeOrder) {
  Built b;
  b.schedule.add_systems(logger(b.log, "x"));
  b.schedule.add_systems(logger(b.log, "y"));
  b.schedule.add_systems(logger(b.log, "z"));
  ASSERT_TRUE(b.initialize());
  // The shared system-type set follows x; removing it moves z into its place,
  // so the flattened order is x, z, y and the run order its reverse.
  EXPECT_EQ(b.run(), (std::vector<std::string>{"y", "z", "x"}));
  // system_dependencies holds the number of direct predecessors for each system, while
  // system_dependents lists the positions of its successors. Without constraints the counts are 0
  // and the lists are empty.
  EXPECT_EQ(b.schedule.executable().system_dependencies, (std::vector<std::size_t>{0, 0, 0}));
  for (const auto& dependents : b.schedule.executable().system_dependents) EXPECT_TRUE(dependents.empty());
  EXPECT_EQ(b.run(), (std::vector<std::string>{"y", "z", "x"})) << "the same order in every run";
}

TEST(EcsScheduleBuild, RedundantOrderingIsReducedAway) {
  Built b;
  // The chain gives a to b and b to c. Ordering a before SetC adds a to c once the set is replaced
  // by its member, and that edge is already implied by the path through b.
  b.schedule.add_systems(group(into_configs(logger(b.log, "a")).before(SetC{}), logger(b.log, "b"),
                               into_configs(logger(b.log, "c")).in_set(SetC{}))
                             .chain());
  EXPECT_EQ(b.run(), (std::vector<std::string>{"a", "b", "c"}));
  const SystemSchedule& exe = b.schedule.executable();
  // Positions 0, 1 and 2 are a, b and c. Had the implied edge been kept, a would list {1, 2} and c
  // would count 2 dependencies instead of 1.
  EXPECT_EQ(exe.system_dependents[0], (std::vector<std::size_t>{1}));
  EXPECT_EQ(exe.system_dependencies[2], 1u);
}

TEST(EcsScheduleBuild, OrderingThroughAnEmptySetSurvives) {
  Built b;
  b.schedule.add_systems(into_configs(logger(b.log, "x")).in_set(SetB{}));
  b.schedule.add_systems(into_configs(logger(b.log, "y")).in_set(SetC{}));
  // Establishes the unconstrained order first. It is the opposite of the one expected below, so
  // the later result can't come about by chance.
  EXPECT_EQ(b.run(), (std::vector<std::string>{"y", "x"}));

  // SetA has no systems, yet SetB before SetA before SetC must still place x before y. Dropping an
  // empty set together with its edges would lose that order. The change comes after a run, so the
  // next run has to rebuild.
  b.schedule.configure_sets(into_configs(SetA{}).after(SetB{}).before(SetC{}));
  EXPECT_EQ(b.run(), (std::vector<std::string>{"x", "y"}));
}

TEST(EcsScheduleBuild, ReportsEachBuildErrorWithItsText) {
  // The node name with its containing set, as get_node_name prints it for a system placed in SetA.
  const std::string in_a = fmt::format("{} (in set SetA)", SYSTEM);
  struct Case {
    const char* what;
    void (*configure)(Schedule&, RunLog);
    std::string text;
  };
  const Case cases[] = {
      {"a set ordered before itself",
       [](Schedule& s, RunLog) { s.configure_sets(into_configs(SetA{}).before(SetA{})); },
       "system set `SetA` has been told to run before itself"},
      {"two sets ordered both ways",
       [](Schedule& s, RunLog) {
         // The chain orders SetA before SetB and the next call orders SetB before SetA, which
         // closes a cycle of two. Neither call is wrong by itself, so the problem can only be
         // found when the whole graph is examined.
         s.configure_sets(group(SetA{}, SetB{}).chain());
         s.configure_sets(into_configs(SetB{}).before(SetA{}));
       },
       "schedule has 1 before/after cycle(s):\n"
       "cycle 1: system set `SetA` must run before itself\n"
       "system set `SetA`\n"
       " ... which must run before system set `SetB`\n"
       " ... which must run before system set `SetA`\n"
       "\n"},
      {"a set inside itself", [](Schedule& s, RunLog) { s.configure_sets(into_configs(SetA{}).in_set(SetA{})); },
       "system set `SetA` contains itself"},
      {"a system ordered against its own set",
       [](Schedule& s, RunLog l) { s.add_systems(into_configs(logger(l, "a")).in_set(SetA{}).before(SetA{})); },
       fmt::format("system `{}` and system set `SetA` have both `in_set` and `before`-`after` relationships (these "
                   "might be transitive). This combination is unsolvable as a system cannot run before or after a "
                   "set it belongs to.",
                   in_a)},
      {"a system ordered against a set holding it through a nested set",
       [](Schedule& s, RunLog l) {
         // The system is put only in SetB and reaches SetA through nesting, so membership has to
         // be followed transitively. Because the order is "after", the edge starts at SetA, and
         // the message therefore names the set first and the system second.
         s.configure_sets(into_configs(SetB{}).in_set(SetA{}));
         s.add_systems(into_configs(logger(l, "a")).in_set(SetB{}).after(SetA{}));
       },
       fmt::format("system set `SetA` and system `{} (in sets SetA, SetB)` have both `in_set` and `before`-`after` "
                   "relationships (these might be transitive). This combination is unsolvable as a system cannot run "
                   "before or after a set it belongs to.",
                   SYSTEM)},
      {"two ordered sets sharing a system",
       [](Schedule& s, RunLog l) {
         // The sets are ordered and the system is in both, so it would have to run before itself.
         s.configure_sets(into_configs(SetA{}).before(SetB{}));
         s.add_systems(into_configs(logger(l, "a")).in_set(SetA{}).in_set(SetB{}));
       },
       "`SetA` and `SetB` have a `before`-`after` relationship (which may be transitive) but share systems."},
      {"ordering against a system-type set with two systems",
       [](Schedule& s, RunLog l) {
         // Adding the same function twice makes two instances in one system-type set. Having both
         // is allowed; the error arises from the third system, which orders itself against that
         // set.
         s.add_systems(into_system<plain>());
         s.add_systems(into_system<plain>());
         s.add_systems(into_configs(logger(l, "a")).after(system_type_set<plain>()));
       },
       "Tried to order against `SystemTypeSet(fn Enable the debug feature to see the name())` in a schedule that has "
       "more than one `SystemTypeSet(fn Enable the debug feature to see the name())` instance. `SystemTypeSet(fn "
       "Enable the debug feature to see the name())` is a `SystemTypeSet` and cannot be used for ordering if "
       "ambiguous. Use a different set without this restriction."},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps the configuration of one from leaking into the next.
    Built b;
    c.configure(b.schedule, b.log);
    EXPECT_EQ(b.error_text(), c.text) << c.what;
  }
}

TEST(EcsScheduleBuild, ASystemTypeSetWithOneSystemOrdersThatSystem) {
  Built b;
  b.world.insert_resource(Position{});
  // The ordering names the set before plain itself is added, so the reference must be resolved at
  // build time and not when the config is given.
  b.schedule.add_systems(into_configs(logger(b.log, "after")).after(system_type_set<plain>()));
  b.schedule.add_systems(into_system<plain>());
  ASSERT_TRUE(b.initialize());
  const SystemSchedule& exe = b.schedule.executable();
  ASSERT_EQ(exe.systems.size(), 2u);
  // Position 1 has one predecessor, so it is the later of the two. The edge to the type set has
  // become an edge to its single system.
  EXPECT_EQ(exe.system_dependencies[1], 1u) << "the logger runs after the function's one instance";
}

TEST(EcsScheduleBuild, RunAbortsWithTheBuildError) {
  Built b;
  b.schedule.configure_sets(into_configs(SetA{}).before(SetA{}));
  // run has no error result to return, so a failed build surfaces as a panic whose text puts the
  // schedule label before the build error.
  EXPECT_EQ(panic_text([&] { b.schedule.run(b.world); }),
            "Error when initializing schedule TestSchedule: system set `SetA` has been told to run before itself");
  // The flag must be cleared only by a successful build. If a failed one cleared it, the next run
  // would treat the schedule as up to date.
  EXPECT_TRUE(b.schedule.graph().changed) << "the next run tries again";
}

TEST(EcsScheduleBuild, RedundantMembershipFollowsTheHierarchySetting) {
  // The same redundant setup is built at three levels: Ignore drops the finding, Warn stores and
  // logs it but still builds, and Error fails the build.
  for (LogLevel level : {LogLevel::Ignore, LogLevel::Warn, LogLevel::Error}) {
    Built b;
    ScheduleBuildSettings settings;
    settings.hierarchy_detection = level;
    b.schedule.set_build_settings(settings);
    b.schedule.configure_sets(into_configs(SetB{}).in_set(SetA{}));
    // The system is already in SetA by way of SetB, so its direct membership in SetA is the
    // redundant edge.
    b.schedule.add_systems(into_configs(logger(b.log, "a")).in_set(SetB{}).in_set(SetA{}));
    // Must exist before the build below, because the warning is logged while building.
    platform::log::CaptureLogs logs;
    const std::string text = b.error_text();
    const std::string warning = fmt::format(
        "hierarchy contains redundant edge(s) -- system `{} (in sets SetA, SetB)` cannot be child of system set "
        "`SetA`, longer path exists\n",
        SYSTEM);
    switch (level) {
      case LogLevel::Ignore:
        EXPECT_EQ(text, "<built>");
        EXPECT_TRUE(b.schedule.warnings().empty());
        break;
      case LogLevel::Warn:
        EXPECT_EQ(text, "<built>");
        // Stops the test here if the list is empty, since the next line reads element 0.
        ASSERT_EQ(b.schedule.warnings().size(), 1u);
        EXPECT_EQ(b.schedule.graph().to_string(b.schedule.warnings()[0], b.world), warning);
        ASSERT_EQ(logs.records().size(), 1u);
        EXPECT_EQ(logs.records()[0].message, "TestSchedule schedule built successfully, however: " + warning);
        EXPECT_EQ(logs.records()[0].target, "kelvra_ecs::schedule::schedule");
        break;
      case LogLevel::Error:
        // The error text equals the warning text, as a warning raised to an error adds no wording
        // of its own.
        EXPECT_EQ(text, warning);
        break;
    }
  }
}

TEST(EcsScheduleBuild, SetConditionsReachSystemsInNestedSets) {
  Built b;
  auto yes = std::make_shared<bool>(true);
  b.schedule.configure_sets(into_configs(SetA{}).run_if(logging_condition(b.log, "cond", yes)));
  b.schedule.configure_sets(into_configs(SetB{}).in_set(SetA{}));
  // The chain fixes the positions: nested is 0, direct is 1 and outside is 2. The bit sets below
  // are indexed by these positions.
  b.schedule.add_systems(group(into_configs(logger(b.log, "nested")).in_set(SetB{}),
                               into_configs(logger(b.log, "direct")).in_set(SetA{}), logger(b.log, "outside"))
                             .chain());
  ASSERT_TRUE(b.initialize());
  const SystemSchedule& exe = b.schedule.executable();
  // SetB has no condition and gets no entry, so SetA is the one recorded set and has index 0.
  ASSERT_EQ(exe.set_ids.size(), 1u);
  // Members are collected through nested sets, so nested is included although it was placed only
  // in SetB. Missing it would let the system run when the condition of SetA is false.
  EXPECT_EQ(exe.systems_in_sets_with_conditions[0].ones(), (std::vector<std::size_t>{0, 1}));
  // The same relation seen from the other side: for each system, the indexes of the conditional
  // sets that hold it. Both tables must agree.
  EXPECT_TRUE(exe.sets_with_conditions_of_systems[0].contains(0));
  EXPECT_TRUE(exe.sets_with_conditions_of_systems[1].contains(0));
  EXPECT_FALSE(exe.sets_with_conditions_of_systems[2].contains(0));
}

// ---- sync points -----------------------------------------------------------------

TEST(EcsScheduleSyncPoints, OneSyncPointPerDistanceSitsBetweenDeferredWorkAndItsDependents) {
  // The four systems are queue_command, one sync system, b and c. Both loggers are equally far
  // behind the deferred work, so they share the sync point instead of getting one each.
  Built b;
  b.schedule.add_systems(group(into_system<queue_command>(), group(logger(b.log, "b"), logger(b.log, "c"))).chain());
  ASSERT_TRUE(b.initialize());
  const SystemSchedule& exe = b.schedule.executable();
  ASSERT_EQ(exe.systems.size(), 4u);
  EXPECT_EQ(b.apply_deferred_count(), 1u);
  // queue_command runs first, then the sync point, then both dependents.
  EXPECT_EQ(exe.system_dependents[0].size(), 1u);
  const std::size_t sync = exe.system_dependents[0][0];
  EXPECT_TRUE(is_apply_deferred(*exe.systems[sync].system));
  EXPECT_EQ(exe.system_dependents[sync].size(), 2u);
  // Keeps the key and not the position, because positions may shift when the schedule is rebuilt
  // with another system.
  const SystemKey sync_key = exe.system_ids[sync];

  // A rebuild reuses the sync system it made.
  b.schedule.add_systems(logger(b.log, "late"));
  ASSERT_TRUE(b.initialize());
  EXPECT_EQ(b.apply_deferred_count(), 1u);
  const auto& ids = b.schedule.executable().system_ids;
  // Finding the old key shows that the sync system was kept. A count of 1 alone would also hold if
  // it had been replaced by a new one.
  EXPECT_NE(std::find(ids.begin(), ids.end(), sync_key), ids.end());
}

TEST(EcsScheduleSyncPoints, SystemsWithoutDeferredWorkGetNoSyncPoint) {
  Built b;
  // An ordering edge alone is no reason for a sync point; the earlier system must also have
  // deferred work to apply.
  b.schedule.add_systems(group(logger(b.log, "a"), logger(b.log, "b")).chain());
  ASSERT_TRUE(b.initialize());
  EXPECT_EQ(b.apply_deferred_count(), 0u);
}

TEST(EcsScheduleSyncPoints, AnExplicitApplyDeferredIsUsedInsteadOfANewOne) {
  Built b;
  // queue_command reaches b in two ways: directly through SetB, and through the ApplyDeferred in
  // the chain. The direct edge needs a sync point, which the explicit one can provide, so the
  // count stays at 1.
  b.schedule.add_systems(group(into_configs(into_system<queue_command>()).before(SetB{}), ApplyDeferred{},
                               into_configs(logger(b.log, "b")).in_set(SetB{}))
                             .chain());
  ASSERT_TRUE(b.initialize());
  EXPECT_EQ(b.apply_deferred_count(), 1u);
  const SystemSchedule& exe = b.schedule.executable();
  EXPECT_EQ(exe.system_dependents[0].size(), 1u) << "the direct edge now runs through the explicit sync point";
}

TEST(EcsScheduleSyncPoints, TheBuildSettingsCanTurnThePassOff) {
  Built b;
  ScheduleBuildSettings settings;
  // With the same shape of chain the pass would otherwise insert a sync point, so a count of 0
  // shows that the setting took effect. It has to be set before the build.
  settings.auto_insert_apply_deferred = false;
  b.schedule.set_build_settings(settings);
  b.schedule.add_systems(group(into_system<queue_command>(), logger(b.log, "b")).chain());
  ASSERT_TRUE(b.initialize());
  EXPECT_EQ(b.apply_deferred_count(), 0u);
}

TEST(EcsScheduleSyncPoints, ApplyingAtTheSyncPointShowsTheWorkToDependents) {
  Built b;
  bool seen = false;
  // The optional parameter lets the second system run even when Queued is missing, so a missing
  // sync point shows as seen staying false. The lambda writes through a reference, so seen must
  // outlive the run.
  b.schedule.add_systems(
      group(into_system<queue_command>(), into_system([&seen](std::optional<Res<Queued>> p) { seen = p.has_value(); }))
          .chain());
  b.schedule.set_executor_kind(ExecutorKind::SingleThreaded);
  b.run();
  EXPECT_TRUE(seen);
}

// ---- ambiguity ---------------------------------------------------------------------

TEST(EcsScheduleAmbiguity, ReportsUnorderedConflictsUnlessExempted) {
  struct Case {
    const char* what;
    void (*configure)(Schedule&, World&);
    std::size_t conflicts;
    // False means that the conflict is expected to have no component list, which stands for access
    // to the whole world.
    bool lists_position;
  };
  // An exemption on one side is enough: write_position names SetB and the other system is merely a
  // member. Naming SetC, which holds no systems, exempts nothing. Allowing Position to be
  // ambiguous removes a conflict on that component, but not the conflict with an exclusive system,
  // since that one isn't tied to a component.
  const Case cases[] = {
      {"two writers", [](Schedule& s, World&) { s.add_systems(group(into_system<write_position>(), into_system<also_write_position>())); }, 1, true},
      {"an ignored component",
       [](Schedule& s, World& w) {
         w.allow_ambiguous_component<Position>();
         s.add_systems(group(into_system<write_position>(), into_system<also_write_position>()));
       },
       0, false},
      {"exempted through a set",
       [](Schedule& s, World&) {
         s.add_systems(into_configs(into_system<write_position>()).ambiguous_with(SetB{}));
         s.add_systems(into_configs(into_system<also_write_position>()).in_set(SetB{}));
       },
       0, false},
      {"an exemption naming a set without systems",
       [](Schedule& s, World&) {
         s.add_systems(into_configs(into_system<write_position>()).ambiguous_with(SetC{}));
         s.add_systems(into_system<also_write_position>());
       },
       1, true},
      {"ordered", [](Schedule& s, World&) { s.add_systems(group(into_system<write_position>(), into_system<also_write_position>()).chain()); }, 0, false},
      {"an exclusive system, ignored ids or not",
       [](Schedule& s, World& w) {
         w.allow_ambiguous_component<Position>();
         s.add_systems(group(into_system<write_position>(), into_system([](World&) {})));
       },
       1, false},
  };
  platform::log::CaptureLogs logs;
  for (const Case& c : cases) {
    Built b;
    ScheduleBuildSettings settings;
    // Warn lets the build succeed, so the conflicts can be read from the graph afterwards.
    settings.ambiguity_detection = LogLevel::Warn;
    b.schedule.set_build_settings(settings);
    c.configure(b.schedule, b.world);
    ASSERT_TRUE(b.initialize()) << c.what;
    const std::vector<SystemConflict>& conflicts = b.schedule.graph().conflicting_systems;
    ASSERT_EQ(conflicts.size(), c.conflicts) << c.what;
    // Conflicts are gathered into one warning, so there is at most one however many pairs are
    // found.
    EXPECT_EQ(b.schedule.warnings().size(), c.conflicts == 0 ? 0u : 1u) << c.what;
    // The checks below read element 0 of both lists, which exist only when a conflict was found.
    if (c.conflicts == 0) continue;
    // Registering Position again is expected to return the id the systems already use, which makes
    // it usable as the expected value.
    const std::vector<ComponentId> expected =
        c.lists_position ? std::vector<ComponentId>{b.world.register_component<Position>()} : std::vector<ComponentId>{};
    EXPECT_EQ(conflicts[0].components, expected) << c.what;
    if (!c.lists_position) {
      const std::string text = b.schedule.graph().to_string(b.schedule.warnings()[0], b.world);
      EXPECT_TRUE(text.ends_with("    conflict on: kelvra_ecs::world::World\n")) << text;
    }
  }
}

TEST(EcsScheduleAmbiguity, AnErrorLevelFailsTheBuild) {
  Built b;
  ScheduleBuildSettings settings;
  settings.ambiguity_detection = LogLevel::Error;
  b.schedule.set_build_settings(settings);
  b.schedule.add_systems(group(into_system<write_position>(), into_system<also_write_position>()));
  // The text names both systems alike, so one argument fills both places. The component name is
  // looked up through the world passed by error_text.
  EXPECT_EQ(b.error_text(),
            fmt::format("1 pairs of systems with conflicting data access have indeterminate execution order. Consider "
                        "adding `before`, `after`, or `ambiguous_with` relationships between these:\n"
                        " -- {0} and {0}\n"
                        "    conflict on: [DebugName]\n",
                        SYSTEM));
}

TEST(EcsScheduleNames, ContainingSetsAreListedSortedAndWithoutSystemTypeSets) {
  Built b;
  b.schedule.configure_sets(into_configs(SetB{}).in_set(SetA{}));
  b.schedule.configure_sets(into_configs(SetC{}).in_set(SetA{}));
  // Adds the system straight to the graph without a build, so names must come from the declared
  // hierarchy alone.
  const ProcessConfigsResult added = b.schedule.graph().process_configs(
      into_configs(logger(b.log, "a")).in_set(SetB{}).in_set(SetC{}), true);
  const NodeId node = added.nodes[0];
  // SetA is reached through both SetB and SetC but is listed once, and it appears although the
  // system was never put in it directly.
  EXPECT_EQ(b.schedule.graph().get_node_name(node), fmt::format("{} (in sets SetA, SetB, SetC)", SYSTEM));
  // Passing false leaves out the set list and gives the bare system name.
  EXPECT_EQ(b.schedule.graph().get_node_name_inner(node, false), SYSTEM);

  // A function system belongs to its own system-type set. Listing that set would only repeat the
  // name, so the result has no suffix at all.
  const ProcessConfigsResult single = b.schedule.graph().process_configs(into_configs(into_system<plain>()), true);
  EXPECT_EQ(b.schedule.graph().get_node_name(single.nodes[0]), SYSTEM) << "its own type set is not listed";
}

}  // namespace schedule_graph_test
}  // namespace kelvra_ecs
