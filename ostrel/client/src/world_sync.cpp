#include "ostrel_client/world_sync.hpp"

namespace ostrel_client {

void sync_world(kelvra_ecs::Commands, kelvra_ecs::Res<Network>, WalkerParam, DoorLeaves, RemoteAvatars,
                kelvra_ecs::ResMut<Remotes>, kelvra_ecs::Res<avatar::AvatarScene>,
                kelvra_ecs::Res<kelvra_time::Time<>>) {}

}  // namespace ostrel_client
