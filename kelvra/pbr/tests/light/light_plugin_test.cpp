// What the root plugin sets up for the views' light blocks and the shadow samplers in the render
// world: `LightMeta` when absent, and the samplers' start-up system beside the other two.

#include "kelvra_pbr/cluster/systems.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"
#include "kelvra_pbr/render/light.hpp"

#include "../pbr_app_support.hpp"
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

using kelvra_pbr::pbr_app_support::render_world;

// The app comes without `PbrPlugin`, so each test decides what the render world holds before it
// adds the plugin itself.
kelvra_app::App render_app() { return kelvra_pbr::pbr_app_support::pbr_app(); }

// Both tests call this last, once their own checks are done. A failed load is reported as a test
// failure but does not end the test.
void settle_library(kelvra_app::App& app) {
  EXPECT_TRUE(kelvra_pbr::pbr_app_support::wait_for_library(app)) << "the shader library did not load";
}

// The checks come straight after `add_plugins`, with no frame in between, so they see only what
// adding the plugin leaves behind.
TEST(LightPlugin, TheRootPluginAddsAnEmptyLightMetaAndTheSamplerStartUp) {
  kelvra_app::App app = render_app();
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  kelvra_ecs::World& render = render_world(app);
  const auto* meta = render.get_resource<light::LightMeta>();
  ASSERT_NE(meta, nullptr);
  // Neither a GPU buffer nor a label exists at this point: the resource is there, but nothing has
  // been written to it.
  EXPECT_FALSE(meta->gpu_lights_buffer.buffer().has_value());
  EXPECT_FALSE(meta->gpu_lights_buffer.label().has_value());
  // The resource belongs to the render world alone; the main world must not get a second one.
  EXPECT_FALSE(app.world().contains_resource<light::LightMeta>());

  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  // Systems are looked up by function in the start-up schedule. Only their presence is checked,
  // not the order they run in.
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
  // The label and the extra usage serve as marks. A `LightMeta` made by the plugin has no label,
  // as the test above shows, so a replaced resource would be noticed.
  light::LightMeta own;
  own.gpu_lights_buffer.set_label("own lights");
  own.gpu_lights_buffer.add_usages(platform::gpu::BufferUsages::COPY_SRC);
  render_world(app).insert_resource(std::move(own));
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  const auto& meta = render_world(app).resource<light::LightMeta>();
  EXPECT_EQ(meta.gpu_lights_buffer.label(), std::optional<std::string>("own lights"));
  // The test added only COPY_SRC. The other two usages come with the buffer, so `add_usages` must
  // extend the set and not replace it.
  EXPECT_EQ(meta.gpu_lights_buffer.buffer_usage(), platform::gpu::BufferUsages::COPY_DST |
                                                       platform::gpu::BufferUsages::UNIFORM |
                                                       platform::gpu::BufferUsages::COPY_SRC);
  settle_library(app);
}

}  // namespace light_plugin_test
