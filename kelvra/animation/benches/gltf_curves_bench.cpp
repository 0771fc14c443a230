// Sampling of the imported keyframe curves at 10 and 1,000 keys, each against the straightforward
// code over the same lists: std::upper_bound over the times, then the same interpolation. The wide
// kinds read their 4 weights into a buffer; their baseline, like the curves, works the width out
// from the list lengths (the cores do not store it), and one more baseline of the linear kind is
// given the width as a constant.

#include <kelvra_animation/gltf_curves.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace {

using namespace kelvra_animation::gltf_curves;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

// Small enough for the 64-float buffers of the wide benchmarks, which don't check their bounds.
constexpr std::size_t GLTF_BENCH_WEIGHTS = 4;
// Must stay a power of two: the benchmarks wrap their sample index with & (GLTF_BENCH_SAMPLES -
// 1), so index 4096 becomes 0 again.
constexpr std::size_t GLTF_BENCH_SAMPLES = 4096;

// Key times 0, 1, 2, ... with random values, and sample times spread over the keys and a little
// past both ends.
struct GltfBenchKeys {
  std::vector<float> times;
  std::vector<float> weights;    // GLTF_BENCH_WEIGHTS per key
  // Within a key come the incoming tangents, then the values, then the outgoing tangents, 4 floats
  // of each.
  std::vector<float> cubic;      // 3 x GLTF_BENCH_WEIGHTS per key
  std::vector<Vec3> steps;       // one per key
  std::vector<Vec3> cubic_vec3;  // 3 per key
  // Same order within a key as cubic_vec3: incoming tangent, value, outgoing tangent.
  std::vector<Vec4> rotations;   // 3 per key
  std::vector<float> samples;

  // The seed is fixed, so a curve and its baseline see the same keys and samples for a given n.
  // The lists draw from one generator in turn; adding or reordering a fill changes the data of
  // those after it.
  explicit GltfBenchKeys(std::size_t n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) times.push_back(static_cast<float>(i));
    for (std::size_t i = 0; i < n * GLTF_BENCH_WEIGHTS; ++i) weights.push_back(value(rng));
    for (std::size_t i = 0; i < n * GLTF_BENCH_WEIGHTS * 3; ++i) cubic.push_back(value(rng));
    for (std::size_t i = 0; i < n; ++i) steps.push_back(Vec3{value(rng), value(rng), value(rng)});
    for (std::size_t i = 0; i < n * 3; ++i) cubic_vec3.push_back(Vec3{value(rng), value(rng), value(rng)});
    // With w = 1 in values and tangents alike and keys 1 apart, gltf_bench_hermite keeps w between
    // about 0.9 and 1.1, so the vector is never close to zero length when it is normalised.
    for (std::size_t i = 0; i < n * 3; ++i)
      rotations.push_back(Vec4{value(rng), value(rng), value(rng), 1.0f});
    // The last key is at n - 1, so samples reach one unit past each end. For 10 keys about 2 in 11
    // samples fall outside the keys, for 1,000 keys about 2 in 1,001, so clamping weighs more in
    // the short runs.
    std::uniform_real_distribution<float> at(-1.0f, static_cast<float>(n));
    for (std::size_t i = 0; i < GLTF_BENCH_SAMPLES; ++i) samples.push_back(at(rng));
  }
};

// The baseline's lookup: the lower and upper key and s, or one key when t is at or outside the ends.
struct GltfBenchSpan {
  std::size_t lower;
  std::size_t upper;
  float s;
  // When false, upper equals lower and s is 0, so indexing with either key stays in bounds.
  bool between;
};

// Expects a non-empty, ascending list. With times 0 to 9, t = 3.25 gives keys 3 and 4 with s =
// 0.25, t = 3 gives key 3 alone, t = -0.5 gives key 0 and t = 9.7 gives key 9.
GltfBenchSpan gltf_bench_lookup(const std::vector<float>& times, float t) {
  const auto upper = std::upper_bound(times.begin(), times.end(), t);
  // Has to come first: with no key at or before t, i would be 0 and i - 1 would wrap around.
  if (upper == times.begin()) return {0, 0, 0.0f, false};
  const auto i = static_cast<std::size_t>(upper - times.begin());
  if (upper == times.end() || times[i - 1] == t) return {i - 1, i - 1, 0.0f, false};
  // The divisor is above zero, since upper_bound guarantees times[i - 1] <= t < times[i].
  return {i - 1, i, (t - times[i - 1]) / (times[i] - times[i - 1]), true};
}

// Cubic Hermite interpolation with its basis polynomials in nested form. The tangents are per unit
// of time, so d, the gap between the keys, scales them to the interval. s = 0 gives p0 and s = 1
// gives p1; at s = 0.5 the result is half of p0 and p1 each, plus d / 8 times m0 - m1.
template <class V>
V gltf_bench_hermite(const V& p0, const V& m0, const V& m1, const V& p1, float s, float d) {
  const float cx = (2.0f * s + -3.0f) * s;
  const float cy = (1.0f * s + -2.0f) * s;
  const float cz = (-2.0f * s + 3.0f) * s;
  const float cw = (1.0f * s + -1.0f) * s;
  return p0 * (cx * s + 1.0f) + m0 * d * s * (cy + 1.0f) + p1 * s * cz + m1 * d * s * cw;
}

// Key k owns runs[3k] to runs[3k + 2], with its value in the middle. Between keys 2 and 3 the
// curve uses runs[7] and runs[10] as values, runs[8] as the tangent leaving key 2 and runs[9] as
// the one entering key 3.
template <class V>
V gltf_bench_cubic(const std::vector<float>& times, const std::vector<V>& runs, float t) {
  const GltfBenchSpan keys = gltf_bench_lookup(times, t);
  // On a key or outside the ends the stored value is the answer, and the tangents play no part.
  if (!keys.between) return runs[keys.lower * 3 + 1];
  const V* lower = &runs[keys.lower * 3];
  const V* upper = &runs[keys.upper * 3];
  return gltf_bench_hermite(lower[1], lower[2], upper[0], upper[1], keys.s,
                            times[keys.upper] - times[keys.lower]);
}

// ---- Single-valued kinds ----

void BM_SteppedBaseline(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    const GltfBenchSpan span = gltf_bench_lookup(keys.times, keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]);
    // Holds the lower key across the interval and moves on only if s comes out as 1: t = 3.9 still
    // reads steps[3].
    benchmark::DoNotOptimize(keys.steps[span.between && span.s >= 1.0f ? span.upper : span.lower]);
  }
}

void BM_SteppedCurve(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  // This curve is made from time and value pairs, so the two lists are zipped first, outside the
  // timed loop.
  std::vector<std::pair<float, Vec3>> pairs;
  for (std::size_t k = 0; k < keys.times.size(); ++k) pairs.emplace_back(keys.times[k], keys.steps[k]);
  const auto curve = SteppedKeyframeCurve<Vec3>::make(pairs).value();
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(curve.sample_clamped(keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]));
}

void BM_CubicBaseline(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        gltf_bench_cubic(keys.times, keys.cubic_vec3, keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]));
  }
}

void BM_CubicCurve(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  // Takes the same flat list that gltf_bench_cubic indexes, so both benchmarks interpolate the
  // same keys.
  const auto curve = CubicKeyframeCurve<Vec3>::make(keys.times, keys.cubic_vec3).value();
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(curve.sample_clamped(keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]));
}

void BM_RotationBaseline(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    const Vec4 v = gltf_bench_cubic(keys.times, keys.rotations, keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]);
    // Interpolating the four components separately doesn't keep unit length, and the stored keys
    // aren't unit length either, so the result is normalised on both paths before it becomes a
    // rotation.
    benchmark::DoNotOptimize(Quat::from_vec4(v.normalize()));
  }
}

void BM_RotationCurve(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  const auto curve = CubicRotationCurve::make(keys.times, keys.rotations).value();
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(curve.sample_clamped(keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]));
}

// ---- Wide kinds: the weights of one sample read into a buffer ----

void BM_WideLinearBaseline(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::array<float, 64> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    // Worked out inside the loop so that the division is paid per sample: 40 / 10 or 4,000 /
    // 1,000, both 4.
    const std::size_t width = keys.weights.size() / keys.times.size();
    const GltfBenchSpan span = gltf_bench_lookup(keys.times, keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]);
    const float* lower = &keys.weights[span.lower * width];
    // Valid for a single key too, because upper then equals lower.
    const float* upper = &keys.weights[span.upper * width];
    const float rest = 1.0f - span.s;
    for (std::size_t j = 0; j < width; ++j)
      out[j] = span.between ? lower[j] * rest + upper[j] * span.s : lower[j];
    benchmark::DoNotOptimize(out);
  }
}

// Differs from BM_WideLinearBaseline in the width alone. A constant lets the compiler unroll the
// inner loop, so the gap between the two shows the price of a width known only at run time.
void BM_WideLinearBaselineKnownWidth(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::array<float, 64> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    const GltfBenchSpan span = gltf_bench_lookup(keys.times, keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]);
    const float* lower = &keys.weights[span.lower * GLTF_BENCH_WEIGHTS];
    const float* upper = &keys.weights[span.upper * GLTF_BENCH_WEIGHTS];
    const float rest = 1.0f - span.s;
    for (std::size_t j = 0; j < GLTF_BENCH_WEIGHTS; ++j) {
      out[j] = span.between ? lower[j] * rest + upper[j] * span.s : lower[j];
    }
    benchmark::DoNotOptimize(out);
  }
}


void BM_WideSteppedBaseline(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::array<float, 64> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t width = keys.weights.size() / keys.times.size();
    const GltfBenchSpan span = gltf_bench_lookup(keys.times, keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]);
    // The key is chosen once per sample, and the inner loop is then a plain copy.
    const float* run = &keys.weights[(span.between && span.s >= 1.0f ? span.upper : span.lower) * width];
    for (std::size_t j = 0; j < width; ++j) out[j] = run[j];
    benchmark::DoNotOptimize(out);
  }
}


void BM_WideCubicBaseline(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  std::array<float, 64> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    // Counts tangents as well as values: 120 / 10 = 12 floats per key, of which n = 4 are values.
    const std::size_t width = keys.cubic.size() / keys.times.size();
    const std::size_t n = width / 3;
    const GltfBenchSpan span = gltf_bench_lookup(keys.times, keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)]);
    const float* lower = &keys.cubic[span.lower * width];
    const float* upper = &keys.cubic[span.upper * width];
    const float d = keys.times[span.upper] - keys.times[span.lower];
    for (std::size_t j = 0; j < n; ++j) {
      // Offsets 0, n and 2n in a key's run are its incoming tangents, values and outgoing
      // tangents. For key 2 and j = 1 the value is cubic[2 * 12 + 4 + 1], element 29.
      out[j] = span.between
                   ? gltf_bench_hermite(lower[n + j], lower[2 * n + j], upper[j], upper[n + j], span.s, d)
                   : lower[n + j];
    }
    benchmark::DoNotOptimize(out);
  }
}


// Samples a wide curve of `VALUES` (the keys' weights, or their cubic runs) into a buffer.
template <class Curve, std::vector<float> GltfBenchKeys::*VALUES>
void BM_WideCurve(benchmark::State& state) {
  const GltfBenchKeys keys(static_cast<std::size_t>(state.range(0)));
  // VALUES is a template argument, so the list is picked at compile time. It has to suit the curve
  // type: weights for the linear and stepped kinds, cubic for the cubic one.
  const auto curve = Curve::make(keys.times, keys.*VALUES).value();
  std::array<float, 64> out{};
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t j = 0;
    // The iterator decides how many floats are written, so the curve must yield no more than the
    // 64 that out holds.
    for (const float w : curve.sample_iter_clamped(keys.samples[i++ & (GLTF_BENCH_SAMPLES - 1)])) out[j++] = w;
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

// The argument is the number of keys, read back through state.range(0).
BENCHMARK(BM_SteppedBaseline)->Arg(10)->Arg(1000);
BENCHMARK(BM_SteppedCurve)->Arg(10)->Arg(1000);
BENCHMARK(BM_CubicBaseline)->Arg(10)->Arg(1000);
BENCHMARK(BM_CubicCurve)->Arg(10)->Arg(1000);
BENCHMARK(BM_RotationBaseline)->Arg(10)->Arg(1000);
BENCHMARK(BM_RotationCurve)->Arg(10)->Arg(1000);
BENCHMARK(BM_WideLinearBaseline)->Arg(10)->Arg(1000);
BENCHMARK(BM_WideLinearBaselineKnownWidth)->Arg(10)->Arg(1000);
// The explicit name replaces the long template name, so the row reads as the partner of its
// baseline.
BENCHMARK(BM_WideCurve<WideLinearKeyframeCurve<float>, &GltfBenchKeys::weights>)->Name("BM_WideLinearCurve")->Arg(10)->Arg(1000);
BENCHMARK(BM_WideSteppedBaseline)->Arg(10)->Arg(1000);
BENCHMARK(BM_WideCurve<WideSteppedKeyframeCurve<float>, &GltfBenchKeys::weights>)->Name("BM_WideSteppedCurve")->Arg(10)->Arg(1000);
BENCHMARK(BM_WideCubicBaseline)->Arg(10)->Arg(1000);
BENCHMARK(BM_WideCurve<WideCubicKeyframeCurve<float>, &GltfBenchKeys::cubic>)->Name("BM_WideCubicCurve")->Arg(10)->Arg(1000);
