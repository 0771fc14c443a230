// One vegetation streaming pass over a full planting of 4096 trees, with the walker standing among
// them and the 256 nearest present at their levels (the pass every quarter second of a walk
// mostly is), against the floor of any nearest-first selection: sorting 4096 (distance, index)
// pairs.

#include "ostrel_client/environment/vegetation.hpp"

#include <kelvra_ecs/world/world.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace vegetation_bench {

using namespace ostrel_client::environment::vegetation;

constexpr float WALKER_X = 12.0F;
constexpr float WALKER_Z = -344.0F;

// 4096 trees spread evenly over a square of 1200 m around the walker, from a fixed seed.
std::vector<Tree> planting() {
  std::vector<Tree> trees;
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto unit = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>(state >> 40) / static_cast<float>(1ULL << 24);
  };
  for (std::size_t i = 0; i < MAX_TREES; ++i) {
    Tree tree;
    tree.variant = i % 3;
    tree.position = {WALKER_X + (unit() - 0.5F) * 1200.0F, 0.0F, WALKER_Z + (unit() - 0.5F) * 1200.0F};
    tree.yaw = unit() * 6.0F;
    trees.push_back(tree);
  }
  return trees;
}

constexpr LoadedModels ALL_LOADED{{{true, true, true}, {true, true, true}, {true, true, true}}};

void BM_VegetationPass(benchmark::State& state) {
  kelvra_ecs::World world;
  Vegetation vegetation;
  vegetation.trees = planting();
  // Passes until nothing changes: the nearest trees present at their levels.
  for (PassPlan plan = plan_pass(vegetation, WALKER_X, WALKER_Z, ALL_LOADED); !plan.spawns.empty();
       plan = plan_pass(vegetation, WALKER_X, WALKER_Z, ALL_LOADED)) {
    for (const PassPlan::Spawn& spawn : plan.spawns)
      vegetation.spawned.insert_or_assign(spawn.index, std::pair{world.spawn_empty().id(), spawn.level});
  }
  if (vegetation.spawned.size() != SELECTION_CAP) state.SkipWithError("the planting fills fewer places");
  for (auto _ : state) {
    PassPlan plan = plan_pass(vegetation, WALKER_X, WALKER_Z, ALL_LOADED);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_VegetationPass);

void BM_SortDistanceIndexPairs(benchmark::State& state) {
  std::vector<std::pair<float, std::uint64_t>> pairs;
  const std::vector<Tree> trees = planting();
  for (std::uint64_t i = 0; i < trees.size(); ++i) {
    const float dx = trees[i].position[0] - WALKER_X;
    const float dz = trees[i].position[2] - WALKER_Z;
    pairs.emplace_back(std::sqrt(dx * dx + dz * dz), i);
  }
  for (auto _ : state) {
    std::vector<std::pair<float, std::uint64_t>> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_SortDistanceIndexPairs);

}  // namespace vegetation_bench
