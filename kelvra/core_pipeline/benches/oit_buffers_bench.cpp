#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/oit/buffers.hpp"
#include "kelvra_core_pipeline/oit/systems.hpp"
#include "render_test_support.hpp"

// The per-frame OIT buffer preparation for 4 views in the steady state (the layer buffers already
// large enough, so the frame only sizes, writes 4 settings records and replaces 4 offsets), against
// its core alone: the 4 records written through the settings buffer's writer.
namespace oit_buffers_bench {

namespace oit = kelvra_core_pipeline::oit;
namespace support = kelvra_core_pipeline::render_test_support;
using kelvra_render::camera::ExtractedCamera;

constexpr std::size_t VIEWS = 4;
constexpr std::array<vecmath::UVec2, VIEWS> SIZES{vecmath::UVec2{1280, 720}, vecmath::UVec2{640, 360},
                                                  vecmath::UVec2{320, 180}, vecmath::UVec2{160, 90}};

struct Env {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};
  std::array<kelvra_ecs::Entity, VIEWS> views{};

  Env() {
    support::TestRenderDevice gpu = support::null_render_device();
    world.insert_resource(std::move(gpu.device));
    world.insert_resource(std::move(gpu.queue));
    kelvra_ecs::Schedule startup{kelvra_render::RenderStartup{}};
    startup.add_systems(oit::init_oit_buffers_system());
    startup.run(world);
    for (std::size_t i = 0; i < VIEWS; ++i) {
      const ExtractedCamera camera{.target_pixel_size = SIZES[i], .render_graph = kelvra_core_pipeline::core_3d::graph::Core3d{}.intern()};
      views[i] = world.spawn(std::tuple{camera, oit::OrderIndependentTransparencySettings{}}).id();
    }
    schedule.add_systems(oit::prepare_oit_buffers_system());
    frame();  // the buffers grow once: the steady state from here on
  }

  // As extraction leaves the views each frame: both components written again.
  void frame() {
    for (const kelvra_ecs::Entity view : views) {
      (void)world.get_mut<ExtractedCamera>(view);
      (void)world.get_mut<oit::OrderIndependentTransparencySettings>(view);
    }
    schedule.run(world);
  }
};

void BM_PrepareOitBuffers(benchmark::State& state) {
  Env env;
  for (auto _ : state) {
    env.frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VIEWS));
}
BENCHMARK(BM_PrepareOitBuffers);

// Baseline: the 4 settings records through the writer, with no queries and no commands.
void BM_SettingsWritesAlone(benchmark::State& state) {
  Env env;
  auto& buffers = env.world.resource_mut<oit::OitBuffers>();
  const auto& device = env.world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& queue = env.world.resource<kelvra_render::renderer::RenderQueue>();
  const oit::OrderIndependentTransparencySettings settings;
  for (auto _ : state) {
    auto writer = buffers.settings.get_writer(VIEWS, device, queue);
    for (std::size_t i = 0; i < VIEWS; ++i) benchmark::DoNotOptimize(writer->write(settings));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VIEWS));
}
BENCHMARK(BM_SettingsWritesAlone);

}  // namespace oit_buffers_bench
