/*
 * Wires the camera code into the app: which components a camera brings along, which values are
 * carried to the render world, and when the camera systems run there and in the main world. The
 * main-world setup comes first and does not depend on rendering; the rest happens only when a
 * render sub-app exists. The clear color resource is filtered on its way across, so a non-finite
 * color is swapped for a default.
 */
#include "kelvra_render/camera/camera_plugin.hpp"

#include <fmt/format.h>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera_update_systems.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/visibility/update_frusta.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/left_out.hpp"
#include "kelvra_render/camera/camera_extraction.hpp"
#include "kelvra_render/camera/camera_sorting.hpp"
#include "kelvra_render/camera/camera_update.hpp"
#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/extract_resource.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_graph/camera_driver_node.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/view/color_grading.hpp"
#include "kelvra_render/view/msaa.hpp"

namespace kelvra_render::camera {

namespace camera_plugin {

// Turns a failed registration into a panic that carries its error, so the app stops while being
// built instead of running with cameras that lack a required component.
template <class E>
void require_or_panic(E&& registered) {
  if (!registered) {
    platform::base::panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", registered.error()));
  }
}

}  // namespace camera_plugin

void CameraPlugin::build(kelvra_app::App& app) {
  using kelvra_camera::camera::Camera;
  using kelvra_camera::camera::Exposure;
  using kelvra_camera::components::Camera3d;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  kelvra_ecs::World& world = app.world();
  // The factory supplies the value for a camera spawned without its own. Extraction leaves out any
  // camera that has no `Msaa`, so this registration is what lets a plain `Camera` be drawn.
  camera_plugin::require_or_panic(
      world.try_register_required_components_with<Camera, view::Msaa>([] { return view::Msaa{}; }));
  camera_plugin::require_or_panic(
      world.try_register_required_components_with<Camera, sync_world::SyncToRenderWorld>(
          [] { return sync_world::SyncToRenderWorld{}; }));
  // Only `Camera3d` brings color grading and exposure along; for other cameras without them,
  // extraction fills in the defaults.
  camera_plugin::require_or_panic(world.try_register_required_components_with<Camera3d, view::ColorGrading>(
      [] { return view::ColorGrading{}; }));
  camera_plugin::require_or_panic(
      world.try_register_required_components_with<Camera3d, Exposure>([] { return Exposure{}; }));

  app.add_plugins(
      extract_resource::ExtractResourcePlugin<kelvra_camera::clear_color::ClearColor>(),
      extract_component::ExtractComponentPlugin<kelvra_camera::camera::CameraMainTextureUsages>());

  // One run after startup covers the cameras spawned there before the first regular update; the
  // `PostUpdate` run below covers each later frame.
  app.add_systems(kelvra_app::PostStartup{},
                  into_configs(into_system<&camera_system>()).in_set(kelvra_camera::CameraUpdateSystems{}));
  // Running before `update_frusta` means the frusta are worked out after this frame's camera
  // update rather than from the previous frame's values.
  app.add_systems(kelvra_app::PostUpdate{},
                  into_configs(into_system<&camera_system>())
                      .in_set(kelvra_camera::CameraUpdateSystems{})
                      .before(kelvra_asset::AssetEventSystems{})
                      .before(kelvra_ecs::system_type_set<&kelvra_camera::visibility::update_frusta>()));

  // Stops with the world's message when `Camera` is already stored or already has an on-add hook.
  world.register_component_hooks<Camera>().on_add(&warn_on_no_render_graph);

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  // Without a render app, the main-world setup above still stands and there is nothing more to
  // add.
  if (render_app == nullptr) return;
  render_app->world().init_resource<SortedCameras>();
  render_app->add_systems(ExtractSchedule{}, into_system<&extract_cameras>());
  // Sorting needs the cameras that extraction has put in the render world, hence its place in
  // `Render` and not in the extract schedule.
  render_app->add_systems(
      Render{}, into_configs(into_system<&sort_cameras>()).in_set(RenderSystems(RenderSystems::ManageViews)));
  render_graph::camera_driver_node::add_camera_driver_node(render_app->world());
}

}  // namespace kelvra_render::camera

namespace kelvra_render::extract_resource {

// Passes the color through when its four linear channels are finite, and otherwise gives a
// default-constructed one. It keeps no record of earlier warnings, so each call with a bad color
// logs again.
ExtractResource<kelvra_camera::clear_color::ClearColor>::Source
ExtractResource<kelvra_camera::clear_color::ClearColor>::from_source(const Source& source) {
  const kelvra_color::LinearRgba c = source.field0.to_linear();
  if (!(non_finite(c.red) || non_finite(c.green) || non_finite(c.blue) || non_finite(c.alpha))) [[likely]] {
    return source;
  }
  platform::log::warn("kelvra_render::camera", "ClearColor::0 has a NaN or infinite value and is left out of the frame");
  return Source{};
}

}  // namespace kelvra_render::extract_resource
