// The point-light frusta update for 1,000 shadow-casting point lights, every one recomputed because
// the set of visible clusterable objects changed each frame, against the same 6,000 cube-face
// frusta made in a plain loop over the lights' transforms (`RawLoop`).

#include "allocation_counter.hpp"
#include "kelvra_light/cluster/visible_objects.hpp"
#include "kelvra_light/point_light.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_camera/primitives/cubemap.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/vecmath/quat.hpp>

#include <array>
#include <cstddef>
#include <random>
#include <tuple>
#include <vector>

namespace kelvra_light::light_frusta_bench {

using kelvra_camera::primitives::CubemapFrusta;
using kelvra_camera::primitives::Frustum;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

// Times two ways of producing six cube-face frusta per light, both fed by the same seeded
// transforms. One benchmark spawns the lights into a world and runs the ECS system, touching its
// visibility resource before each run. The other prepares the face rotations and the projection
// once, then rebuilds each frustum into preallocated storage. Both count 6,000 items per
// iteration, so their rates compare directly.
constexpr std::size_t LIGHTS = 1000;

std::vector<GlobalTransform> light_transforms() {
  std::mt19937 rng(1000);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  std::vector<GlobalTransform> out;
  for (std::size_t i = 0; i < LIGHTS; ++i) {
    out.push_back(GlobalTransform::from(
        Transform{Vec3(unit(rng) * 100.0F, unit(rng) * 20.0F, unit(rng) * 100.0F), Quat::from_rotation_y(unit(rng))}));
  }
  return out;
}

void BM_UpdatePointLightFrusta(benchmark::State& state) {
  kelvra_ecs::World world;
  world.insert_resource(cluster::GlobalVisibleClusterableObjects{});
  PointLight light;
  light.shadows_enabled = true;
  for (const GlobalTransform& transform : light_transforms()) {
    const kelvra_ecs::Entity e = world.spawn(std::tuple{light, transform}).id();
    world.resource_mut<cluster::GlobalVisibleClusterableObjects>().entities.insert(e);
  }
  auto system = kelvra_ecs::into_system<&update_point_light_frusta>();
  (void)system.initialize(world);
  (void)system.run(world);
  // Read after one untimed run, so allocations made only by initialisation or the first run stay
  // out of the per-frame figure.
  const std::size_t before = bench::allocation_count();
  for (auto _ : state) {
    // Marks the set changed: every light is recomputed.
    (void)world.resource_mut<cluster::GlobalVisibleClusterableObjects>();
    world.increment_change_tick();
    (void)system.run(world);
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench::allocation_count() - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LIGHTS * 6));
}
BENCHMARK(BM_UpdatePointLightFrusta);

// The same frusta from a plain loop: face rotations, inverse view, projection, planes.
void BM_PointLightFrustaRawLoop(benchmark::State& state) {
  const std::vector<GlobalTransform> transforms = light_transforms();
  std::vector<CubemapFrusta> out(LIGHTS);
  std::array<Quat, 6> rotations{};
  for (std::size_t i = 0; i < 6; ++i) {
    // The view looks down -z, so its z axis is the reverse of the face direction. For direction -z
    // and up +y, back is +z, right is y cross z = +x, and back cross right gives +y again: the
    // identity rotation.
    const Vec3 back = -kelvra_camera::primitives::CUBE_FACE_ORIENTATIONS[i].direction;
    const Vec3 right = kelvra_camera::primitives::CUBE_FACE_ORIENTATIONS[i].up.cross(back).normalize();
    rotations[i] = Quat::from_mat3(vecmath::Mat3::from_cols(right, back.cross(right), back));
  }
  const float near = PointLight{}.shadow_map_near_z;
  const float range = PointLight{}.range;
  // Infinite reversed projection, 90 degrees wide: w is -z and z is the near distance, so depth is
  // near / -z. With near 0.1, a point at z = -0.1 gets depth 1 and one at z = -10 gets 0.01.
  const Mat4 clip_from_view = Mat4::from_cols(Vec4(1.0F, 0.0F, 0.0F, 0.0F), Vec4(0.0F, 1.0F, 0.0F, 0.0F),
                                              Vec4(0.0F, 0.0F, 0.0F, -1.0F), Vec4(0.0F, 0.0F, near, 0.0F));
  for (auto _ : state) {
    for (std::size_t l = 0; l < LIGHTS; ++l) {
      const GlobalTransform& transform = transforms[l];
      const Vec3 back = Vec3(transform.matrix3().z_axis).normalize();
      const Vec3 t = transform.translation();
      // The plane keeps p where back.dot(p) + d >= 0. With the light at the origin, back = +z and
      // range 20, d is 20, so z = -20 lies exactly on it.
      const kelvra_camera::primitives::HalfSpace far =
          kelvra_camera::primitives::HalfSpace::make(Vec4(back.x, back.y, back.z, -back.dot(t - back * range)));
      for (std::size_t face = 0; face < 6; ++face) {
        // Only the light's position enters here, not its rotation, which is why the six rotations
        // can be built once outside the timed loop.
        const vecmath::Affine3A world_from_view =
            vecmath::Affine3A::from_rotation_translation(rotations[face], vecmath::Vec3A(t));
        Frustum frustum = Frustum::from_clip_from_world_no_far(clip_from_view * world_from_view.inverse().to_mat4());
        // The projection has no far plane, so slot 5 must be filled separately.
        frustum.half_spaces[5] = far;
        out[l].frusta[face] = frustum;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * LIGHTS * 6));
}
BENCHMARK(BM_PointLightFrustaRawLoop);

}  // namespace kelvra_light::light_frusta_bench
