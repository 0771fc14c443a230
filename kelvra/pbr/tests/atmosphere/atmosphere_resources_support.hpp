#pragma once

// A render world for the atmosphere's render-world objects on a null device: the device, its queue
// and pipeline cache, an asset server, the fullscreen shader, the texture cache and the five
// uniform resources (without buffers until a test writes them).

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/light.hpp"

#include "../pass_shaders_support.hpp"
#include "../render/render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <string>
#include <vector>

namespace kelvra_pbr::atmosphere::resources_support {

struct AtmosphereRenderWorld {
  explicit AtmosphereRenderWorld(platform::gpu::Features features = {})
      : gpu(kelvra_pbr::render::device_support::null_render_device(
            platform::gpu::null::Preset::Full, features,
            platform::gpu::null::preset_limits(platform::gpu::null::Preset::Full))) {
    pass_shaders_support::add_shader_assets(app);
    world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.adapter);
    world.insert_resource(gpu.queue);
    world.insert_resource(kelvra_render::render_resource::PipelineCache(gpu.device, gpu.adapter, false));
    world.insert_resource(kelvra_core_pipeline::FullscreenShader{
        kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(0xF011'5C2E'E4))});
    world.insert_resource(kelvra_render::texture::TextureCache{});
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(kelvra_pbr::render::light::LightMeta{});
    world.insert_resource(AtmosphereTransforms{});
    world.insert_resource(kelvra_render::extract_component::ComponentUniforms<Atmosphere>{});
    world.insert_resource(kelvra_render::extract_component::ComponentUniforms<GpuAtmosphereSettings>{});
  }

  // The four resources the atmosphere plugin's finish makes, in its order.
  void init_resources() {
    world.insert_resource(AtmosphereBindGroupLayouts::from_world(world));
    world.insert_resource(RenderSkyBindGroupLayouts::from_world(world));
    world.insert_resource(AtmosphereSamplers::from_world(world));
    world.insert_resource(AtmosphereLutPipelines::from_world(world));
  }

  // Writes one record into each of the first `count` uniform buffers, in the order the bind groups
  // require them: atmosphere, transforms, settings, view, lights.
  void write_uniforms(int count) {
    const auto& device = gpu.device;
    const auto& queue = gpu.queue;
    if (count > 0) {
      auto writer = world.resource_mut<kelvra_render::extract_component::ComponentUniforms<Atmosphere>>()
                        .uniforms.get_writer(1, device, queue);
      (void)writer->write(Atmosphere{});
    }
    if (count > 1) {
      auto writer = world.resource_mut<AtmosphereTransforms>().uniforms.get_writer(1, device, queue);
      (void)writer->write(AtmosphereTransform{});
    }
    if (count > 2) {
      auto writer =
          world.resource_mut<kelvra_render::extract_component::ComponentUniforms<GpuAtmosphereSettings>>()
              .uniforms.get_writer(1, device, queue);
      (void)writer->write(GpuAtmosphereSettings{});
    }
    if (count > 3) {
      auto writer =
          world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(1, device, queue);
      (void)writer->write(kelvra_render::view::view_uniform({}, {}));
    }
    if (count > 4) {
      auto writer = world.resource_mut<kelvra_pbr::render::light::LightMeta>().gpu_lights_buffer.get_writer(
          1, device, queue);
      (void)writer->write(kelvra_pbr::render::light::GpuLights{});
    }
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

}  // namespace kelvra_pbr::atmosphere::resources_support
