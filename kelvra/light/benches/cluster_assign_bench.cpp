// A steady frame of the cluster assignment: one 3D camera with a 1920 x 1080 target and the default
// FixedZ grid, 1000 point lights and 100 spot lights at fixed pseudo-random places inside its view
// between depth 1 and the benchmark's argument (150: a crowded room that dynamic resizing shrinks to
// a coarse grid; 500: lights spread out to the distance), ranges 1 to 10.
//
// - `BM_AssignObjectsToClusters`: `assign_objects_to_clusters` run alone by a single-threaded
//   schedule, after a few warm-up frames (the view's `VisibleClusterableObjects` is in place and
//   every list has its storage). Items are lights.
// - `BM_EmptySystemSchedule`: the same schedule and world with an empty system instead, i.e. what the
//   schedule itself costs and allocates per frame.
// - `BM_BruteForceAllClusterPlanes`: the same lights tested against the six planes of every
//   cluster of the grid the assignment built (x and y planes through the eye at the tile edges,
//   depth planes at the slice boundaries), each light appended to every cluster whose six planes it
//   reaches. The lists are emptied each frame, storage kept.
//
// `allocs_per_frame` counts the heap allocations of one frame after the warm-up;
// `allocs_per_timed_frame` averages them over the timed frames. `cluster_entries` is the total
// length of the per-cluster lists of one frame.

#include "allocation_counter.hpp"
#include "kelvra_light/cluster/assign.hpp"
#include "kelvra_light/cluster/components.hpp"
#include "kelvra_light/cluster/config.hpp"
#include "kelvra_light/point_light.hpp"
#include "kelvra_light/spot_light.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_light::cluster_assign_bench {

using kelvra_camera::camera::Camera;
using kelvra_camera::camera::RenderTargetInfo;
using kelvra_camera::components::Camera3d;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using vecmath::Mat4;
using vecmath::UVec2;
using vecmath::UVec3;
using vecmath::Vec3;
using vecmath::Vec4;

constexpr std::size_t POINT_LIGHTS = 1000;
constexpr std::size_t SPOT_LIGHTS = 100;
constexpr std::size_t LIGHTS = POINT_LIGHTS + SPOT_LIGHTS;
constexpr UVec2 SCREEN{1920, 1080};
constexpr int WARM_UP_FRAMES = 5;

// splitmix64: the same sequence on every platform for one seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  // Uniform in [lo, hi).
  float between(float lo, float hi) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    z ^= z >> 31U;
    const float unit = static_cast<float>(z >> 40U) * (1.0F / 16777216.0F);
    return lo + (hi - lo) * unit;
  }

 private:
  std::uint64_t state_;
};

struct SceneLight {
  GlobalTransform transform;
  float range = 0.0F;
};

void empty_system() {}

// The camera, the lights and a schedule that runs `assign_objects_to_clusters` (or, for the
// schedule's own cost, an empty system) in one world.
class AssignScene {
 public:
  PerspectiveProjection projection{.aspect_ratio = static_cast<float>(SCREEN.x) / static_cast<float>(SCREEN.y)};
  GlobalTransform camera_transform =
      GlobalTransform::from(Transform{Vec3(3.0F, 2.0F, -4.0F), vecmath::Quat::from_rotation_y(0.4F)});
  // Point lights first, in spawn order, then spot lights: the order the assignment gathers them.
  std::vector<SceneLight> lights;
  std::vector<Entity> light_entities;
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  Entity camera;

  explicit AssignScene(bool assign = true, float max_depth = 150.0F) {
    Random random(0x6B656C7672614C31ULL);
    const float tan_half_fov = std::tan(projection.fov * 0.5F);
    for (std::size_t i = 0; i < LIGHTS; ++i) {
      const float depth = random.between(1.0F, max_depth);
      const float half_height = depth * tan_half_fov;
      const float half_width = half_height * projection.aspect_ratio;
      const Vec3 view_position(random.between(-half_width, half_width), random.between(-half_height, half_height),
                               -depth);
      const Vec3 position = camera_transform.affine().transform_point3(view_position);
      const float range = random.between(1.0F, 10.0F);
      vecmath::Quat rotation = vecmath::Quat::IDENTITY;
      if (i >= POINT_LIGHTS) {
        Vec3 axis(random.between(-1.0F, 1.0F), random.between(-1.0F, 1.0F), random.between(-1.0F, 1.0F));
        if (axis.length_squared() < 1.0e-4F) axis = Vec3(0.0F, 1.0F, 0.0F);
        rotation = vecmath::Quat::from_axis_angle(axis.normalize(), random.between(0.0F, 6.2831853F));
      }
      lights.push_back(SceneLight{GlobalTransform::from(Transform{position, rotation}), range});
    }

    for (std::size_t i = 0; i < LIGHTS; ++i) {
      const SceneLight& light = lights[i];
      if (i < POINT_LIGHTS) {
        light_entities.push_back(
            world.spawn(std::tuple{PointLight{.range = light.range}, light.transform, ViewVisibility{.value = true}})
                .id());
      } else {
        light_entities.push_back(
            world.spawn(std::tuple{SpotLight{.range = light.range}, light.transform, ViewVisibility{.value = true}})
                .id());
      }
    }

    Camera view;
    view.computed.target_info = RenderTargetInfo{SCREEN, 1.0F};
    view.computed.clip_from_view = projection.get_clip_from_view();
    camera = world
                 .spawn(std::tuple{std::move(view), Camera3d{}, Projection(projection), camera_transform,
                                   kelvra_camera::projection::compute_frustum(projection, camera_transform),
                                   cluster::ClusterConfig{}, cluster::Clusters{}})
                 .id();

    world.insert_resource(cluster::GlobalVisibleClusterableObjects{});
    world.insert_resource(cluster::GlobalClusterSettings{.max_uniform_buffer_clusterable_objects = 204,
                                                         .max_view_cluster_indices = 16384,
                                                         .storage_buffers_supported = true,
                                                         .clustered_decals_usable = true});

    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    if (assign) {
      schedule.add_systems(kelvra_ecs::into_system<&cluster::assign::assign_objects_to_clusters>());
    } else {
      schedule.add_systems(kelvra_ecs::into_system<&empty_system>());
    }
    for (int i = 0; i < WARM_UP_FRAMES; ++i) run_frame();
  }

  void run_frame() {
    world.increment_change_tick();
    schedule.run(world);
  }

  [[nodiscard]] const cluster::Clusters& clusters() { return *world.get<cluster::Clusters>(camera); }

  [[nodiscard]] std::size_t cluster_entries() {
    std::size_t entries = 0;
    for (const cluster::VisibleClusterableObjects& objects : clusters().cluster_objects) {
      entries += objects.entities.size();
    }
    return entries;
  }
};

// Runs the scene's schedule as the timed frame and fills the allocation counters.
void time_frames(benchmark::State& state, AssignScene& scene) {
  const std::size_t before_one = bench::allocation_count();
  scene.run_frame();
  const std::size_t one_frame = bench::allocation_count() - before_one;

  std::size_t frames = 0;
  const std::size_t before = bench::allocation_count();
  for (auto _ : state) {
    scene.run_frame();
    ++frames;
  }
  const std::size_t timed = bench::allocation_count() - before;
  state.counters["allocs_per_frame"] = static_cast<double>(one_frame);
  state.counters["allocs_per_timed_frame"] =
      static_cast<double>(timed) / static_cast<double>(frames == 0 ? 1 : frames);
}

void BM_AssignObjectsToClusters(benchmark::State& state) {
  AssignScene scene(true, static_cast<float>(state.range(0)));
  time_frames(state, scene);

  const cluster::Clusters& clusters = scene.clusters();
  const auto* visible = scene.world.get<cluster::VisibleClusterableObjects>(scene.camera);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(LIGHTS));
  state.counters["visible_lights"] = visible != nullptr ? static_cast<double>(visible->entities.size()) : -1.0;
  state.counters["clusters"] = static_cast<double>(clusters.cluster_objects.size());
  state.counters["cluster_entries"] = static_cast<double>(scene.cluster_entries());
  state.SetLabel(std::to_string(clusters.dimensions.x) + "x" + std::to_string(clusters.dimensions.y) + "x" +
                 std::to_string(clusters.dimensions.z) + " near " + std::to_string(clusters.near) + " far " +
                 std::to_string(clusters.far));
}
BENCHMARK(BM_AssignObjectsToClusters)->Arg(150)->Arg(500);

void BM_EmptySystemSchedule(benchmark::State& state) {
  AssignScene scene(false);
  time_frames(state, scene);
}
BENCHMARK(BM_EmptySystemSchedule);

// The six planes of one cluster, each (normal, d) with n . p + d >= 0 inside: left, right, bottom,
// top, near, far.
struct ClusterPlanes {
  std::array<Vec4, 6> planes;
};

Vec3 unproject(const Mat4& view_from_clip, Vec4 q) {
  const Vec4 p = view_from_clip * q;
  return Vec3(p.x, p.y, p.z) * (1.0F / p.w);
}

// The plane through the eye and the vertical screen line at NDC x; its normal points to larger x.
Vec4 x_plane(const Mat4& view_from_clip, float ndc_x) {
  const Vec3 bottom = unproject(view_from_clip, Vec4(ndc_x, -1.0F, 1.0F, 1.0F));
  const Vec3 top = unproject(view_from_clip, Vec4(ndc_x, 1.0F, 1.0F, 1.0F));
  const Vec3 normal = bottom.cross(top).normalize();
  return Vec4(normal.x, normal.y, normal.z, 0.0F);
}

// The plane through the eye and the horizontal screen line at NDC y; its normal points up.
Vec4 y_plane(const Mat4& view_from_clip, float ndc_y) {
  const Vec3 left = unproject(view_from_clip, Vec4(-1.0F, ndc_y, 1.0F, 1.0F));
  const Vec3 right = unproject(view_from_clip, Vec4(1.0F, ndc_y, 1.0F, 1.0F));
  const Vec3 normal = right.cross(left).normalize();
  return Vec4(normal.x, normal.y, normal.z, 0.0F);
}

// The view depth of the boundary before slice k: 0, then geometric from `near` to `far`.
float slice_boundary_depth(float near, float far, std::uint32_t slices, std::uint32_t k) {
  if (k == 0) return 0.0F;
  return near * std::pow(far / near, static_cast<float>(k - 1) / static_cast<float>(slices - 1));
}

// Every cluster's planes, at the index the assignment gives the cluster: (y * x count + x) * z count + z.
std::vector<ClusterPlanes> build_cluster_planes(const cluster::Clusters& clusters, const Mat4& clip_from_view) {
  const Mat4 view_from_clip = clip_from_view.inverse();
  const UVec3 d = clusters.dimensions;
  const UVec2 tile = clusters.tile_size;
  const float width = static_cast<float>(SCREEN.x);
  const float height = static_cast<float>(SCREEN.y);
  std::vector<ClusterPlanes> planes(static_cast<std::size_t>(d.x) * d.y * d.z);
  for (std::uint32_t y = 0; y < d.y; ++y) {
    const float top_ndc = 1.0F - 2.0F * static_cast<float>(y * tile.y) / height;
    const float bottom_ndc = 1.0F - 2.0F * static_cast<float>((y + 1) * tile.y) / height;
    const Vec4 bottom = y_plane(view_from_clip, bottom_ndc);
    const Vec4 top = -y_plane(view_from_clip, top_ndc);
    for (std::uint32_t x = 0; x < d.x; ++x) {
      const float left_ndc = 2.0F * static_cast<float>(x * tile.x) / width - 1.0F;
      const float right_ndc = 2.0F * static_cast<float>((x + 1) * tile.x) / width - 1.0F;
      const Vec4 left = x_plane(view_from_clip, left_ndc);
      const Vec4 right = -x_plane(view_from_clip, right_ndc);
      for (std::uint32_t z = 0; z < d.z; ++z) {
        const float near_depth = slice_boundary_depth(clusters.near, clusters.far, d.z, z);
        const float far_depth = slice_boundary_depth(clusters.near, clusters.far, d.z, z + 1);
        // View z is negative in front of the eye: the slice holds -far_depth <= z <= -near_depth.
        planes[(static_cast<std::size_t>(y) * d.x + x) * d.z + z] = ClusterPlanes{
            {left, right, bottom, top, Vec4(0.0F, 0.0F, -1.0F, -near_depth), Vec4(0.0F, 0.0F, 1.0F, far_depth)}};
      }
    }
  }
  return planes;
}

bool sphere_reaches_cluster(const ClusterPlanes& cluster, Vec4 sphere) {
  for (const Vec4& p : cluster.planes) {
    if (!(p.x * sphere.x + p.y * sphere.y + p.z * sphere.z + p.w + sphere.w > 0.0F)) return false;
  }
  return true;
}

void BM_BruteForceAllClusterPlanes(benchmark::State& state) {
  AssignScene scene(true, static_cast<float>(state.range(0)));
  const cluster::Clusters& clusters = scene.clusters();
  const std::vector<ClusterPlanes> planes =
      build_cluster_planes(clusters, scene.projection.get_clip_from_view());
  std::vector<std::vector<Entity>> lists(planes.size());
  std::vector<Vec4> spheres(LIGHTS);

  const auto frame = [&] {
    const Mat4 view_from_world = scene.camera_transform.affine().inverse().to_mat4();
    for (std::size_t i = 0; i < LIGHTS; ++i) {
      const Vec3 c = scene.lights[i].transform.translation();
      const Vec4 v = view_from_world * Vec4(c.x, c.y, c.z, 1.0F);
      spheres[i] = Vec4(v.x, v.y, v.z, scene.lights[i].range);
    }
    for (std::size_t c = 0; c < planes.size(); ++c) {
      std::vector<Entity>& list = lists[c];
      list.clear();
      for (std::size_t i = 0; i < LIGHTS; ++i) {
        if (sphere_reaches_cluster(planes[c], spheres[i])) list.push_back(scene.light_entities[i]);
      }
    }
    benchmark::DoNotOptimize(lists.data());
    benchmark::ClobberMemory();
  };
  // One frame first, so that the lists have their storage.
  frame();

  std::size_t frames = 0;
  const std::size_t before = bench::allocation_count();
  for (auto _ : state) {
    frame();
    ++frames;
  }
  const std::size_t timed = bench::allocation_count() - before;

  std::size_t entries = 0;
  for (const std::vector<Entity>& list : lists) entries += list.size();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(LIGHTS));
  state.counters["clusters"] = static_cast<double>(planes.size());
  state.counters["cluster_entries"] = static_cast<double>(entries);
  state.counters["allocs_per_timed_frame"] =
      static_cast<double>(timed) / static_cast<double>(frames == 0 ? 1 : frames);
}
BENCHMARK(BM_BruteForceAllClusterPlanes)->Arg(150)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace kelvra_light::cluster_assign_bench
