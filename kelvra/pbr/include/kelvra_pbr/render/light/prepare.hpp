#pragma once

// Light preparation, module kelvra_pbr::render::light: `prepare_lights` turns the frame's extracted
// lights into one `GpuLights` block per 3D camera view, the ordered point and spot light records
// of the clustered data, the frame's shadow maps and one shadow view per point-light face, spot
// light and directional cascade. Runs in `RenderSystems::ManageViews`, after `sort_cameras`.
//
// Lights are ordered every frame: point lights before spot lights, shadow-casting ones first, then
// volumetric ones, ties by entity; directional lights volumetric first, then shadow-casting, then by
// entity. Shadow maps are granted within the device's texture array layers L: at most L / 6 point
// cube maps, at most L / 4 directional cascades per slot kind, and spot maps in what the cascades
// leave.

#include "kelvra_pbr/cluster.hpp"
#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/light/extract.hpp"
#include "kelvra_pbr/render/light/extracted.hpp"
#include "kelvra_pbr/render/light/gpu_lights.hpp"
#include "kelvra_pbr/render/light/light_view_entities.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"
#include "kelvra_pbr/render/light/shadow_views.hpp"

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/primitives/cubemap.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/ambient_light.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>

#include <platform/base/hash.hpp>

#include <platform/gpu/descriptors.hpp>

#include <cstdint>
#include <optional>
#include <tuple>

namespace kelvra_pbr::render::light {

// The frame-wide shadow budgets of one run, from the lights as extracted (before sorting) and the
// device's texture array layer limit.
struct LightCounts {
  std::uint32_t max_texture_array_layers = 0;
  std::uint32_t max_texture_cubes = 0;
  std::uint32_t point_light_count = 0;
  std::uint32_t point_light_volumetric_enabled_count = 0;
  std::uint32_t point_light_shadow_maps_count = 0;
  std::uint32_t directional_volumetric_enabled_count = 0;
  std::uint32_t directional_shadow_enabled_count = 0;
  // The directional cascades enabled in the busiest view (M): the directional texture's first M
  // layers hold cascades, the spot maps follow.
  std::uint32_t directional_enabled_cascades = 0;
  std::uint32_t spot_light_count = 0;
  std::uint32_t spot_light_volumetric_enabled_count = 0;
  std::uint32_t spot_light_shadow_maps_count = 0;
  // False when the directional texture could not be made: no directional light casts shadows.
  bool directional_shadow_maps = true;
};

// System-local state of `prepare_lights`: the two once-only warnings and the shadow views whose
// phases live this frame.
struct PrepareLightsState {
  bool directional_limit_warned = false;
  bool cascade_limit_warned = false;
  platform::base::HashSet<kelvra_render::RetainedViewEntity> live_shadow_views;
  // The last shadow map texture of each kind the device refused: named by one warning and not
  // asked for again while the lights and settings ask for the same one.
  std::optional<platform::gpu::TextureDescriptor> refused_point_map;
  std::optional<platform::gpu::TextureDescriptor> refused_directional_map;
};

using PrepareLightsViewQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::MainEntity&, const kelvra_render::view::ExtractedView&,
               const cluster::ExtractedClusterConfig&,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               kelvra_ecs::Has<kelvra_render::view::NoIndirectDrawing>,
               kelvra_ecs::Option<const kelvra_light::AmbientLight&>>,
    kelvra_ecs::With<kelvra_camera::Camera3d>>;

using PrepareLightsPointLightQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::MainEntity&, const ExtractedPointLight&,
               kelvra_ecs::Option<const kelvra_camera::primitives::CubemapFrusta&>,
               kelvra_ecs::Option<const kelvra_camera::primitives::Frustum&>>>;

using PrepareLightsDirectionalLightQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::MainEntity&, const ExtractedDirectionalLight&>>;

using LightViewEntitiesQuery = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<LightViewEntities>>>;

void prepare_lights(kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::TextureCache> texture_cache,
                    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                    kelvra_ecs::ResMut<cluster::GlobalClusterableObjectMeta> global_clusterable_object_meta,
                    kelvra_ecs::ResMut<LightMeta> light_meta, PrepareLightsViewQuery views,
                    kelvra_ecs::Res<kelvra_light::AmbientLight> ambient_light,
                    kelvra_ecs::Res<kelvra_light::PointLightShadowMap> point_light_shadow_map,
                    kelvra_ecs::Res<kelvra_light::DirectionalLightShadowMap> directional_light_shadow_map,
                    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>> shadow_render_phases,
                    kelvra_ecs::Local<PrepareLightsState> state, PrepareLightsPointLightQuery point_lights,
                    PrepareLightsDirectionalLightQuery directional_lights, LightViewEntitiesQuery light_view_entities,
                    kelvra_ecs::Res<kelvra_render::camera::SortedCameras> sorted_cameras,
                    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
                    std::optional<kelvra_ecs::Res<decal::clustered::RenderClusteredDecals>> decals);

// The view's cluster factors: clusters per pixel along x and y, then the depth-slicing factors
// (orthographic: -near and z / (near - far); perspective: k = (z - 1) / ln(far / near) and
// ln(near) * k).
[[nodiscard]] vecmath::Vec4 cluster_factors(const kelvra_render::view::ExtractedView& view,
                                            const cluster::ExtractedClusterConfig& config) noexcept;

}  // namespace kelvra_pbr::render::light
