/*
 * Times four vecmath operations with Google Benchmark: a 4x4 matrix product, a 4x4 inverse, a
 * quaternion applied to a vector and an affine point transform. Operands are built before the
 * timed loop, so their setup is not measured. Inside the loop, DoNotOptimize on the result keeps
 * the work from being dropped as unused.
 */
#include "platform/vecmath/vecmath.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace vecmath;

const Mat4 LEFT =
    Mat4::from_scale_rotation_translation({1.5f, 2, 0.5f}, Quat::from_rotation_y(0.7f), {1, 2, 3});
const Mat4 RIGHT = Mat4::perspective_rh(1.0f, 16.0f / 9.0f, 0.1f, 500.0f);

void BM_Mat4TimesMat4(benchmark::State& state) {
  // A mutable copy, since DoNotOptimize makes the compiler assume a may have changed, so the
  // product can't be computed once and reused.
  Mat4 a = LEFT;
  const Mat4 b = RIGHT;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Mat4 product = a * b;
    benchmark::DoNotOptimize(product);
  }
}
BENCHMARK(BM_Mat4TimesMat4);

void BM_Mat4Inverse(benchmark::State& state) {
  Mat4 m = LEFT * RIGHT;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m);
    Mat4 inverse = m.inverse();
    benchmark::DoNotOptimize(inverse);
  }
}
BENCHMARK(BM_Mat4Inverse);

void BM_QuatTimesVec3(benchmark::State& state) {
  Quat q = Quat::from_euler(EulerRot::YXZ, 0.4f, -0.2f, 0.1f);
  Vec3 v(1, 2, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(v);
    Vec3 rotated = q * v;
    benchmark::DoNotOptimize(rotated);
  }
}
BENCHMARK(BM_QuatTimesVec3);

void BM_Affine3ATransformPoint(benchmark::State& state) {
  Affine3A a =
      Affine3A::from_scale_rotation_translation(Vec3A(2, 2, 2), Quat::from_rotation_z(0.3f), Vec3A(1, 0, -4));
  Vec3A p(0.5f, -1, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(p);
    Vec3A moved = a.transform_point3(p);
    benchmark::DoNotOptimize(moved);
  }
}
BENCHMARK(BM_Affine3ATransformPoint);

}  // namespace
