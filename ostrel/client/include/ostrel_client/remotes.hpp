#pragma once

// The other players' avatars: one root entity per player id of the latest snapshot other than the
// own one. Inserted empty at start-up; the world sync keeps it.

#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/hash.hpp>

#include <string>

namespace ostrel_client {

struct Remotes {
  platform::base::HashMap<std::string, kelvra_ecs::Entity> by_id;
};

// Marks the root entity of every avatar the world sync spawns.
struct Remote {};

}  // namespace ostrel_client
