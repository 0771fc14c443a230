/*
 * Runs camera_system and sort_cameras in small worlds and checks the components, resources and log
 * records they leave behind. CameraUpdate and CameraSorting each pair a world with a schedule
 * holding the one system under test, so one run of the schedule is one pass of that system. The
 * update tests change a window, viewport or projection, run, and then read the camera's computed
 * values. What a run recorded decides whether the next one recomputes, so the order of steps
 * within a test matters. The sorting tests spawn cameras with set orders and targets, then compare
 * the sorted list, the index given to each camera and the exact warning text.
 */
#include "kelvra_render/camera/camera_sorting.hpp"
#include "kelvra_render/camera/camera_update.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include <platform/log/log.hpp>

#include "../view/view_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_render::camera::camera_systems_test {

using kelvra_camera::camera::Camera;
using kelvra_camera::camera::RenderTarget;
using kelvra_camera::camera::RenderTargetInfo;
using kelvra_camera::camera::SubCameraView;
using kelvra_camera::camera::Viewport;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_window::event::WindowResized;
using kelvra_window::event::WindowScaleFactorChanged;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;
using kelvra_window::window::WindowRef;
using vecmath::UVec2;

// ---- Camera update

// A main world with what the camera update reads, and the update in a schedule of its own.
struct CameraUpdate {
  World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};

  CameraUpdate() {
    world.init_resource<kelvra_ecs::Messages<WindowResized>>();
    world.init_resource<kelvra_ecs::Messages<kelvra_window::event::WindowCreated>>();
    world.init_resource<kelvra_ecs::Messages<WindowScaleFactorChanged>>();
    world.init_resource<kelvra_ecs::Messages<kelvra_asset::AssetEvent<kelvra_image::Image>>>();
    world.init_resource<kelvra_asset::Assets<kelvra_image::Image>>();
    world.init_resource<texture::manual_texture_view::ManualTextureViews>();
    schedule.add_systems(kelvra_ecs::into_system<&camera_system>());
  }

  // With primary set, the window also gets PrimaryWindow, which is what a camera with a default
  // RenderTarget{} resolves to. Other windows have to be targeted by entity, through
  // window_target.
  Entity window(std::uint32_t width, std::uint32_t height, bool primary = true) {
    Window window;
    window.resolution.set_physical_resolution(width, height);
    if (primary) return world.spawn(std::tuple{window, PrimaryWindow{}}).id();
    return world.spawn(window).id();
  }
  // Spawns each camera with a perspective projection, which aspect_ratio relies on: its std::get
  // throws for any other alternative.
  Entity camera(RenderTarget target, std::optional<Viewport> viewport = std::nullopt) {
    Camera camera;
    camera.target = std::move(target);
    camera.viewport = viewport;
    return world.spawn(std::tuple{camera, Projection(PerspectiveProjection{})}).id();
  }
  // Sets the new size on the component and writes the message that triggers the recompute. Calling
  // it with the size the window already has is still a trigger, which the missing target test uses
  // to wake a camera.
  void resize(Entity window, std::uint32_t width, std::uint32_t height) {
    world.get_mut<Window>(window)->resolution.set_physical_resolution(width, height);
    world.resource_mut<kelvra_ecs::Messages<WindowResized>>().write(
        WindowResized{window, static_cast<float>(width), static_cast<float>(height)});
  }
  void run() { schedule.run(world); }

  // Dereferences the lookup unchecked, so the entity must be alive and have a Camera.
  const Camera& get(Entity camera) { return *world.get<Camera>(camera); }
  float aspect_ratio(Entity camera) {
    return std::get<Projection::Perspective>(*world.get<Projection>(camera)).field0.aspect_ratio;
  }
  // A value no recompute would store: it stays until the camera is recomputed.
  void mark(Entity camera) {
    world.get_mut<Camera>(camera)->computed.target_info = RenderTargetInfo{{7, 7}, 7.0F};
  }
  // True means that no recompute has replaced the value since mark(). A recompute overwrites it,
  // so a test has to mark again before each run it wants to observe.
  bool marked(Entity camera) { return get(camera).computed.target_info == RenderTargetInfo{{7, 7}, 7.0F}; }
};

RenderTarget window_target(Entity window) { return RenderTarget::Window{WindowRef::Entity{window}}; }

// A camera is recomputed in the run after it appears and then only on its triggers: its window's
// resize (not another window's), a change of its projection, a new viewport size.
TEST(CameraUpdate, RecomputesANewCameraOnceThenOnlyOnItsTriggers) {
  CameraUpdate update;
  const Entity primary = update.window(800, 600);
  const Entity other = update.window(300, 300, false);
  const Entity camera = update.camera(RenderTarget{});
  const Entity elsewhere = update.camera(window_target(other));
  // This run uses up the trigger both cameras have from being new, so later recomputes need
  // another cause.
  update.run();
  EXPECT_EQ(update.get(camera).computed.target_info, (RenderTargetInfo{{800, 600}, 1.0F}));
  EXPECT_FLOAT_EQ(update.aspect_ratio(camera), 800.0F / 600.0F);
  // The expected matrix is taken from the projection after the run, so it includes the aspect
  // ratio that the update has just stored there.
  EXPECT_EQ(
      update.get(camera).computed.clip_from_view,
      std::get<Projection::Perspective>(*update.world.get<Projection>(camera)).field0.get_clip_from_view());

  update.mark(camera);
  update.mark(elsewhere);
  update.run();
  // mark() wrote to Camera and the first run wrote the aspect ratio into Projection, yet neither
  // makes this run recompute. A write to Camera alone is no trigger, and the system does not react
  // to its own change of the projection.
  EXPECT_TRUE(update.marked(camera));

  update.resize(primary, 400, 400);
  update.run();
  EXPECT_EQ(update.get(camera).computed.target_info, (RenderTargetInfo{{400, 400}, 1.0F}));
  EXPECT_FLOAT_EQ(update.aspect_ratio(camera), 1.0F);
  EXPECT_TRUE(update.marked(elsewhere));

  update.mark(camera);
  // Written through get_mut so that the projection counts as changed. No size differs here, which
  // leaves that change as the only trigger.
  std::get<Projection::Perspective>(*update.world.get_mut<Projection>(camera)).field0.fov = 1.0F;
  update.run();
  EXPECT_FALSE(update.marked(camera));

  update.mark(camera);
  update.world.get_mut<Camera>(camera)->viewport = Viewport{{0, 0}, {100, 50}};
  update.run();
  EXPECT_FALSE(update.marked(camera));
  // The ratio comes from the viewport, 100 / 50 = 2, and not from the 400 by 400 window, which
  // would give 1.
  EXPECT_FLOAT_EQ(update.aspect_ratio(camera), 2.0F);
  EXPECT_EQ(update.get(camera).computed.old_viewport_size, (UVec2{100, 50}));
}

// A scale factor of 2 over 1 doubles the viewport; a camera without one only gets the new factor.
TEST(CameraUpdate, RescalesTheViewportOnANewScaleFactor) {
  CameraUpdate update;
  const Entity window = update.window(1000, 1000);
  const Entity with_viewport = update.camera(RenderTarget{}, Viewport{{10, 10}, {100, 100}});
  const Entity without = update.camera(RenderTarget{});
  update.run();
  // The component holds the new factor and the message below tells the system about it. The
  // physical size stays 1000 by 1000, as the last target_info check shows.
  update.world.get_mut<Window>(window)->resolution.set_scale_factor(2.0F);
  update.world.resource_mut<kelvra_ecs::Messages<WindowScaleFactorChanged>>().write(
      WindowScaleFactorChanged{window, 2.0});
  update.run();
  const Viewport& viewport = *update.get(with_viewport).viewport;
  // Position and size are both multiplied by 2 / 1: 10 becomes 20 and 100 becomes 200. The result
  // ends at 220, well inside the window, so clamping does not alter it.
  EXPECT_EQ(viewport.physical_position, (UVec2{20, 20}));
  EXPECT_EQ(viewport.physical_size, (UVec2{200, 200}));
  // The size recorded is the one after scaling, so it agrees with the viewport the camera now has.
  EXPECT_EQ(update.get(with_viewport).computed.old_viewport_size, (UVec2{200, 200}));
  EXPECT_EQ(update.get(without).computed.target_info, (RenderTargetInfo{{1000, 1000}, 2.0F}));
  EXPECT_FALSE(update.get(without).viewport.has_value());
}

// Viewports are clamped into the target; the size from before the clamp is recorded, so the next
// run recomputes once more and records the clamped size.
TEST(CameraUpdate, ClampsTheViewportIntoTheTarget) {
  // Each viewport starts 200 by 100, and only x is out of range. At x 700 in 800 the width is cut
  // to 800 - 700 = 100. At x 900 the position is pulled back to the last column, 799, leaving a
  // width of 1. A target of width 0 gives position 0 and width 0.
  struct Case {
    UVec2 window;
    UVec2 position;
    UVec2 clamped_position;
    UVec2 clamped_size;
  };
  for (const Case& c :
       {Case{{800, 600}, {700, 0}, {700, 0}, {100, 100}}, Case{{800, 600}, {900, 0}, {799, 0}, {1, 100}},
        Case{{0, 600}, {900, 0}, {0, 0}, {0, 100}}}) {
    SCOPED_TRACE(::testing::Message() << c.window.x << " wide, at x " << c.position.x);
    CameraUpdate update;
    update.window(c.window.x, c.window.y);
    const Entity camera = update.camera(RenderTarget{}, Viewport{c.position, {200, 100}});
    update.run();
    EXPECT_EQ(update.get(camera).viewport->physical_position, c.clamped_position);
    EXPECT_EQ(update.get(camera).viewport->physical_size, c.clamped_size);
    EXPECT_EQ(update.get(camera).computed.old_viewport_size, (UVec2{200, 100}));
    update.mark(camera);
    // The recorded 200 by 100 differs from the clamped viewport, and that difference triggers this
    // run. The viewport already fits by now, so it keeps its size and the record catches up with
    // it.
    update.run();
    EXPECT_FALSE(update.marked(camera));
    EXPECT_EQ(update.get(camera).viewport->physical_size, c.clamped_size);
    EXPECT_EQ(update.get(camera).computed.old_viewport_size, c.clamped_size);
  }
}

// A minimised window stores its zero size and leaves the projection and its matrix as they were.
TEST(CameraUpdate, AMinimisedWindowLeavesTheProjection) {
  CameraUpdate update;
  const Entity window = update.window(800, 600);
  const Entity camera = update.camera(RenderTarget{});
  update.run();
  // Held by value, so that it still has the matrix from before the resize when the next run is
  // done.
  const vecmath::Mat4 clip_from_view = update.get(camera).computed.clip_from_view;
  update.resize(window, 0, 0);
  update.run();
  EXPECT_EQ(update.get(camera).computed.target_info, (RenderTargetInfo{{0, 0}, 1.0F}));
  // A ratio taken from the new size would be 0 / 0, which is not a number. The ratio of the last
  // usable size, 800 / 600, stays instead.
  EXPECT_FLOAT_EQ(update.aspect_ratio(camera), 800.0F / 600.0F);
  EXPECT_EQ(update.get(camera).computed.clip_from_view, clip_from_view);
}

// Without a primary window a primary-window camera keeps what it had; a sub view gives the
// sub view's matrix, and taking it away the whole view's.
TEST(CameraUpdate, NoPrimaryWindowAndSubViews) {
  CameraUpdate update;
  const Entity window = update.window(800, 600);
  const Entity camera = update.camera(RenderTarget{});
  update.world.get_mut<Camera>(camera)->sub_camera_view =
      SubCameraView{{1600, 600}, {800.0F, 0.0F}, {800, 600}};
  update.run();
  // Copied after the run, so it carries the computed aspect ratio. The same copy serves for the
  // whole view below, because removing the sub view leaves the projection alone.
  const PerspectiveProjection projection =
      std::get<Projection::Perspective>(*update.world.get<Projection>(camera)).field0;
  EXPECT_EQ(update.get(camera).computed.clip_from_view,
            projection.get_clip_from_view_for_sub(*update.get(camera).sub_camera_view));
  // The run above recorded the sub view, so taking it away counts as a difference and triggers a
  // recompute without any message or projection change.
  update.world.get_mut<Camera>(camera)->sub_camera_view.reset();
  update.run();
  EXPECT_EQ(update.get(camera).computed.clip_from_view, projection.get_clip_from_view());
  EXPECT_FALSE(update.get(camera).computed.old_sub_camera_view.has_value());

  // The entity keeps its Window and loses only the marker, so the default target no longer
  // resolves. The new viewport size would otherwise cause a recompute.
  update.world.entity_mut(window).remove<PrimaryWindow>();
  update.world.get_mut<Camera>(camera)->viewport = Viewport{{0, 0}, {10, 10}};
  update.run();
  EXPECT_EQ(update.get(camera).computed.target_info, (RenderTargetInfo{{800, 600}, 1.0F}));
  // The viewport size is recorded even though the target did not resolve, while target_info keeps
  // its earlier value.
  EXPECT_EQ(update.get(camera).computed.old_viewport_size, (UVec2{10, 10}));
}

// The error handler is a plain function and cannot capture a list, so the messages go into this
// static one. It outlives a single test, which is why its user clears it first.
std::vector<std::string>& reported() {
  static std::vector<std::string> errors;
  return errors;
}

void record_error(kelvra_ecs::KelvraError error, kelvra_ecs::ErrorOrigin origin) {
  reported().push_back(fmt::format("{} {}", origin.kind_text(), error));
}

// A target that is not there ends the run for the world's error handler and the cameras after it
// are not visited. The camera resolves once its window is reported created; the camera after it
// lost its first-run trigger and waits for one of its own.
TEST(CameraUpdate, AMissingTargetEndsTheRunForTheErrorHandler) {
  reported().clear();
  CameraUpdate update;
  update.world.insert_resource(kelvra_ecs::DefaultErrorHandler{&record_error});
  const Entity not_a_window = update.world.spawn_empty().id();
  const Entity primary = update.window(800, 600);
  // Spawned before the camera below so that it is visited first. Its error then keeps the run from
  // reaching the other camera.
  const Entity broken = update.camera(window_target(not_a_window));
  const Entity after = update.camera(RenderTarget{});
  update.run();
  // An ASSERT, because the next check indexes the list and must not run on an empty one.
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_NE(reported()[0].find(
                fmt::format("system RenderTarget::Window missing ({}): Make sure the provided entity "
                            "has a Window component.",
                            not_a_window)),
            std::string::npos)
      << reported()[0];
  EXPECT_FALSE(update.get(broken).computed.target_info.has_value());
  EXPECT_FALSE(update.get(after).computed.target_info.has_value());

  // Having a Window is not enough: the failed run used up the camera's first trigger, so the next
  // run skips it and reports nothing. The WindowCreated message supplies a new trigger.
  update.world.entity_mut(not_a_window).insert(Window{});
  update.run();
  EXPECT_FALSE(update.get(broken).computed.target_info.has_value());
  update.world.resource_mut<kelvra_ecs::Messages<kelvra_window::event::WindowCreated>>().write(
      kelvra_window::event::WindowCreated{not_a_window});
  update.run();
  EXPECT_EQ(reported().size(), 1u);
  // 1280 by 720 at factor 1 is what a default Window{} has.
  EXPECT_EQ(update.get(broken).computed.target_info, (RenderTargetInfo{{1280, 720}, 1.0F}));
  EXPECT_FALSE(update.get(after).computed.target_info.has_value());
  update.resize(primary, 800, 600);
  update.run();
  EXPECT_EQ(update.get(after).computed.target_info, (RenderTargetInfo{{800, 600}, 1.0F}));
}

// ---- Camera sorting

struct CameraSorting {
  World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};

  CameraSorting() {
    world.init_resource<SortedCameras>();
    schedule.add_systems(kelvra_ecs::into_system<&sort_cameras>());
  }
  // Starts from the shared test camera and sets the fields these tests vary: order and target for
  // sorting, and the HDR flag, which separates the numbering.
  Entity camera(std::int64_t order, std::optional<NormalizedRenderTarget> target, bool hdr = false) {
    ExtractedCamera camera = view::view_test_support::extracted_camera();
    camera.order = order;
    camera.target = std::move(target);
    camera.hdr = hdr;
    return world.spawn(camera).id();
  }
  std::uint64_t index(Entity camera) { return world.get<ExtractedCamera>(camera)->target_camera_index; }
  std::vector<std::int64_t> orders() {
    std::vector<std::int64_t> out;
    for (const SortedCamera& entry : world.resource<SortedCameras>().field0) out.push_back(entry.order);
    return out;
  }
};

// The entity needs no Window component, since sorting works on the target value alone; the tests
// pass empty entities.
NormalizedRenderTarget window_of(Entity window) {
  return NormalizedRenderTarget::Window{kelvra_window::window::NormalizedWindowRef{window}};
}

// Filters by level and log target so that unrelated records cannot upset the exact comparisons,
// which also check how many warnings there were.
std::vector<std::string> ambiguity_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_render::camera") {
      out.push_back(record.message);
    }
  }
  return out;
}

// The whole message is compared, so this must match the text logged by sort_cameras character for
// character, including the spaces at the ends of the pieces.
constexpr std::string_view AMBIGUITY_TAIL =
    ". To fix this, ensure there is exactly one Camera entity spawned with a given order for a given "
    "RenderTarget. "
    "Ambiguities should be resolved because either (1) multiple active cameras were spawned accidentally, "
    "which will "
    "result in rendering multiple instances of the scene or (2) for cases where multiple active cameras is "
    "intentional, ambiguities could result in unpredictable render results.";

std::string ambiguity_text(std::string_view pairs) {
  return fmt::format(
      "Camera order ambiguities detected for active cameras with the following priorities: {}{}", pairs,
      AMBIGUITY_TAIL);
}

// Orders 1, -1, 0 on one window sort to -1, 0, 1 numbered 0, 1, 2, with no warning; cameras on
// two windows are numbered apart; no cameras leave an empty list.
TEST(CameraSorting, SortsByOrderAndNumbersPerTarget) {
  CameraSorting sorting;
  const Entity window = sorting.world.spawn_empty().id();
  const Entity other = sorting.world.spawn_empty().id();
  platform::log::CaptureLogs logs;
  sorting.schedule.run(sorting.world);
  EXPECT_TRUE(sorting.world.resource<SortedCameras>().field0.empty());

  const Entity one = sorting.camera(1, window_of(window));
  const Entity minus_one = sorting.camera(-1, window_of(window));
  const Entity zero = sorting.camera(0, window_of(window));
  const Entity on_other = sorting.camera(0, window_of(other));
  const Entity no_target = sorting.camera(5, std::nullopt);
  // Sets a known index, so that the check after the run does not depend on what the shared test
  // camera holds.
  sorting.world.get_mut<ExtractedCamera>(no_target)->target_camera_index = 0;
  sorting.schedule.run(sorting.world);
  EXPECT_EQ(sorting.orders(), (std::vector<std::int64_t>{-1, 0, 0, 1, 5}));
  EXPECT_EQ(sorting.index(minus_one), 0u);
  EXPECT_EQ(sorting.index(zero), 1u);
  EXPECT_EQ(sorting.index(one), 2u);
  EXPECT_EQ(sorting.index(on_other), 0u);
  EXPECT_EQ(sorting.index(no_target), 0u);
  // Order 0 on the window sorts before order 0 on the later-made window (a higher row sorts first).
  const auto& sorted = sorting.world.resource<SortedCameras>().field0;
  // Both entries have order 0, so the target decides between them: the camera on the window
  // spawned second comes first.
  EXPECT_EQ(sorted[1].entity, on_other);
  EXPECT_EQ(sorted[2].entity, zero);
  // Two cameras share order 0 here, but on different targets, which is not an ambiguity.
  EXPECT_TRUE(ambiguity_warnings(logs).empty());
}

// Two or three order-0 cameras on one window: one warning per frame naming the pair once, numbers
// in query order, apart per HDR flag; absent targets are named as None and get no number.
TEST(CameraSorting, WarnsOfAmbiguousOrdersEveryFrame) {
  CameraSorting sorting;
  const Entity window = sorting.world.spawn_empty().id();
  const Entity first = sorting.camera(0, window_of(window));
  const Entity second = sorting.camera(0, window_of(window));
  // Doubled braces are literal ones in a format string, so this gives {(0,
  // Some(Window(NormalizedWindowRef(...))))} with the window entity inside.
  const std::string pair = fmt::format("{{(0, Some(Window(NormalizedWindowRef({}))))}}", window);
  {
    // Each phase captures its logs in a scope of its own, so warnings from one are not counted in
    // the next.
    platform::log::CaptureLogs logs;
    sorting.schedule.run(sorting.world);
    sorting.schedule.run(sorting.world);
    EXPECT_EQ(ambiguity_warnings(logs),
              (std::vector<std::string>{ambiguity_text(pair), ambiguity_text(pair)}));
  }
  EXPECT_EQ(sorting.index(first), 0u);
  EXPECT_EQ(sorting.index(second), 1u);

  const Entity third = sorting.camera(0, window_of(window));
  {
    platform::log::CaptureLogs logs;
    sorting.schedule.run(sorting.world);
    // Three cameras clash on the same order and target, yet the pair is listed once.
    EXPECT_EQ(ambiguity_warnings(logs), std::vector<std::string>{ambiguity_text(pair)});
  }
  EXPECT_EQ(sorting.index(third), 2u);

  sorting.world.despawn(third);
  // The flag splits the numbering but not the warning: both cameras now get index 0 on their
  // shared window, and order 0 there is still reported as ambiguous.
  sorting.world.get_mut<ExtractedCamera>(second)->hdr = true;
  {
    platform::log::CaptureLogs logs;
    sorting.schedule.run(sorting.world);
    EXPECT_EQ(ambiguity_warnings(logs), std::vector<std::string>{ambiguity_text(pair)});
  }
  EXPECT_EQ(sorting.index(first), 0u);
  EXPECT_EQ(sorting.index(second), 0u);

  // A fresh world keeps the window cameras above out of the message. Two absent targets count as
  // equal, so cameras without a target can clash too.
  CameraSorting absent;
  absent.camera(0, std::nullopt);
  absent.camera(0, std::nullopt);
  platform::log::CaptureLogs logs;
  absent.schedule.run(absent.world);
  EXPECT_EQ(ambiguity_warnings(logs), std::vector<std::string>{ambiguity_text("{(0, None)}")});
}

}  // namespace kelvra_render::camera::camera_systems_test
