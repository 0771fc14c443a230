/*
 * Builds the test app in stages: plugins and shader assets, then the render sub-app, whose world
 * is filled directly with GPU resources.
 */
#include "render_app_support.hpp"

namespace kelvra_render::testing {

kelvra_app::App render_test_app(const std::function<void(kelvra_app::App&)>& before_assets) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{});
  // The default argument is an empty function, which would throw if called.
  if (before_assets) before_assets(app);
  app.add_plugins(kelvra_asset::AssetPlugin{}, sync_world::SyncWorldPlugin{});
  register_shader_assets(app);
  initialize_render_app(app);
  kelvra_app::SubApp& render = *app.get_sub_app_mut(RenderApp{});
  render.add_systems(RenderStartup{}, kelvra_ecs::into_system([] {}));
  NullGpu gpu = null_gpu();
  // Reads `gpu.device`, so it has to come before the move below hands the device to the world.
  render.world().insert_resource(PipelineCache(gpu.device, renderer::RenderAdapter(gpu.adapter), false));
  render.world().insert_resource(std::move(gpu.device));
  render.world().insert_resource(std::move(gpu.queue));
  render.world().init_resource<view::window::ExtractedWindows>();
  return app;
}

}  // namespace kelvra_render::testing
