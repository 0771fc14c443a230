#pragma once

// Light extraction, module kelvra_pbr::render::light: the `ExtractSchedule` systems that copy the
// main world's lights, ambient light and shadow filtering into the render world once per frame.
//
// - `extract_lights`: point, spot and directional lights into `ExtractedPointLight` /
//   `ExtractedDirectionalLight` with their frusta and visible-mesh lists, and the two shadow-map
//   size resources.
// - `extract_ambient_light_resource`: the `AmbientLight` resource.
// - `extract_ambient_light`: each render twin's own `AmbientLight` (a camera's ambient light).
// - `extract_shadow_filtering_method`: each render twin's `ShadowFilteringMethod`.
//
// Every main-world read goes through `Extract`; every render-world write but the in-place update
// of the ambient light resource is a command, applied with the extraction commands. Point and spot
// lights are only looked for among `GlobalVisibleClusterableObjects`, in that set's hash order;
// the per-camera maps of a directional light are walked in their own hash order, and a camera
// without a render twin is left out of them: it has no view to shadow, and the cameras after it
// keep theirs (ending the walk there would leave their views without cascades, which stops the
// light preparation).

#include "kelvra_pbr/components.hpp"
#include "kelvra_pbr/render/light/extracted.hpp"

#include <kelvra_camera/primitives/cascades_frusta.hpp>
#include <kelvra_camera/primitives/cubemap.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/ambient_light.hpp>
#include <kelvra_light/cascade.hpp>
#include <kelvra_light/cluster/visible_objects.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>

namespace kelvra_pbr::render::light {

// 4 pi and sqrt(2) as f32: the intensity divisor of point and spot lights, and the factor of every
// normal bias.
inline constexpr float FOUR_PI = 12.566371F;
inline constexpr float SQRT_2 = 1.4142135F;

// A directional light without `SunDisk` gets these.
inline constexpr float DEFAULT_SUN_DISK_ANGULAR_SIZE = 0.0093084201F;
inline constexpr float DEFAULT_SUN_DISK_INTENSITY = 1.0F;

// The stop of a directional light whose render twin is not live, followed by ": " and the
// missing-entity error's debug form.
inline constexpr std::string_view LIGHT_NOT_SYNCED_MESSAGE = "Light entity wasn't synced.";

// Main world: the render twin of any entity.
using RenderEntityLookup = kelvra_ecs::Query<kelvra_render::sync_world::RenderEntity>;

// One main-world visible-mesh list as render-world pairs, in list order: each mesh's render twin
// (`kelvra_ecs::PLACEHOLDER` when it has none or is gone) and its main-world entity. The result
// always has the input's length.
[[nodiscard]] components::RenderVisibleMeshEntities create_render_visible_mesh_entities(
    RenderEntityLookup& render_entities, const kelvra_camera::visibility::VisibleMeshEntities& visible);

// Render world: last frame's point lights and spot lights, whose lists are reset every run.
using PreviousPointLightsQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity,
                      std::tuple<kelvra_ecs::With<components::RenderCubemapVisibleEntities>,
                                 kelvra_ecs::With<ExtractedPointLight>>>;
using PreviousSpotLightsQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::With<components::RenderVisibleMeshEntities>,
                                                     kelvra_ecs::With<ExtractedPointLight>>>;

// Main world: the lights, looked up (point, spot) or iterated (directional). A directional light
// that also carries `SpotLight` is none.
using ExtractPointLightsQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, kelvra_render::sync_world::RenderEntity, const kelvra_light::PointLight&,
    const kelvra_camera::visibility::CubemapVisibleEntities&, const kelvra_transform::GlobalTransform&,
    const kelvra_camera::visibility::ViewVisibility&, const kelvra_camera::primitives::CubemapFrusta&,
    kelvra_ecs::Has<kelvra_light::VolumetricLight>>>;
using ExtractSpotLightsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, kelvra_render::sync_world::RenderEntity, const kelvra_light::SpotLight&,
               const kelvra_camera::visibility::VisibleMeshEntities&,
               const kelvra_transform::GlobalTransform&, const kelvra_camera::visibility::ViewVisibility&,
               const kelvra_camera::primitives::Frustum&, kelvra_ecs::Has<kelvra_light::VolumetricLight>>>;
using ExtractDirectionalLightsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, kelvra_render::sync_world::RenderEntity,
               const kelvra_light::DirectionalLight&,
               const kelvra_camera::visibility::CascadesVisibleEntities&, const kelvra_light::Cascades&,
               const kelvra_light::CascadeShadowConfig&, const kelvra_camera::primitives::CascadesFrusta&,
               const kelvra_transform::GlobalTransform&, const kelvra_camera::visibility::ViewVisibility&,
               kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
               kelvra_ecs::Has<kelvra_light::VolumetricLight>,
               kelvra_ecs::Has<kelvra_render::experimental::occlusion_culling::OcclusionCulling>,
               kelvra_ecs::Option<const kelvra_light::SunDisk&>>,
    kelvra_ecs::Without<kelvra_light::SpotLight>>;

// Queues, in this order: a copy of each shadow-map size resource that changed since the last run
// (the first run counts as a change); one batch giving last frame's point lights six empty face
// lists and one giving last frame's spot lights an empty list; one batch of the visible point
// lights of the visible clusterable set and one of its visible spot lights (each sized by the
// previous run's count); then per directional light either the removal of its record and lists
// (hidden) or the insertion of its record, lists and `MainEntity`. Batches replace and warn about
// missing targets. A directional light whose render twin is not live stops the program.
// A light with a NaN or infinite value (colour, intensity or illuminance, radius, a bias, the shadow
// near plane, a cone angle, the sun disk's values, the cascade bounds, overlap and first distance, an
// element of its transform) or a range that is NaN or minus infinity is left out; a range of plus
// infinity is a light without a far limit and is kept. A point or spot light left out loses the
// record a frame before gave it, a directional light its record and lists, with one warning
// "Light <entity> has a NaN or infinite value and is left out of the frame" when it is first left
// out; `lights_left_out` keeps the lights named, and a light whole again leaves it.
// A shadow map's edge in texels: the configured size, at least 1 and at most the device's 2D texture
// limit, so that a size of 0 or past the limit still gives a texture the device makes and a finite
// texel size.
[[nodiscard]] std::uint32_t shadow_map_size(std::size_t configured, std::uint32_t max_texture_dimension_2d) noexcept;

void extract_lights(
    kelvra_ecs::Commands commands,
    kelvra_render::Extract<kelvra_ecs::Res<kelvra_light::PointLightShadowMap>> point_light_shadow_map,
    kelvra_render::Extract<kelvra_ecs::Res<kelvra_light::DirectionalLightShadowMap>>
        directional_light_shadow_map,
    kelvra_render::Extract<kelvra_ecs::Res<kelvra_light::cluster::GlobalVisibleClusterableObjects>>
        global_visible_clusterable,
    PreviousPointLightsQuery previous_point_lights, PreviousSpotLightsQuery previous_spot_lights,
    kelvra_render::Extract<ExtractPointLightsQuery> point_lights,
    kelvra_render::Extract<ExtractSpotLightsQuery> spot_lights,
    kelvra_render::Extract<ExtractDirectionalLightsQuery> directional_lights,
    kelvra_render::Extract<RenderEntityLookup> mapper,
    kelvra_ecs::Local<std::size_t> previous_point_lights_len,
    kelvra_ecs::Local<std::size_t> previous_spot_lights_len,
    std::optional<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>> device,
    kelvra_ecs::Local<kelvra_ecs::EntityHashSet> lights_left_out);

// Without a main-world `AmbientLight` nothing happens (a render copy stays). With one: inserts a
// copy when the render world has none, else overwrites the render copy in place when the source
// changed since the last run.
// An ambient light with a NaN or infinite colour or brightness lights nothing: the render world gets
// it black with brightness 0, with one warning when it is first left out ("The ambient light
// resource has a NaN or infinite value and is left out of the frame" for the resource, "Ambient
// light of camera <entity> has ..." for a camera's own).
void extract_ambient_light_resource(
    kelvra_ecs::Commands commands,
    kelvra_render::Extract<std::optional<kelvra_ecs::Res<kelvra_light::AmbientLight>>> main_resource,
    std::optional<kelvra_ecs::ResMut<kelvra_light::AmbientLight>> target_resource,
    kelvra_ecs::Local<bool> resource_left_out);

using ExtractAmbientLightQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, kelvra_render::sync_world::RenderEntity, const kelvra_light::AmbientLight&>>;
using ExtractShadowFilteringMethodQuery = kelvra_ecs::Query<
    std::tuple<kelvra_render::sync_world::RenderEntity, const kelvra_light::ShadowFilteringMethod&>>;

// One batch copying every main-world `AmbientLight` component onto its render twin, every frame.
void extract_ambient_light(kelvra_ecs::Commands commands, kelvra_ecs::Local<std::size_t> previous_len,
                           kelvra_render::Extract<ExtractAmbientLightQuery> ambient_lights,
                           kelvra_ecs::Local<kelvra_ecs::EntityHashSet> cameras_left_out);

// One batch copying every main-world `ShadowFilteringMethod` onto its render twin, every frame.
void extract_shadow_filtering_method(kelvra_ecs::Commands commands,
                                     kelvra_ecs::Local<std::size_t> previous_len,
                                     kelvra_render::Extract<ExtractShadowFilteringMethodQuery> methods);

}  // namespace kelvra_pbr::render::light
