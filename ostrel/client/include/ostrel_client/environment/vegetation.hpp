#pragma once

// The swamp vegetation: trees planted from the planting file, streamed by distance from the walker
// with three levels of detail, casting no shadow.
//
// `VegetationPlugin` keeps the `Vegetation` resource and two systems: `setup` (Startup) reads the
// planting and asks for the nine tree scenes, `stream` (Update) spawns, replaces and despawns tree
// roots around the walker four times a second at most. Bad planting data or a missing model file
// is logged once (target "ostrel_client::environment::vegetation") and leaves the world without
// trees.

#include "ostrel_client/environment/vegetation/planting.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/hash.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_scene::scene {
class Scene;
}  // namespace kelvra_scene::scene

namespace ostrel_client::environment::vegetation {

inline constexpr std::string_view VEGETATION_LOG_TARGET = "ostrel_client::environment::vegetation";

// Seconds between streaming passes.
inline constexpr float PASS_PERIOD = 0.25F;
// Horizontal metres from the walker beyond which no tree is present.
inline constexpr float SELECTION_RADIUS = 450.0F;
// At most this many nearest trees are present.
inline constexpr std::size_t SELECTION_CAP = 256;
// At most this many tree roots are spawned in one pass.
inline constexpr std::size_t SPAWN_CAP = 8;
// A new tree nearer than this gets level 0; one at the second limit or farther level 2.
inline constexpr float LEVEL_0_LIMIT = 22.0F;
inline constexpr float LEVEL_2_LIMIT = 60.0F;
// A present tree keeps level 0 below 26 m, level 1 from 18 m to below 68 m, level 2 above 52 m.
inline constexpr float KEEP_LEVEL_0_BELOW = 26.0F;
inline constexpr float KEEP_LEVEL_1_FROM = 18.0F;
inline constexpr float KEEP_LEVEL_1_BELOW = 68.0F;
inline constexpr float KEEP_LEVEL_2_ABOVE = 52.0F;
inline constexpr std::size_t VARIANTS = 3;
inline constexpr std::size_t LEVELS = 3;

// The vegetation of the world. `models` is empty (vegetation off) or holds, for each variant, the
// scenes of its three levels of detail; it is filled only together with an accepted planting.
struct Vegetation {
  std::vector<Tree> trees;
  // [variant][level]: the first scene of "swamp-trees/models/cypress_{variant + 1:02}_lod{level}.glb",
  // held for the whole run.
  std::vector<std::vector<kelvra_asset::Handle<kelvra_scene::scene::Scene>>> models;
  // The trees present, by tree index: each one's root entity and level of detail.
  platform::base::HashMap<std::uint64_t, std::pair<kelvra_ecs::Entity, std::uint64_t>> spawned;
  // Seconds until the next streaming pass.
  float countdown = 0.0F;
};

// The relative path of the model file of variant number `number` (1 to 3) at `level`.
[[nodiscard]] std::string model_path(std::size_t number, std::size_t level);

// A tree chosen by a pass: its index in the planting and its horizontal distance from the walker.
struct Selected {
  std::uint64_t index = 0;
  float distance = 0.0F;

  friend bool operator==(const Selected&, const Selected&) = default;
};

// The trees within SELECTION_RADIUS of the walker at (x, z), inclusive, nearest first, ties by
// smaller index, at most SELECTION_CAP of them.
[[nodiscard]] std::vector<Selected> selection(std::span<const Tree> trees, float walker_x, float walker_z);

// The level of detail a tree at `distance` should have, given the level it has now (none for a
// tree not present); see the constants above.
[[nodiscard]] std::uint64_t wanted_level(float distance, std::optional<std::uint64_t> current);

// What one streaming pass changes, in the order it is to be done.
struct PassPlan {
  // The trees that left the selection: their entries go, their roots are despawned.
  std::vector<std::pair<std::uint64_t, kelvra_ecs::Entity>> leaving;
  struct Spawn {
    std::uint64_t index = 0;
    std::uint64_t level = 0;
    // The root it replaces, for a tree present at another level.
    std::optional<kelvra_ecs::Entity> replaces;
  };
  // Nearest first, at most SPAWN_CAP of them.
  std::vector<Spawn> spawns;
};

// [variant][level]: whether that scene is loaded with all its dependencies.
using LoadedModels = std::array<std::array<bool, LEVELS>, VARIANTS>;

// The pass for the walker at (x, z) over `vegetation`'s planting and present trees: a tree whose
// wanted level's scene is not loaded is left as it is and does not count toward the cap.
[[nodiscard]] PassPlan plan_pass(const Vegetation& vegetation, float walker_x, float walker_z,
                                 const LoadedModels& loaded);

struct VegetationPlugin final : kelvra_app::PluginBase<VegetationPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace ostrel_client::environment::vegetation
