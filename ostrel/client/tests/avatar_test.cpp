#include "ostrel_client/avatar_animation.hpp"
#include "ostrel_client/client_app.hpp"
#include "ostrel_client/remotes.hpp"
#include "scene_app.hpp"

#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_animation/animation_target.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace avatar_test {

using namespace ostrel_client::avatar;
using kelvra_animation::AnimationTarget;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;
using kelvra_animation::transition::AnimationTransitions;
using kelvra_camera::visibility::Visibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_scene::scene::Scene;
using platform::base::Duration;
using platform::base::NodeIndex;
using MaterialOfMesh = kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>;
namespace fs = std::filesystem;

// A frame of 1/64 s: exact in binary, so ages of whole frames land clear of the 0.18 s limit
// (11 frames: 0.171875 walks on, 12 frames: 0.1875 does not).
constexpr std::uint64_t FRAME_MICROS = 15625;
constexpr float FRAME = 1.0F / 64.0F;
constexpr float FADE_PER_SECOND = 1.0F / 0.18F;
constexpr float NEAR = 1e-5F;

kelvra_color::Srgba tint_color(const OutfitTint& tint) {
  return {static_cast<float>(tint.srgb[0]) / 255.0F, static_cast<float>(tint.srgb[1]) / 255.0F,
          static_cast<float>(tint.srgb[2]) / 255.0F, 1.0F};
}

// The tint that `material` takes by its exact name, if any.
std::optional<kelvra_color::Srgba> tint_of(std::string_view material) {
  for (const OutfitTint& tint : OUTFIT_TINTS)
    for (const std::string_view name : tint.materials)
      if (!name.empty() && name == material) return tint_color(tint);
  return std::nullopt;
}

// Every descendant of `root`, breadth first.
std::vector<Entity> below(World& world, Entity root) {
  std::vector<Entity> out;
  std::vector<Entity> level{root};
  while (!level.empty()) {
    std::vector<Entity> next;
    for (const Entity entity : level) {
      if (const auto* children = world.get<kelvra_ecs::Children>(entity))
        for (const Entity child : *children) next.push_back(child);
    }
    out.insert(out.end(), next.begin(), next.end());
    level = std::move(next);
  }
  return out;
}

std::string name_of(World& world, Entity entity) {
  const auto* name = world.get<kelvra_ecs::Name>(entity);
  return name != nullptr ? std::string(name->as_str()) : std::string();
}

// A headless client over an asset set: task pools, assets, glTF import, scenes, transforms and
// animation, no window or renderer; `setup_animations` in Startup and `animate` in Update. Only the
// test advances the clock.
struct AvatarApp {
  explicit AvatarApp(const fs::path& root) {
    ostrel_client::scene_app::add_scene_plugins(app, root);
    app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup_animations>());
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&animate>());
    app.finish();
    app.cleanup();
    scene = server().load<Scene>(std::string(ostrel_client::AVATAR_MODEL_FILE) + "#Scene0");
  }
  AvatarApp(const AvatarApp&) = delete;
  AvatarApp& operator=(const AvatarApp&) = delete;

  World& world() { return app.world(); }
  const kelvra_asset::AssetServer& server() { return world().resource<kelvra_asset::AssetServer>(); }
  const Animations& animations() { return world().resource<Animations>(); }
  float now() { return world().resource<kelvra_time::Time<>>().elapsed_secs(); }

  // One frame of 1/64 s.
  void frame() {
    world().resource_mut<kelvra_time::Time<>>().advance_clock(Duration::from_micros(FRAME_MICROS));
    app.update();
  }

  // The clip of graph entry `n` of `Animations`.
  kelvra_asset::Handle<kelvra_animation::AnimationClip> clip(std::size_t n) {
    const AnimationGraph* graph =
        world().resource<kelvra_asset::Assets<AnimationGraph>>().get(animations().graph.id());
    return *graph->get(animations().nodes[n])->node_type.clip();
  }

  // Frames (1 ms apart) until the avatar scene and both clips are loaded, or until one fails or
  // the wait's time limit passes. The loads run on the IO task pool.
  bool load() {
    const auto ids = [&] {
      return std::vector<kelvra_asset::UntypedAssetId>{scene.id().untyped(), clip(0).id().untyped(),
                                                       clip(1).id().untyped()};
    };
    const auto loaded = [&] {
      return std::ranges::all_of(ids(), [&](auto id) { return server().is_loaded_with_dependencies(id); });
    };
    const auto failed = [&] {
      return std::ranges::any_of(ids(), [&](auto id) {
        const auto states = server().get_load_states(id);
        return states && (states->state.is_failed() || states->rec_deps_state.is_failed());
      });
    };
    const auto step = [&] {
      frame();
      if (!loaded() && !failed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    step();
    return platform::testing::step_until(step, [&] { return loaded() || failed(); }) && loaded();
  }

  // Frames until `root` shows (the dressing observer makes it visible once the avatar is dressed).
  bool frames_until_shown(Entity root) {
    return platform::testing::step_until(
        [&] { frame(); }, [&] { return world().get<Visibility>(root)->value == Visibility::Inherited; });
  }

  // An avatar root as the world sync spawns it: the scene, hidden, idle, with the dressing observer.
  Entity spawn_avatar() {
    Entity root =
        world()
            .spawn(kelvra_ecs::bundle(kelvra_scene::SceneRoot{scene}, Visibility(Visibility::Hidden),
                                      kelvra_transform::Transform::from_xyz(1.0F, 10.0F, -340.0F),
                                      ostrel_client::Remote{}, Locomotion::idle()))
            .observe(kelvra_ecs::into_system<&configure_default>())
            .id();
    return root;
  }

  // The one animation player below `root`; absent while there is none.
  std::optional<Entity> player_below(Entity root) {
    for (const Entity entity : below(world(), root))
      if (world().get<AnimationPlayer>(entity) != nullptr) return entity;
    return std::nullopt;
  }

  kelvra_app::App app;
  kelvra_asset::Handle<Scene> scene;
};

// The generated avatar: what its instance brings, and what the dressing makes of it. It is never
// shown undressed: in every frame it is either hidden or fully dressed.
TEST(AvatarDressing, GeneratedAvatarIsDressedAndIdlesWhenShown) {
  AvatarApp t(OSTREL_SMALL_ASSETS);
  ASSERT_TRUE(t.load());
  World& world = t.world();

  // The clips' paths and the graph: two clip nodes of weight 1 under the root.
  EXPECT_EQ(t.clip(0).path()->to_string(), std::string(ostrel_client::AVATAR_MODEL_FILE) + "#Animation0");
  EXPECT_EQ(t.clip(1).path()->to_string(), std::string(ostrel_client::AVATAR_MODEL_FILE) + "#Animation4");
  const AnimationGraph& graph =
      *world.resource<kelvra_asset::Assets<AnimationGraph>>().get(t.animations().graph.id());
  EXPECT_EQ(graph.node_count(), 3U);
  for (const NodeIndex node : t.animations().nodes) {
    EXPECT_EQ(graph.get(node)->weight, 1.0F);
    EXPECT_NE(graph.graph.find_edge(graph.root, node).index, platform::base::GRAPH_END);
  }

  // The material colours as loaded, before any avatar is dressed.
  std::vector<std::pair<kelvra_asset::AssetId<StandardMaterial>, kelvra_color::Color>> loaded;
  const auto& stored = world.resource<kelvra_asset::Assets<StandardMaterial>>();
  for (const auto id : stored.ids()) loaded.emplace_back(id, stored.get(id)->base_color);
  const auto loaded_color = [&](kelvra_asset::AssetId<StandardMaterial> id) {
    const auto found = std::ranges::find(loaded, id, [](const auto& entry) { return entry.first; });
    return found != loaded.end() ? std::optional(found->second) : std::nullopt;
  };

  const Entity root = t.spawn_avatar();
  bool shown = false;
  int n = 0;
  const auto frame = [&] {
    t.frame();
    shown = world.get<Visibility>(root)->value == Visibility::Inherited;
    const std::optional<Entity> player = t.player_below(root);
    const bool dressed = player && world.get<AnimatedActor>(*player) != nullptr;
    ASSERT_EQ(shown, dressed) << "frame " << n++;
  };
  ASSERT_TRUE(platform::testing::step_until(frame, [&] { return shown || HasFatalFailure(); }));
  if (HasFatalFailure()) return;

  const std::vector<Entity> parts = below(world, root);
  const Entity player = *t.player_below(root);
  EXPECT_EQ(name_of(world, player), "lorvin_armature");
  std::size_t players = 0;
  std::size_t skinned = 0;
  std::set<std::string> materials;
  std::set<std::string> hidden;
  for (const Entity part : parts) {
    players += world.get<AnimationPlayer>(part) != nullptr ? 1 : 0;
    skinned += world.get<kelvra_mesh::SkinnedMesh>(part) != nullptr ? 1 : 0;
    if (const auto* visibility = world.get<Visibility>(part);
        visibility && visibility->value == Visibility::Hidden)
      hidden.insert(name_of(world, part));
    const auto* material_name = world.get<kelvra_gltf::GltfMaterialName>(part);
    const auto* material = world.get<MaterialOfMesh>(part);
    if (material_name == nullptr || material == nullptr) continue;
    materials.insert(material_name->name);
    const kelvra_color::Color now =
        world.resource<kelvra_asset::Assets<StandardMaterial>>().get(material->handle.id())->base_color;
    const std::optional<kelvra_color::Srgba> tint = tint_of(material_name->name);
    if (tint) {
      EXPECT_EQ(now, kelvra_color::Color(*tint)) << material_name->name;
    } else {
      EXPECT_EQ(std::optional(now), loaded_color(material->handle.id())) << material_name->name;
    }
  }
  EXPECT_EQ(players, 1U);
  EXPECT_GT(skinned, 0U);
  for (const OutfitTint& tint : OUTFIT_TINTS)
    for (const std::string_view name : tint.materials)
      if (!name.empty()) {
        EXPECT_TRUE(materials.contains(std::string(name))) << name;
      }
  EXPECT_TRUE(materials.contains("Skin"));
  // Exactly the nine parts are hidden, and nothing else below the root.
  EXPECT_EQ(hidden, std::set<std::string>(HIDDEN_PARTS.begin(), HIDDEN_PARTS.end()));

  // Each curve of both clips animates a joint that this player drives.
  std::vector<kelvra_animation::AnimationTargetId> targets;
  for (const Entity part : parts)
    if (const auto* target = world.get<AnimationTarget>(part)) {
      EXPECT_EQ(target->player, player);
      targets.push_back(target->id);
    }
  for (const std::size_t n : {0U, 1U}) {
    const auto* clip =
        world.resource<kelvra_asset::Assets<kelvra_animation::AnimationClip>>().get(t.clip(n).id());
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->curves().empty());
    for (const auto& [id, curves] : clip->curves())
      EXPECT_NE(std::ranges::find(targets, id), targets.end()) << "clip entry " << n;
  }

  // The player's components: the shared graph, idle selected with no fade, the actor of the root.
  EXPECT_EQ(world.get<AnimationGraphHandle>(player)->handle, t.animations().graph);
  const auto* transitions = world.get<AnimationTransitions>(player);
  EXPECT_EQ(transitions->main_animation, t.animations().nodes[0]);
  EXPECT_TRUE(transitions->transitions.empty());
  const auto* actor = world.get<AnimatedActor>(player);
  EXPECT_EQ(actor->avatar, root);
  EXPECT_FALSE(actor->walking);
  const AnimationPlayer& playing = *world.get<AnimationPlayer>(player);
  EXPECT_EQ(playing.active_animations.size(), 1U);
  const auto* idle = playing.animation(t.animations().nodes[0]);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->weight, 1.0F);
  EXPECT_EQ(idle->repeat, RepeatAnimation::forever());
  // The engine plays it from here on.
  const float seek = idle->seek_time;
  t.frame();
  EXPECT_NEAR(world.get<AnimationPlayer>(player)->animation(t.animations().nodes[0])->seek_time, seek + FRAME,
              NEAR);

  // A second avatar is dressed alike, from the same shared materials and graph.
  const Entity second = t.spawn_avatar();
  ASSERT_TRUE(t.frames_until_shown(second));
  const std::optional<Entity> second_player = t.player_below(second);
  ASSERT_TRUE(second_player);
  EXPECT_EQ(world.get<AnimatedActor>(*second_player)->avatar, second);
  EXPECT_EQ(world.get<AnimationGraphHandle>(*second_player)->handle, t.animations().graph);
}

// A hand-built tree, dressed by the observer on its own: names and materials match exactly, every
// player below the root is equipped (earlier values replaced), the root itself is not visited.
TEST(AvatarDressing, ExactNamesAndEveryPlayerBelowTheRoot) {
  World world;
  const Animations animations{kelvra_asset::Handle<AnimationGraph>{}, {NodeIndex{1}, NodeIndex{2}}};
  world.insert_resource(animations);
  kelvra_asset::Assets<StandardMaterial> stored;
  const auto trousers = stored.add(StandardMaterial{});
  const auto lower_hair = stored.add(StandardMaterial{});
  // A handle whose material the storage never held.
  const kelvra_asset::Handle<StandardMaterial> missing;
  stored.take_pending_events().clear();
  world.insert_resource(std::move(stored));

  const Entity other = world.spawn(Locomotion::idle()).id();
  const Entity root = world
                          .spawn(kelvra_ecs::bundle(AnimationPlayer{}, kelvra_ecs::Name("hair02"),
                                                    Visibility(Visibility::Hidden)))
                          .observe(kelvra_ecs::into_system<&configure_default>())
                          .id();
  const auto child = [&](Entity parent, auto&&... components) {
    return world.spawn(kelvra_ecs::bundle(kelvra_ecs::ChildOf(parent), std::move(components)...)).id();
  };
  const Entity case_only = child(root, kelvra_ecs::Name("Top02"), Visibility{});
  const Entity no_visibility = child(root, kelvra_ecs::Name("skin_palette"));
  // A player that is also a hidden part, equipped before: both steps apply, the old values go.
  AnimationTransitions old_transitions;
  old_transitions.main_animation = NodeIndex{7};
  const Entity equipped = child(root, AnimationPlayer{}, kelvra_ecs::Name("body_covered_0c"), Visibility{},
                                AnimatedActor{other, true}, std::move(old_transitions));
  const Entity deep_player = child(equipped, AnimationPlayer{}, Visibility{});
  child(deep_player, kelvra_gltf::GltfMaterialName{"Trousers"}, MaterialOfMesh{trousers});
  child(deep_player, kelvra_gltf::GltfMaterialName{"hair01"}, MaterialOfMesh{lower_hair});
  child(deep_player, kelvra_gltf::GltfMaterialName{"Shoes"}, MaterialOfMesh{missing});
  child(deep_player, kelvra_gltf::GltfMaterialName{"Top01"});

  world.trigger(kelvra_scene::SceneInstanceReady{root, kelvra_scene::InstanceId::make()});

  EXPECT_EQ(world.get<Visibility>(root)->value, Visibility::Inherited);
  EXPECT_EQ(world.get<AnimatedActor>(root), nullptr);
  EXPECT_TRUE(world.get<AnimationPlayer>(root)->active_animations.empty());
  EXPECT_EQ(world.get<Visibility>(case_only)->value, Visibility::Inherited);
  EXPECT_EQ(world.get<Visibility>(no_visibility), nullptr);
  EXPECT_EQ(world.get<Visibility>(equipped)->value, Visibility::Hidden);
  EXPECT_EQ(world.get<Visibility>(deep_player)->value, Visibility::Inherited);
  for (const Entity player : {equipped, deep_player}) {
    SCOPED_TRACE(name_of(world, player));
    const auto* actor = world.get<AnimatedActor>(player);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->avatar, root);
    EXPECT_FALSE(actor->walking);
    EXPECT_EQ(world.get<AnimationTransitions>(player)->main_animation, NodeIndex{1});
    EXPECT_TRUE(world.get<AnimationTransitions>(player)->transitions.empty());
    ASSERT_NE(world.get<AnimationGraphHandle>(player), nullptr);
    const auto* idle = world.get<AnimationPlayer>(player)->animation(NodeIndex{1});
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->weight, 1.0F);
    EXPECT_EQ(idle->repeat, RepeatAnimation::forever());
  }
  const auto& materials = world.resource<kelvra_asset::Assets<StandardMaterial>>();
  EXPECT_EQ(materials.get(trousers.id())->base_color,
            kelvra_color::Color(kelvra_color::Srgba{53.0F / 255.0F, 64.0F / 255.0F, 73.0F / 255.0F, 1.0F}));
  EXPECT_EQ(materials.get(lower_hair.id())->base_color, StandardMaterial{}.base_color);
  // Only the tinted material was taken for writing.
  std::vector<kelvra_asset::AssetEvent<StandardMaterial>> events(materials.pending_events());
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].kind, kelvra_asset::AssetEventKind::Modified);
  EXPECT_EQ(events[0].id, trousers.id());
}

// `animate` alone on a world holding one actor, run twice: the walking state it settles on, and
// that only a switch writes (the second run never does).
struct AnimateCase {
  const char* name;
  enum class Avatar { Idle, Walking, NoLocomotion, Gone } avatar;
  float age = 0.0F;  // now - moved_at, for a walking avatar
  bool was_walking = false;
  bool walking = false;
};

TEST(AvatarAnimate, WalksWhileTheLatestStepIsYoungAndWritesOnlyOnASwitch) {
  using A = AnimateCase::Avatar;
  const std::vector<AnimateCase> cases{
      {"idle stays idle", A::Idle, 0.0F, false, false},
      {"walking idles", A::Idle, 0.0F, true, false},
      {"a step this frame", A::Walking, 0.0F, false, true},
      {"a step eleven frames old", A::Walking, 11 * FRAME, false, true},
      {"a step twelve frames old", A::Walking, 12 * FRAME, false, false},
      {"an old step ends the walk", A::Walking, 12 * FRAME, true, false},
      {"a step from the future", A::Walking, -FRAME, false, false},
      {"walking keeps walking", A::Walking, FRAME, true, true},
      {"no locomotion", A::NoLocomotion, 0.0F, true, false},
      {"avatar gone", A::Gone, 0.0F, true, false},
      {"avatar gone while idle", A::Gone, 0.0F, false, false},
  };
  const NodeIndex idle{1};
  const NodeIndex walk{2};
  for (const AnimateCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.insert_resource(Animations{{}, {idle, walk}});
    kelvra_time::Time<> time;
    time.advance_clock(Duration::from_secs(100));
    const float now = time.elapsed_secs();
    world.insert_resource(time);
    Entity avatar = world.spawn(kelvra_transform::Transform{}).id();
    if (c.avatar == A::Idle) world.entity_mut(avatar).insert(Locomotion::idle());
    if (c.avatar == A::Walking) world.entity_mut(avatar).insert(Locomotion::walking(now - c.age));
    // The player as the dressing and an earlier switch left it.
    AnimationPlayer player;
    AnimationTransitions transitions;
    transitions.play(player, c.was_walking ? walk : idle, Duration::from_millis(0));
    const Entity actor = world
                             .spawn(kelvra_ecs::bundle(std::move(player), std::move(transitions),
                                                       AnimatedActor{avatar, c.was_walking}))
                             .id();
    if (c.avatar == A::Gone) world.despawn(avatar);

    auto system = kelvra_ecs::into_system<&animate>();
    system.initialize(world);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      (void)world.increment_change_tick();
      const auto ticks = [&] {
        auto e = world.entity(actor);
        return std::array{e.get_change_ticks<AnimationPlayer>()->changed,
                          e.get_change_ticks<AnimationTransitions>()->changed,
                          e.get_change_ticks<AnimatedActor>()->changed};
      };
      const auto before = ticks();
      EXPECT_TRUE(system.run(world));
      const bool switched = run == 0 && c.walking != c.was_walking;
      const auto after = ticks();
      for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i] != before[i], switched) << i;
      EXPECT_EQ(world.get<AnimatedActor>(actor)->walking, c.walking);
      const auto& fades = *world.get<AnimationTransitions>(actor);
      EXPECT_EQ(fades.main_animation, c.walking ? walk : idle);
      if (switched) {
        // The clip left fades out over 180 ms from its full weight; the new one restarts, looping.
        ASSERT_EQ(fades.transitions.size(), 1U);
        EXPECT_EQ(fades.transitions[0].animation, c.was_walking ? walk : idle);
        EXPECT_EQ(fades.transitions[0].current_weight, 1.0F);
        EXPECT_NEAR(fades.transitions[0].weight_decline_per_sec, FADE_PER_SECOND, 1e-3F);
        const auto* started = world.get<AnimationPlayer>(actor)->animation(c.walking ? walk : idle);
        ASSERT_NE(started, nullptr);
        EXPECT_EQ(started->repeat, RepeatAnimation::forever());
        EXPECT_EQ(started->seek_time, 0.0F);
      } else if (run == 0) {
        EXPECT_TRUE(fades.transitions.empty());
      }
    }
  }
}

// The generated avatar on the engine's clock: a step switches to walk and the idle clip's weight
// falls by 1/0.18 a second; a second step keeps walking; 0.18 s after the last one it is idle again,
// and the walk clip fades the same way.
TEST(AvatarAnimate, StepFadesToWalkAndBackOnTheEngineClock) {
  AvatarApp t(OSTREL_SMALL_ASSETS);
  ASSERT_TRUE(t.load());
  World& world = t.world();
  const Entity root = t.spawn_avatar();
  ASSERT_TRUE(t.frames_until_shown(root));
  const std::optional<Entity> found = t.player_below(root);
  ASSERT_TRUE(found);
  const Entity player = *found;
  const NodeIndex idle = t.animations().nodes[0];
  const NodeIndex walk = t.animations().nodes[1];
  // Some idle frames first: nothing switches.
  for (int n = 0; n < 5; ++n) {
    t.frame();
    ASSERT_FALSE(world.get<AnimatedActor>(player)->walking);
  }

  // The clip fading out has `weight` left; the selected one has the rest.
  const auto expect_fade = [&](NodeIndex from, NodeIndex to, float weight) {
    const auto& fades = world.get<AnimationTransitions>(player)->transitions;
    const AnimationPlayer& playing = *world.get<AnimationPlayer>(player);
    if (weight <= 0.0F) {
      EXPECT_TRUE(fades.empty());
      EXPECT_EQ(playing.animation(from), nullptr);
      EXPECT_EQ(playing.animation(to)->weight, 1.0F);
      return;
    }
    ASSERT_EQ(fades.size(), 1U);
    EXPECT_EQ(fades[0].animation, from);
    EXPECT_NEAR(fades[0].current_weight, weight, NEAR);
    EXPECT_NEAR(playing.animation(from)->weight, weight, NEAR);
    EXPECT_NEAR(playing.animation(to)->weight, 1.0F - weight, NEAR);
  };

  // A 1 m step as the world sync records it, this frame; another four frames later.
  constexpr int REFRESH = 4;
  for (int n = 0; n <= REFRESH + 13; ++n) {
    SCOPED_TRACE(n);
    world.resource_mut<kelvra_time::Time<>>().advance_clock(Duration::from_micros(FRAME_MICROS));
    if (n == 0 || n == REFRESH) {
      world.get_mut<kelvra_transform::Transform>(root)->translation.x += 1.0F;
      *world.get_mut<Locomotion>(root) = Locomotion::walking(t.now());
    }
    t.app.update();
    // Walking until twelve frames after the last step.
    const bool walking = n < REFRESH + 12;
    ASSERT_EQ(world.get<AnimatedActor>(player)->walking, walking);
    EXPECT_EQ(world.get<AnimationTransitions>(player)->main_animation, walking ? walk : idle);
    if (walking) {
      // The engine fades in the same frame: n + 1 frames of fading.
      expect_fade(idle, walk, 1.0F - static_cast<float>(n + 1) * FRAME * FADE_PER_SECOND);
      EXPECT_EQ(world.get<AnimationPlayer>(player)->animation(walk)->repeat, RepeatAnimation::forever());
    } else {
      const int fading = n - (REFRESH + 12) + 1;
      expect_fade(walk, idle, 1.0F - static_cast<float>(fading) * FRAME * FADE_PER_SECOND);
      EXPECT_EQ(world.get<AnimationPlayer>(player)->animation(idle)->repeat, RepeatAnimation::forever());
    }
  }
}

// A broken avatar file: the clips never load, the graph still exists with its two nodes, an avatar
// of it stays hidden and undressed, and frames go on.
TEST(AvatarDressing, BrokenAvatarFileStaysHidden) {
  std::string model;
  {
    std::ifstream in(fs::path(OSTREL_SMALL_ASSETS) / ostrel_client::AVATAR_MODEL_FILE, std::ios::binary);
    model.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(model.size(), 64U);
  // A binary header that claims far more bytes than there are, and a first chunk to match.
  std::string oversized("glTF\x02\x00\x00\x00\xf0\xff\xff\xff\xff\xff\xff\x7fJSON{}", 22);
  for (const std::string& bytes : {std::string("not a glb file"), model.substr(0, model.size() / 2),
                                   model.substr(0, 20), std::string(), oversized}) {
    SCOPED_TRACE(bytes.size());
    platform::testing::TempFolder folder;
    folder.write(std::string(ostrel_client::AVATAR_MODEL_FILE), bytes);
    AvatarApp t(folder.path());
    EXPECT_FALSE(t.load());
    EXPECT_EQ(t.animations().nodes[0], NodeIndex{1});
    EXPECT_EQ(t.animations().nodes[1], NodeIndex{2});
    const Entity root = t.spawn_avatar();
    for (int n = 0; n < 10; ++n) t.frame();
    EXPECT_EQ(t.world().get<Visibility>(root)->value, Visibility::Hidden);
    EXPECT_TRUE(below(t.world(), root).empty());
  }
}

}  // namespace avatar_test
