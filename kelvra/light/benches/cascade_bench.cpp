// A steady frame of the cascade systems: 4 shadow-casting directional lights with the default four
// cascades, seen by 4 active perspective cameras, 64 cascades in 16 lists. `Systems` runs the clear
// and the build as scheduled systems; `RawLoop` makes the same 64 cascades (frustum corners, then
// `calculate_cascade`) into 16 new lists with nothing around them. The `allocs_per_frame` counter
// counts the heap allocations of one frame: the 16 lists in both.

#include "allocation_counter.hpp"
#include "kelvra_light/directional_light.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/vecmath/quat.hpp>

#include <cstddef>
#include <tuple>
#include <vector>

namespace kelvra_light::cascade_bench {

using kelvra_camera::camera::Camera;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;

constexpr int LIGHTS = 4;
constexpr int CAMERAS = 4;

// The axis may have any nonzero length, since it is normalized here; the angle is in radians.
GlobalTransform turned(float angle, vecmath::Vec3 axis, vecmath::Vec3 at) {
  return GlobalTransform::from(Transform{at, vecmath::Quat::from_axis_angle(axis.normalize(), angle)});
}

// Both benchmarks build this same input, so their timings compare like with like. `cameras` and
// `projections` run in parallel: index i in one belongs to index i in the other.
struct Scene {
  std::vector<GlobalTransform> lights;
  std::vector<GlobalTransform> cameras;
  std::vector<PerspectiveProjection> projections;
  CascadeShadowConfig config;

  Scene() {
    // The lights turn by 0.3, 0.7, 1.1 and 1.5 radians about one shared axis and differ in nothing
    // else.
    for (int i = 0; i < LIGHTS; ++i) {
      lights.push_back(turned(0.3F + 0.4F * static_cast<float>(i), vecmath::Vec3(1.0F, 0.5F, 0.2F),
                              vecmath::Vec3(0.0F, 10.0F, 0.0F)));
    }
    for (int i = 0; i < CAMERAS; ++i) {
      cameras.push_back(turned(0.7F * static_cast<float>(i), vecmath::Vec3(0.0F, 1.0F, 0.1F),
                               vecmath::Vec3(3.0F * static_cast<float>(i), 1.5F, -2.0F)));
      // The field of view widens from 0.6 to 0.9 radians, so no two cameras have the same frustum.
      projections.push_back(PerspectiveProjection{.fov = 0.6F + 0.1F * static_cast<float>(i), .aspect_ratio = 1.6F});
    }
  }
};

void Systems(benchmark::State& state) {
  const Scene scene;
  kelvra_ecs::World world;
  world.insert_resource(DirectionalLightShadowMap{});
  for (const GlobalTransform& light : scene.lights) world.spawn(std::tuple{DirectionalLight{.shadows_enabled = true}, light});
  for (int i = 0; i < CAMERAS; ++i) {
    world.spawn(std::tuple{Camera{}, Projection(scene.projections[static_cast<std::size_t>(i)]),
                           scene.cameras[static_cast<std::size_t>(i)]});
  }
  // Both systems are initialized and run by hand on the one world, clear before build in every
  // frame.
  auto clear = kelvra_ecs::into_system<&clear_directional_light_cascades>();
  auto build = kelvra_ecs::into_system<&build_directional_light_cascades>();
  (void)clear.initialize(world);
  (void)build.initialize(world);
  // One frame first, so that the maps have their storage.
  (void)clear.run(world);
  (void)build.run(world);

  // Counting starts after the warm-up frame, which leaves its first-time allocations out of the
  // average.
  std::size_t frames = 0;
  const std::size_t before = bench::allocation_count();
  for (auto _ : state) {
    (void)clear.run(world);
    (void)build.run(world);
    ++frames;
  }
  // 160 allocations over 10 frames give 16. The guard avoids a division by zero if no frame ran.
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench::allocation_count() - before) / static_cast<double>(frames == 0 ? 1 : frames);
}
BENCHMARK(Systems);

void RawLoop(benchmark::State& state) {
  const Scene scene;
  // The outer vector is made before the count is read, so only the lists inside it are charged to
  // a frame.
  std::vector<CascadeList> lists(LIGHTS * CAMERAS);
  std::size_t frames = 0;
  const std::size_t before = bench::allocation_count();
  for (auto _ : state) {
    std::size_t slot = 0;
    for (const GlobalTransform& light : scene.lights) {
      const vecmath::Mat4 rotation = vecmath::Mat4::from_quat(std::get<1>(light.affine().to_scale_rotation_translation()));
      for (int c = 0; c < CAMERAS; ++c) {
        // The transpose of a pure rotation is its inverse, so this goes from camera space through
        // world space into the light's axes. The light's position plays no part.
        const vecmath::Mat4 light_from_camera =
            rotation.transpose() * scene.cameras[static_cast<std::size_t>(c)].affine().to_mat4();
        // The share of the previous bound at which the next cascade starts: with a proportion of
        // 0.2 and a bound of 10, the next one starts at 8.
        const float overlap = 1.0F - scene.config.overlap_proportion;
        CascadeList list;
        // Reserving up front keeps each list to a single allocation; growing by `push_back` could
        // take several.
        list.reserve(scene.config.bounds.size());
        for (std::size_t i = 0; i < scene.config.bounds.size(); ++i) {
          // The first cascade has no bound before it, hence the configured minimum.
          const float near = i == 0 ? scene.config.minimum_distance : scene.config.bounds[i - 1] * overlap;
          // Depths are negated because view z is negative in front of the camera.
          list.push_back(cascade::calculate_cascade(
              scene.projections[static_cast<std::size_t>(c)].get_frustum_corners(-near, -scene.config.bounds[i]),
              rotation, light_from_camera, 2048.0F));
        }
        // Slots run camera by camera within each light: light 2, camera 1 lands in 2 * 4 + 1 = 9.
        // The move releases last frame's list, and frees are not counted.
        lists[slot++] = std::move(list);
      }
    }
    // Keeps the compiler from discarding lists that nothing else reads.
    benchmark::DoNotOptimize(lists.data());
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench::allocation_count() - before) / static_cast<double>(frames == 0 ? 1 : frames);
}
BENCHMARK(RawLoop);

}  // namespace kelvra_light::cascade_bench
