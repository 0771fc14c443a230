#pragma once

// Camera sorting and the camera's missing-render-graph warning, module kelvra_render::camera.
//
// - `sort_cameras` (`Render`, `RenderSystems::ManageViews`): refills `SortedCameras` (keeping its
//   storage) with every extracted camera, sorted stably by (order, target): lower orders first, a
//   camera without a target before those with one, targets in their own order. Cameras with the
//   same target and HDR flag are numbered 0, 1, 2 ... in that order into `target_camera_index`; a
//   camera without a target keeps 0. Equal (order, target) pairs are reported every frame in one
//   warning that names each pair once ("Camera order ambiguities detected for active cameras with
//   the following priorities: {(0, Some(Window(...)))}. ..."); nothing is corrected.
// - `warn_on_no_render_graph`: the on-add hook of `Camera`; warns once per addition when the
//   entity has no `CameraRenderGraph`.
//
// Both log under the target "kelvra_render::camera".

#include <tuple>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/deferred_world.hpp>

#include "kelvra_render/camera/camera.hpp"

namespace kelvra_render::camera {

using SortCamerasQuery = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<ExtractedCamera>>>;

void sort_cameras(kelvra_ecs::ResMut<SortedCameras> sorted_cameras, SortCamerasQuery cameras);

void warn_on_no_render_graph(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);

}  // namespace kelvra_render::camera
