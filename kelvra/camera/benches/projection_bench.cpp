// The view frustum of a camera: one transform inverse, one matrix product, six planes.

#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/orthographic.hpp"
#include "kelvra_camera/projection/perspective.hpp"

#include <kelvra_transform/global_transform.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>

namespace projection_bench {

using kelvra_transform::GlobalTransform;

// A few rotated, scaled and moved cameras, so that no answer is folded away.
std::array<GlobalTransform, 64> camera_transforms() {
  // The fixed seed gives both projections the same 64 cameras, so their timings can be compared.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  std::array<GlobalTransform, 64> out{};
  for (auto& t : out) {
    // Adding 2 keeps the axis's z between 1 and 3, so its length is never zero and normalize is
    // well defined. The angle lies within 3 radians either way.
    const vecmath::Quat rotation = vecmath::Quat::from_axis_angle(
        vecmath::Vec3{unit(rng), unit(rng), unit(rng) + 2.0F}.normalize(), unit(rng) * 3.0F);
    // `t` refers to an element of `out`, so its distance from `data()` is its own index. The x
    // scale stays between 0.5 and 1.5: non-uniform, but never zero, so the transform keeps an
    // inverse.
    out[static_cast<std::size_t>(&t - out.data())] =
        GlobalTransform(vecmath::Affine3A::from_scale_rotation_translation(
            vecmath::Vec3{1.0F + 0.5F * unit(rng), 1.0F, 1.0F}, rotation,
            vecmath::Vec3{100.0F * unit(rng), 100.0F * unit(rng), 100.0F * unit(rng)}));
  }
  return out;
}

template <class P>
void compute_frustum_bench(benchmark::State& state, P projection) {
  const auto transforms = camera_transforms();
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index, so call 64 reuses camera 0. It works only because the array size
    // is a power of two; change both together.
    auto frustum = kelvra_camera::projection::compute_frustum(projection, transforms[i++ & 63]);
    benchmark::DoNotOptimize(frustum);
  }
}

void BM_ComputeFrustumPerspective(benchmark::State& state) {
  compute_frustum_bench(state, kelvra_camera::projection::PerspectiveProjection{});
}
void BM_ComputeFrustumOrthographic(benchmark::State& state) {
  compute_frustum_bench(state, kelvra_camera::projection::OrthographicProjection::default_3d());
}

}  // namespace projection_bench

BENCHMARK(projection_bench::BM_ComputeFrustumPerspective);
BENCHMARK(projection_bench::BM_ComputeFrustumOrthographic);
