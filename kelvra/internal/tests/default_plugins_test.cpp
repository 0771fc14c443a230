#include "kelvra_internal/default_plugins.hpp"

#include <gtest/gtest.h>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window_plugin.hpp>

#include "milestone_support.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace kelvra_internal::default_plugins_test {

std::vector<std::string> names_in_order(const kelvra_app::PluginGroupBuilder& group) {
  std::vector<std::string> names;
  for (const kelvra_ecs::TypeId type : group.order()) names.push_back(group.entry(type)->plugin->name());
  return names;
}

const std::vector<std::string> DEFAULT_ORDER = {
    "kelvra_app::panic_handler::PanicHandlerPlugin",
    "kelvra_log::LogPlugin",
    "kelvra_app::task_pool_plugin::TaskPoolPlugin",
    "kelvra_diagnostic::frame_count_diagnostics_plugin::FrameCountPlugin",
    "kelvra_time::TimePlugin",
    "kelvra_transform::plugins::TransformPlugin",
    "kelvra_diagnostic::DiagnosticsPlugin",
    "kelvra_input::InputPlugin",
    "kelvra_window::WindowPlugin",
    "kelvra_a11y::AccessibilityPlugin",
    "kelvra_app::terminal_ctrl_c_handler::TerminalCtrlCHandlerPlugin",
    "kelvra_asset::AssetPlugin",
    "kelvra_scene::ScenePlugin",
    "kelvra_os_window::OsWindowPlugin",
    "kelvra_render::RenderPlugin",
    "kelvra_image::image::ImagePlugin",
    "kelvra_mesh::MeshPlugin",
    "kelvra_camera::CameraPlugin",
    "kelvra_light::LightPlugin",
    "kelvra_render::pipelined_rendering::PipelinedRenderingPlugin",
    "kelvra_core_pipeline::CorePipelinePlugin",
    "kelvra_pbr::PbrPlugin",
    "kelvra_gltf::GltfPlugin",
    "kelvra_animation::AnimationPlugin",
    "kelvra_internal::default_plugins::IgnoreAmbiguitiesPlugin",
};

TEST(InternalDefaultPlugins, GroupHoldsTheEnginePluginsInTheirFixedOrder) {
  const kelvra_app::PluginGroupBuilder group = DefaultPlugins().build();
  EXPECT_EQ(group.group_name(), "kelvra_internal::default_plugins::DefaultPlugins");
  EXPECT_EQ(names_in_order(group), DEFAULT_ORDER);
  for (const kelvra_ecs::TypeId type : group.order()) EXPECT_TRUE(group.entry(type)->enabled);

  const kelvra_app::PluginGroupBuilder replaced = DefaultPlugins().set(kelvra_window::WindowPlugin{});
  EXPECT_EQ(names_in_order(replaced)[8], "kelvra_window::WindowPlugin");
  EXPECT_EQ(names_in_order(replaced), DEFAULT_ORDER);
}

TEST(InternalDefaultPlugins, AppWithTheGroupRunsHeadlessFramesAndExits) {
  // The window runner's loop on the driver without a display: its window exists only in memory.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // The app's device, and with it the driver, is released with the app; the driver's library stays
  // loaded to the end of the process, so that the leak checker can name what it keeps.
  (void)milestone_support::vulkan_available();
  kelvra_app::App app;
  app.add_plugins(DefaultPlugins());
  for (const std::string& name : DEFAULT_ORDER) EXPECT_TRUE(app.is_plugin_added(name)) << name;
  // The window plugin spawned the primary window, so closing windows does not end these frames.
  kelvra_ecs::QueryState<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>> primary(
      app.world());
  EXPECT_TRUE(primary.query(app.world()).single().has_value());

  std::vector<std::uint32_t> frames;
  app.add_systems(kelvra_app::Update{},
                  kelvra_ecs::into_system([&frames](kelvra_ecs::Res<kelvra_diagnostic::FrameCount> count,
                                                    kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit) {
                    frames.push_back(count->value);
                    if (count->value == 2) exit.write(kelvra_app::AppExit::from_code(4));
                  }));
  // The group's runner drives frames until a system asks to exit.
  EXPECT_EQ(app.run(), kelvra_app::AppExit::from_code(4));
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace kelvra_internal::default_plugins_test
