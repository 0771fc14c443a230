/*
 * Measures keyframe lookup, the clean-up of key times and the ordering of keyframes, mostly
 * against a plain standard-library version of the same work. The three lookup benchmarks build
 * equal keys from a fixed seed, step through the same samples and finish with the same blend, so
 * their times differ by the lookup and the form of its result. The two clean-up benchmarks
 * likewise start from one generated list, copied anew in each iteration.
 */
#include <kelvra_math/curve.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace {

using namespace kelvra_math::curve;

// Ascending key times 0, 1, 2, ... and sample times spread over them.
struct CurveBenchKeys {
  // times[i] belongs to values[i]; the samples are independent of both.
  std::vector<float> times;
  std::vector<float> values;
  std::vector<float> samples;

  explicit CurveBenchKeys(std::size_t n) {
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < n; ++i) times.push_back(static_cast<float>(i));
    for (std::size_t i = 0; i < n; ++i) values.push_back(static_cast<float>(rng() % 100));
    // Reaches past the keys on both sides. With n = 10 the keys run from 0 to 9 and the samples
    // from -1 to 10, so roughly 2 in 11 take the paths before the first or after the last key.
    std::uniform_real_distribution<float> at(-1.0f, static_cast<float>(n));
    // The count is a power of two, which lets the loops wrap their index with & 4095.
    for (int i = 0; i < 4096; ++i) samples.push_back(at(rng));
  }
};

// The straightforward lookup: upper_bound, then lerp between the neighbours.
float curve_bench_baseline(const std::vector<float>& times, const std::vector<float>& values, float t) {
  // Finds the first time greater than t, so a t that equals a key has that key as its lower
  // neighbour. With times 0, 1, 2 and t = 1, i is 2 and s is 0, which gives values[1]; t = 1.25
  // gives s = 0.25.
  const auto upper = std::upper_bound(times.begin(), times.end(), t);
  if (upper == times.begin()) return values.front();
  if (upper == times.end()) return values.back();
  const auto i = static_cast<std::size_t>(upper - times.begin());
  const float s = (t - times[i - 1]) / (times[i] - times[i - 1]);
  return values[i - 1] * (1.0f - s) + values[i] * s;
}

// The datum carries indexes, so the values must be the ones that belong to the times it was looked
// up in.
float curve_bench_lerp(const InterpolationDatum<std::size_t>& datum, const std::vector<float>& values) {
  if (const auto* between = datum.get_if<BetweenKeys<std::size_t>>()) {
    return values[between->lower] * (1.0f - between->parameter) + values[between->upper] * between->parameter;
  }
  return std::visit(
      [&](const auto& v) -> float {
        // Chosen at compile time for each alternative: one that names a single key yields its
        // value, and one without a key yields zero.
        if constexpr (requires { v.key; }) return values[v.key];
        else return 0.0f;
      },
      datum.value());
}

void BM_Baseline(benchmark::State& state) {
  const CurveBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(curve_bench_baseline(keys.times, keys.values, keys.samples[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UnevenInterp(benchmark::State& state) {
  const CurveBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(curve_bench_lerp(uneven_interp(keys.times, keys.samples[i++ & 4095]), keys.values));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SampleInterp(benchmark::State& state) {
  const CurveBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  // Built once outside the timed loop, with a width of 1, so each key has a single value and [0]
  // below reads all of it.
  const auto core = ChunkedUnevenCore<float>::make(keys.times, keys.values, 1).value();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto datum = core.sample_interp(keys.samples[i++ & 4095]);
    float out = 0.0f;
    // Here the datum holds spans of the values themselves, so no index into keys.values is needed.
    if (const auto* between = datum.get_if<BetweenKeys<std::span<const float>>>()) {
      out = between->lower[0] * (1.0f - between->parameter) + between->upper[0] * between->parameter;
    } else {
      out = std::visit(
          [](const auto& v) -> float {
            if constexpr (requires { v.key; }) return v.key[0];
            else return 0.0f;
          },
          datum.value());
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<float> curve_bench_times(std::size_t n) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> at(0, static_cast<int>(n));
  std::vector<float> times(n);
  // Multiples of 0.5 are exact in float, so repeated draws compare equal. Drawing n times from n +
  // 1 numbers leaves about 63% distinct, hence many duplicates to remove.
  for (float& time : times) time = static_cast<float>(at(rng)) * 0.5f;
  return times;
}

void BM_FilterSortDedupTimes(benchmark::State& state) {
  const auto given = curve_bench_times(100000);
  for (auto _ : state) {
    // The copy is timed as well, but the benchmark below pays the same for it.
    auto times = given;
    benchmark::DoNotOptimize(filter_sort_dedup_times(std::move(times)));
  }
}

void BM_StableSortUnique(benchmark::State& state) {
  const auto given = curve_bench_times(100000);
  for (auto _ : state) {
    auto times = given;
    std::stable_sort(times.begin(), times.end());
    // unique drops only neighbouring equals, so it relies on the sort before it.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    benchmark::DoNotOptimize(times);
  }
}

// The key order of an animation channel's times: as written (in order, the common case) or
// shuffled.
void BM_KeyframeOrder(benchmark::State& state) {
  std::vector<float> times(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = static_cast<float>(i) / 30.0f;
  // The second argument selects the shuffled order, with a fixed seed so that runs can be
  // compared.
  if (state.range(1) != 0) std::shuffle(times.begin(), times.end(), std::mt19937(5));
  for (auto _ : state) benchmark::DoNotOptimize(cores::keyframe_order(times));
}

}  // namespace

BENCHMARK(BM_Baseline)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_UnevenInterp)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SampleInterp)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FilterSortDedupTimes);
BENCHMARK(BM_StableSortUnique);
BENCHMARK(BM_KeyframeOrder)->Args({60, 0})->Args({60, 1})->Args({2000, 0})->Args({2000, 1});
