#include "platform/base/hash.hpp"

#include <absl/container/flat_hash_set.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The engine's hash set against the general-purpose one it replaced, with the same fixed-seed
// hasher: inserting spread keys, finding present and absent keys, and filling a table from a
// larger one in that one's iteration order (one by one from empty, and into storage reserved
// for half), the case whose cost grows with the square of the size when the start of a lookup
// does not depend on the capacity. Read the figures as ratios within one run.
namespace {

using platform::base::FixedHash;
using Ours = platform::base::HashSet<std::uint64_t>;
using Theirs = absl::flat_hash_set<std::uint64_t, FixedHash<std::uint64_t>>;

std::vector<std::uint64_t> keys(std::int64_t count, std::uint64_t salt) {
  std::vector<std::uint64_t> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i)
    out.push_back(platform::base::hash_u64(static_cast<std::uint64_t>(i) ^ salt));
  return out;
}

template <class Set>
void BM_Insert(benchmark::State& state) {
  const auto input = keys(state.range(0), 1);
  for (auto _ : state) {
    Set set;
    for (const std::uint64_t key : input) set.insert(key);
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Looks up every key of the set (second argument 0) or as many keys it does not hold (1).
template <class Set>
void BM_Find(benchmark::State& state) {
  const auto input = keys(state.range(0), 1);
  const auto wanted = keys(state.range(0), static_cast<std::uint64_t>(1 + state.range(1)));
  const Set set(input.begin(), input.end());
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::uint64_t key : wanted) found += set.contains(key);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Set>
void BM_FillFromLargerInOrder(benchmark::State& state) {
  const auto input = keys(state.range(0), 1);
  const Set source(input.begin(), input.end());
  for (auto _ : state) {
    Set copy;
    copy.reserve(static_cast<std::size_t>(state.range(1)));
    for (const std::uint64_t key : source) copy.insert(key);
    benchmark::DoNotOptimize(copy.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK_TEMPLATE(BM_Insert, Ours)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Insert, Theirs)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Find, Ours)->ArgsProduct({{1 << 10, 1 << 20}, {0, 1}});
BENCHMARK_TEMPLATE(BM_Find, Theirs)->ArgsProduct({{1 << 10, 1 << 20}, {0, 1}});
BENCHMARK_TEMPLATE(BM_FillFromLargerInOrder, Ours)->Args({1 << 20, 0})->Args({1 << 20, 1 << 19});
BENCHMARK_TEMPLATE(BM_FillFromLargerInOrder, Theirs)->Args({1 << 20, 0})->Args({1 << 20, 1 << 19});

}  // namespace
