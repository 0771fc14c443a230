#include "ostrel_client/environment/vegetation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ostrel_client::environment::vegetation {

namespace {

// Nearest first; equal distances by smaller index. Distances of selected trees are finite and
// never negative, so this is the floats' total order.
bool streaming_nearer(const Selected& a, const Selected& b) {
  return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
}

}  // namespace

std::string model_path(std::size_t number, std::size_t level) {
  return fmt::format("swamp-trees/models/cypress_{:02}_lod{}.glb", number, level);
}

std::vector<Selected> selection(std::span<const Tree> trees, float walker_x, float walker_z) {
  std::vector<Selected> kept;
  kept.reserve(trees.size());
  for (std::size_t index = 0; index < trees.size(); ++index) {
    const float dx = trees[index].position[0] - walker_x;
    const float dz = trees[index].position[2] - walker_z;
    // Two statements, so that no compiler fuses the squares into one rounding.
    const float dx2 = dx * dx;
    const float dz2 = dz * dz;
    const float distance = std::sqrt(dx2 + dz2);
    if (distance <= SELECTION_RADIUS) kept.push_back({index, distance});
  }
  // The order is total (indices differ), so choosing the nearest first and sorting only those
  // gives the same list as sorting everything.
  if (kept.size() > SELECTION_CAP) {
    std::nth_element(kept.begin(), kept.begin() + SELECTION_CAP, kept.end(), streaming_nearer);
    kept.resize(SELECTION_CAP);
  }
  std::sort(kept.begin(), kept.end(), streaming_nearer);
  return kept;
}

std::uint64_t wanted_level(float distance, std::optional<std::uint64_t> current) {
  if (current == 0U && distance < KEEP_LEVEL_0_BELOW) return 0;
  if (current == 1U && distance >= KEEP_LEVEL_1_FROM && distance < KEEP_LEVEL_1_BELOW) return 1;
  if (current == 2U && distance > KEEP_LEVEL_2_ABOVE) return 2;
  if (distance < LEVEL_0_LIMIT) return 0;
  return distance < LEVEL_2_LIMIT ? 1 : 2;
}

PassPlan plan_pass(const Vegetation& vegetation, float walker_x, float walker_z, const LoadedModels& loaded) {
  PassPlan plan;
  const std::vector<Selected> selected = selection(vegetation.trees, walker_x, walker_z);

  std::vector<bool> chosen(vegetation.trees.size(), false);
  for (const Selected& tree : selected) chosen[tree.index] = true;
  for (const auto& [index, present] : vegetation.spawned) {
    if (index >= chosen.size() || !chosen[index]) plan.leaving.emplace_back(index, present.first);
  }

  for (const Selected& tree : selected) {
    const auto present = vegetation.spawned.find(tree.index);
    const bool is_present = present != vegetation.spawned.end();
    const std::uint64_t level =
        wanted_level(tree.distance, is_present ? std::optional(present->second.second) : std::nullopt);
    if (is_present && present->second.second == level) continue;
    if (!loaded[vegetation.trees[tree.index].variant][level]) continue;
    plan.spawns.push_back(
        {tree.index, level, is_present ? std::optional(present->second.first) : std::nullopt});
    if (plan.spawns.size() == SPAWN_CAP) break;
  }
  return plan;
}

}  // namespace ostrel_client::environment::vegetation
