#pragma once

// An app with what the render sub-app needs around it, for the render module's tests: task pools,
// the asset server with shader assets, entity pairing, the render sub-app, a `RenderStartup` system (the render plugin
// always adds one) and, in the render world, a null GPU device with its queue and pipeline cache.

#include <stdexcept>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/sync_world.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::testing {

inline kelvra_app::App render_test_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, sync_world::SyncWorldPlugin{});
  register_shader_assets(app);
  initialize_render_app(app);
  kelvra_app::SubApp& render = *app.get_sub_app_mut(RenderApp{});
  render.add_systems(RenderStartup{}, kelvra_ecs::into_system([] {}));
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  const platform::gpu::Adapter adapter =
      platform::gpu::null::adapter(platform::gpu::Instance(instance), platform::gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  const renderer::RenderDevice device(made->first);
  render.world().insert_resource(PipelineCache(device, renderer::RenderAdapter(adapter), false));
  render.world().insert_resource(device);
  render.world().insert_resource(renderer::RenderQueue(made->second));
  return app;
}

}  // namespace kelvra_render::testing
