#pragma once

// The static world the client builds once at start-up, and the records its other systems find it
// by: the scenes it waits for, the walker camera and the two door leaves.

#include <kelvra_asset/handle.hpp>

#include <cstdint>
#include <vector>

namespace kelvra_asset {
class AssetServer;
}  // namespace kelvra_asset

namespace kelvra_scene::scene {
class Scene;
}  // namespace kelvra_scene::scene

namespace ostrel_client {

// Every scene `setup` started to load, in load order, each held for the whole run. The world
// counts as loaded once each of them is loaded with all its dependencies.
struct LoadedScenes {
  std::vector<kelvra_asset::Handle<kelvra_scene::scene::Scene>> handles;
};

// Marks the local player's camera.
struct Walker {};

// One of the entrance door's two leaves, by index (0 on the -x side, 1 on the +x side).
struct DoorLeaf {
  std::uint64_t index = 0;
};

// Whether every scene of `scenes` is loaded together with its dependencies (true for none).
[[nodiscard]] bool world_loaded(const kelvra_asset::AssetServer& server, const LoadedScenes& scenes);

}  // namespace ostrel_client
