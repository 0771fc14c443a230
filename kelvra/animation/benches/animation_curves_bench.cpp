/*
 * Measures what the stack-based blend costs over plain arithmetic. Children supplies the same
 * eight values and weights to both benchmarks. One drives the evaluator through push, blend and
 * push_blend_register, an order it has to follow; the other adds up the weighted values and
 * divides by the total weight.
 */
#include "kelvra_animation/animation_curves.hpp"

#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

// A blend node of 8 clip children folded by the evaluator's stack machine (pushes, 8 blends, the
// register pushed back) against the same weighted mean summed directly.
namespace {

using kelvra_animation::GraphNodeIndex;
using kelvra_animation::animation_curves::AnimatableCurveEvaluator;
using kelvra_animation::animation_curves::AnimatedField;
using kelvra_transform::Transform;
using vecmath::Vec3;

constexpr int CHILDREN = 8;

struct TranslationOf {
  Vec3& operator()(Transform& transform) const { return transform.translation; }
};

// The weights run from 0.25 to 1.125 and add up to 5.5, not 1, so a mean has to divide by the
// total. For x the weighted sum is 24.5, which gives about 4.45.
struct Children {
  std::array<Vec3, CHILDREN> values;
  std::array<float, CHILDREN> weights;
  Children() {
    for (int i = 0; i < CHILDREN; ++i) {
      values[i] = Vec3(static_cast<float>(i), static_cast<float>(2 * i), 1.0f);
      weights[i] = 0.25f + 0.125f * static_cast<float>(i);
    }
  }
};

void BM_BlendOfEightChildren(benchmark::State& state) {
  const Children children;
  AnimatableCurveEvaluator<Vec3> evaluator(
      AnimatedField<Transform, Vec3, TranslationOf>::new_unchecked("translation").clone_property());
  for (auto _ : state) {
    // The player applies the later children first and folds them in ascending order.
    for (int i = CHILDREN - 1; i >= 0; --i) {
      // Children use node indices 1 to 8, since 0 stands for the blend node itself below.
      evaluator.evaluator.push(children.values[i], children.weights[i], GraphNodeIndex{static_cast<std::uint32_t>(i + 1)});
    }
    for (int i = 0; i < CHILDREN; ++i) (void)evaluator.blend(GraphNodeIndex{static_cast<std::uint32_t>(i + 1)});
    (void)evaluator.push_blend_register(1.0f, GraphNodeIndex{0});
    benchmark::DoNotOptimize(evaluator.evaluator.stack.back().value);
    // The register pushed back leaves an entry on the stack; clearing it lets the next iteration
    // start from an empty one.
    evaluator.evaluator.stack.clear();
  }
}
BENCHMARK(BM_BlendOfEightChildren);

void BM_DirectWeightedMeanOfEight(benchmark::State& state) {
  const Children children;
  for (auto _ : state) {
    // Makes the compiler treat the inputs as opaque, so it can't work out the constant mean ahead
    // of time.
    benchmark::DoNotOptimize(children);
    Vec3 sum(0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (int i = 0; i < CHILDREN; ++i) {
      sum = Vec3(sum.x + children.values[i].x * children.weights[i], sum.y + children.values[i].y * children.weights[i],
                 sum.z + children.values[i].z * children.weights[i]);
      total += children.weights[i];
    }
    const Vec3 mean(sum.x / total, sum.y / total, sum.z / total);
    benchmark::DoNotOptimize(mean);
  }
}
BENCHMARK(BM_DirectWeightedMeanOfEight);

}  // namespace
