// The render world of the depth pyramid tests: a render device with the downsampling shader
// loaded, the resources the pyramid's systems read, the dummy texture made at startup, and one
// `Render` schedule with the per-frame systems as the plugin has them: the pipelines, then the
// pyramids and bind groups under their own run condition.
#pragma once

#include <utility>

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>

#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/systems.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::depth_pyramid_world {

class DepthPyramidWorld {
 public:
  DepthPyramidWorld(render_test_support::TestRenderDevice gpu, kelvra_render::batching::GpuPreprocessingLevel level) {
    namespace mip = experimental::mip_generation;
    const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0x0570d0));
    gpu.cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(mip::downsample_depth_shader_source(),
                                                                       "downsample_depth.wgsl"));
    world.insert_resource(std::move(gpu.device));
    world.insert_resource(std::move(gpu.queue));
    world.insert_resource(std::move(gpu.adapter));
    world.insert_resource(std::move(gpu.cache));
    world.insert_resource(kelvra_render::texture::texture_cache::TextureCache{});
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{level});
    world.insert_resource(mip::DownsampleDepthShader{shader});
    world.insert_resource(mip::SpecializedDownsampleDepthPipelines{});
    kelvra_ecs::Schedule startup{kelvra_render::RenderStartup{}};
    startup.add_systems(mip::init_depth_pyramid_dummy_texture_system());
    startup.run(world);
    render_.add_systems(kelvra_ecs::group(mip::create_downsample_depth_pipelines_system(),
                                          mip::prepare_depth_pyramid_systems())
                            .chain());
  }

  // One run of the `Render` schedule: `create_downsample_depth_pipelines` queues its pipelines in
  // the world's cache, then, once they exist, `prepare_view_depth_pyramids` and
  // `prepare_downsample_depth_view_bind_groups` run.
  void run_render() { render_.run(world); }

  kelvra_ecs::World world;

 private:
  kelvra_ecs::Schedule render_{kelvra_render::Render{}};
};

}  // namespace kelvra_core_pipeline::depth_pyramid_world
