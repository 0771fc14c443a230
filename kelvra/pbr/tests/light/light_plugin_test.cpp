// What the root plugin sets up for the views' light blocks and the shadow samplers in the render
// world: `LightMeta` when absent, and the samplers' start-up system beside the other two.

#include "kelvra_pbr/cluster/systems.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"
#include "kelvra_pbr/render/light.hpp"

#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace light_plugin_test {

namespace light = kelvra_pbr::render::light;

// Task pools, assets with shaders and images, and a render sub-app with the registries the mesh
// and material plugins add to.
kelvra_app::App render_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_render::initialize_render_app(app);
  namespace core_3d = kelvra_core_pipeline::core_3d;
  using kelvra_render::render_phase::DrawFunctions;
  kelvra_ecs::World& world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  world.insert_resource(DrawFunctions<core_3d::Opaque3d>{});
  world.insert_resource(DrawFunctions<core_3d::AlphaMask3d>{});
  world.insert_resource(DrawFunctions<core_3d::Transmissive3d>{});
  world.insert_resource(DrawFunctions<core_3d::Transparent3d>{});
  return app;
}

kelvra_ecs::World& render_world(kelvra_app::App& app) {
  return app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
}

// Runs the main world's `PreUpdate` until the plugin's shader library has loaded, so that no load
// is still running when the app goes.
void settle_library(kelvra_app::App& app) {
  const auto& handles = app.world().resource<kelvra_pbr::PbrShaderLibraryHandles>().handles;
  for (int frame = 0; frame < 500; ++frame) {
    app.world().run_schedule(kelvra_app::PreUpdate{});
    const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
    bool loaded = true;
    for (const auto& handle : handles) loaded = loaded && shaders.get(handle.id()) != nullptr;
    if (loaded) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the shader library did not load";
}

TEST(LightPlugin, TheRootPluginAddsAnEmptyLightMetaAndTheSamplerStartUp) {
  kelvra_app::App app = render_app();
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  kelvra_ecs::World& render = render_world(app);
  const auto* meta = render.get_resource<light::LightMeta>();
  ASSERT_NE(meta, nullptr);
  EXPECT_FALSE(meta->gpu_lights_buffer.buffer().has_value());
  EXPECT_FALSE(meta->gpu_lights_buffer.label().has_value());
  EXPECT_FALSE(app.world().contains_resource<light::LightMeta>());

  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  const auto startup = systems_in(render, kelvra_render::RenderStartup{});
  EXPECT_TRUE(contains(startup, system_of<&light::init_shadow_samplers>()));
  EXPECT_TRUE(contains(startup, system_of<&kelvra_pbr::cluster::init_global_clusterable_object_meta>()));
  EXPECT_TRUE(contains(startup, system_of<&kelvra_pbr::material_bind_groups::init_fallback_bindless_resources>()));
  // The samplers come at start-up, not when the plugin is built.
  EXPECT_FALSE(render.contains_resource<light::ShadowSamplers>());
  settle_library(app);
}

TEST(LightPlugin, ALightMetaInsertedBeforeTheRootPluginSurvives) {
  kelvra_app::App app = render_app();
  light::LightMeta own;
  own.gpu_lights_buffer.set_label("own lights");
  own.gpu_lights_buffer.add_usages(platform::gpu::BufferUsages::COPY_SRC);
  render_world(app).insert_resource(std::move(own));
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  const auto& meta = render_world(app).resource<light::LightMeta>();
  EXPECT_EQ(meta.gpu_lights_buffer.label(), std::optional<std::string>("own lights"));
  EXPECT_EQ(meta.gpu_lights_buffer.buffer_usage(), platform::gpu::BufferUsages::COPY_DST |
                                                       platform::gpu::BufferUsages::UNIFORM |
                                                       platform::gpu::BufferUsages::COPY_SRC);
  settle_library(app);
}

}  // namespace light_plugin_test
