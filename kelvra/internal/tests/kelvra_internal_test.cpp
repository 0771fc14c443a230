// Each module's one header brings what a program of that module needs: here,
// an application assembled plugin by plugin from those headers alone.
#include <kelvra_a11y/kelvra_a11y.hpp>
#include <kelvra_animation/kelvra_animation.hpp>
#include <kelvra_app/kelvra_app.hpp>
#include <kelvra_asset/kelvra_asset.hpp>
#include <kelvra_camera/kelvra_camera.hpp>
#include <kelvra_core_pipeline/kelvra_core_pipeline.hpp>
#include <kelvra_diagnostic/kelvra_diagnostic.hpp>
#include <kelvra_gltf/kelvra_gltf.hpp>
#include <kelvra_image/kelvra_image.hpp>
#include <kelvra_input/kelvra_input.hpp>
#include <kelvra_internal/kelvra_internal.hpp>
#include <kelvra_light/kelvra_light.hpp>
#include <kelvra_log/kelvra_log.hpp>
#include <kelvra_mesh/kelvra_mesh.hpp>
#include <kelvra_os_window/kelvra_os_window.hpp>
#include <kelvra_pbr/kelvra_pbr.hpp>
#include <kelvra_render/kelvra_render.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_scene/kelvra_scene.hpp>
#include <kelvra_tasks/kelvra_tasks.hpp>
#include <kelvra_time/kelvra_time.hpp>
#include <kelvra_transform/kelvra_transform.hpp>
#include <kelvra_window/kelvra_window.hpp>

#include <gtest/gtest.h>

namespace kelvra_internal::umbrella_test {

// Builds one application by adding plugins one at a time, then asks it by name whether two of them
// were registered; the app is never updated or run, so the test covers compiling, linking and
// plugin set-up, not frame behaviour.
TEST(InternalUmbrella, ModuleHeadersAssembleAnApplication) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{});
  app.add_plugins(kelvra_time::TimePlugin{});
  app.add_plugins(kelvra_transform::TransformPlugin{});
  app.add_plugins(kelvra_diagnostic::DiagnosticsPlugin{});
  app.add_plugins(kelvra_input::InputPlugin{});
  app.add_plugins(kelvra_window::WindowPlugin{});
  app.add_plugins(kelvra_a11y::AccessibilityPlugin{});
  // Added ahead of the shader registration further down, which hands over shaders as assets.
  app.add_plugins(kelvra_asset::AssetPlugin{});
  app.add_plugins(kelvra_scene::ScenePlugin{});
  app.add_plugins(kelvra_image::ImagePlugin{});
  app.add_plugins(kelvra_mesh::MeshPlugin{});
  app.add_plugins(kelvra_camera::CameraPlugin{});
  app.add_plugins(kelvra_light::LightPlugin{});
  // The render plugin is left out; the core pipeline loads its shaders as assets all the same.
  kelvra_render::register_shader_assets(app);
  // Needs the registration above to have run first, because it looks its shaders up as assets
  // while no render plugin is there to provide them.
  app.add_plugins(kelvra_core_pipeline::CorePipelinePlugin{});
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  app.add_plugins(kelvra_gltf::GltfPlugin{});
  app.add_plugins(kelvra_animation::AnimationPlugin{});
  // Plugins are looked up by their fully qualified type name as a string, so renaming or moving
  // the type to another namespace fails here at run time, not at compile time.
  EXPECT_TRUE(app.is_plugin_added("kelvra_time::TimePlugin"));
  // This is the last plugin added, so finding it also shows that the whole sequence before it
  // completed.
  EXPECT_TRUE(app.is_plugin_added("kelvra_animation::AnimationPlugin"));
  // The group is only built and asked for its name, not added to the app. The expected name
  // carries the nested default_plugins namespace, although the test reaches the type without it.
  EXPECT_EQ(DefaultPlugins().build().group_name(), "kelvra_internal::default_plugins::DefaultPlugins");
}

}  // namespace kelvra_internal::umbrella_test
