/*
 * Times the conversion of a million colors to linear RGB, with one benchmark per color space and a
 * hand-written Srgba decode to compare against. A macro generates the per-space functions, which
 * build their input once and pass it to a shared timing loop. The baseline draws the same Srgba
 * values, so the two Srgba results differ by conversion path and not by data.
 */
#include <kelvra_color/color.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace {

using namespace kelvra_color;

constexpr std::size_t COLOR_BENCH_COUNT = 1'000'000;

// Colors of one space with every field drawn from its nominal range.
template <class R>
std::vector<Color> color_bench_inputs(float lo0, float hi0, float lo1, float hi1, float lo2, float hi2) {
  // The fixed seed makes equal ranges yield equal colors on every call, which the baseline relies
  // on.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> a(lo0, hi0);
  std::uniform_real_distribution<float> b(lo1, hi1);
  std::uniform_real_distribution<float> c(lo2, hi2);
  std::uniform_real_distribution<float> alpha(0.0F, 1.0F);
  std::vector<Color> out;
  out.reserve(COLOR_BENCH_COUNT);
  // Braces evaluate the draws left to right, so each field gets a fixed place in the random
  // sequence; parentheses would leave the order to the compiler.
  for (std::size_t i = 0; i < COLOR_BENCH_COUNT; ++i) out.emplace_back(R{a(rng), b(rng), c(rng), alpha(rng)});
  return out;
}

void color_bench_run(benchmark::State& state, const std::vector<Color>& colors) {
  for (auto _ : state) {
    // Summing the channels and handing the sum to DoNotOptimize keeps the conversions from being
    // removed as unused.
    float sum = 0.0F;
    for (const Color& color : colors) {
      const LinearRgba linear = color.to_linear();
      sum += linear.red + linear.green + linear.blue;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Makes the reported rate colors per second: 10 iterations count as 10,000,000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * colors.size()));
}

// The input is static because the library may call the function several times while it settles the
// iteration count; building it also stays outside the timed loop.
#define COLOR_BENCH(RECORD, ...)                                                      \
  void BM_ToLinear_##RECORD(benchmark::State& state) {                                \
    static const std::vector<Color> colors = color_bench_inputs<RECORD>(__VA_ARGS__); \
    color_bench_run(state, colors);                                                   \
  }                                                                                   \
  BENCHMARK(BM_ToLinear_##RECORD)->Unit(benchmark::kMillisecond);

COLOR_BENCH(Srgba, 0.0F, 1.0F, 0.0F, 1.0F, 0.0F, 1.0F)
COLOR_BENCH(LinearRgba, 0.0F, 1.0F, 0.0F, 1.0F, 0.0F, 1.0F)
COLOR_BENCH(Hsla, 0.0F, 360.0F, 0.0F, 1.0F, 0.0F, 1.0F)
COLOR_BENCH(Hsva, 0.0F, 360.0F, 0.0F, 1.0F, 0.0F, 1.0F)
COLOR_BENCH(Hwba, 0.0F, 360.0F, 0.0F, 1.0F, 0.0F, 1.0F)
COLOR_BENCH(Laba, 0.0F, 1.5F, -1.5F, 1.5F, -1.5F, 1.5F)
COLOR_BENCH(Lcha, 0.0F, 1.5F, 0.0F, 1.5F, 0.0F, 360.0F)
COLOR_BENCH(Oklaba, 0.0F, 1.0F, -1.0F, 1.0F, -1.0F, 1.0F)
COLOR_BENCH(Oklcha, 0.0F, 1.0F, 0.0F, 1.0F, 0.0F, 360.0F)
COLOR_BENCH(Xyza, 0.0F, 1.5F, 0.0F, 1.5F, 0.0F, 1.5F)

#undef COLOR_BENCH

// The baseline of the Srgba path: the sRGB decode written out as a loop of three powf calls over
// plain records, with no Color around them.
float color_bench_decode(float c) {
  // Linear up to the threshold, a power curve above it: 0.04045 gives about 0.00313, and 1.0 gives
  // 1.0.
  return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
}

void BM_ToLinear_SrgbaBaseline(benchmark::State& state) {
  static const std::vector<Color> colors = color_bench_inputs<Srgba>(0.0F, 1.0F, 0.0F, 1.0F, 0.0F, 1.0F);
  // Must follow colors, which it reads. Every input was built from an Srgba, so get_if is never
  // null here, and the variant access stays out of the timed loop.
  static const std::vector<Srgba> records = [] {
    std::vector<Srgba> out;
    out.reserve(colors.size());
    for (const Color& color : colors) out.push_back(*color.get_if<Srgba>());
    return out;
  }();
  for (auto _ : state) {
    float sum = 0.0F;
    for (const Srgba& s : records) {
      sum += color_bench_decode(s.red) + color_bench_decode(s.green) + color_bench_decode(s.blue);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_ToLinear_SrgbaBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
