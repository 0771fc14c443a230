/*
 * Runs the transform propagation systems on worlds of several shapes and compares the stored world
 * transforms with a separate recomputation. The Propagation helper runs the systems by hand on a
 * chosen pool, while the plugin tests go through an App and its schedules. Seeded random forests
 * are spawned, changed and propagated again; changed ticks then show which entities were written,
 * not just whether the values are right. The random changes rely on one order: in the entity list
 * a parent stands before its children. Smaller tests cover the work queue's batches, detached
 * entities and a cycle in the hierarchy.
 */
#include "kelvra_transform/systems.hpp"

#include "kelvra_transform/plugins.hpp"
#include "kelvra_transform/transform_reflect.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kelvra_transform {
namespace systems_test {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Entity;
using kelvra_ecs::Local;
using kelvra_ecs::Option;
using kelvra_ecs::ParamSet;
using kelvra_ecs::QueryState;
using kelvra_ecs::Ref;
using kelvra_ecs::RemovedComponents;
using kelvra_ecs::Tick;
using kelvra_ecs::World;
using kelvra_tasks::TaskPool;
using kelvra_tasks::TaskPoolBuilder;
using systems::NodeQuery;
using systems::RootQuery;
using systems::SimpleChangedQuery;
using systems::SimpleOrphanQuery;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The global compute pool the plugin's systems use: several threads.
const TaskPool& compute_pool() {
  // The pool is global, so the worker count given here takes effect only if nothing has created
  // the pool earlier; the parameterised test asserts the count before relying on it.
  return kelvra_tasks::ComputeTaskPool::get_or_init([] { return TaskPoolBuilder().worker_count(4).build(); });
}

const TaskPool& single_thread_pool() {
  // Built on the first call and kept until the program ends, so references to it stay valid in the
  // systems that capture it.
  static const TaskPool pool = TaskPoolBuilder().worker_count(1).build();
  return pool;
}

template <class S>
kelvra_ecs::BoxedSystem boxed(S system) {
  // Systems of different types have to share one vector, so each is moved to the heap and held
  // through the common pointer type.
  return std::make_unique<S>(std::move(system));
}

// The three systems, in chain order, on one pool; a frame runs them and then
// swaps the world's removal buffers, as an app's update does.
class Propagation {
 public:
  // The order of the push_back calls is the order in which frame runs the systems: marking comes
  // first because propagation follows the marks. The two lambdas capture the pool by reference, so
  // it must outlive this object.
  Propagation(World& world, const TaskPool& pool) {
    systems_.push_back(boxed(kelvra_ecs::into_system<&systems::mark_dirty_trees>()));
    systems_.push_back(boxed(kelvra_ecs::into_system(
        [&pool](Local<systems::parallel::WorkQueue> queue, RootQuery roots, NodeQuery nodes) {
          systems::parallel::propagate_parent_transforms_in(pool, *queue, roots, nodes);
        })));
    systems_.push_back(boxed(kelvra_ecs::into_system(
        [&pool](ParamSet<SimpleChangedQuery, SimpleOrphanQuery> simple, RemovedComponents<ChildOf> orphaned) {
          systems::sync_simple_transforms_in(pool, simple, orphaned);
        })));
    // Each system is initialised for this world, so frame has to be given the same one.
    for (auto& system : systems_) (void)system->initialize(world);
  }

  void frame(World& world) {
    // On failure ASSERT_TRUE returns from this helper only: the remaining systems and the buffer
    // swap are skipped, but the calling test goes on.
    for (auto& system : systems_) ASSERT_TRUE(system->run(world));
    // This comes last because the third system reads the ChildOf removals made since the previous
    // frame.
    world.clear_trackers();
  }

 private:
  std::vector<kelvra_ecs::BoxedSystem> systems_;
};

// A copy of one entity's state, so the check works on plain values and not on live query
// references. A root has no parent value.
struct Node {
  Entity entity;
  Transform transform;
  GlobalTransform global;
  std::optional<Entity> parent;
};

std::vector<Node> nodes_of(World& world) {
  // ChildOf is optional here: an entity without it still matches and arrives with a null pointer.
  QueryState<std::tuple<Entity, const Transform&, const GlobalTransform&, Option<const ChildOf&>>> state(
      world);
  std::vector<Node> nodes;
  state.query(world).for_each(
      [&](Entity entity, const Transform& transform, const GlobalTransform& global, const ChildOf* child_of) {
        nodes.push_back(Node{entity, transform, global,
                             child_of != nullptr ? std::optional(child_of->parent()) : std::nullopt});
      });
  return nodes;
}

// Every world transform recomputed from scratch along the parent chains, with
// the same arithmetic; the count of entities whose stored value differs.
std::size_t mismatches(World& world) {
  // The result is 0 when the world is right. The hierarchy must have no cycle, or the upward walk
  // below would not end.
  const std::vector<Node> nodes = nodes_of(world);
  std::unordered_map<std::uint64_t, const Node*> by_entity;
  // These pointers lead into nodes, which is const and so never reallocates while they are in use.
  for (const Node& node : nodes) by_entity.emplace(node.entity.to_u64(), &node);
  std::unordered_map<std::uint64_t, GlobalTransform> expected;
  std::vector<const Node*> chain;
  for (const Node& node : nodes) {
    // Up to the first ancestor already computed, or the root.
    chain.clear();
    const Node* at = &node;
    std::optional<GlobalTransform> above;
    while (at != nullptr) {
      // Finished ancestors are reused, so each transform is computed once even in a chain of
      // thousands. For a node that is already known the chain stays empty and the loop below does
      // nothing.
      if (auto known = expected.find(at->entity.to_u64()); known != expected.end()) {
        above = known->second;
        break;
      }
      chain.push_back(at);
      // A parent without a Transform and a GlobalTransform is not in the map, and at() then
      // throws.
      at = at->parent ? by_entity.at(at->parent->to_u64()) : nullptr;
    }
    // The chain was collected from the bottom up, so it is read backwards. For C under B under A
    // it holds C, B, A, and the results are A, then A * B, then (A * B) * C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      // One multiplication per level, from the root down. Another grouping of the same product
      // could round differently and fail the exact comparison.
      above = above ? *above * (*it)->transform : GlobalTransform::from((*it)->transform);
      expected.emplace((*it)->entity.to_u64(), *above);
    }
  }
  std::size_t wrong = 0;
  // The == binds tighter than the conditional, so this adds 1 for each unequal pair. A NaN counts
  // as wrong even when both sides computed it alike.
  for (const Node& node : nodes) wrong += node.global == expected.at(node.entity.to_u64()) ? 0 : 1;
  return wrong;
}

// `scaled` false keeps the scale at one: along a chain thousands deep any
// other factor overflows to infinity, and NaN compares unequal to itself.
Transform random_transform(std::mt19937& rng, bool scaled = true) {
  std::uniform_real_distribution<float> offset(-10.0F, 10.0F);
  std::uniform_real_distribution<float> angle(-3.0F, 3.0F);
  std::uniform_real_distribution<float> factor(0.5F, 2.0F);
  Transform t;
  // Braces fix the evaluation order from left to right, so the draws land in x, y, z in the same
  // way on each run; function arguments would not promise that.
  t.translation = vecmath::Vec3{offset(rng), offset(rng), offset(rng)};
  // The shift in z keeps three zero draws from giving an axis of length zero, which the next line
  // would divide by.
  vecmath::Vec3 axis{offset(rng), offset(rng), offset(rng) + 0.1F};
  axis = axis / std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  t.rotation = vecmath::Quat::from_axis_angle(axis, angle(rng));
  if (scaled) t.scale = vecmath::Vec3{factor(rng), factor(rng), factor(rng)};
  return t;
}

enum class Shape { Wide, DeepChain, RandomForest };

// Spawns a forest; every parent is spawned before its children.
std::vector<Entity> spawn_forest(World& world, Shape shape, std::mt19937& rng) {
  std::vector<Entity> entities;
  // Entities are appended in spawn order, so a parent has a lower index than its child. The parent
  // is taken by value because push_back may reallocate the vector it was read from.
  const auto spawn = [&](std::optional<Entity> parent) {
    const Transform t = random_transform(rng, shape != Shape::DeepChain);
    entities.push_back(parent ? world.spawn(std::tuple{t, ChildOf(*parent)}).id() : world.spawn(t).id());
  };
  switch (shape) {
    case Shape::Wide:
      // One root; 1,300 children, most with a few children of their own.
      spawn(std::nullopt);
      for (int i = 0; i < 1300; ++i) spawn(entities[0]);
      // The children sit at indices 1 to 1300, and later spawns are appended behind them. Child i
      // gets i % 3 children: 1, 2, 0, 1 and so on, 1,300 in total, which makes 2,601 entities with
      // the root.
      for (int i = 1; i <= 1300; ++i) {
        for (int k = 0; k < i % 3; ++k) spawn(entities[static_cast<std::size_t>(i)]);
      }
      break;
    case Shape::DeepChain:
      // Deeper than a worker descends from one taken parent, with side leaves.
      spawn(std::nullopt);
      for (int depth = 1; depth < 10'050; ++depth) {
        spawn(entities.back());
        // Adds a sibling to the node just spawned, since size - 2 is that node's parent. The
        // sibling is now last, so the chain goes on from it and the earlier node remains as the
        // leaf.
        if (depth % 1000 == 0) spawn(entities[entities.size() - 2]);
      }
      break;
    case Shape::RandomForest:
      for (int i = 0; i < 3000; ++i) {
        // The first 20 entities are roots, so there is something to choose a parent from; after
        // that about one in 50 is a root.
        if (i < 20 || rng() % 50 == 0) {
          spawn(std::nullopt);
        } else {
          spawn(entities[rng() % entities.size()]);
        }
      }
      break;
  }
  return entities;
}

// Moves, re-parents, detaches and despawns a few entities; a new parent
// always comes earlier in `entities` than the child, so no cycle appears.
void mutate(World& world, std::vector<Entity>& entities, std::mt19937& rng, bool scaled) {
  // Despawned entities stay in the list, so indices keep their meaning from round to round; that
  // is why each step checks that the entity still exists.
  const std::size_t count = entities.size();
  // The + 1 gives at least one attempt for a short list. With 3,050 entities the four loops make
  // 153, 31, 16 and 11 attempts.
  for (std::size_t n = 0; n < count / 20 + 1; ++n) {
    const Entity e = entities[rng() % count];
    if (world.entities().contains(e)) *world.get_mut<Transform>(e) = random_transform(rng, scaled);
  }
  for (std::size_t n = 0; n < count / 100 + 1; ++n) {
    // The child index runs from 1 to count - 1 and the parent index from 0 to child - 1, so the
    // list needs at least two entities. If child is 7, the parent is one of 0 to 6.
    const std::size_t child = 1 + rng() % (count - 1);
    const Entity parent = entities[rng() % child];
    if (world.entities().contains(entities[child]) && world.entities().contains(parent)) {
      world.entity_mut(entities[child]).insert(ChildOf(parent));
    }
  }
  for (std::size_t n = 0; n < count / 200 + 1; ++n) {
    const Entity e = entities[rng() % count];
    if (world.entities().contains(e)) world.entity_mut(e).remove<ChildOf>();
  }
  for (std::size_t n = 0; n < count / 300 + 1; ++n) {
    // Index 0 is left out, because in the Wide and DeepChain shapes the whole forest starts out
    // below that entity.
    const Entity e = entities[1 + rng() % (count - 1)];
    if (world.entities().contains(e)) world.despawn(e);
  }
}

// The parameters are the shape and the worker count. The plain TEST cases below share the suite
// name but not this fixture, and the parameterised ones run under the ShapesAndThreads prefix.
class TransformPropagation : public ::testing::TestWithParam<std::tuple<Shape, int>> {};

TEST_P(TransformPropagation, WorldTransformsMatchAReferenceThroughChanges) {
  const auto [shape, threads] = GetParam();
  const TaskPool& pool = threads == 1 ? single_thread_pool() : compute_pool();
  // Stops here if the global pool was created with another size, since the run would then not test
  // the thread count it names.
  ASSERT_EQ(pool.worker_count(), static_cast<std::size_t>(threads));
  World world;
  // The seed depends on the shape alone, so the runs with one and with four workers get the same
  // forest and the same changes.
  std::mt19937 rng(1234 + static_cast<unsigned>(shape));
  std::vector<Entity> entities = spawn_forest(world, shape, rng);
  // Entities outside every hierarchy ride along.
  for (int i = 0; i < 50; ++i) entities.push_back(world.spawn(random_transform(rng)).id());
  Propagation propagation(world, pool);

  propagation.frame(world);
  EXPECT_EQ(mismatches(world), 0u) << "first frame";
  for (int round = 0; round < 3; ++round) {
    // The deep chain keeps its unit scale for moved entities too, for the reason given at
    // random_transform.
    mutate(world, entities, rng, shape != Shape::DeepChain);
    propagation.frame(world);
    EXPECT_EQ(mismatches(world), 0u) << "after mutation round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(ShapesAndThreads, TransformPropagation,
                         ::testing::Combine(::testing::Values(Shape::Wide, Shape::DeepChain,
                                                              Shape::RandomForest),
                                            ::testing::Values(1, 4)));

// A snapshot of when each GlobalTransform was last changed. It reads through Ref, so taking the
// snapshot does not count as a write.
std::unordered_map<std::uint64_t, std::uint32_t> global_ticks(World& world) {
  QueryState<std::tuple<Entity, Ref<GlobalTransform>>> state(world);
  std::unordered_map<std::uint64_t, std::uint32_t> ticks;
  state.query(world).for_each([&](Entity entity, Ref<GlobalTransform> global) {
    ticks[entity.to_u64()] = global.last_changed().tick;
  });
  return ticks;
}

// Entities whose GlobalTransform changed tick moved between two snapshots.
std::vector<std::uint64_t> rewritten(const std::unordered_map<std::uint64_t, std::uint32_t>& before,
                                     const std::unordered_map<std::uint64_t, std::uint32_t>& after) {
  std::vector<std::uint64_t> out;
  for (const auto& [entity, tick] : after) {
    // The entity must be in both snapshots: at() throws for one spawned in between.
    if (before.at(entity) != tick) out.push_back(entity);
  }
  // The map's iteration order is unspecified, so the ids are sorted to allow comparison with a
  // fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TransformPropagation, OnlyChangedPathsAreWrittenAndStaticFramesWriteNothing) {
  for (const TaskPool* pool : {&single_thread_pool(), &compute_pool()}) {
    World world;
    std::mt19937 rng(7);
    const Entity root = world.spawn(random_transform(rng)).id();
    std::vector<Entity> level{root};
    std::vector<Entity> all{root};
    // Each level has four times as many entities as the one above: 4, 16, 64, 256 and 1,024, or
    // 1,365 with the root.
    for (int depth = 0; depth < 5; ++depth) {
      std::vector<Entity> next;
      for (const Entity parent : level) {
        for (int k = 0; k < 4; ++k)
          next.push_back(world.spawn(std::tuple{random_transform(rng), ChildOf(parent)}).id());
      }
      all.insert(all.end(), next.begin(), next.end());
      level = std::move(next);
    }
    const Entity simple = world.spawn(random_transform(rng)).id();
    Propagation propagation(world, *pool);
    // The first frame computes the new entities, so the snapshot has to wait until it is done.
    propagation.frame(world);

    auto before = global_ticks(world);
    // Two idle frames, so a write that comes one frame late is caught as well.
    propagation.frame(world);
    propagation.frame(world);
    EXPECT_THAT(rewritten(before, global_ticks(world)), IsEmpty());

    // A leaf moves: the root is rewritten (always, for a stamped root), its
    // children are recomputed unchanged, and below them only the leaf's path
    // is followed, where only the leaf itself changed.
    const Entity leaf = level[37];
    world.get_mut<Transform>(leaf)->translation.x += 1.0F;
    before = global_ticks(world);
    propagation.frame(world);
    std::vector<std::uint64_t> expected{root.to_u64(), leaf.to_u64()};
    std::sort(expected.begin(), expected.end());
    // An exact list: an extra write fails the test just as a missing one does, even if the values
    // would be right.
    EXPECT_EQ(rewritten(before, global_ticks(world)), expected);
    EXPECT_EQ(mismatches(world), 0u);

    // A simple entity is rewritten when its Transform changes, alone.
    world.get_mut<Transform>(simple)->scale.y = 3.0F;
    before = global_ticks(world);
    propagation.frame(world);
    EXPECT_EQ(rewritten(before, global_ticks(world)), std::vector{simple.to_u64()});
  }
}

TEST(TransformPropagation, DetachedEntitiesAreRecomputedAsSimpleOnesOrRoots) {
  World world;
  const Entity parent = world.spawn(Transform::from_xyz(10.0F, 0.0F, 0.0F)).id();
  const Entity leaf = world.spawn(std::tuple{Transform::from_xyz(1.0F, 0.0F, 0.0F), ChildOf(parent)}).id();
  const Entity branch = world.spawn(std::tuple{Transform::from_xyz(2.0F, 0.0F, 0.0F), ChildOf(parent)}).id();
  const Entity below = world.spawn(std::tuple{Transform::from_xyz(3.0F, 0.0F, 0.0F), ChildOf(branch)}).id();
  Propagation propagation(world, compute_pool());
  propagation.frame(world);
  EXPECT_EQ(world.get<GlobalTransform>(below)->translation(), (vecmath::Vec3{15.0F, 0.0F, 0.0F}));

  // No Transform changes here, so the removal of ChildOf alone has to bring the recomputation. The
  // leaf ends up without parent or children, while the branch still has a child and becomes a
  // root.
  world.entity_mut(leaf).remove<ChildOf>();
  world.entity_mut(branch).remove<ChildOf>();
  propagation.frame(world);
  EXPECT_EQ(*world.get<GlobalTransform>(leaf), GlobalTransform::from_xyz(1.0F, 0.0F, 0.0F));
  // Only 2 + 3 is left of the earlier 10 + 2 + 3 = 15.
  EXPECT_EQ(*world.get<GlobalTransform>(below), GlobalTransform::from_xyz(5.0F, 0.0F, 0.0F));
  // Re-parented: computed from the new parent.
  world.entity_mut(leaf).insert(ChildOf(below));
  propagation.frame(world);
  // The new parent stands at 5 and the leaf adds its own 1.
  EXPECT_EQ(*world.get<GlobalTransform>(leaf), GlobalTransform::from_xyz(6.0F, 0.0F, 0.0F));
  EXPECT_EQ(mismatches(world), 0u);
}

TEST(TransformPropagation, FlushSendsChunksOfAtMost512InOrder) {
  systems::parallel::WorkQueue queue;
  std::vector<Entity> outbox;
  for (std::uint32_t i = 0; i < 1300; ++i) outbox.push_back(Entity::from_index(i));
  const std::size_t capacity = outbox.capacity();
  systems::parallel::flush_outbox(queue.batch_sender, outbox);
  EXPECT_TRUE(outbox.empty());
  // Flushing empties the outbox but keeps its buffer, so refilling it to the same size needs no
  // new allocation.
  EXPECT_EQ(outbox.capacity(), capacity);

  std::vector<std::size_t> sizes;
  std::uint32_t next = 0;
  while (auto batch = queue.batch_receiver->channel->try_recv()) {
    sizes.push_back(batch->size());
    // The counter runs on across batches, so an entity lost, repeated or moved at a chunk border
    // shows up.
    for (const Entity entity : *batch) EXPECT_EQ(entity, Entity::from_index(next++));
  }
  EXPECT_THAT(sizes, ElementsAre(512u, 512u, 276u));

  // Every thread's outbox, and an empty one sends nothing.
  queue.outboxes.borrow_local_mut()->push_back(Entity::from_index(1));
  // The second thread borrows its own outbox and leaves it empty. It is joined first, so its
  // borrow has ended before the flush goes through the outboxes.
  std::thread([&queue] { (void)queue.outboxes.borrow_local_mut(); }).join();
  systems::parallel::flush_all_outboxes(queue);
  sizes.clear();
  while (auto batch = queue.batch_receiver->channel->try_recv()) sizes.push_back(batch->size());
  EXPECT_THAT(sizes, ElementsAre(1u));
}

// As with the hierarchy warnings, limited to this module's target so that other records do not
// count.
std::vector<std::string> transform_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_transform") {
      out.push_back(record.message);
    }
  }
  return out;
}

TEST(TransformPropagation, ACycleOfNewMarkersEndsTheWalkWithAWarning) {
  World world;
  const Entity a = world.spawn(Transform::from_xyz(1.0F, 0.0F, 0.0F)).id();
  const Entity b = world.spawn(std::tuple{Transform::from_xyz(2.0F, 0.0F, 0.0F), ChildOf(a)}).id();
  const Entity tail = world.spawn(std::tuple{Transform{}, ChildOf(b)}).id();
  // Closes the loop: b is already a child of a, and now a becomes a child of b. The tail hangs
  // below the loop without being part of it.
  world.entity_mut(a).insert(ChildOf(b));
  Propagation propagation(world, compute_pool());

  platform::log::CaptureLogs logs;
  propagation.frame(world);
  // The first walk into the cycle (which one depends on storage order) goes
  // round once; the other walks stop at markers it stamped.
  const auto cycle = [](Entity start, Entity at) {
    return fmt::format(
        "the ChildOf chain of entity {} runs into a cycle at {}; a hierarchy with a cycle has no "
        "root, and its transforms are not propagated",
        start, at);
  };
  // From tail the walk goes b, a and back to b, so it reports b; started inside the loop, it
  // reports its own start. Whichever walk comes first, there is exactly one warning.
  EXPECT_THAT(transform_warnings(logs),
              ElementsAre(::testing::AnyOf(cycle(tail, b), cycle(a, a), cycle(b, b))));
  // Without a root nothing is propagated; later frames walk normally.
  EXPECT_EQ(*world.get<GlobalTransform>(b), GlobalTransform());
  EXPECT_EQ(*world.get<GlobalTransform>(tail), GlobalTransform());
  world.get_mut<Transform>(tail)->translation.y = 1.0F;
  propagation.frame(world);
  // The capture spans both frames, so a count of one means that the second frame added no warning.
  EXPECT_EQ(transform_warnings(logs).size(), 1u);
}

TEST(TransformPlugin, PropagatesInPostStartupAndPostUpdateBeforeLaterSystems) {
  (void)compute_pool();
  // The pool is created before the app, so the plugin's systems find it with four workers.
  kelvra_app::App app;
  app.add_plugins(TransformPlugin{});
  World& world = app.world();
  const Entity parent = world.spawn(Transform::from_xyz(1.0F, 0.0F, 0.0F)).id();
  const Entity child = world.spawn(std::tuple{Transform::from_xyz(0.0F, 2.0F, 0.0F), ChildOf(parent)}).id();
  std::vector<GlobalTransform> seen;
  // The ordering after Propagate is what makes the recorded value belong to the current update;
  // without it the system could run first and see the previous one.
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_configs(
          kelvra_ecs::into_system([&seen, child](kelvra_ecs::Query<const GlobalTransform&> globals) {
            seen.push_back(globals.get(child)->get());
          }))
          .after(TransformSystems(TransformSystems::Propagate)));

  app.update();
  world.get_mut<Transform>(parent)->translation.z = 5.0F;
  app.update();
  // One entry per update: the parent's (1, 0, 0) plus the child's (0, 2, 0), then the same with
  // the parent's z raised to 5.
  EXPECT_THAT(seen, ElementsAre(GlobalTransform::from_xyz(1.0F, 2.0F, 0.0F),
                                GlobalTransform::from_xyz(1.0F, 2.0F, 5.0F)));

  EXPECT_EQ(TransformPlugin{}.name(), "kelvra_transform::plugins::TransformPlugin");
  EXPECT_EQ(TransformSystems(TransformSystems::Propagate).debug_text(), "Propagate");
  // The same plugin is added a second time; the checks below fix the start and the end of the
  // panic text and leave the middle open.
  const std::string duplicate = platform::testing::panic_text([&] { app.add_plugins(TransformPlugin{}); });
  EXPECT_THAT(duplicate,
              ::testing::StartsWith("Error adding plugin kelvra_transform::plugins::TransformPlugin"));
  EXPECT_THAT(duplicate, ::testing::EndsWith("plugin was already added in application"));
}

TEST(TransformPlugin, ComponentsAreRegisteredAtStartUpAndThePluginRegistersNothing) {
  (void)compute_pool();
  kelvra_app::App app;
  const auto& types = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>();
  // Counted before the plugin is added. The three types must already be present at this point, and
  // the count must not grow afterwards.
  const std::size_t before = types.read()->len();
  for (std::string_view path : {"kelvra_transform::components::transform::Transform",
                                "kelvra_transform::components::transform::TransformTreeChanged",
                                "kelvra_transform::components::global_transform::GlobalTransform"}) {
    EXPECT_NE(types.read()->get_with_type_path(path), nullptr) << path;
  }
  app.add_plugins(TransformPlugin{});
  EXPECT_EQ(types.read()->len(), before);
}

}  // namespace systems_test
}  // namespace kelvra_transform
