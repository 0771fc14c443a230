#include <benchmark/benchmark.h>

#include <platform/base/hash.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelvra_pbr/material/keys.hpp"

// Specialized-pipeline cache lookups with the erased material pipeline key, against the least such a
// lookup can cost: a map keyed by the same three plain words, hashed the same way. 4,096 cached
// pipelines (64 mesh keys × 64 materials), every one looked up once per iteration; the erased key
// is built once per entry, as the preparation does, so only the stored hash and the type-checked
// equality are paid per lookup.
namespace material_key_bench {

using kelvra_pbr::material::ErasedMaterialKey;
using kelvra_pbr::material::ErasedMaterialPipelineKey;
using kelvra_pbr::render::mesh::MeshPipelineKey;

struct WordKey {
  std::uint64_t word = 0;
  friend bool operator==(WordKey, WordKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};
struct BenchMaterial {};

struct PlainKey {
  std::uint64_t mesh = 0;
  std::uint64_t word = 0;
  std::size_t material_type = 0;
  friend bool operator==(PlainKey, PlainKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    std::uint64_t state = platform::base::hash_u64(mesh);
    state = platform::base::hash_combine(state, platform::base::hash_u64(word));
    return platform::base::hash_combine(state, material_type);
  }
};

constexpr std::uint64_t MESH_KEYS = 64;
constexpr std::uint64_t MATERIALS = 64;

void BM_ErasedPipelineKeyLookup(benchmark::State& state) {
  const kelvra_reflect::TypeId material = kelvra_reflect::type_id_of<BenchMaterial>();
  platform::base::HashMap<ErasedMaterialPipelineKey, std::uint32_t> cache;
  std::vector<ErasedMaterialPipelineKey> probes;
  for (std::uint64_t m = 0; m < MESH_KEYS; ++m) {
    for (std::uint64_t w = 0; w < MATERIALS; ++w) {
      ErasedMaterialPipelineKey key{MeshPipelineKey(m << 3), ErasedMaterialKey(WordKey{w * 977}), material};
      probes.push_back(key);
      cache.emplace(std::move(key), static_cast<std::uint32_t>(cache.size()));
    }
  }
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const ErasedMaterialPipelineKey& probe : probes) sum += cache.find(probe)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
BENCHMARK(BM_ErasedPipelineKeyLookup);

void BM_PlainKeyLookupBaseline(benchmark::State& state) {
  const std::size_t material = kelvra_ecs::type_id<BenchMaterial>().value;
  platform::base::HashMap<PlainKey, std::uint32_t> cache;
  std::vector<PlainKey> probes;
  for (std::uint64_t m = 0; m < MESH_KEYS; ++m) {
    for (std::uint64_t w = 0; w < MATERIALS; ++w) {
      const PlainKey key{m << 3, w * 977, material};
      probes.push_back(key);
      cache.emplace(key, static_cast<std::uint32_t>(cache.size()));
    }
  }
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const PlainKey& probe : probes) sum += cache.find(probe)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}
BENCHMARK(BM_PlainKeyLookupBaseline);

}  // namespace material_key_bench
