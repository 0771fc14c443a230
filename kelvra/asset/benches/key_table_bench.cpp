// The tables a frame keys by asset id (render assets, the mesh allocator, material bindings) and
// by interned label (render graph nodes, schedules, system sets): the engine's hash map against
// the general-purpose one it replaced, both with the fixed-seed hasher. Keys come in creation
// order (indices handed out one after another, labels interned one after another) or shuffled;
// lookups of members in the order they were inserted and of keys that are absent, and a map
// cleared and filled again (as per-frame maps are). Read the figures as ratios
// within one run.

#include "kelvra_asset/id.hpp"

#include <kelvra_ecs/label/label.hpp>

#include <absl/container/flat_hash_map.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kelvra_asset::key_table_bench {
namespace {

using platform::base::FixedHash;

struct BenchAsset {};
using Id = AssetId<BenchAsset>;

// A render graph node label with a number: every value interns apart.
struct BenchNode : kelvra_ecs::RenderLabelBase<BenchNode> {
  explicit BenchNode(std::uint32_t number) : number(number) {}
  friend bool operator==(const BenchNode& a, const BenchNode& b) noexcept { return a.number == b.number; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(number); }
  void debug_fmt(std::string& out) const { out += std::to_string(number); }
  std::uint32_t number;
};
using Label = kelvra_ecs::Interned<kelvra_ecs::RenderLabel>;

template <class K>
using Ours = platform::base::HashMap<K, std::uint32_t>;
template <class K>
using Theirs = absl::flat_hash_map<K, std::uint32_t, FixedHash<K>>;

void shuffle_if(bool shuffled, auto& keys) {
  if (shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937_64{7});
}

// Ids of the slots [first, first + count) of one asset type's storage, generation 0.
std::vector<Id> asset_ids(std::int64_t count, bool shuffled, std::uint32_t first = 0) {
  std::vector<Id> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i)
    out.emplace_back(AssetIndex{0, first + static_cast<std::uint32_t>(i)});
  shuffle_if(shuffled, out);
  return out;
}

// Labels numbered [first, first + count), interned in that order (once per process: the interner
// keeps what it stores).
std::vector<Label> labels(std::int64_t count, bool shuffled, std::uint32_t first = 0) {
  std::vector<Label> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i)
    out.push_back(BenchNode(first + static_cast<std::uint32_t>(i)).intern());
  shuffle_if(shuffled, out);
  return out;
}

template <class Map, class Keys>
void find_rows(benchmark::State& state, const Keys& members, const Keys& absent) {
  Map map;
  std::uint32_t value = 0;
  for (const auto& key : members) map.emplace(key, value++);
  const Keys& asked = state.range(2) != 0 ? absent : members;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const auto& key : asked) found += map.contains(key) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Map, class Keys>
void rebuild_rows(benchmark::State& state, const Keys& members) {
  Map map;
  for (auto _ : state) {
    map.clear();
    std::uint32_t value = 0;
    for (const auto& key : members) map.emplace(key, value++);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <template <class> class Table>
void BM_AssetIdFind(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  find_rows<Table<Id>>(state, asset_ids(count, state.range(1) != 0), asset_ids(count, false, count));
}

template <template <class> class Table>
void BM_AssetIdRebuild(benchmark::State& state) {
  rebuild_rows<Table<Id>>(state, asset_ids(state.range(0), state.range(1) != 0));
}

template <template <class> class Table>
void BM_LabelFind(benchmark::State& state) {
  // Members take the numbers below 1 << 24, absent labels those above.
  find_rows<Table<Label>>(state, labels(state.range(0), state.range(1) != 0),
                          labels(state.range(0), false, 1u << 24));
}

template <template <class> class Table>
void BM_LabelRebuild(benchmark::State& state) {
  rebuild_rows<Table<Label>>(state, labels(state.range(0), state.range(1) != 0));
}

// Rows: key count; creation order (0) or shuffled (1); members (0) or absent keys (1) asked. A
// frame holds thousands of asset ids (a million as the stress row) and some hundred labels.
BENCHMARK_TEMPLATE(BM_AssetIdFind, Ours)->ArgsProduct({{10'000, 1'000'000}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_AssetIdFind, Theirs)->ArgsProduct({{10'000, 1'000'000}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_AssetIdRebuild, Ours)->ArgsProduct({{10'000, 1'000'000}, {0, 1}});
BENCHMARK_TEMPLATE(BM_AssetIdRebuild, Theirs)->ArgsProduct({{10'000, 1'000'000}, {0, 1}});
BENCHMARK_TEMPLATE(BM_LabelFind, Ours)->ArgsProduct({{100, 10'000}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_LabelFind, Theirs)->ArgsProduct({{100, 10'000}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_LabelRebuild, Ours)->ArgsProduct({{100, 10'000}, {0, 1}});
BENCHMARK_TEMPLATE(BM_LabelRebuild, Theirs)->ArgsProduct({{100, 10'000}, {0, 1}});

}  // namespace
}  // namespace kelvra_asset::key_table_bench
