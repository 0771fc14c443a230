// Reads arbitrary bytes as a scene file the way the scene loader does, against the game client's
// whole type registry (every type its app registers: client_registry.hpp builds it once), spawns
// what it reads into a fresh world through a `DynamicSceneRoot`, and runs one frame of the scene
// spawner and of transform propagation there. A refused text must give a positioned error with a
// message. A read scene is spawned whatever it holds: a value the writer cannot build or apply is
// the spawner's logged error, never a stop. After the frame both sides of the hierarchy agree:
// every `ChildOf` is listed in its parent's `Children`, every listed child points back. Never a
// crash, hang or unbounded allocation, and the per-thread chain of reflected types is empty after
// every read.
#include "client_registry.hpp"

#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/dynamic_scene.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_loader.hpp>
#include <kelvra_scene/scene_spawner.hpp>
#include <kelvra_scene/spawn_systems.hpp>
#include <kelvra_transform/systems.hpp>

#include <platform/log/log.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <tuple>

namespace {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Children;
using kelvra_ecs::Entity;
using kelvra_ecs::World;

// Reports the line of a broken invariant, then stops.
void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "client scene invariant broken at line %d\n", line);
  std::abort();
}
#define check(condition) check_at((condition), __LINE__)

struct FuzzFrame : kelvra_ecs::ScheduleLabelBase<FuzzFrame> {
  static constexpr std::string_view NAME = "FuzzFrame";
};

// One frame of the spawn systems, then transform propagation, in their app order.
void run_frame(World& world) {
  namespace transform = kelvra_transform::systems;
  kelvra_ecs::Schedule frame{FuzzFrame{}};
  frame.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
  frame.add_systems(kelvra_ecs::group(kelvra_ecs::into_system<&kelvra_scene::scene_spawner::scene_spawner>(),
                                      kelvra_ecs::into_system<&kelvra_scene::scene_spawner::scene_spawner_system>(),
                                      kelvra_ecs::into_system<&transform::mark_dirty_trees>(),
                                      kelvra_ecs::into_system<&transform::propagate_parent_transforms>(),
                                      kelvra_ecs::into_system<&transform::sync_simple_transforms>())
                        .chain());
  frame.run(world);
}

// Both sides of every relation agree.
void check_hierarchy(World& world) {
  kelvra_ecs::QueryState<std::tuple<Entity, const ChildOf&>> children(world);
  children.query(world).for_each([&](Entity child, const ChildOf& child_of) {
    const Children* siblings = world.get<Children>(child_of.parent());
    check(siblings != nullptr);
    check(std::count(siblings->begin(), siblings->end(), child) == 1);
  });
  kelvra_ecs::QueryState<std::tuple<Entity, const Children&>> parents(world);
  parents.query(world).for_each([&](Entity parent, const Children& listed) {
    for (const Entity child : listed) {
      const ChildOf* child_of = world.get<ChildOf>(child);
      check(child_of != nullptr && child_of->parent() == parent);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kelvra_ecs::reflect::AppTypeRegistry& registry = client_scene_fuzz::quiet_client_registry();
  const kelvra_scene::SceneLoader loader(registry.registry);
  auto scene = loader.read(std::span(data, size));
  check(kelvra_reflect::type_info_stack::snapshot().is_empty());
  if (!scene) {
    const platform::serial::Error* error = scene.error().parse();
    check(error != nullptr && error->position().has_value() && !error->message().empty());
    return 0;
  }
  World world;
  client_scene_fuzz::add_scene_resources(world, registry);
  const kelvra_asset::Handle<kelvra_scene::DynamicScene> handle =
      world.resource_mut<kelvra_asset::Assets<kelvra_scene::DynamicScene>>().add(std::move(*scene));
  world.spawn(kelvra_scene::DynamicSceneRoot{handle});
  run_frame(world);
  check_hierarchy(world);
  return 0;
}
