#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace view_uniforms_bench {

namespace gpu = platform::gpu;
namespace kv = kelvra_render::view;
namespace kc = kelvra_render::camera;
using vecmath::Mat4;
using vecmath::Vec2;
using vecmath::Vec4;

constexpr std::size_t VIEWS = 64;

struct BenchGraph : kelvra_ecs::RenderSubGraphBase<BenchGraph> {
  static constexpr std::string_view NAME = "BenchGraph";
};

// View i: a camera view with the components camera extraction gives a view with temporal jitter.
struct ViewParts {
  kv::ExtractedView view;
  kc::ExtractedCamera camera{.render_graph = BenchGraph{}.intern()};
  kelvra_camera::primitives::Frustum frustum;
  kc::TemporalJitter jitter;
  kc::MipBias mip_bias;
};

ViewParts view_parts(std::size_t i) {
  const auto k = static_cast<float>(i);
  ViewParts parts;
  parts.view.clip_from_view = Mat4::perspective_infinite_reverse_rh(0.8F + 0.001F * k, 16.0F / 9.0F, 0.1F);
  parts.view.world_from_view = kelvra_transform::GlobalTransform(vecmath::Affine3A::from_rotation_translation(
      vecmath::Quat::from_rotation_y(0.01F * k), vecmath::Vec3A(k, 2.0F, -k)));
  parts.view.viewport = {0, 0, 1920, 1080};
  parts.frustum = kelvra_camera::primitives::Frustum::from_clip_from_world(parts.view.clip_from_view);
  parts.jitter.offset = Vec2(0.25F, -0.25F);
  return parts;
}

// A render world on the null device (alignment 256) with 64 views and `prepare_view_uniforms` in a
// schedule of its own.
struct ViewWorld {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};

  ViewWorld() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    const gpu::Instance made_instance(instance);
    auto made =
        gpu::null::adapter(made_instance, gpu::null::Preset::Full).request_device(gpu::DeviceDescriptor{});
    if (!made) throw std::runtime_error(made.error().message);
    world.insert_resource(kelvra_render::renderer::RenderDevice(made->first));
    world.insert_resource(kelvra_render::renderer::RenderQueue(made->second));
    world.insert_resource(kelvra_diagnostic::FrameCount{1});
    world.insert_resource(kv::ViewUniforms::from_world(world));
    for (std::size_t i = 0; i < VIEWS; ++i) {
      ViewParts parts = view_parts(i);
      world.spawn(std::tuple{parts.view, parts.camera, parts.frustum, parts.jitter, parts.mip_bias});
    }
    schedule.add_systems(kelvra_ecs::into_system<&kv::prepare_view_uniforms>());
    // The first frame makes the buffer and adds the offsets; the measured frames replace them.
    schedule.run(world);
  }
};

// Baseline: 64 ready `ViewUniform` values written into a vector.
void BM_WriteSixtyFourViewUniformsIntoVector(benchmark::State& state) {
  std::vector<kv::ViewUniform> values;
  for (std::size_t i = 0; i < VIEWS; ++i) {
    const ViewParts parts = view_parts(i);
    values.push_back(kv::view_uniform(parts.view, {.camera = &parts.camera,
                                                   .frustum = &parts.frustum,
                                                   .temporal_jitter = &parts.jitter,
                                                   .mip_bias = &parts.mip_bias}));
  }
  std::vector<kv::ViewUniform> out;
  out.reserve(VIEWS);
  for (auto _ : state) {
    out.clear();
    for (const kv::ViewUniform& value : values) out.push_back(value);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteSixtyFourViewUniformsIntoVector);

// The arithmetic alone: 64 uniforms computed into the slots of a vector.
void BM_ComputeSixtyFourViewUniforms(benchmark::State& state) {
  std::vector<ViewParts> parts;
  for (std::size_t i = 0; i < VIEWS; ++i) parts.push_back(view_parts(i));
  std::vector<kv::ViewUniform> out(VIEWS);
  for (auto _ : state) {
    for (std::size_t i = 0; i < VIEWS; ++i) {
      const ViewParts& p = parts[i];
      kv::fill_view_uniform(
          p.view,
          {.camera = &p.camera, .frustum = &p.frustum, .temporal_jitter = &p.jitter, .mip_bias = &p.mip_bias},
          out[i]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ComputeSixtyFourViewUniforms);

// One frame of `prepare_view_uniforms` for 64 views: the query, the staged write of the buffer, the
// offsets' batch insert applied at the end of the schedule.
void BM_PrepareViewUniformsSixtyFourViews(benchmark::State& state) {
  ViewWorld views;
  for (auto _ : state) {
    views.schedule.run(views.world);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PrepareViewUniformsSixtyFourViews);

}  // namespace view_uniforms_bench
