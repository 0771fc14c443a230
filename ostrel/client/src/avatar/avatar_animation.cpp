/*
 * Builds one animation graph that the avatars share, prepares each avatar's scene once it is
 * ready, then fades its player between two clips as the avatar starts and stops moving.
 * `setup_animations` has to come first, because the other two systems read the `Animations`
 * resource it queues. `configure_default` ties each player it finds to the avatar's root through
 * `AnimatedActor`, and `animate` follows that link back to the root's `Locomotion`.
 */
#include "ostrel_client/avatar_animation.hpp"

#include "ostrel_client/client_app.hpp"

#include <kelvra_asset/path.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/hierarchy/descendant_iter.hpp>
#include <kelvra_gltf/label.hpp>
#include <platform/base/duration.hpp>
#include <platform/base/panic.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_client::avatar {

namespace {

using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;
using kelvra_animation::transition::AnimationTransitions;
using kelvra_camera::visibility::Visibility;

// The tint row whose material list holds `material` exactly; null when none does.
const OutfitTint* avatar_tint_of(std::string_view material) {
  for (const OutfitTint& tint : OUTFIT_TINTS) {
    for (const std::string_view name : tint.materials) {
      // Empty entries are skipped, so a material with an empty name gets no tint.
      if (!name.empty() && name == material) return &tint;
    }
  }
  return nullptr;
}

bool avatar_hidden_part(std::string_view name) {
  return std::ranges::find(HIDDEN_PARTS, name) != HIDDEN_PARTS.end();
}

// Scales each byte from 0–255 to 0–1 with full opacity: 51 becomes 0.2 and 255 becomes 1.0.
kelvra_color::Srgba avatar_srgb(const std::array<std::uint8_t, 3>& bytes) {
  return kelvra_color::Srgba{static_cast<float>(bytes[0]) / 255.0F, static_cast<float>(bytes[1]) / 255.0F,
                             static_cast<float>(bytes[2]) / 255.0F, 1.0F};
}

}  // namespace

// The order of `AVATAR_CLIPS` carries through to the graph's nodes, and it needs at least two
// entries: the first plays while standing, the second while walking. A clip path that cannot be
// formed panics; the loads themselves are only started here.
void setup_animations(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_asset::AssetServer> server,
    kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_animation::graph::AnimationGraph>> graphs) {
  std::vector<kelvra_asset::Handle<kelvra_animation::AnimationClip>> clips;
  clips.reserve(AVATAR_CLIPS.size());
  for (const std::size_t clip : AVATAR_CLIPS) {
    auto path = kelvra_gltf::GltfAssetLabel(kelvra_gltf::GltfAssetLabel::Animation{clip})
                    .from_asset(AVATAR_MODEL_FILE);
    if (!path) {
      platform::base::panic("called `Result::unwrap()` on an `Err` value: " +
                            std::string(kelvra_asset::debug_text(path.error())));
    }
    clips.push_back(server->load<kelvra_animation::AnimationClip>(std::move(*path)));
  }
  auto graph = kelvra_animation::graph::AnimationGraph::make();
  const std::vector<platform::base::NodeIndex> nodes = graph.add_clips(std::move(clips), 1.0F, graph.root);
  // The graph is moved into the assets here, so its clips must already have been added.
  Animations animations{graphs.get_mut().add(std::move(graph)), {nodes[0], nodes[1]}};
  commands.insert_resource(std::move(animations));
}

void configure_default(kelvra_ecs::On<kelvra_scene::SceneInstanceReady> ready,
                       kelvra_ecs::Query<const kelvra_ecs::Children&> children,
                       kelvra_ecs::Query<const kelvra_ecs::Name&> names,
                       kelvra_ecs::Query<kelvra_ecs::Mut<Visibility>> visibilities, AvatarMaterials materials,
                       kelvra_ecs::ResMut<kelvra_asset::Assets<StandardMaterial>> material_assets,
                       kelvra_ecs::Commands commands, kelvra_ecs::Res<Animations> animations,
                       kelvra_ecs::Query<kelvra_ecs::Mut<AnimationPlayer>> players) {
  const kelvra_ecs::Entity root = ready->entity;
  const Animations& graph = *animations;
  kelvra_ecs::DescendantIter<> below(children, root);
  for (const kelvra_ecs::Entity entity : below) {
    if (auto player = players.get(entity)) {
      player->set_changed();
      AnimationTransitions transitions;
      // Starts the standing clip without a fade. It has to agree with the `false` stored in
      // `AnimatedActor` below, since `animate` acts only when that flag differs from the wanted
      // state.
      transitions.play(player->get_mut(), graph.nodes[0], platform::base::Duration::from_millis(0))
          .set_repeat(RepeatAnimation::forever());
      commands.entity(entity).insert(std::tuple{kelvra_animation::graph::AnimationGraphHandle{graph.graph},
                                                std::move(transitions), AnimatedActor{root, false}});
    }
    if (auto name = names.get(entity); name && avatar_hidden_part(name->get().as_str())) {
      if (auto visibility = visibilities.get(entity)) **visibility = Visibility::Hidden;
    }
    if (auto material = materials.get(entity)) {
      const auto& [material_name, mesh_material] = *material;
      if (const OutfitTint* tint = avatar_tint_of(material_name.name)) {
        // This changes the material asset itself, so every mesh holding the same handle takes the
        // tint. Repeating it for another avatar is harmless, as the colour comes from the table
        // alone.
        if (StandardMaterial* value = material_assets.get_mut().get_mut(mesh_material.handle.id()))
          value->base_color = avatar_srgb(tint->srgb);
      }
    }
  }
  // The root is shown last, after its parts are hidden and tinted; parts set to `Hidden` stay
  // hidden under it.
  if (auto visibility = visibilities.get(root)) **visibility = Visibility::Inherited;
}

void animate(kelvra_ecs::Res<kelvra_time::Time<>> time, kelvra_ecs::Res<Animations> animations,
             kelvra_ecs::Query<const Locomotion&> locomotions, Actors actors) {
  const float now = time->elapsed_secs();
  const Animations& graph = *animations;
  actors.for_each([&](kelvra_ecs::Mut<AnimationPlayer> player,
                      kelvra_ecs::Mut<AnimationTransitions> transitions,
                      kelvra_ecs::Mut<AnimatedActor> actor) {
    const AnimatedActor& current = std::as_const(actor).get();
    bool walking = false;
    // The player sits below the root that carries `Locomotion`; if the root has none, the avatar
    // counts as standing.
    if (auto locomotion = locomotions.get(current.avatar)) {
      const Locomotion& value = locomotion->get();
      const float age = now - value.moved_at;
      // Walking outlasts the latest move by less than `WALK_HOLD_SECONDS`, which bridges frames
      // without a new one. A `moved_at` later than `now` gives a negative age and counts as
      // standing.
      walking = value.kind == Locomotion::Kind::Walking && age >= 0.0F && age < WALK_HOLD_SECONDS;
    }
    // Leaving here keeps the running clip from being started afresh each frame and marks nothing
    // as changed.
    if (walking == current.walking) return;
    player.set_changed();
    transitions.set_changed();
    transitions.get_mut()
        .play(player.get_mut(), graph.nodes[walking ? 1 : 0],
              platform::base::Duration::from_millis(CLIP_FADE_MILLIS))
        .set_repeat(RepeatAnimation::forever());
    // Recorded together with the switch, so the flag keeps naming the clip last started.
    actor.get_mut().walking = walking;
  });
}

}  // namespace ostrel_client::avatar
