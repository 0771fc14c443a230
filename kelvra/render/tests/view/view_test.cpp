/*
 * These tests run `ViewPlugin` inside real apps, first without a render app and then with the one
 * from `render_test_app`, and finish with the depth that `ExtractedView::rangefinder3d` measures.
 * Plugin set-up happens in two steps, so state is checked both after `add_plugins` and after
 * `finish`. Frames are then driven by hand with `app.update`, or with `update_until` where a
 * shader load or a pipeline takes several frames. The main world and the render world are
 * separate: a resource put in one is not seen by systems of the other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_shader/shader.hpp>

#include "view_test_support.hpp"
#include "render_app_support.hpp"

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "kelvra_render/view/visibility/range.hpp"
#include "platform/log/log.hpp"
#include "platform/testing/panic_text.hpp"

namespace kelvra_render::view::view_test {

using kelvra_ecs::Entity;

using view_test_support::extracted_camera;

using testing::update_until;

TEST(ViewPlugin, WithoutARenderAppItEmbedsTheLibraryAndAddsTheMainWorldParts) {
  EXPECT_EQ(ViewPlugin{}.name(), "kelvra_render::view::ViewPlugin");
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  // The shader assets are registered before `ViewPlugin` is added, because the plugin starts
  // loading its shader library while it is being added.
  register_shader_assets(app);
  app.add_plugins(ViewPlugin{});
  EXPECT_EQ(app.get_sub_app_mut(RenderApp{}), nullptr);
  EXPECT_TRUE(app.is_plugin_added("kelvra_render::view::visibility::range::RenderVisibilityRangePlugin"));
  EXPECT_TRUE(app.is_plugin_added(extract_component::ExtractComponentPlugin<Msaa>().name()));
  EXPECT_TRUE(app.is_plugin_added(extract_component::ExtractComponentPlugin<Hdr>().name()));

  // The plugin started the load: asking again for the path gives the same asset.
  const auto handle = app.world().resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(
      "embedded://kelvra_render/view/view.wgsl");
  const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
  // Loading ends some frames later, so the app is updated until the shader appears. This is an
  // ASSERT because the next check dereferences the same lookup.
  ASSERT_TRUE(update_until(app, [&] { return shaders.get(handle.id()) != nullptr; }));
  EXPECT_EQ(shaders.get(handle.id())->import_path,
            kelvra_shader::ShaderImport::Custom("kelvra_render::view"));
  // With no render app, `finish` has nowhere to put the uniforms, and the main world must not
  // receive them instead.
  app.finish();
  EXPECT_FALSE(app.world().contains_resource<ViewUniforms>());

  // Without the asset plugin there is no embedded registry to store the library in.
  const std::string stopped = platform::testing::panic_text([] {
    // The app is built inside the callback so that the panic raised while adding the plugin is
    // caught and its text returned. The two searches below avoid tying the test to the resource's
    // full type name.
    kelvra_app::App bare;
    bare.add_plugins(ViewPlugin{});
  });
  EXPECT_NE(stopped.find("Requested resource "), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("does not exist in the `World`"), std::string::npos) << stopped;
}

// In the render test app: finish makes the buffer resource (keeping one already there), each frame
// gives every view its slot, settings reach the render twins, and shaders import the library.
TEST(ViewPlugin, FinishMakesTheUniformsAndEachFrameFillsThem) {
  kelvra_app::App app = testing::render_test_app();
  // This count lives in the main world and nothing here copies it across, so the first update
  // below still finds no frame count in the render world.
  app.world().insert_resource(kelvra_diagnostic::FrameCount{3});
  app.add_plugins(ViewPlugin{});
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  // `add_plugins` alone makes the visibility ranges but not the view uniforms, which wait for
  // `finish`.
  EXPECT_FALSE(render.contains_resource<ViewUniforms>());
  EXPECT_TRUE(render.contains_resource<visibility::RenderVisibilityRanges>());
  app.finish();
  ASSERT_TRUE(render.contains_resource<ViewUniforms>());
  EXPECT_EQ(render.resource<ViewUniforms>().uniforms.label(),
            std::optional<std::string>("view_uniforms_buffer"));

  // Views come from camera extraction in a full app; here they are spawned directly.
  const Entity camera_view =
      render.spawn(std::tuple{ExtractedView{}, extracted_camera(), camera::MipBias{}}).id();
  const Entity shadow_view = render.spawn(ExtractedView{}).id();
  // This entity exists for the settings checks at the end: its `Msaa` and `Hdr` must turn up on
  // its render twin. It adds no slot to the uniform buffer, which stays at two views.
  const Entity main_camera =
      app.world().spawn(std::tuple{kelvra_camera::camera::Camera{}, Msaa(Msaa::Sample8), Hdr{}}).id();
  // The frame count travels with the globals plugin, which this app lacks: without it the system
  // does not run, and the error handler hears of it.
  render.insert_resource(kelvra_ecs::DefaultErrorHandler{&kelvra_ecs::error::handler::warn});
  {
    // Log capture is confined to this block, so the later frames are not recorded.
    const platform::log::CaptureLogs logs;
    app.update();
    bool reported = false;
    for (const platform::log::Record& record : logs.records())
      reported = reported || record.message.find("Resource does not exist") != std::string::npos;
    EXPECT_TRUE(reported);
    // The skipped system leaves the views untouched, so no offset component has been added yet.
    EXPECT_EQ(render.get<ViewUniformOffset>(camera_view), nullptr);
  }
  // Supplying the missing resource is enough for the system to run on the next update; nothing has
  // to be registered again.
  render.insert_resource(kelvra_diagnostic::FrameCount{41});
  app.update();
  ASSERT_NE(render.get<ViewUniformOffset>(camera_view), nullptr);
  ASSERT_NE(render.get<ViewUniformOffset>(shadow_view), nullptr);
  // Two slots of 768 bytes start at 0 and 768. Their sum is 768 whichever view comes first, so the
  // check does not depend on query order, while two views sharing a slot would give 0 or 1536.
  EXPECT_EQ(
      render.get<ViewUniformOffset>(camera_view)->offset + render.get<ViewUniformOffset>(shadow_view)->offset,
      768U);
  EXPECT_EQ(render.resource<ViewUniforms>().uniforms.buffer()->value().size(), 1536U);
  // `RenderEntity` on the main-world entity names its twin in the render world, and it is filled
  // in by the updates above.
  const Entity twin = app.world().get<sync_world::RenderEntity>(main_camera)->id();
  EXPECT_EQ(*render.get<Msaa>(twin), Msaa::Sample8);
  EXPECT_NE(render.get<Hdr>(twin), nullptr);

  // A shader that imports the struct and a conversion compiles once the library has loaded.
  const auto user = app.world().resource_mut<kelvra_asset::Assets<kelvra_shader::Shader>>().add(
      kelvra_shader::Shader::from_wgsl(R"(
#import kelvra_render::view::{View, position_world_to_ndc}
@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(1) var<storage, read_write> out: vec4<f32>;
@compute @workgroup_size(1)
fn main() { out = vec4<f32>(position_world_to_ndc(view.world_position, view.clip_from_world), view.exposure); }
)",
                                       "user.wgsl"));
  render_resource::ComputePipelineDescriptor descriptor;
  descriptor.shader = user;
  // Queueing returns an id at once, and the lookup stays null until the pipeline has compiled,
  // which needs further updates.
  const auto id = render.resource<PipelineCache>().queue_compute_pipeline(descriptor);
  EXPECT_TRUE(update_until(
      app, [&] { return render.resource<PipelineCache>().get_compute_pipeline(id) != nullptr; }));
}

TEST(ViewPlugin, FinishKeepsUniformsAlreadyThere) {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(ViewPlugin{});
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  // The resource goes in between `add_plugins` and `finish`, the moment at which `finish` has to
  // notice it. A default-built `ViewUniforms` has no buffer label, whereas the one `finish` makes
  // is labelled, so a missing label afterwards shows that the inserted value survived.
  render.insert_resource(ViewUniforms{});
  app.finish();
  EXPECT_FALSE(render.resource<ViewUniforms>().uniforms.label().has_value());
}

TEST(ExtractedView, TheRangefinderGivesViewSpaceDepth) {
  ExtractedView view;
  // Unequal scale factors together with a rotation make the inverse differ from a plain transpose,
  // so a shortcut that holds for rigid transforms alone would fail here.
  view.world_from_view = kelvra_transform::GlobalTransform(vecmath::Affine3A::from_scale_rotation_translation(
      vecmath::Vec3A(2.0F, 1.0F, 0.5F), vecmath::Quat::from_rotation_x(0.7F),
      vecmath::Vec3A(1.0F, -2.0F, 5.0F)));
  const Rangefinder3d rangefinder = view.rangefinder3d();
  const vecmath::Affine3A view_from_world = view.world_from_view.affine().inverse();
  // The second point is the view's own translation, so its expected depth is 0 up to rounding. The
  // others lie away from the view and test rotation and scale as well.
  for (const vecmath::Vec3 p : {vecmath::Vec3(0.0F, 0.0F, 0.0F), vecmath::Vec3(1.0F, -2.0F, 5.0F),
                                vecmath::Vec3(3.0F, 4.0F, -6.0F)}) {
    const float expected = view_from_world.transform_point3(p).z;
    EXPECT_NEAR(rangefinder.distance(p), expected, 1e-5F);
  }
  // A camera at the origin looking down -z: a point 4 units ahead is at z = -4.
  EXPECT_EQ(ExtractedView{}.rangefinder3d().distance({0.0F, 0.0F, -4.0F}), -4.0F);
}

}  // namespace kelvra_render::view::view_test
