// The culling tests per call, as the visibility passes run them: `Frustum::intersects_obb` (view
// culling without the far half-space) and `Frustum::intersects_sphere` over 4096 random boxes and
// spheres around a perspective view, about half of them culled. A plain plane-by-plane loop with an
// early exit runs beside the box test as its yardstick.

#include "kelvra_camera/primitives/aabb.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/primitives/sphere.hpp"

#include <benchmark/benchmark.h>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <random>
#include <vector>

namespace kelvra_camera::primitives_bench {

using vecmath::Affine3A;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec3A;

constexpr std::size_t COUNT = 4096;

// A 90-degree reverse-depth perspective at the origin looking along -Z, near plane 0.1.
Frustum view_frustum() {
  Mat4 clip_from_view = Mat4::ZERO;
  clip_from_view.x_axis.x = 1.0F;
  clip_from_view.y_axis.y = 1.0F;
  clip_from_view.z_axis.w = -1.0F;
  clip_from_view.w_axis.z = 0.1F;
  return Frustum::from_clip_from_world_custom_far(clip_from_view, Vec3(0.0F, 0.0F, 0.0F),
                                                  Vec3(0.0F, 0.0F, 1.0F), 100.0F);
}

struct Boxes {
  std::vector<Aabb> boxes;
  std::vector<Affine3A> transforms;
  std::vector<Sphere> spheres;
};

Boxes random_boxes() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  Boxes out;
  for (std::size_t i = 0; i < COUNT; ++i) {
    out.boxes.push_back(Aabb{{0.1F * u(rng), 0.1F * u(rng), 0.1F * u(rng)},
                             {0.5F + 0.4F * u(rng), 0.5F + 0.4F * u(rng), 0.5F + 0.4F * u(rng)}});
    const Vec3A at(40.0F * u(rng), 40.0F * u(rng), 40.0F * u(rng));
    out.transforms.push_back(Affine3A::from_scale_rotation_translation(
        Vec3A(1.0F, 1.0F, 1.0F), Quat::from_axis_angle(Vec3(u(rng), u(rng), 1.0F).normalize(), 3.0F * u(rng)),
        at));
    out.spheres.push_back(Sphere{at, 1.0F + 0.5F * u(rng)});
  }
  return out;
}

void BM_FrustumIntersectsObb(benchmark::State& state) {
  const Frustum frustum = view_frustum();
  const Boxes data = random_boxes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frustum.intersects_obb(data.boxes[i], data.transforms[i], true, false));
    i = (i + 1) % COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrustumIntersectsObb);

// The box test written plane by plane, returning at the first rejecting plane.
[[gnu::noinline]] bool plane_by_plane(const Frustum& f, const Aabb& b, const Affine3A& t) {
  const Vec3A c = t.translation + ((t.matrix3.x_axis * b.center.x + t.matrix3.y_axis * b.center.y) +
                                   t.matrix3.z_axis * b.center.z);
  for (std::size_t i = 0; i < 5; ++i) {
    const vecmath::Vec4 nd = f.half_spaces[i].normal_d;
    const Vec3A n(nd.x, nd.y, nd.z);
    const float s = (nd.x * c.x + nd.y * c.y) + (nd.z * c.z + nd.w);
    if (s + b.relative_radius(n, t.matrix3) <= 0.0F) return false;
  }
  return true;
}

void BM_PlaneByPlaneObb(benchmark::State& state) {
  const Frustum frustum = view_frustum();
  const Boxes data = random_boxes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plane_by_plane(frustum, data.boxes[i], data.transforms[i]));
    i = (i + 1) % COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaneByPlaneObb);

void BM_FrustumIntersectsSphere(benchmark::State& state) {
  const Frustum frustum = view_frustum();
  const Boxes data = random_boxes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frustum.intersects_sphere(data.spheres[i], false));
    i = (i + 1) % COUNT;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrustumIntersectsSphere);

}  // namespace kelvra_camera::primitives_bench
