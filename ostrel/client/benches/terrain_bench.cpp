// The start-up's grid read and texel build against a plain read of the same two files and a copy
// loop over their bytes into a buffer of the texels' size: the floor any reading of the grids pays.
#include "ostrel_client/environment/terrain_grid.hpp"
#include "ostrel_client/environment/terrain_manifest.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::filesystem::path bench_root() {
  const char* root = std::getenv("OSTREL_BENCH_ASSETS");
  return root != nullptr ? std::filesystem::path(root) : std::filesystem::path("build/release/assets-small");
}

void TerrainGridReadAndTexels(benchmark::State& state) {
  using namespace ostrel_client::environment;
  const std::filesystem::path root = bench_root();
  for (auto _ : state) {
    auto texels = read_terrain_grids(root);
    if (!texels) {
      state.SkipWithError(texels.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(texels->data());
  }
}
BENCHMARK(TerrainGridReadAndTexels)->Unit(benchmark::kMillisecond);

void PlainReadAndCopy(benchmark::State& state) {
  using namespace ostrel_client::environment;
  const std::filesystem::path root = bench_root();
  for (auto _ : state) {
    auto heights = read_terrain_file(root / TERRAIN_HEIGHT_FILE);
    auto validity = read_terrain_file(root / TERRAIN_VALIDITY_FILE);
    if (!heights || !validity) {
      state.SkipWithError("grid files missing");
      return;
    }
    std::vector<std::uint8_t> out(TERRAIN_TEXEL_BYTES);
    std::memcpy(out.data(), heights->data(), heights->size());
    std::memcpy(out.data() + heights->size(), validity->data(), validity->size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(PlainReadAndCopy)->Unit(benchmark::kMillisecond);

}  // namespace
