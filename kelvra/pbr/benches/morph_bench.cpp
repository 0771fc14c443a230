// `extract_morphs` for 1,000 visible morphed entities of 8 to 64 weights, against writing the same
// weights in zero-padded 64-float blocks with their offsets in a reserved hash map (`RawLoop`).

#include "kelvra_pbr/render/morph.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>

#include <cstddef>
#include <random>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::morph::bench {

using kelvra_ecs::Entity;

constexpr std::size_t ENTITIES = 1000;

// The fixed seed makes every call return the same lists, so both benchmarks work on identical
// weights. The bounds are inclusive: a list has at least 8 and at most 64 entries.
std::vector<kelvra_mesh::MeshMorphWeights> weight_lists() {
  std::mt19937 rng(64);
  std::uniform_int_distribution<std::size_t> count(8, 64);
  std::vector<kelvra_mesh::MeshMorphWeights> out(ENTITIES);
  for (auto& list : out) list.weights.assign(count(rng), 0.25F);
  return out;
}

void BM_ExtractMorphs(benchmark::State& state) {
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  for (auto& list : weight_lists()) {
    (void)main.spawn(std::tuple{std::move(list), kelvra_camera::visibility::ViewVisibility{true}});
  }
  // The resources go in before the system is initialized and run, with MainWorld giving it access
  // to the spawned entities.
  render.insert_resource(MorphIndices{});
  render.insert_resource(MorphUniforms{});
  render.insert_resource(kelvra_render::MainWorld(main));
  auto extract = kelvra_ecs::into_system<&extract_morphs>();
  (void)extract.initialize(render);
  // Both buffers and offset maps reach their size.
  (void)extract.run(render);
  (void)extract.run(render);
  for (auto _ : state) (void)extract.run(render);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ENTITIES));
}
BENCHMARK(BM_ExtractMorphs);

void BM_ExtractMorphsRawLoop(benchmark::State& state) {
  const std::vector<kelvra_mesh::MeshMorphWeights> lists = weight_lists();
  std::vector<float> values;
  kelvra_render::sync_world::MainEntityHashMap<MorphIndex> offsets;
  offsets.reserve(ENTITIES);
  for (auto _ : state) {
    // Clearing a vector keeps its capacity, so only the first iteration pays for growing it.
    values.clear();
    offsets.clear();
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const std::size_t start = values.size();
      values.insert(values.end(), lists[i].weights.begin(), lists[i].weights.end());
      // Pads the block with zeros to a fixed length, so a list of 10 weights is followed by 54
      // zeros. No list may be longer than MAX_MORPH_WEIGHTS, or this call would cut off its tail.
      values.resize(start + MAX_MORPH_WEIGHTS, 0.0F);
      offsets.emplace(kelvra_render::MainEntity{Entity::from_index(static_cast<std::uint32_t>(i))},
                      MorphIndex{static_cast<std::uint32_t>(start * sizeof(float))});
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::DoNotOptimize(offsets.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ENTITIES));
}
BENCHMARK(BM_ExtractMorphsRawLoop);

}  // namespace kelvra_pbr::render::morph::bench
