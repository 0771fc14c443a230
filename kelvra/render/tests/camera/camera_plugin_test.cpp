#include "kelvra_render/camera/camera_plugin.hpp"

#include "../render_app_support.hpp"
#include "../view/view_test_support.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include <platform/log/log.hpp>

#include <fmt/ranges.h>
#include <platform/testing/panic_text.hpp>

#include "kelvra_render/batching/gpu_preprocessing.hpp"
#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_graph/app.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/view/color_grading.hpp"
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/visibility/render_visible_entities.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_render::camera::camera_plugin_test {

using batching::GpuPreprocessingLevel;
using batching::GpuPreprocessingSupport;
using kelvra_camera::camera::Camera;
using kelvra_camera::camera::CameraMainTextureUsages;
using kelvra_camera::camera::Exposure;
using kelvra_camera::camera::RenderTarget;
using kelvra_camera::camera::Viewport;
using kelvra_camera::clear_color::ClearColor;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::projection::Projection;
using kelvra_camera::visibility::RenderLayers;
using kelvra_camera::visibility::VisibleEntities;
using kelvra_ecs::Entity;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;
using vecmath::UVec2;
using view::ExtractedView;
using view::NoIndirectDrawing;
using view::visibility::RenderVisibleEntities;
namespace gpu = platform::gpu;

// What the camera update reads in the main world: the window plugin's messages, the images and
// their messages, the supplied texture views.
void add_camera_update_inputs(kelvra_app::App& app) {
  app.add_message<kelvra_window::event::WindowResized>();
  app.add_message<kelvra_window::event::WindowCreated>();
  app.add_message<kelvra_window::event::WindowScaleFactorChanged>();
  app.add_message<kelvra_asset::AssetEvent<kelvra_image::Image>>();
  app.init_resource<kelvra_asset::Assets<kelvra_image::Image>>();
  app.init_resource<texture::manual_texture_view::ManualTextureViews>();
}

kelvra_app::App camera_app() {
  kelvra_app::App app = testing::render_test_app();
  add_camera_update_inputs(app);
  app.add_plugins(CameraPlugin{});
  app.init_resource<ClearColor>();
  // The sub-graph the cameras name, empty: the camera driver runs it for each sorted camera.
  render_graph::RenderGraphExt::add_render_sub_graph(*app.get_sub_app_mut(RenderApp{}),
                                                    view::view_test_support::ViewTestGraph{});
  return app;
}

kelvra_ecs::World& render_world(kelvra_app::App& app) { return app.get_sub_app_mut(RenderApp{})->world(); }

Entity twin_of(kelvra_app::App& app, Entity main) {
  return app.world().get<sync_world::RenderEntity>(main)->id();
}

template <class C>
const C* on_twin(kelvra_app::App& app, Entity main) {
  return render_world(app).get<C>(twin_of(app, main));
}

Entity primary_window(kelvra_app::App& app, std::uint32_t width, std::uint32_t height) {
  Window window;
  window.resolution.set_physical_resolution(width, height);
  return app.world().spawn(std::tuple{window, PrimaryWindow{}}).id();
}

// A camera the update fits (it has a projection) and the extraction takes (it names a render graph
// and has its transform).
Entity spawn_camera(kelvra_app::App& app, Camera camera = {}) {
  return app.world()
      .spawn(std::tuple{std::move(camera), Projection{},
                        CameraRenderGraph(view::view_test_support::ViewTestGraph{}),
                        kelvra_transform::GlobalTransform{}})
      .id();
}

// The clear colour reaches the render world when it is first there and again when it changes; each
// camera's main texture usages reach its render twin; the render world has its sorted cameras.
TEST(RenderCameraPlugin, CopiesTheClearColourAndTheMainTextureUsages) {
  kelvra_app::App app = camera_app();
  kelvra_ecs::World& render = render_world(app);
  EXPECT_TRUE(render.contains_resource<SortedCameras>());

  const Entity plain = spawn_camera(app);
  const Entity storage = spawn_camera(app);
  app.world().entity_mut(storage).insert(CameraMainTextureUsages{gpu::TextureUsages::STORAGE_BINDING});
  app.update();
  ASSERT_TRUE(render.contains_resource<ClearColor>());
  EXPECT_EQ(render.resource<ClearColor>(), ClearColor{});
  ASSERT_NE(on_twin<CameraMainTextureUsages>(app, storage), nullptr);
  EXPECT_EQ(*on_twin<CameraMainTextureUsages>(app, storage),
            CameraMainTextureUsages{gpu::TextureUsages::STORAGE_BINDING});
  ASSERT_NE(on_twin<CameraMainTextureUsages>(app, plain), nullptr);
  EXPECT_EQ(*on_twin<CameraMainTextureUsages>(app, plain), CameraMainTextureUsages{});

  const ClearColor red{kelvra_color::Color(kelvra_color::Srgba{1.0F, 0.0F, 0.0F, 1.0F})};
  app.world().resource_mut<ClearColor>() = red;
  app.update();
  EXPECT_EQ(render.resource<ClearColor>(), red);
}

// A 3D camera spawned after the build carries the renderer's requirements at their defaults, unless
// the spawn gave its own.
TEST(RenderCameraPlugin, ThreeDimensionalCamerasCarryTheRenderersRequirements) {
  kelvra_app::App app = camera_app();
  const Entity camera = app.world().spawn(kelvra_camera::Camera3d{}).id();
  ASSERT_NE(app.world().get<view::Msaa>(camera), nullptr);
  EXPECT_EQ(app.world().get<view::Msaa>(camera)->samples(), 4u);
  EXPECT_NE(app.world().get<sync_world::SyncToRenderWorld>(camera), nullptr);
  EXPECT_NE(app.world().get<view::ColorGrading>(camera), nullptr);
  ASSERT_NE(app.world().get<Exposure>(camera), nullptr);
  EXPECT_FLOAT_EQ(app.world().get<Exposure>(camera)->exposure_value, 9.7F);

  const Entity given =
      app.world()
          .spawn(std::tuple{kelvra_camera::Camera3d{}, Exposure{1.0F}, view::Msaa(view::Msaa::Off)})
          .id();
  EXPECT_FLOAT_EQ(app.world().get<Exposure>(given)->exposure_value, 1.0F);
  EXPECT_EQ(app.world().get<view::Msaa>(given)->samples(), 1u);
}

// Built once a `Camera` is stored, the plugin stops at its first requirement; without a render
// sub-app the main-world part works and no sorted cameras exist.
TEST(RenderCameraPlugin, BuildFailuresAndNoRenderApp) {
  kelvra_app::App late = testing::render_test_app();
  late.world().spawn(Camera{});
  const std::string text = platform::testing::panic_text([&] { late.add_plugins(CameraPlugin{}); });
  EXPECT_EQ(text.rfind("called `Result::unwrap()` on an `Err` value: ", 0), 0u) << text;

  kelvra_app::App app;
  add_camera_update_inputs(app);
  app.add_plugins(CameraPlugin{});
  primary_window(app, 640, 480);
  const Entity camera = app.world().spawn(kelvra_camera::Camera3d{}).id();
  EXPECT_NE(app.world().get<view::Msaa>(camera), nullptr);
  EXPECT_NE(app.world().get<Exposure>(camera), nullptr);
  app.update();
  EXPECT_EQ(app.world().get<Camera>(camera)->computed.target_info,
            (kelvra_camera::camera::RenderTargetInfo{{640, 480}, 1.0F}));
  EXPECT_FALSE(app.world().contains_resource<SortedCameras>());
}

std::vector<std::string> camera_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_render::camera") {
      out.push_back(record.message);
    }
  }
  return out;
}

// A `Camera` without a render graph warns once, naming its entity; adding a graph later neither
// repeats nor retracts it, and a camera with one never warns.
TEST(RenderCameraPlugin, WarnsOnceOfACameraWithoutARenderGraph) {
  kelvra_app::App app = camera_app();
  platform::log::CaptureLogs logs;
  const Entity bare = app.world().spawn(Camera{}).id();
  spawn_camera(app);
  app.world().entity_mut(bare).insert(CameraRenderGraph(view::view_test_support::ViewTestGraph{}));
  app.update();
  EXPECT_EQ(
      camera_warnings(logs),
      std::vector<std::string>{fmt::format(
          "Entity {} has a `Camera` component, but it doesn't have a render graph configured. Usually, "
          "adding a "
          "`Camera2d` or `Camera3d` component will work.\n        However, you may instead need to enable "
          "`kelvra_core_pipeline`, or may want to manually add a `CameraRenderGraph` component to create a "
          "custom render graph.",
          bare)});
}

// ---- Extraction, through the plugin's schedules

// A camera with a viewport on the primary window gives the viewport in physical pixels, the
// target sizes, the retained view, the default exposure without `Exposure` and 1 / 1.2 at EV100 0,
// the visible entities with their twins (the placeholder for one without), and the sorted list.
TEST(CameraExtraction, CopiesTheCameraIntoItsTwin) {
  kelvra_app::App app = camera_app();
  const Entity window = primary_window(app, 1280, 720);
  Camera with_viewport;
  with_viewport.viewport = Viewport{{100, 50}, {640, 360}};
  with_viewport.order = 1;
  const Entity camera = spawn_camera(app, with_viewport);
  const Entity bright = spawn_camera(app);
  app.world().entity_mut(bright).insert(std::tuple{Exposure{0.0F}, view::Hdr{}});
  const Entity seen = app.world().spawn(sync_world::SyncToRenderWorld{}).id();
  const Entity unsynced = app.world().spawn_empty().id();
  app.world().get_mut<VisibleEntities>(camera)->get_mut(kelvra_ecs::type_id<Window>()) = {unsynced, seen};
  app.update();

  const ExtractedCamera* extracted = on_twin<ExtractedCamera>(app, camera);
  ASSERT_NE(extracted, nullptr);
  EXPECT_EQ(extracted->target, (kelvra_camera::camera::NormalizedRenderTarget::Window{
                                   kelvra_window::window::NormalizedWindowRef{window}}));
  EXPECT_EQ(extracted->viewport_pixel_size, (UVec2{640, 360}));
  EXPECT_EQ(extracted->target_pixel_size, (UVec2{1280, 720}));
  EXPECT_EQ(extracted->viewport, with_viewport.viewport);
  EXPECT_EQ(extracted->order, 1);
  EXPECT_EQ(extracted->render_graph, view::view_test_support::ViewTestGraph{}.intern());
  EXPECT_FLOAT_EQ(extracted->exposure, 0.0010019080F);
  EXPECT_FALSE(extracted->hdr);
  const ExtractedView* extracted_view = on_twin<ExtractedView>(app, camera);
  ASSERT_NE(extracted_view, nullptr);
  EXPECT_EQ(extracted_view->viewport, (vecmath::UVec4{100, 50, 640, 360}));
  EXPECT_EQ(extracted_view->clip_from_view, app.world().get<Camera>(camera)->computed.clip_from_view);
  EXPECT_FALSE(extracted_view->clip_from_world.has_value());
  EXPECT_EQ(extracted_view->retained_view_entity,
            (view::RetainedViewEntity{sync_world::MainEntity{camera}, kelvra_ecs::PLACEHOLDER, 0}));
  const RenderVisibleEntities* visible = on_twin<RenderVisibleEntities>(app, camera);
  ASSERT_NE(visible, nullptr);
  const auto pairs = visible->get<Window>();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0],
            (view::visibility::VisibleEntityPair{kelvra_ecs::PLACEHOLDER, sync_world::MainEntity{unsynced}}));
  EXPECT_EQ(pairs[1],
            (view::visibility::VisibleEntityPair{twin_of(app, seen), sync_world::MainEntity{seen}}));
  EXPECT_NE(on_twin<Frustum>(app, camera), nullptr);

  ASSERT_NE(on_twin<ExtractedCamera>(app, bright), nullptr);
  EXPECT_FLOAT_EQ(on_twin<ExtractedCamera>(app, bright)->exposure, 1.0F / 1.2F);
  EXPECT_TRUE(on_twin<ExtractedCamera>(app, bright)->hdr);
  EXPECT_TRUE(on_twin<ExtractedView>(app, bright)->hdr);
  EXPECT_EQ(on_twin<ExtractedView>(app, bright)->viewport, (vecmath::UVec4{0, 0, 1280, 720}));

  const auto& sorted = render_world(app).resource<SortedCameras>().field0;
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].entity, twin_of(app, bright));
  EXPECT_EQ(sorted[1].entity, twin_of(app, camera));

  // The next frame's lists take over the twin's storage and hold only what the camera sees now.
  app.world().get_mut<VisibleEntities>(camera)->entities.clear();
  app.world().get_mut<VisibleEntities>(camera)->get_mut(kelvra_ecs::type_id<Camera>()) = {seen};
  app.update();
  visible = on_twin<RenderVisibleEntities>(app, camera);
  ASSERT_NE(visible, nullptr);
  EXPECT_FALSE(visible->entities.contains(kelvra_ecs::type_id<Window>()));
  ASSERT_EQ(visible->get<Camera>().size(), 1u);
  EXPECT_EQ(visible->get<Camera>()[0],
            (view::visibility::VisibleEntityPair{twin_of(app, seen), sync_world::MainEntity{seen}}));

  // Without a primary window the camera is extracted with no target.
  app.world().entity_mut(window).remove<PrimaryWindow>();
  app.update();
  ASSERT_NE(on_twin<ExtractedCamera>(app, camera), nullptr);
  EXPECT_FALSE(on_twin<ExtractedCamera>(app, camera)->target.has_value());
}

// A minimised window's cameras, and inactive ones, lose the nine components and keep the frustum
// copy.
TEST(CameraExtraction, DropsTheViewOfEmptyTargetsAndInactiveCameras) {
  kelvra_app::App app = camera_app();
  const Entity window = primary_window(app, 800, 600);
  const Entity camera = spawn_camera(app);
  app.world().entity_mut(camera).insert(std::tuple{TemporalJitter{}, MipBias{}});
  const Entity inactive = spawn_camera(app);
  app.update();
  ASSERT_NE(on_twin<ExtractedCamera>(app, camera), nullptr);
  ASSERT_NE(on_twin<ExtractedCamera>(app, inactive), nullptr);

  const auto has_none_of_the_nine = [&](Entity main) {
    return on_twin<ExtractedCamera>(app, main) == nullptr && on_twin<ExtractedView>(app, main) == nullptr &&
           on_twin<RenderVisibleEntities>(app, main) == nullptr &&
           on_twin<TemporalJitter>(app, main) == nullptr && on_twin<MipBias>(app, main) == nullptr &&
           on_twin<NoIndirectDrawing>(app, main) == nullptr;
  };
  app.world().get_mut<Window>(window)->resolution.set_physical_resolution(0, 0);
  app.world().resource_mut<kelvra_ecs::Messages<kelvra_window::event::WindowResized>>().write(
      kelvra_window::event::WindowResized{window, 0.0F, 0.0F});
  app.world().get_mut<Camera>(inactive)->is_active = false;
  app.update();
  EXPECT_TRUE(has_none_of_the_nine(camera));
  EXPECT_NE(on_twin<Frustum>(app, camera), nullptr);
  EXPECT_TRUE(has_none_of_the_nine(inactive));
}

// Without GPU culling every camera draws without indirect parameters; with it only the camera that
// asks. Settings the camera loses are taken from its twin on the next extraction.
TEST(CameraExtraction, MirrorsTheOptionalSettings) {
  kelvra_app::App app = camera_app();
  primary_window(app, 800, 600);
  const Entity camera = spawn_camera(app);
  app.world().entity_mut(camera).insert(
      std::tuple{TemporalJitter{vecmath::Vec2{0.5F, 0.25F}}, MipBias{0.5F}, RenderLayers::layer(3)});
  const Entity asks = spawn_camera(app);
  app.world().entity_mut(asks).insert(NoIndirectDrawing{});
  render_world(app).insert_resource(GpuPreprocessingSupport{GpuPreprocessingLevel::WithoutCulling});
  app.update();
  EXPECT_NE(on_twin<NoIndirectDrawing>(app, camera), nullptr);
  EXPECT_NE(on_twin<NoIndirectDrawing>(app, asks), nullptr);
  ASSERT_NE(on_twin<TemporalJitter>(app, camera), nullptr);
  EXPECT_EQ(*on_twin<TemporalJitter>(app, camera), (TemporalJitter{vecmath::Vec2{0.5F, 0.25F}}));
  ASSERT_NE(on_twin<MipBias>(app, camera), nullptr);
  EXPECT_EQ(*on_twin<MipBias>(app, camera), MipBias{0.5F});
  ASSERT_NE(on_twin<RenderLayers>(app, camera), nullptr);
  EXPECT_EQ(*on_twin<RenderLayers>(app, camera), RenderLayers::layer(3));
  EXPECT_NE(on_twin<Projection>(app, camera), nullptr);
  EXPECT_EQ(on_twin<TemporalJitter>(app, asks), nullptr);

  render_world(app).insert_resource(GpuPreprocessingSupport{GpuPreprocessingLevel::WithCulling});
  app.world().entity_mut(camera).remove<std::tuple<TemporalJitter, MipBias, RenderLayers>>();
  app.update();
  EXPECT_EQ(on_twin<NoIndirectDrawing>(app, camera), nullptr);
  EXPECT_NE(on_twin<NoIndirectDrawing>(app, asks), nullptr);
  EXPECT_EQ(on_twin<TemporalJitter>(app, camera), nullptr);
  EXPECT_EQ(on_twin<MipBias>(app, camera), nullptr);
  EXPECT_EQ(on_twin<RenderLayers>(app, camera), nullptr);
  EXPECT_NE(on_twin<Projection>(app, camera), nullptr);
  EXPECT_NE(on_twin<ExtractedCamera>(app, camera), nullptr);
}

// A camera that loses what its view is made from leaves the frame, named once for each new set of
// what it lacks; the other cameras keep theirs, and once whole it is extracted again.
TEST(CameraExtraction, ACameraMissingWhatItsViewIsMadeFromIsLeftOutAndNamedOnce) {
  kelvra_app::App app = camera_app();
  primary_window(app, 800, 600);
  const Entity camera = spawn_camera(app);
  const Entity other = spawn_camera(app);
  app.update();
  ASSERT_NE(on_twin<ExtractedCamera>(app, camera), nullptr);
  platform::log::CaptureLogs logs;
  const auto said = [&] {
    std::vector<std::string> out;
    for (const auto& record : logs.records()) {
      // (The two cameras share the window: the order warning is not this test's.)
      if (record.level == platform::log::Level::Warn && record.message.starts_with(fmt::format("Camera {} has", camera))) {
        out.push_back(record.message);
      }
    }
    return out;
  };
  const Projection projection = *app.world().get<Projection>(camera);
  app.world().entity_mut(camera).remove<Projection>();
  app.update();
  app.update();
  EXPECT_EQ(on_twin<ExtractedCamera>(app, camera), nullptr);
  EXPECT_EQ(on_twin<ExtractedView>(app, camera), nullptr);
  EXPECT_NE(on_twin<ExtractedView>(app, other), nullptr);
  EXPECT_EQ(said(), std::vector<std::string>{fmt::format("Camera {} has no Projection and is left out of the frame", camera)});

  const view::Msaa msaa = *app.world().get<view::Msaa>(camera);
  app.world().entity_mut(camera).remove<view::Msaa>();
  app.update();
  ASSERT_EQ(said().size(), 2U);
  EXPECT_EQ(said()[1], fmt::format("Camera {} has no Projection, Msaa and is left out of the frame", camera));

  app.world().entity_mut(camera).insert(std::tuple{projection, msaa});
  app.update();
  EXPECT_NE(on_twin<ExtractedCamera>(app, camera), nullptr);
  EXPECT_EQ(said().size(), 2U) << fmt::format("{}", fmt::join(said(), " | "));
  // Whole again, and the next loss is named again.
  app.world().entity_mut(camera).remove<Projection>();
  app.update();
  EXPECT_EQ(said().size(), 3U);
}

// A twin whose main entity stops being a camera loses its view.
TEST(CameraExtraction, ATwinWhoseEntityIsNoLongerACameraLosesItsView) {
  kelvra_app::App app = camera_app();
  primary_window(app, 800, 600);
  const Entity camera = spawn_camera(app);
  app.update();
  ASSERT_NE(on_twin<ExtractedView>(app, camera), nullptr);
  app.world().entity_mut(camera).remove<Camera>();
  app.update();
  EXPECT_EQ(on_twin<ExtractedCamera>(app, camera), nullptr);
  EXPECT_EQ(on_twin<ExtractedView>(app, camera), nullptr);
}

}  // namespace kelvra_render::camera::camera_plugin_test
