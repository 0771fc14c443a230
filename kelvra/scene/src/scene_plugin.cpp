/*
 * Wires scenes into an app: asset types, loader, spawner resource, spawn systems and removal
 * hooks. The hooks and the systems meet in the SceneSpawner resource, where the hooks delete the
 * records of instances whose root component is removed.
 */
#include "kelvra_scene/scene_plugin.hpp"

#include "kelvra_scene/components.hpp"
#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene.hpp"
#include "kelvra_scene/scene_loader.hpp"
#include "kelvra_scene/scene_spawner.hpp"
#include "kelvra_scene/spawn_systems.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_ecs/component/lifecycle.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/deferred_world.hpp>
#include <kelvra_ecs/world/world.hpp>

namespace kelvra_scene {

namespace {

using scene_spawner::InstanceId;
using scene_spawner::SceneInstance;
using scene_spawner::SceneSpawner;

// Forgets the instance of a holder losing its root: the instance id leaves the set of the root's
// asset (the set stays, also when empty) and the instance's record goes. Its entities stay. Every
// missing piece ends the hook quietly.
template <class Root, auto SETS>
void forget_instance(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  // The hook depends on the root component still being readable during removal, since the asset id
  // comes from its handle and is the key of the set to update.
  const Root* root = world.get<Root>(context.entity);
  if (root == nullptr) return;
  const auto asset = root->handle.id();
  const SceneInstance* instance = world.get<SceneInstance>(context.entity);
  if (instance == nullptr) return;
  // Copied out before the spawner is changed, because both the set and the record are erased by
  // this id.
  const InstanceId id = instance->id;
  SceneSpawner* spawner = world.get_resource_mut<SceneSpawner>();
  if (spawner == nullptr) return;
  // SETS is a pointer to a member of SceneSpawner, fixed at compile time, so one template serves
  // both root types, each with its own sets.
  auto& sets = spawner->*SETS;
  if (const auto found = sets.find(asset); found != sets.end()) found->second.erase(id);
  spawner->unregister_instance(id);
}

}  // namespace

void ScenePlugin::build(kelvra_app::App& app) {
  kelvra_asset::init_asset<DynamicScene>(app);
  kelvra_asset::init_asset<Scene>(app);
  // The constructor of SceneLoader takes AppTypeRegistry from the world, so that resource has to
  // exist before a loader is made.
  kelvra_asset::register_asset_loader(app, SceneLoader::from_world(app.world()));
  app.init_resource<SceneSpawner>();
  // chain() keeps the order given: scene_spawner runs before scene_spawner_system in the
  // SpawnScene schedule.
  app.add_systems(kelvra_app::SpawnScene{},
                  kelvra_ecs::group(kelvra_ecs::into_system<&scene_spawner::scene_spawner>(),
                                    kelvra_ecs::into_system<&scene_spawner::scene_spawner_system>())
                      .chain());
  kelvra_ecs::World& world = app.world();
  // The root type and the member must belong together. Pairing DynamicSceneRoot with
  // scene_instances would look the asset up in the sets of the other scene type.
  world.register_component_hooks<DynamicSceneRoot>().on_remove(
      &forget_instance<DynamicSceneRoot, &SceneSpawner::dynamic_scene_instances>);
  world.register_component_hooks<SceneRoot>().on_remove(&forget_instance<SceneRoot, &SceneSpawner::scene_instances>);
}

}  // namespace kelvra_scene
