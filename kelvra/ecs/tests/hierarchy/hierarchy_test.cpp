/*
 * Checks that the two sides of the parent and child relationship stay in step: `ChildOf` on the
 * child and the ordered `Children` list on the parent. Tests change one side through the world, an
 * entity handle or queued commands, and component hooks are expected to update the other. The
 * fixture reads both sides back and can compare them across the whole world. Later parts cover
 * suppressed hooks, walking descendants, change detection and cloning. Tests that queue commands
 * or clean-up work must apply or flush it before they look at the result.
 */
#include "kelvra_ecs/hierarchy/hierarchy.hpp"

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/world/command_queue.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/component/component_clone.hpp"
#include "kelvra_ecs/entity/entity_mapper.hpp"
#include "kelvra_ecs/hierarchy/descendant_iter.hpp"
#include "kelvra_ecs/query/query.hpp"
#include "kelvra_ecs/query/query_filter.hpp"
#include "kelvra_ecs/query/query_state.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/log/log.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/base/panic.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_ecs {
namespace hierarchy_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The value matters only in tests that must tell one entity from another; elsewhere the component
// just gives an entity some content.
struct Tag {
  int value = 0;
};

// Filters by level and target, so unrelated log output cannot disturb the exact message lists that
// tests compare against.
std::vector<std::string> warnings(const platform::log::CaptureLogs& logs, std::string_view target) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == target) out.push_back(record.message);
  }
  return out;
}

// A new world is made for each test, so entity counts can be checked as exact numbers.
class EcsHierarchy : public ::testing::Test {
 protected:
  // The entity's children, or absent when it has no Children component.
  std::optional<std::vector<Entity>> children_of(Entity parent) {
    const Children* children = world.get<Children>(parent);
    if (children == nullptr) return std::nullopt;
    // The list is copied out, because later changes to the world may alter or remove the component
    // it came from.
    return std::vector<Entity>(children->begin(), children->end());
  }
  std::optional<Entity> parent_of(Entity child) {
    const ChildOf* child_of = world.get<ChildOf>(child);
    return child_of ? std::optional(child_of->parent()) : std::nullopt;
  }
  // `ChildOf` arrives in the same bundle as the tag, so the child is already listed by its parent
  // when this returns.
  Entity spawn_child(Entity parent) { return world.spawn(bundle(Tag{}, ChildOf(parent))).id(); }

  // Both sides agree: every ChildOf is listed once by its parent, every
  // listed child names that parent, and no Children list is empty.
  void expect_consistent() {
    // Each side is walked separately, since a fault on one side can be invisible from the other: a
    // stale list entry, for example, does not show when only the `ChildOf` components are visited.
    QueryState<std::tuple<Entity, const ChildOf&>> children(world);
    children.query(world).for_each([&](Entity child, const ChildOf& child_of) {
      const Children* listed = world.get<Children>(child_of.parent());
      // ASSERT_NE leaves only this lambda, so a missing list is not read and the walk goes on with
      // the next child.
      ASSERT_NE(listed, nullptr) << "parent of " << child.to_u64() << " has no Children";
      EXPECT_EQ(std::count(listed->begin(), listed->end(), child), 1);
    });
    QueryState<std::tuple<Entity, const Children&>> parents(world);
    parents.query(world).for_each([&](Entity parent, const Children& list) {
      EXPECT_FALSE(list.is_empty()) << "empty Children on " << parent.to_u64();
      for (Entity child : list) EXPECT_EQ(parent_of(child), parent);
    });
  }

  World world;
};

TEST_F(EcsHierarchy, InsertingChildOfListsChildrenInInsertOrder) {
  const Entity parent = world.spawn(Tag{}).id();
  const Entity c = spawn_child(parent);
  EXPECT_EQ(children_of(parent), std::vector{c});
  const Entity d = world.spawn_empty().id();
  // The second child gets its parent after it was spawned, which must list it in the same way as a
  // spawn with `ChildOf` in the bundle.
  world.entity_mut(d).insert(ChildOf(parent));
  EXPECT_EQ(children_of(parent), (std::vector{c, d}));
  expect_consistent();
}

TEST_F(EcsHierarchy, ParentReservedByCommandsGetsItsChildren) {
  CommandQueue queue;
  Commands commands(queue, world.entities());
  // `spawn` hands out the id at once, while the entity itself is built when the queue is applied.
  // The child can therefore name its parent before either of them has any components.
  const Entity parent = commands.spawn(Tag{}).id();
  const Entity child = commands.spawn(bundle(Tag{}, ChildOf(parent))).id();
  queue.apply(world);
  EXPECT_EQ(children_of(parent), std::vector{child});
  expect_consistent();
}

TEST_F(EcsHierarchy, ReparentingMovesTheChildAndDropsAnEmptiedList) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity q = world.spawn(Tag{}).id();
  const Entity a = spawn_child(p);
  const Entity b = spawn_child(p);
  const Entity c = spawn_child(p);

  // Inserting over an existing `ChildOf` first takes the child off the old list and then appends
  // it to the new one. Taking b out of [a, b, c] leaves [a, c] in order.
  world.entity_mut(b).insert(ChildOf(q));
  EXPECT_EQ(children_of(p), (std::vector{a, c}));
  EXPECT_EQ(children_of(q), std::vector{b});

  world.entity_mut(a).insert(ChildOf(q));
  world.entity_mut(c).insert(ChildOf(q));
  // Once a and c have moved too, p has no component at all rather than an empty list. On q they
  // follow b in the order they were moved.
  EXPECT_EQ(children_of(p), std::nullopt);
  EXPECT_EQ(children_of(q), (std::vector{b, a, c}));
  expect_consistent();
}

TEST_F(EcsHierarchy, RemovingChildOfDetachesAndTheLastRemovalDropsChildren) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity a = spawn_child(p);
  const Entity b = spawn_child(p);
  world.entity_mut(a).remove<ChildOf>();
  EXPECT_EQ(children_of(p), std::vector{b});
  world.entity_mut(b).remove<ChildOf>();
  EXPECT_EQ(children_of(p), std::nullopt);
  // Losing the parent link only detaches a child; the entity itself stays alive.
  EXPECT_TRUE(world.get_entity(a).has_value());
  EXPECT_TRUE(world.get_entity(b).has_value());
  expect_consistent();
}

// The clean-up queued for an emptied list checks again when it runs: a child
// listed in between keeps the list.
TEST_F(EcsHierarchy, EmptiedListRefilledBeforeItsCleanUpStays) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity a = spawn_child(p);
  const Entity b = world.spawn(Tag{}).id();
  // With hooks skipped, b names p as its parent but is not yet on p's list. This allows the test
  // to add it by hand between the emptying and the clean-up.
  world.entity_mut(b).insert_with_caller(ChildOf(p), InsertPolicy::ReplaceExisting, RelationshipHookMode::Skip);
  // The hook is called directly so that the removal it queues stays pending. Ordinary entity
  // operations would leave no gap in which to step in.
  ChildOf::on_replace(world.as_deferred(), HookContext{a, *world.component_id<ChildOf>()});
  // Present but empty: an absent value here would mean the clean-up had already run and the test
  // had missed its moment.
  ASSERT_EQ(children_of(p), std::vector<Entity>{});
  world.get_mut<Children>(p)->add_source(b);
  world.flush();
  EXPECT_EQ(children_of(p), std::vector{b});

  // The same steps without a refill, to show that the queued clean-up does remove a list that is
  // still empty.
  ChildOf::on_replace(world.as_deferred(), HookContext{b, *world.component_id<ChildOf>()});
  world.flush();
  EXPECT_EQ(children_of(p), std::nullopt);
}

TEST_F(EcsHierarchy, RemovingChildrenDetachesEveryChild) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity a = spawn_child(p);
  const Entity b = spawn_child(p);
  // The link also breaks from the parent's side: removing the list takes `ChildOf` off the
  // children it named.
  world.entity_mut(p).remove<Children>();
  EXPECT_EQ(parent_of(a), std::nullopt);
  EXPECT_EQ(parent_of(b), std::nullopt);
  EXPECT_EQ(children_of(p), std::nullopt);
}

TEST_F(EcsHierarchy, DespawningAParentDespawnsItsWholeSubtree) {
  const Entity root = world.spawn(Tag{}).id();
  const Entity p = spawn_child(root);
  const Entity sibling = spawn_child(root);
  const Entity a = spawn_child(p);
  const Entity b = spawn_child(p);
  const Entity a1 = spawn_child(a);
  const Entity a2 = spawn_child(a1);

  // The subtree below p is three levels deep, a to a1 to a2, so the despawn has to carry on past
  // direct children. Six entities go, and root and sibling remain, which gives the count of 2.
  world.despawn(p);
  for (Entity gone : {p, a, b, a1, a2}) EXPECT_FALSE(world.get_entity(gone).has_value());
  EXPECT_EQ(children_of(root), std::vector{sibling});
  EXPECT_EQ(world.entities().len(), 2u);
  expect_consistent();
}

TEST_F(EcsHierarchy, ChildOfItselfIsRemovedWithAWarning) {
  const Entity c = world.spawn(Tag{}).id();
  // Logs are captured from here so that only the insertion under test can add a warning.
  platform::log::CaptureLogs logs;
  world.entity_mut(c).insert(ChildOf(c));
  EXPECT_EQ(parent_of(c), std::nullopt);
  EXPECT_EQ(children_of(c), std::nullopt);
  EXPECT_THAT(warnings(logs, "kelvra_ecs::relationship"),
              ElementsAre(fmt::format("The {0}({1}) relationship on entity {1} points to itself. The invalid {0} "
                                      "relationship has been removed.",
                                      DebugName::DISPLAY, c)));
}

TEST_F(EcsHierarchy, ChildOfAMissingParentIsRemovedWithAWarning) {
  const Entity gone = world.spawn(Tag{}).id();
  // The id has to come from a despawned entity. One that is merely reserved counts as a valid
  // parent, as `AReservedParentCountsAsValid` shows.
  world.despawn(gone);
  const Entity c = world.spawn(Tag{}).id();
  platform::log::CaptureLogs logs;
  world.entity_mut(c).insert(ChildOf(gone));
  EXPECT_EQ(parent_of(c), std::nullopt);
  EXPECT_THAT(warnings(logs, "kelvra_ecs::relationship"),
              ElementsAre(fmt::format("The {0}({1}) relationship on entity {2} relates to an entity that does not "
                                      "exist. The invalid {0} relationship has been removed.",
                                      DebugName::DISPLAY, gone, c)));
}

// Reuses the hierarchy fixture and runs its tests once per hook mode.
class EcsHierarchyHookMode : public EcsHierarchy, public ::testing::WithParamInterface<RelationshipHookMode> {};

// Under RunUnlessLinked and Skip no relationship hook of ChildOf or Children
// runs: neither side is touched when inserting, replacing or overwriting.
TEST_P(EcsHierarchyHookMode, SuppressesTheRelationshipHooks) {
  const RelationshipHookMode mode = GetParam();
  const Entity p = world.spawn(Tag{}).id();
  const Entity q = world.spawn(Tag{}).id();
  const Entity c = world.spawn(Tag{}).id();

  world.entity_mut(c).insert_with_caller(ChildOf(p), InsertPolicy::ReplaceExisting, mode);
  EXPECT_EQ(parent_of(c), p);
  EXPECT_EQ(children_of(p), std::nullopt);

  const Entity d = spawn_child(q);
  // d was listed by q with hooks running. Overwriting its parent without them leaves q's entry
  // stale and p without a list, so whoever uses these modes has to bring both sides back in step.
  world.entity_mut(d).insert_with_caller(ChildOf(p), InsertPolicy::ReplaceExisting, mode);
  EXPECT_EQ(children_of(q), std::vector{d});
  EXPECT_EQ(children_of(p), std::nullopt);

  const Entity e = spawn_child(q);
  // q's list is replaced by an empty one while e still names q, so the two sides disagree here as
  // well. That is why this test does not call `expect_consistent`.
  world.entity_mut(q).insert_with_caller(Children(), InsertPolicy::ReplaceExisting, mode);
  EXPECT_EQ(parent_of(e), q);
}

INSTANTIATE_TEST_SUITE_P(Modes, EcsHierarchyHookMode,
                         ::testing::Values(RelationshipHookMode::RunUnlessLinked, RelationshipHookMode::Skip));

// Offers only the constant that the hook decision depends on, with the opposite value to that of
// `Children`.
struct Unlinked {
  static constexpr bool LINKED_SPAWN = false;
};

// Run and Skip give the same answer for both kinds of target. RunUnlessLinked is the one that
// depends on the type: false for `Children`, whose spawning is linked, and true for `Unlinked`.
TEST(EcsRelationshipHookMode, RunsOnlyWhenAllowedForTheTargetKind) {
  EXPECT_TRUE(relationship_hooks_run<Children>(RelationshipHookMode::Run));
  EXPECT_FALSE(relationship_hooks_run<Children>(RelationshipHookMode::RunUnlessLinked));
  EXPECT_FALSE(relationship_hooks_run<Children>(RelationshipHookMode::Skip));
  EXPECT_TRUE(relationship_hooks_run<Unlinked>(RelationshipHookMode::Run));
  EXPECT_TRUE(relationship_hooks_run<Unlinked>(RelationshipHookMode::RunUnlessLinked));
  EXPECT_FALSE(relationship_hooks_run<Unlinked>(RelationshipHookMode::Skip));
}

// `F` filters the entities whose lists may be read. The default empty tuple sets no condition.
template <class F = std::tuple<>>
std::vector<Entity> descendants(World& world, Entity root) {
  // The query matches only entities that have `Children`, so an entity without any is a leaf.
  // State and query are named locals so that both last for the whole walk.
  QueryState<const Children&, F> state(world);
  auto query = state.query(world);
  std::vector<Entity> out;
  for (Entity entity : DescendantIter<F>(query, root)) out.push_back(entity);
  return out;
}

TEST_F(EcsHierarchy, DescendantsComeLevelByLevelInListOrder) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity a = spawn_child(p);
  const Entity b = spawn_child(p);
  const Entity a1 = spawn_child(a);
  EXPECT_THAT(descendants(world, p), ElementsAre(a, b, a1));

  const Entity b1 = spawn_child(b);
  const Entity a11 = spawn_child(a1);
  const Entity a2 = spawn_child(a);
  // The lists are p: [a, b], a: [a1, a2], b: [b1], a1: [a11]. The walk finishes a level before
  // going deeper, so a2 comes ahead of b1 although it was spawned later, and a11 is last. The root
  // itself is not yielded.
  EXPECT_THAT(descendants(world, p), ElementsAre(a, b, a1, a2, b1, a11));
  EXPECT_THAT(descendants(world, b1), IsEmpty());
}

TEST_F(EcsHierarchy, DescendantsStopBelowEntitiesTheQueryRejects) {
  struct Pruned {};
  const Entity p = world.spawn(Tag{}).id();
  const Entity a = spawn_child(p);
  const Entity b = spawn_child(p);
  spawn_child(a);
  const Entity b1 = spawn_child(b);
  world.entity_mut(a).insert(Pruned{});
  // a is still yielded because p's list names it and p passes the filter. Only a's own list goes
  // unread, so its child is missing from the result.
  EXPECT_THAT(descendants<Without<Pruned>>(world, p), ElementsAre(a, b, b1));
}

// Only self-parenting is refused, so parent links can close a loop through
// two entities. The walk still yields each entity once and ends, and
// despawning one member takes the other with it without looping.
TEST_F(EcsHierarchy, ParentCycleIsWalkedOnceAndDespawnsCleanly) {
  const Entity a = world.spawn(Tag{}).id();
  const Entity b = spawn_child(a);
  const Entity b1 = spawn_child(b);
  // Closes the loop: a lists b, and b now lists b1 and then a.
  world.entity_mut(a).insert(ChildOf(b));
  ASSERT_EQ(children_of(b), (std::vector{b1, a}));
  ASSERT_EQ(children_of(a), std::vector{b});

  // Starting from a, the walk reaches b and then b's list [b1, a]. The root counts as already
  // seen, so a is not yielded and the walk ends.
  EXPECT_THAT(descendants(world, a), ElementsAre(b, b1));
  EXPECT_THAT(descendants(world, b), ElementsAre(b1, a));

  // The despawn follows a's list to b and from there to b1 and back to a, which must not be
  // despawned a second time. Nothing is left in the world.
  world.despawn(a);
  EXPECT_FALSE(world.get_entity(b).has_value());
  EXPECT_FALSE(world.get_entity(b1).has_value());
  EXPECT_EQ(world.entities().len(), 0u);
}

TEST_F(EcsHierarchy, WorldHelpersBuildAndClearChildren) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity a = world.spawn(Tag{}).id();
  const Entity b = world.spawn(Tag{}).id();
  const Entity c = world.spawn(Tag{}).id();
  EntityWorldMut parent = world.entity_mut(p);
  parent.add_child(a);
  const std::vector<Entity> more{b, c};
  parent.add_children(more);
  // Holds the placeholder until the callback sets it. If the callback did not run, the comparison
  // of the lists below would fail.
  Entity spawned = PLACEHOLDER;
  parent.with_children([&](ChildSpawner& spawner) {
    EXPECT_EQ(spawner.target_entity(), p);
    spawned = spawner.spawn(Tag{7}).id();
  });
  // The handle must stay usable after the children are added, even though gaining `Children`
  // changes which components its entity has.
  EXPECT_FALSE(parent.is_despawned());
  EXPECT_TRUE(parent.contains<Children>());
  EXPECT_EQ(children_of(p), (std::vector{a, b, c, spawned}));
  EXPECT_EQ(world.get<Tag>(spawned)->value, 7);
  expect_consistent();

  // The three added children and the spawned one are despawned, not just detached, so p is the
  // only entity left.
  world.entity_mut(p).despawn_children();
  EXPECT_EQ(children_of(p), std::nullopt);
  EXPECT_EQ(world.entities().len(), 1u);
}

TEST_F(EcsHierarchy, AddingAMissingChildAborts) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity gone = world.spawn(Tag{}).id();
  world.despawn(gone);
  // A despawned child is treated as a caller's mistake and aborts, unlike a missing parent, which
  // only causes a warning and the removal of the link.
  EXPECT_THROW(world.entity_mut(p).add_child(gone), platform::base::Panic);
}

TEST_F(EcsHierarchy, AnAbortedAddKeepsTheHandlePlaced) {
  EntityWorldMut parent = world.spawn(Tag{1});
  // Puts a second entity with the same set of components beside the parent. A handle still
  // pointing at the parent's old place could then read 3 instead of 1.
  world.spawn(Tag{3});
  const Entity a = world.spawn_empty().id();
  const Entity gone = world.spawn_empty().id();
  world.despawn(gone);
  // The valid child comes first, so the parent has already gained its list and moved by the time
  // the missing one aborts the call.
  const std::vector<Entity> both{a, gone};
  EXPECT_THROW(parent.add_children(both), platform::base::Panic);
  ASSERT_NE(parent.get<Tag>(), nullptr);
  EXPECT_EQ(parent.get<Tag>()->value, 1) << "the handle follows the parent's move to an archetype with Children";
}

TEST_F(EcsHierarchy, AReservedParentCountsAsValid) {
  // The id is reserved but nothing has been spawned for it yet. Listing a child must still work
  // and give it a `Children` component.
  const Entity parent = world.entities().reserve_entity();
  const Entity child = world.spawn(ChildOf(parent)).id();
  EXPECT_EQ(children_of(parent), std::vector{child});
  expect_consistent();
}

TEST_F(EcsHierarchy, ParentListsAreMarkedChanged) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity q = world.spawn(Tag{}).id();
  const Entity c = world.spawn(ChildOf(p)).id();
  const Entity d = world.spawn(ChildOf(p)).id();
  // A third child keeps p's list from becoming empty. Without it, p would lose `Children` in the
  // second step and could no longer match the query.
  world.spawn(ChildOf(p));
  QueryState<Entity, Changed<Children>> changed(world);
  struct Step {
    std::function<void()> act;
    std::vector<Entity> expected;
  };
  // The steps run in this order on the same world. First c moves from p to q, which changes both
  // lists; then d leaves p, and q must not be reported again for its earlier change.
  for (const Step& step : {Step{[&] { world.entity_mut(c).insert(ChildOf(q)); }, {p, q}},
                           Step{[&] { world.entity_mut(d).remove<ChildOf>(); }, {p}}}) {
    const Tick before = world.change_tick();
    // Advancing the tick gives the step's changes a newer tick than `before`, so they fall inside
    // the window queried below and those of the previous step do not.
    world.increment_change_tick();
    step.act();
    std::vector<Entity> out;
    changed.query_with_ticks(world, before, world.change_tick()).for_each([&](Entity e) { out.push_back(e); });
    // Sorted by row, because the order in which the query visits entities is not under test. p was
    // spawned before q, so the expected lists are written in that order.
    std::sort(out.begin(), out.end(), [](Entity x, Entity y) { return x.index() < y.index(); });
    EXPECT_EQ(out, step.expected);
  }
}

TEST_F(EcsHierarchy, CommandHelpersApplyInOrder) {
  CommandQueue queue;
  Commands commands(queue, world.entities());
  const Entity existing = world.spawn(Tag{}).id();
  EntityCommands parent = commands.spawn(Tag{});
  std::vector<Entity> spawned;
  parent.with_children([&](ChildSpawnerCommands& spawner) {
    // The id is usable inside the callback although the spawn is still only queued.
    spawned.push_back(spawner.spawn(Tag{1}).id());
    spawned.push_back(spawner.spawn_empty().id());
  });
  parent.add_child(existing);
  queue.apply(world);
  // The list shows the order in which the commands were recorded: the two spawned children, then
  // the existing one added last.
  EXPECT_EQ(children_of(parent.id()), (std::vector{spawned[0], spawned[1], existing}));
  expect_consistent();

  // The same queue serves again after being applied. All three children are despawned, including
  // the one that was not spawned through commands, which leaves only the parent.
  commands.entity(parent.id()).despawn_children();
  queue.apply(world);
  EXPECT_EQ(children_of(parent.id()), std::nullopt);
  EXPECT_EQ(world.entities().len(), 1u);
}

TEST_F(EcsHierarchy, ParentWithoutTheComponentWarnsK0004Once) {
  struct Marked {};
  // Registered before the first `Marked` is inserted, so the check covers the insertions that
  // follow.
  world.register_component_hooks<Marked>().on_insert(&validate_parent_has_component);
  const Entity marked_parent = world.spawn(Marked{}).id();
  const Entity bare_parent = world.spawn(Tag{}).id();
  const Entity orphan = world.spawn(Tag{}).id();
  const Entity good = spawn_child(marked_parent);
  const Entity bad = spawn_child(bare_parent);

  platform::log::CaptureLogs logs;
  // The check runs when `Marked` is inserted. orphan has no parent and good has a marked one, so
  // both stay silent; only bad, whose parent has just a `Tag`, causes a warning. It is advice
  // only, and bad keeps the component.
  for (Entity entity : {orphan, good, bad}) world.entity_mut(entity).insert(Marked{});
  EXPECT_TRUE(world.entity_mut(bad).contains<Marked>());
  EXPECT_THAT(warnings(logs, "kelvra_ecs::hierarchy"),
              ElementsAre(fmt::format("warning[K0004]: Entity {0} with the {1} component has a parent ({2}) "
                                      "without {1}.\nThis will cause inconsistent behaviors! See: {3}",
                                      bad, DebugName::DISPLAY, bare_parent, error_help_address("K0004"))));
}

// Maps what it was told about, and every other id to itself.
class IdentityMapper final : public EntityMapper {
 public:
  Entity get_mapped(Entity source) override {
    // Falling back to the source id means that a lookup succeeds for entities that were not
    // cloned, and that an unchanged result shows nothing was recorded.
    const auto found = map.find(source);
    return found == map.end() ? source : found->second;
  }
  void set_mapped(Entity source, Entity target) override { map[source] = target; }

  EntityHashMap<Entity> map;
};

// One way of cloning a list. When `linked` is set it decides the outcome, and `moving` matters
// only without it. The name becomes the suffix of the test's name.
struct CloneCase {
  const char* name;
  bool linked;
  bool moving;
};

class EcsHierarchyClone : public EcsHierarchy, public ::testing::WithParamInterface<CloneCase> {
 protected:
  // Runs Children's clone behaviour for `source` onto `target` and returns
  // the list it wrote.
  std::vector<Entity> clone_children(Entity source, Entity target) {
    // The clone behaviour is looked up in the component's registered info, so the test runs the
    // one that `Children` was registered with.
    const ComponentInfo& info = *world.components().get_info(*world.component_id<Children>());
    PendingComponents pending;
    ComponentCloneCtx ctx(info.id(), info, source, target, pending, world.entities(), mapper, state);
    info.clone_behavior().custom(world.get<Children>(source), ctx);
    EXPECT_EQ(pending.size(), 1u);
    // Pending values are untyped, so the cast relies on the component id given to the context. The
    // list is copied before `pending` goes out of scope and takes the value with it.
    const auto& written = *static_cast<const Children*>(pending.values()[0]);
    return std::vector<Entity>(written.begin(), written.end());
  }

  // Members rather than locals, so that a test can set the mode before `clone_children` runs and
  // examine the queue and mappings afterwards.
  IdentityMapper mapper;
  EntityCloneState state;
};

TEST_P(EcsHierarchyClone, ChildrenCloneFollowsTheCloneMode) {
  const CloneCase& mode = GetParam();
  state.linked_cloning = mode.linked;
  state.moving = mode.moving;
  const Entity p = world.spawn(Tag{}).id();
  const Entity a = spawn_child(p);
  const Entity b = spawn_child(p);
  const Entity target = world.spawn(Tag{}).id();

  const std::vector<Entity> written = clone_children(p, target);
  if (mode.linked) {
    // The children are queued for cloning and the list names their clones.
    EXPECT_EQ(state.clone_queue, (std::deque{a, b}));
    EXPECT_EQ(written, (std::vector{mapper.get_mapped(a), mapper.get_mapped(b)}));
    // The mapper returns an unknown id unchanged, so the comparison above would also hold if no
    // clone had been recorded. This line rules that out.
    EXPECT_NE(written[0], a);
    EXPECT_TRUE(state.deferred.empty());
  } else if (mode.moving) {
    // The same children, re-pointed at the target once the move is done,
    // without the relationship hooks touching either list.
    EXPECT_EQ(written, (std::vector{a, b}));
    EXPECT_TRUE(state.clone_queue.empty());
    ASSERT_EQ(state.deferred.size(), 2u);
    // Steps are only stored during the clone and run here against the world, as they would be once
    // a move has finished.
    for (DeferredCloneStep& step : state.deferred) step(world, mapper);
    EXPECT_EQ(parent_of(a), target);
    EXPECT_EQ(parent_of(b), target);
    // Re-pointing the children does not touch p's list. The target has none because the written
    // list stayed in the pending components, which this test does not insert.
    EXPECT_EQ(children_of(p), (std::vector{a, b}));
    EXPECT_EQ(children_of(target), std::nullopt);
  } else {
    // A child can name only one parent, so a plain copy takes none of the source's children and
    // gets an empty list.
    EXPECT_THAT(written, IsEmpty());
    EXPECT_TRUE(state.clone_queue.empty());
    EXPECT_TRUE(state.deferred.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EcsHierarchyClone,
                         ::testing::Values(CloneCase{"Linked", true, false}, CloneCase{"Moving", false, true},
                                           CloneCase{"Copy", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EcsHierarchy, ChildOfClonesWithItsParentMapped) {
  const Entity p = world.spawn(Tag{}).id();
  const Entity c = spawn_child(p);
  const Entity p2 = world.spawn(Tag{}).id();
  const ComponentInfo& info = *world.components().get_info(*world.component_id<ChildOf>());
  IdentityMapper mapper;
  // Set up as if p had already been cloned to p2. Without the entry, the mapper would return p and
  // the clone would stay under the original parent.
  mapper.set_mapped(p, p2);
  EntityCloneState state;
  PendingComponents pending;
  ComponentCloneCtx ctx(info.id(), info, c, world.spawn_empty().id(), pending, world.entities(), mapper, state);
  info.clone_behavior().custom(world.get<ChildOf>(c), ctx);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(static_cast<const ChildOf*>(pending.values()[0])->parent(), p2);
}

}  // namespace hierarchy_test
}  // namespace kelvra_ecs
