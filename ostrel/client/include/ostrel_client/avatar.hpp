#pragma once

// The avatar model's first scene, from which every remote player's avatar is spawned. `setup`
// inserts it with a command at start-up, so it exists from the first `Update` frame on.

#include <kelvra_asset/handle.hpp>

namespace kelvra_scene::scene {
class Scene;
}  // namespace kelvra_scene::scene

namespace ostrel_client::avatar {

struct AvatarScene {
  kelvra_asset::Handle<kelvra_scene::scene::Scene> handle;
};

}  // namespace ostrel_client::avatar
