/*
 * Assembles the engine's default plugin list as a builder and hands it to the caller, who may
 * still change it before an app takes it. Nothing is built or run here: the members are only
 * constructed and queued in order, and the last of them is the one plugin defined in this module.
 */
#include "kelvra_internal/default_plugins.hpp"

#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/panic_handler.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_app/terminal_ctrl_c_handler.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_camera/camera_plugin.hpp>
#include <kelvra_core_pipeline/core_pipeline_plugin.hpp>
#include <kelvra_diagnostic/diagnostics_plugin.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_input/input_plugin.hpp>
#include <kelvra_light/light_plugin.hpp>
#include <kelvra_log/log_plugin.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_os_window/os_window_plugin.hpp>
#include <kelvra_pbr/pbr_plugin.hpp>
#include <kelvra_render/pipelined_rendering.hpp>
#include <kelvra_render/render_plugin.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_window/window_plugin.hpp>

namespace kelvra_internal::default_plugins {

// The empty body is needed because the class is final and declares this override; the app argument
// stays unnamed since nothing reads it.
void IgnoreAmbiguitiesPlugin::build(kelvra_app::App&) {}

// Starts a fresh builder on every call and keeps no state between calls, so a change made to one
// returned group does not reach the next.
kelvra_app::PluginGroupBuilder DefaultPlugins::build() {
  kelvra_app::PluginGroupBuilder group = kelvra_app::PluginGroupBuilder::start<DefaultPlugins>();
  // Position matters as well as membership: a plugin swapped in through `set` takes over its
  // predecessor's slot. The window probe's own WindowPlugin and RenderPlugin thus stay ninth and
  // fifteenth of the 25.
  group.add(kelvra_app::PanicHandlerPlugin{})
      .add(kelvra_log::LogPlugin{})
      .add(kelvra_app::TaskPoolPlugin{})
      .add(kelvra_diagnostic::FrameCountPlugin{})
      .add(kelvra_time::TimePlugin{})
      .add(kelvra_transform::TransformPlugin{})
      .add(kelvra_diagnostic::DiagnosticsPlugin{})
      .add(kelvra_input::InputPlugin{})
      .add(kelvra_window::WindowPlugin{})
      .add(kelvra_a11y::AccessibilityPlugin{})
      .add(kelvra_app::TerminalCtrlCHandlerPlugin{})
      .add(kelvra_asset::AssetPlugin{})
      .add(kelvra_scene::ScenePlugin{})
      .add(kelvra_os_window::OsWindowPlugin{})
      .add(kelvra_render::RenderPlugin{})
      .add(kelvra_image::ImagePlugin{})
      .add(kelvra_mesh::MeshPlugin{})
      .add(kelvra_camera::CameraPlugin{})
      .add(kelvra_light::LightPlugin{})
      .add(kelvra_render::PipelinedRenderingPlugin{})
      .add(kelvra_core_pipeline::CorePipelinePlugin{})
      .add(kelvra_pbr::PbrPlugin{})
      .add(kelvra_gltf::GltfPlugin{})
      .add(kelvra_animation::AnimationPlugin{})
      .add(IgnoreAmbiguitiesPlugin{});
  return group;
}

}  // namespace kelvra_internal::default_plugins
