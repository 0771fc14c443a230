#pragma once

// A render world for GPU mesh preprocessing on a null device: the device, its adapter and queue,
// the pipeline cache, an asset server, the preprocessing level, and the null device's trace.

#include "kelvra_pbr/render/gpu_preprocess.hpp"

#include "../render/render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <platform/gpu/null.hpp>

#include <string>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::world_support {

struct PreprocessWorld {
  explicit PreprocessWorld(kelvra_render::batching::GpuPreprocessingLevel level =
                               kelvra_render::batching::GpuPreprocessingLevel::WithCulling,
                           platform::gpu::Features features = {})
      : gpu(kelvra_pbr::render::device_support::null_render_device(
            platform::gpu::null::Preset::Full, features,
            platform::gpu::null::preset_limits(platform::gpu::null::Preset::Full))) {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_render::register_shader_assets(app);
    world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.adapter);
    world.insert_resource(gpu.queue);
    world.insert_resource(kelvra_render::render_resource::PipelineCache(gpu.device, gpu.adapter, false));
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{level});
    platform::gpu::null::start_trace(gpu.device.gpu_device());
  }

  // The null device's trace lines that start with `prefix`, since the trace was last taken.
  std::vector<std::string> trace_lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& line : platform::gpu::null::take_trace(gpu.device.gpu_device())) {
      if (line.starts_with(prefix)) out.push_back(std::move(line));
    }
    return out;
  }

  kelvra_pbr::render::device_support::TestRenderDevice gpu;
  kelvra_app::App app;
  kelvra_ecs::World world;
};

}  // namespace kelvra_pbr::render::gpu_preprocess::world_support
