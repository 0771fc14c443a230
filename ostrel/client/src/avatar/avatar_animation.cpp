#include "ostrel_client/avatar_animation.hpp"

namespace ostrel_client::avatar {

void setup_animations(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_asset::AssetServer>,
                      kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_animation::graph::AnimationGraph>>) {
  commands.insert_resource(Animations{});
}

void configure_default(kelvra_ecs::On<kelvra_scene::SceneInstanceReady>,
                       kelvra_ecs::Query<const kelvra_ecs::Children&>,
                       kelvra_ecs::Query<const kelvra_ecs::Name&>,
                       kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_camera::visibility::Visibility>>,
                       AvatarMaterials, kelvra_ecs::ResMut<kelvra_asset::Assets<StandardMaterial>>,
                       kelvra_ecs::Commands, kelvra_ecs::Res<Animations>,
                       kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_animation::player::AnimationPlayer>>) {}

void animate(kelvra_ecs::Res<kelvra_time::Time<>>, kelvra_ecs::Res<Animations>,
             kelvra_ecs::Query<const Locomotion&>, Actors) {}

}  // namespace ostrel_client::avatar
