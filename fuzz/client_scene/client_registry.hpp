#pragma once

// The game client's type registry, as its app holds it: the app is built once the way the client
// builds it (`ostrel_client::build_app`), on the window driver that keeps its window in memory, the
// recording null GPU back end and a server address that is no URL (the network thread ends at
// once), and dropped again; its registry lives on in the copy kept here. Shared by the fuzz target
// and its seed generator.

#include <ostrel_client/client_app.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>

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

}  // namespace client_scene_fuzz
