/*
 * Tells whether every scene recorded in `LoadedScenes` has loaded together with its dependencies;
 * an empty list counts as loaded.
 */
#include "ostrel_client/world.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_scene/scene.hpp>

#include <algorithm>

namespace ostrel_client {

bool world_loaded(const kelvra_asset::AssetServer& server, const LoadedScenes& scenes) {
  return std::ranges::all_of(scenes.handles, [&server](const auto& handle) {
    return server.is_loaded_with_dependencies(handle.id());
  });
}

}  // namespace ostrel_client
