#pragma once

// The previous frame's mesh transforms and view matrices, module kelvra_pbr::prepass: what motion
// vectors compare the current frame with.
//
// - `update_mesh_previous_global_transforms` (`PreUpdate`, main world): while some 3D camera is
//   active, a mesh without `PreviousGlobalTransform` is given one equal to its `GlobalTransform`
//   (by a try-insert, so it is first refreshed a frame later), and every mesh that has one gets it
//   overwritten and marked changed only when it differs from its `GlobalTransform`. The refresh is a
//   parallel iteration on the compute task pool. With no active camera nothing is given or changed.
// - `update_previous_view_data` (`PreUpdate`, main world): every 3D camera, active or not, gets its
//   current matrices as its `PreviousViewData`, by a try-insert.
// - `extract_camera_previous_view_data` (`ExtractSchedule`): an active 3D camera's
//   `PreviousViewData` is copied to its render entity; an inactive camera's render entity loses it
//   (a vanished render entity is warned about). A camera whose render entity does not exist stops
//   the program with "Camera entity wasn't synced.".
// - `prepare_previous_view_uniforms` (`Render`, `RenderSystems::PrepareResources`): every 3D view
//   and shadow view gets a record in `PreviousViewUniforms`, in query order, one uniform offset
//   alignment apart from the first at 0, and its `PreviousViewUniformOffset`. A view without
//   `PreviousViewData` (a shadow view, a camera spawned after `PreUpdate`) gets the record of its
//   current view: it has not moved. No views and no buffer: nothing is made or inserted.
//
// Running in `PreUpdate`, before game logic and transform propagation, the two main-world systems
// store the state the previous frame ended in, which is the state it was rendered with. They are
// added unordered: they share only read access.

#include <tuple>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>

#include "kelvra_pbr/prepass/previous_global_transform.hpp"
#include "kelvra_pbr/render/light/shadow_views.hpp"

namespace kelvra_pbr::prepass {

// The five matrices of a view whose world transform is `world_from_view` and whose projection is
// `clip_from_view`: the inverses by the affine inverse (view) and the general 4x4 inverse
// (projection), the products applying the right-hand matrix first.
[[nodiscard]] kelvra_core_pipeline::prepass::PreviousViewData view_data_of(const vecmath::Affine3A& world_from_view,
                                                                            const vecmath::Mat4& clip_from_view) noexcept;

// Entities with `Camera3d` or with `ShadowView`; in the main world only the 3D cameras.
using Camera3dOrShadowView =
    kelvra_ecs::Or<kelvra_ecs::With<kelvra_camera::Camera3d>, kelvra_ecs::With<render::light::ShadowView>>;

using PreviousTransformViewsQuery = kelvra_ecs::Query<const kelvra_camera::camera::Camera&, Camera3dOrShadowView>;
using NewMeshesQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&>,
    std::tuple<kelvra_ecs::With<kelvra_mesh::Mesh3d>, kelvra_ecs::Without<PreviousGlobalTransform>>>;
using MeshPreviousTransformsQuery =
    kelvra_ecs::Query<std::tuple<const kelvra_transform::GlobalTransform&, kelvra_ecs::Mut<PreviousGlobalTransform>>,
                      kelvra_ecs::With<kelvra_mesh::Mesh3d>>;

void update_mesh_previous_global_transforms(kelvra_ecs::Commands commands, PreviousTransformViewsQuery views,
                                            NewMeshesQuery new_meshes, MeshPreviousTransformsQuery meshes);

using PreviousViewCamerasQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_camera::camera::Camera&,
                                 const kelvra_transform::GlobalTransform&>,
                      Camera3dOrShadowView>;

void update_previous_view_data(kelvra_ecs::Commands commands, PreviousViewCamerasQuery cameras);

using PreviousViewExtractQuery = kelvra_ecs::Query<
    std::tuple<const kelvra_render::sync_world::RenderEntity&, const kelvra_camera::camera::Camera&,
               kelvra_ecs::Option<const kelvra_core_pipeline::prepass::PreviousViewData&>>,
    kelvra_ecs::With<kelvra_camera::Camera3d>>;

void extract_camera_previous_view_data(kelvra_ecs::Commands commands,
                                       kelvra_render::Extract<PreviousViewExtractQuery> cameras);

using PreviousViewUploadQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 kelvra_ecs::Option<const kelvra_core_pipeline::prepass::PreviousViewData&>>,
                      Camera3dOrShadowView>;

void prepare_previous_view_uniforms(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue,
    kelvra_ecs::ResMut<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    PreviousViewUploadQuery views);

// The systems, each built once in the library; sets and order are added to the returned configs.
// The first is the unchained `PreUpdate` pair.
[[nodiscard]] kelvra_ecs::SystemConfigs previous_frame_update_systems();
[[nodiscard]] kelvra_ecs::SystemConfigs extract_camera_previous_view_data_system();
[[nodiscard]] kelvra_ecs::SystemConfigs prepare_previous_view_uniforms_system();

}  // namespace kelvra_pbr::prepass
