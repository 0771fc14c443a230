/*
 * Keeps trees standing around the walker. A start-up system reads the planting, checks that the
 * model files exist and requests their scenes; a per-frame system then asks `plan_pass` which
 * trees should stand at which level and turns the answer into spawn and despawn commands. Both
 * meet in the `Vegetation` resource: `setup` fills `trees` and `models`, `stream` keeps
 * `countdown` and `spawned`. An empty `models` means vegetation is off, so every failure in
 * `setup` returns before anything is written there.
 */
#include "ostrel_client/environment/vegetation.hpp"

#include "environment/vegetation/vegetation_systems.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/descendant_iter.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/label.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/base/panic.hpp>
#include <platform/fs/read_file.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <tuple>

namespace ostrel_client::environment::vegetation {

namespace {

namespace fs = std::filesystem;
using kelvra_asset::Handle;
using kelvra_scene::scene::Scene;
using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::string_view VEGETATION_PLANTING_FILE = "swamp-trees/did12-placements.json";

// The largest planting file read: the generated one is some hundred kilobytes.
constexpr std::size_t VEGETATION_MAX_PLANTING_BYTES = std::size_t{64} << 20;

// The whole file, or the reason it cannot be read: its kind when it is not a regular file (a FIFO
// is refused at once, not waited on), the system's own reason otherwise.
Expected<std::string, std::string> vegetation_read(const fs::path& path) {
  // The size limit goes into the read itself, and a refusal for size comes back through the same
  // error path as a missing file.
  auto bytes = platform::fs::read_file(path, VEGETATION_MAX_PLANTING_BYTES);
  if (!bytes) return Unexpected(fmt::format("cannot read {}: {}", path.string(), bytes.error().reason));
  return std::move(*bytes);
}

// Only requests the load: the handle comes back at once, and `stream` asks the server on each pass
// whether the scene behind it has arrived.
Handle<Scene> vegetation_load_scene(const kelvra_asset::AssetServer& server, const std::string& path) {
  auto asset_path = kelvra_gltf::GltfAssetLabel(kelvra_gltf::GltfAssetLabel::Scene{0}).from_asset(path);
  // The model paths are fixed texts the asset path parser accepts.
  if (!asset_path) platform::base::panic("invalid tree model path " + path);
  return server.load<Scene>(std::move(*asset_path));
}

// Queues the despawn of a tree root with its scene instance. A root that something else despawned
// already is left to the world, which warns about it when the command is applied.
void vegetation_despawn(kelvra_ecs::Commands& commands, kelvra_ecs::Entity root) {
  if (auto live = commands.get_entity(root)) {
    live->despawn();
    return;
  }
  // The root is captured by value because the lambda runs later, when the commands are applied and
  // this call's arguments are gone.
  commands.queue([root](kelvra_ecs::World& world) { world.despawn(root); });
}

kelvra_transform::Transform vegetation_tree_transform(const Tree& tree) {
  kelvra_transform::Transform at = kelvra_transform::Transform::from_translation(
      vecmath::Vec3{tree.position[0], tree.position[1], tree.position[2]});
  // (0, sin(yaw / 2), 0, cos(yaw / 2)): a positive yaw turns +Z toward +X.
  at.rotation = vecmath::Quat::from_rotation_y(tree.yaw);
  // One factor for all three axes, so a tree grows or shrinks without being distorted.
  at.scale = vecmath::Vec3::splat(tree.scale);
  return at;
}

}  // namespace

// Everything that can fail with a logged error comes first: the read, the parse, then the file
// check. The resource is written only after all three succeed.
void setup(kelvra_ecs::ResMut<Vegetation> vegetation, kelvra_ecs::Res<AssetRoot> root,
           kelvra_ecs::Res<kelvra_asset::AssetServer> server) {
  const fs::path& folder = root->path;
  const fs::path planting = folder / VEGETATION_PLANTING_FILE;
  const auto bytes = vegetation_read(planting);
  if (!bytes) {
    platform::log::error(VEGETATION_LOG_TARGET, "Did12 vegetation unavailable: {}",
                         platform::log::escaped(bytes.error()));
    return;
  }
  auto planted = parse(*bytes);
  if (!planted) {
    // Named by its file, as the read failure is.
    platform::log::error(VEGETATION_LOG_TARGET, "Did12 vegetation unavailable: {}: {}",
                         platform::log::escaped(planting.string()), platform::log::escaped(planted.error()));
    return;
  }

  // All files are checked before the first load, so a missing model stops the whole feature
  // instead of leaving some variants without a scene. Variants count from 1 in the file names but
  // from 0 in `models`: number 1 ends up in `models[0]`, which is what a tree with `variant` 0
  // uses.
  for (std::size_t number = 1; number <= VARIANTS; ++number) {
    for (std::size_t level = 0; level < LEVELS; ++level) {
      const std::string path = model_path(number, level);
      std::error_code error;
      // The overload taking an error code does not throw on a file system error; a query that
      // fails returns false and is reported as missing.
      if (!fs::is_regular_file(folder / path, error)) {
        platform::log::error(VEGETATION_LOG_TARGET, "Did12 vegetation missing: {}", path);
        return;
      }
    }
  }

  Vegetation& out = *vegetation;
  out.trees = std::move(*planted);
  std::vector<std::vector<Handle<Scene>>> models;
  for (std::size_t number = 1; number <= VARIANTS; ++number) {
    std::vector<Handle<Scene>>& levels = models.emplace_back();
    for (std::size_t level = 0; level < LEVELS; ++level)
      levels.push_back(vegetation_load_scene(*server, model_path(number, level)));
  }
  // Assigned whole, after the trees: a non-empty `models` is what lets `stream` run, and by then
  // each variant has its full row of levels.
  out.models = std::move(models);
}

void stream(kelvra_ecs::Commands commands, kelvra_ecs::ResMut<Vegetation> vegetation,
            kelvra_ecs::Res<kelvra_time::Time<>> time, kelvra_ecs::Res<kelvra_asset::AssetServer> server,
            kelvra_ecs::Query<const kelvra_transform::Transform&, kelvra_ecs::With<Walker>> walkers) {
  Vegetation& state = *vegetation;
  state.countdown -= time->delta_secs();
  // The countdown is tested first, but with no models it merely keeps falling and no pass ever
  // starts.
  if (state.countdown > 0.0F || state.models.empty()) return;
  // Set, not added to: a late frame brings no extra passes.
  state.countdown = PASS_PERIOD;

  // The countdown is already reset here, so a pass that finds no walker, or more than one, is
  // skipped and tried again a full period later.
  auto walker = walkers.single();
  if (!walker) return;
  const vecmath::Vec3& at = walker->get().translation;

  // Load state is sampled once for the whole pass, so the plan judges all trees by the same
  // picture of which models are ready.
  LoadedModels loaded{};
  for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
    for (std::size_t level = 0; level < LEVELS; ++level)
      loaded[variant][level] = server->is_loaded_with_dependencies(state.models[variant][level].id());
  }
  const PassPlan plan = plan_pass(state, at.x, at.z, loaded);

  // The despawn is only queued, while the record goes at once, so the next pass no longer counts
  // this tree as standing.
  for (const auto& [index, entity] : plan.leaving) {
    vegetation_despawn(commands, entity);
    state.spawned.erase(index);
  }
  for (const PassPlan::Spawn& spawn : plan.spawns) {
    // A change of level is a new root, not an edit of the old one. Both commands go into the same
    // queue, the removal of the old root ahead of the spawn of its successor.
    if (spawn.replaces) vegetation_despawn(commands, *spawn.replaces);
    const Tree& tree = state.trees[spawn.index];
    auto root = commands.spawn(std::tuple{kelvra_ecs::Name(fmt::format("Did12 cypress {}", spawn.index)),
                                          kelvra_scene::SceneRoot{state.models[tree.variant][spawn.level]},
                                          vegetation_tree_transform(tree)});
    root.observe(kelvra_ecs::into_system<&no_shadow>());
    // Overwrites the entry of a replaced tree. A plain insert would keep the old entity and level,
    // and a later pass would then despawn the wrong root.
    state.spawned.insert_or_assign(spawn.index, std::pair{root.id(), spawn.level});
  }
}

void no_shadow(kelvra_ecs::On<kelvra_scene::scene_spawner::SceneInstanceReady> ready,
               kelvra_ecs::Query<const kelvra_ecs::Children&> children, kelvra_ecs::Commands commands) {
  kelvra_ecs::DescendantIter<> below(children, ready->entity);
  for (const kelvra_ecs::Entity entity : below)
    commands.entity(entity).insert(kelvra_light::NotShadowCaster{});
}

// The resource is created empty here because both systems take it as a parameter, and `stream`
// must find it even when `setup` gave up.
void VegetationPlugin::build(kelvra_app::App& app) {
  app.init_resource<Vegetation>();
  app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup>());
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&stream>());
}

}  // namespace ostrel_client::environment::vegetation
