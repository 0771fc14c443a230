#include "render_test_support.hpp"

#include <stdexcept>
#include <utility>

#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/window.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

namespace kelvra_core_pipeline::render_test_support {

NullRenderDevice null_render_device(bool trace) {
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  const platform::gpu::Adapter adapter =
      platform::gpu::null::adapter(platform::gpu::Instance(instance), platform::gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  if (trace) platform::gpu::null::start_trace(made->first);
  kelvra_render::renderer::RenderDevice device(made->first);
  kelvra_render::renderer::RenderAdapter render_adapter(adapter);
  kelvra_render::render_resource::PipelineCache cache(device, render_adapter, false);
  return NullRenderDevice{std::move(render_adapter), std::move(device),
                          kelvra_render::renderer::RenderQueue(made->second), std::move(cache)};
}

kelvra_app::App asset_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  return app;
}

kelvra_app::App render_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_render::initialize_render_app(app);
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  NullRenderDevice gpu = null_render_device();
  render.insert_resource(std::move(gpu.cache));
  render.insert_resource(std::move(gpu.device));
  render.insert_resource(std::move(gpu.queue));
  render.init_resource<kelvra_render::view::window::ExtractedWindows>();
  return app;
}

}  // namespace kelvra_core_pipeline::render_test_support
