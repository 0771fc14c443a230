#pragma once

// The game client's type registry, as its app holds it: the app is built once the way the client
// builds it (`ostrel_client::build_app`), on the window driver that keeps its window in memory, the
// recording null GPU back end and a server address that is no URL (the network thread ends at
// once), and dropped again; its registry lives on in the copy kept here. Shared by the fuzz targets
// and the seed generator, with the scene resources the targets spawn into.

#include <ostrel_client/client_app.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/dynamic_scene.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_spawner.hpp>

#include <platform/log/log.hpp>

#include <cstdlib>
#include <filesystem>

namespace client_scene_fuzz {

inline kelvra_ecs::reflect::AppTypeRegistry build_client_registry() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("GPU_BACKEND", "noop", 1);
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error || folder.empty()) folder = "/tmp";
  ostrel_client::ClientSettings settings;
  settings.asset_root = folder;
  settings.server_address = "not a server";
  settings.report_path = folder / "client-scene-fuzz-report.json";
  const kelvra_app::App app = ostrel_client::build_app(settings);
  return app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>();
}

// The registry of a fuzz run, built at its first use. Warnings and errors are still formatted from
// then on, so that their texts are exercised, but go nowhere.
inline const kelvra_ecs::reflect::AppTypeRegistry& quiet_client_registry() {
  static const kelvra_ecs::reflect::AppTypeRegistry* made = [] {
    (void)platform::log::set_filter(
        [](platform::log::Level level, std::string_view) { return level <= platform::log::Level::Warn; });
    (void)platform::log::set_subscriber([](const platform::log::Record&) {});
    return new kelvra_ecs::reflect::AppTypeRegistry(build_client_registry());
  }();
  return *made;
}

// The scene assets, their events and the spawner, as the scene plugin sets them up.
inline void add_scene_resources(kelvra_ecs::World& world, const kelvra_ecs::reflect::AppTypeRegistry& registry) {
  world.insert_resource(registry);
  world.init_resource<kelvra_asset::Assets<kelvra_scene::DynamicScene>>();
  world.init_resource<kelvra_asset::Assets<kelvra_scene::Scene>>();
  kelvra_ecs::MessageRegistry::register_message<kelvra_asset::AssetEvent<kelvra_scene::DynamicScene>>(world);
  kelvra_ecs::MessageRegistry::register_message<kelvra_asset::AssetEvent<kelvra_scene::Scene>>(world);
  world.init_resource<kelvra_scene::SceneSpawner>();
}

}  // namespace client_scene_fuzz
