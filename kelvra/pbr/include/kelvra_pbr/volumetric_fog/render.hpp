#pragma once

// The volumetric fog systems that move and prepare data each frame, module
// kelvra_pbr::volumetric_fog:
// - `extract_volumetric_fog` (`ExtractSchedule`): copies cameras' `VolumetricFog`, fog volumes
//   (`FogVolume`, then `GlobalTransform`) and `VolumetricLight` markers to their render twins. With
//   no volumetric light in the main world it copies nothing and removes the fog state instead: each
//   fog camera's twin loses `VolumetricFog`, `ViewVolumetricFogPipelines` and `ViewVolumetricFog`
//   in one command, each fog volume's twin its `FogVolume`. A camera that lost `VolumetricFog`
//   since the last run has the same three removed from its twin, so it stops drawing fog. A missing
//   twin of a copied entity stops the program ("Volumetric fog entity wasn't synced." and the
//   like); a missing twin of a removal is a warning.
// - `prepare_view_depth_textures_for_volumetric_fog` (`RenderSystems::Prepare`, before the 3D depth
//   textures are made): while any view has `VolumetricFog`, every 3D camera's depth texture can be
//   sampled.
// - `prepare_volumetric_fog_uniforms` (`RenderSystems::Prepare`): one record per (fog view, fog
//   volume) pair, view by view, in one mapped write, and each view's `ViewVolumetricFog`.

#include "kelvra_pbr/volumetric_fog.hpp"

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <platform/vecmath/affine.hpp>

#include <tuple>
#include <vector>

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::volumetric_fog {

using VolumetricFogCamerasQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, kelvra_render::sync_world::RenderEntity, const kelvra_light::VolumetricFog&>>;
using FogVolumesQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_render::sync_world::RenderEntity,
                                 const kelvra_light::FogVolume&, const kelvra_transform::GlobalTransform&>>;
using VolumetricLightsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_render::sync_world::RenderEntity, const kelvra_light::VolumetricLight&>>;
// Any main-world entity's render twin, for cameras that lost their fog.
using RenderEntitiesQuery = kelvra_ecs::Query<kelvra_render::sync_world::RenderEntity>;

// The cameras and fog volumes left out of the frame for a NaN or infinite value, each named once
// while it stays bad.
struct FogLeftOut {
  kelvra_ecs::EntityHashSet fog;
  kelvra_ecs::EntityHashSet volumes;
};

// A camera's `VolumetricFog` or a `FogVolume` (or its transform) with a NaN or infinite value is
// left out of the frame, as if the entity did not hold it, with one warning naming the type and
// field ("VolumetricFog::ambient_intensity of camera 5v0 has a NaN or infinite value and is left
// out of the frame").
void extract_volumetric_fog(
    kelvra_ecs::Commands commands, kelvra_render::Extract<VolumetricFogCamerasQuery> view_volumetric_lighting,
    kelvra_render::Extract<FogVolumesQuery> fog_volumes,
    kelvra_render::Extract<VolumetricLightsQuery> volumetric_lights,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<kelvra_light::VolumetricFog>> removed_fog,
    kelvra_render::Extract<RenderEntitiesQuery> render_entities, kelvra_ecs::Local<FogLeftOut> left_out);

void prepare_view_depth_textures_for_volumetric_fog(
    kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_camera::components::Camera3d>> cameras,
    kelvra_ecs::Query<const kelvra_light::VolumetricFog&> fog_views);

using VolumetricFogViewsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 const kelvra_light::VolumetricFog&>>;
using RenderFogVolumesQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_light::FogVolume&, const kelvra_transform::GlobalTransform&>>;

void prepare_volumetric_fog_uniforms(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<VolumetricFogUniformBuffer> uniform_buffer,
    VolumetricFogViewsQuery views, RenderFogVolumesQuery fog_volumes,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue,
    kelvra_ecs::Local<std::vector<vecmath::Affine3A>> local_from_world_transforms);

}  // namespace kelvra_pbr::volumetric_fog
