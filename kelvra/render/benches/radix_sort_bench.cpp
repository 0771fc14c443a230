/*
 * Compares a radix sort on a key derived from a float with std::stable_sort on the float itself,
 * at 10,000 and 100,000 records. Both sort copies of the same seeded input, and the copy is timed
 * in both, so it weighs equally on each side.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "platform/base/radix_sort.hpp"

// The sorted phases' sort: records of a sorted phase's size (16 bytes) ordered by an f32 distance,
// against a comparison sort of the same records on the same keys.
namespace radix_sort_bench {

struct Record {
  float distance;
  std::uint32_t entity;
  std::uint32_t pipeline;
  std::uint32_t draw_function;
};
static_assert(sizeof(Record) == 16);

std::vector<Record> shuffled_records(std::size_t count) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> distance(-1000.0f, 0.0f);
  std::vector<Record> records(count);
  for (std::uint32_t i = 0; i < count; ++i) records[i] = {distance(rng), i, i % 7, i % 3};
  return records;
}

void BM_RadixSortByF32Key(benchmark::State& state) {
  const auto source = shuffled_records(static_cast<std::size_t>(state.range(0)));
  std::vector<Record> records;
  for (auto _ : state) {
    // Sorting is in place, so each iteration must start from the shuffled source again; otherwise
    // later rounds would sort sorted data.
    records = source;
    // Raw float bits would put negatives in reverse: as unsigned integers, -2.0 (0xC0000000) lies
    // above -1.0 (0xBF800000). The distances here are negative, hence the converted key.
    platform::base::radix_sort_by_key(std::span(records),
                                      [](const Record& r) { return platform::base::f32_sort_key(r.distance); });
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RadixSortByF32Key)->Arg(10'000)->Arg(100'000);

void BM_StableSortByDistance(benchmark::State& state) {
  const auto source = shuffled_records(static_cast<std::size_t>(state.range(0)));
  std::vector<Record> records;
  for (auto _ : state) {
    records = source;
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.distance < b.distance; });
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StableSortByDistance)->Arg(10'000)->Arg(100'000);

}  // namespace radix_sort_bench
