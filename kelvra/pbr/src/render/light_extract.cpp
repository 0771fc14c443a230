#include "kelvra_pbr/render/light/extract.hpp"

#include <kelvra_color/color.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_render/main_entity.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/format.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::light {

// Named, and used only inside the functions below: the module's unity batches join sources into one
// translation unit, where anonymous namespaces would merge.
namespace extraction_detail {

using components::RenderCascadesVisibleEntities;
using components::RenderCubemapVisibleEntities;
using components::RenderVisibleMeshEntities;
using kelvra_camera::primitives::CubemapFrusta;
using kelvra_camera::primitives::Frustum;
using kelvra_ecs::Entity;
using kelvra_render::MainEntity;

using PointLightBundle =
    std::tuple<ExtractedPointLight, RenderCubemapVisibleEntities, CubemapFrusta, MainEntity>;
using SpotLightBundle = std::tuple<ExtractedPointLight, RenderVisibleMeshEntities, Frustum, MainEntity>;
using DirectionalLightBundle =
    std::tuple<ExtractedDirectionalLight, RenderCascadesVisibleEntities, MainEntity>;

// The render twin of a directional light, for commands; stops the program when it is not live.
kelvra_ecs::EntityCommands synced_light_entity(kelvra_ecs::Commands& commands, Entity render_entity) {
  auto found = commands.get_entity(render_entity);
  if (!found) {
    platform::base::panic(fmt::format("{}: {}", LIGHT_NOT_SYNCED_MESSAGE, found.error().debug_string()));
  }
  return *found;
}

// Copies `source` (main-world camera -> value) into `target` keyed by each camera's render twin,
// in the source's own order, through `convert`; the first camera without a twin ends the walk.
// A later entry for the same twin replaces an earlier one.
template <class Source, class Target, class Convert>
void map_to_render_cameras(const Source& source, Target& target, RenderEntityLookup& render_entities,
                           Convert&& convert) {
  for (const auto& [camera, value] : source) {
    auto twin = render_entities.get(camera);
    if (!twin) break;
    target.insert_or_assign(*twin, convert(value));
  }
}

// One run's batch sized by the previous run's count, which it then records.
template <class B>
std::vector<std::pair<Entity, B>> sized_batch(std::size_t previous_len) {
  std::vector<std::pair<Entity, B>> batch;
  batch.reserve(previous_len);
  return batch;
}

template <class B>
void queue_replacing_batch(kelvra_ecs::Commands& commands, std::vector<std::pair<Entity, B>> batch) {
  commands.queue_handled(
      kelvra_ecs::command::insert_batch<B>(std::move(batch), kelvra_ecs::InsertPolicy::ReplaceExisting),
      &kelvra_ecs::error::handler::warn);
}

// The render record of a point or spot light (their components share these fields): intensity per
// steradian, the normal bias scaled by the shadow-map texel at distance 1.
template <class L>
ExtractedPointLight point_light_record(const L& light, const kelvra_transform::GlobalTransform& transform,
                                       float texel_size, std::optional<std::pair<float, float>> spot_light_angles,
                                       bool volumetric) {
  return ExtractedPointLight{
      .color = light.color.to_linear(),
      .intensity = light.intensity / FOUR_PI,
      .range = light.range,
      .radius = light.radius,
      .transform = transform,
      .shadows_enabled = light.shadows_enabled,
      .shadow_depth_bias = light.shadow_depth_bias,
      .shadow_normal_bias = (texel_size * light.shadow_normal_bias) * SQRT_2,
      .shadow_map_near_z = light.shadow_map_near_z,
      .spot_light_angles = spot_light_angles,
      .volumetric = volumetric,
      .soft_shadows_enabled = false,
      .affects_lightmapped_mesh_diffuse = light.affects_lightmapped_mesh_diffuse,
  };
}

constexpr std::string_view LOG_TARGET = "kelvra_pbr::render::light";

// Whether a value the shaders read is NaN: one such value turns every surface the light reaches
// black. The transform is not the light's own and is not looked at.
bool any_nan(std::initializer_list<float> values) noexcept {
  bool nan = false;
  for (const float value : values) nan |= std::isnan(value);
  return nan;
}

bool has_nan(const ExtractedPointLight& light) noexcept {
  const auto [inner, outer] = light.spot_light_angles.value_or(std::pair<float, float>(0.0F, 0.0F));
  return any_nan({light.color.red, light.color.green, light.color.blue, light.color.alpha, light.intensity,
                  light.range, light.radius, light.shadow_depth_bias, light.shadow_normal_bias,
                  light.shadow_map_near_z, inner, outer});
}

bool has_nan(const ExtractedDirectionalLight& light) noexcept {
  return any_nan({light.color.red, light.color.green, light.color.blue, light.color.alpha, light.illuminance,
                  light.shadow_depth_bias, light.shadow_normal_bias, light.sun_disk_angular_size,
                  light.sun_disk_intensity});
}

// A light with a NaN value is left out of the frame. It is named once, when it is first left out;
// once it is whole again it is extracted as before and named again if it turns NaN once more.
bool left_out_for_nan(bool nan, Entity main_entity, kelvra_ecs::EntityHashSet& named) {
  if (!nan) [[likely]] {
    if (!named.empty()) named.erase(main_entity);
    return false;
  }
  if (named.insert(main_entity).second) {
    platform::log::warn(LOG_TARGET, "Light {} has a NaN value and is left out of the frame", main_entity);
  }
  return true;
}

// The record a point or spot light left out of the frame may still have from a frame before: it
// goes, so that the light draws nothing (the clusters' lists pass over a light without a record).
void drop_record(kelvra_ecs::Commands& commands, Entity render_entity) {
  if (auto found = commands.get_entity(render_entity)) found->remove<ExtractedPointLight>();
}

}  // namespace extraction_detail

components::RenderVisibleMeshEntities create_render_visible_mesh_entities(
    RenderEntityLookup& render_entities, const kelvra_camera::visibility::VisibleMeshEntities& visible) {
  using namespace extraction_detail;
  RenderVisibleMeshEntities out;
  out.entities.reserve(visible.entities.size());
  for (const Entity mesh : visible.entities) {
    auto twin = render_entities.get(mesh);
    out.entities.emplace_back(twin ? *twin : kelvra_ecs::PLACEHOLDER, MainEntity{mesh});
  }
  return out;
}

std::uint32_t shadow_map_size(std::size_t configured, std::uint32_t max_texture_dimension_2d) noexcept {
  return static_cast<std::uint32_t>(
      std::clamp<std::size_t>(configured, 1, std::max<std::uint32_t>(max_texture_dimension_2d, 1)));
}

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
    kelvra_ecs::Local<kelvra_ecs::EntityHashSet> lights_left_out) {
  using namespace extraction_detail;
  kelvra_ecs::EntityHashSet& left_out = *lights_left_out;
  RenderEntityLookup& render_entities = mapper.get();

  // 1. The shadow-map sizes, when they changed.
  if (point_light_shadow_map.get().is_changed()) {
    commands.insert_resource(kelvra_light::PointLightShadowMap(*point_light_shadow_map));
  }
  if (directional_light_shadow_map.get().is_changed()) {
    commands.insert_resource(kelvra_light::DirectionalLightShadowMap(*directional_light_shadow_map));
  }

  // 2. Last frame's lists go; lights extracted again below get theirs back.
  {
    std::vector<std::pair<Entity, RenderCubemapVisibleEntities>> resets;
    for (const Entity entity : previous_point_lights.iter()) {
      resets.emplace_back(entity, RenderCubemapVisibleEntities{});
    }
    queue_replacing_batch(commands, std::move(resets));
  }
  {
    std::vector<std::pair<Entity, RenderVisibleMeshEntities>> resets;
    for (const Entity entity : previous_spot_lights.iter()) {
      resets.emplace_back(entity, RenderVisibleMeshEntities{});
    }
    queue_replacing_batch(commands, std::move(resets));
  }

  const kelvra_ecs::EntityHashSet& visible_set = global_visible_clusterable->entities;
  // The point-light texel follows the texture light preparation makes: held to 1 and to the
  // device's 2D limit (any size without a device).
  const float point_size = static_cast<float>(shadow_map_size(
      point_light_shadow_map->size,
      device ? (*device)->limits().max_texture_dimension_2d : std::numeric_limits<std::uint32_t>::max()));
  // Spot-light shadow maps are layers of the directional shadow-map texture.
  const float directional_size = static_cast<float>(directional_light_shadow_map->size);

  // 3. Point lights.
  {
    const float point_light_texel_size = 2.0F / point_size;
    auto batch = sized_batch<PointLightBundle>(*previous_point_lights_len);
    for (const Entity entity : visible_set) {
      auto found = point_lights->get(entity);
      if (!found) continue;
      auto&& [main_entity, render_entity, light, cubemap_visible, transform, view_visibility, frusta,
              volumetric] = *found;
      if (!view_visibility.get()) continue;
      ExtractedPointLight record =
          point_light_record(light, transform, point_light_texel_size, std::nullopt, volumetric);
      if (left_out_for_nan(has_nan(record), main_entity, left_out)) {
        drop_record(commands, render_entity);
        continue;
      }
      RenderCubemapVisibleEntities cubemap;
      for (std::size_t face = 0; face < RenderCubemapVisibleEntities::FACES; ++face) {
        cubemap.data[face] = create_render_visible_mesh_entities(render_entities, cubemap_visible.data[face]);
      }
      // Built in place: the bundle is large, mostly the six frusta.
      batch.emplace_back(
          std::piecewise_construct, std::forward_as_tuple(render_entity),
          std::forward_as_tuple(std::move(record), std::move(cubemap), frusta, MainEntity{main_entity}));
    }
    *previous_point_lights_len = batch.size();
    queue_replacing_batch(commands, std::move(batch));
  }

  // 4. Spot lights.
  {
    auto batch = sized_batch<SpotLightBundle>(*previous_spot_lights_len);
    for (const Entity entity : visible_set) {
      auto found = spot_lights->get(entity);
      if (!found) continue;
      auto&& [main_entity, render_entity, light, visible, transform, view_visibility, frustum, volumetric] =
          *found;
      if (!view_visibility.get()) continue;
      const float spot_light_texel_size = (2.0F * std::tan(light.outer_angle)) / directional_size;
      ExtractedPointLight record = point_light_record(
          light, transform, spot_light_texel_size, std::pair<float, float>(light.inner_angle, light.outer_angle),
          volumetric);
      if (left_out_for_nan(has_nan(record), main_entity, left_out)) {
        drop_record(commands, render_entity);
        continue;
      }
      RenderVisibleMeshEntities meshes = create_render_visible_mesh_entities(render_entities, visible);
      batch.emplace_back(
          std::piecewise_construct, std::forward_as_tuple(render_entity),
          std::forward_as_tuple(std::move(record), std::move(meshes), frustum, MainEntity{main_entity}));
    }
    *previous_spot_lights_len = batch.size();
    queue_replacing_batch(commands, std::move(batch));
  }

  // 5. Directional lights, one command each.
  for (auto&& [main_entity, render_entity, light, visible_entities, cascades, cascade_config, frusta,
               transform, view_visibility, render_layers, volumetric, occlusion_culling, sun_disk] :
       directional_lights->iter()) {
    if (!view_visibility.get()) {
      synced_light_entity(commands, render_entity)
          .remove<std::tuple<ExtractedDirectionalLight, RenderCascadesVisibleEntities>>();
      continue;
    }

    kelvra_ecs::EntityHashMap<std::vector<kelvra_light::Cascade>> render_cascades;
    map_to_render_cameras(cascades.cascades, render_cascades, render_entities,
                          [](const kelvra_light::CascadeList& list) { return list; });
    kelvra_ecs::EntityHashMap<std::vector<Frustum>> render_frusta;
    map_to_render_cameras(frusta.frusta, render_frusta, render_entities,
                          [](const std::vector<Frustum>& list) { return list; });
    RenderCascadesVisibleEntities render_visible;
    map_to_render_cameras(
        visible_entities.entities, render_visible.entities, render_entities,
        [&](const std::vector<kelvra_camera::visibility::VisibleMeshEntities>& per_cascade) {
          std::vector<RenderVisibleMeshEntities> lists;
          lists.reserve(per_cascade.size());
          for (const auto& list : per_cascade) {
            lists.push_back(create_render_visible_mesh_entities(render_entities, list));
          }
          return lists;
        });

    kelvra_ecs::EntityCommands target = synced_light_entity(commands, render_entity);
    // Layer 0 alone unless the light has layers of its own.
    kelvra_camera::visibility::RenderLayers layers;
    if (render_layers != nullptr) layers = *render_layers;
    ExtractedDirectionalLight record{
        .color = light.color.to_linear(),
        .illuminance = light.illuminance,
        .transform = transform,
        .volumetric = volumetric,
        .affects_lightmapped_mesh_diffuse = light.affects_lightmapped_mesh_diffuse,
        .soft_shadow_size = std::nullopt,
        .shadows_enabled = light.shadows_enabled,
        .shadow_depth_bias = light.shadow_depth_bias,
        .shadow_normal_bias = light.shadow_normal_bias * SQRT_2,
        .cascade_shadow_config = cascade_config,
        .cascades = std::move(render_cascades),
        .frusta = std::move(render_frusta),
        .render_layers = std::move(layers),
        .occlusion_culling = occlusion_culling,
        .sun_disk_angular_size = sun_disk != nullptr ? sun_disk->angular_size : DEFAULT_SUN_DISK_ANGULAR_SIZE,
        .sun_disk_intensity = sun_disk != nullptr ? sun_disk->intensity : DEFAULT_SUN_DISK_INTENSITY,
    };
    if (left_out_for_nan(has_nan(record), main_entity, left_out)) {
      target.remove<std::tuple<ExtractedDirectionalLight, RenderCascadesVisibleEntities>>();
      continue;
    }
    target.insert(
        DirectionalLightBundle(std::move(record), std::move(render_visible), MainEntity{main_entity}));
  }
}

void extract_ambient_light_resource(
    kelvra_ecs::Commands commands,
    kelvra_render::Extract<std::optional<kelvra_ecs::Res<kelvra_light::AmbientLight>>> main_resource,
    std::optional<kelvra_ecs::ResMut<kelvra_light::AmbientLight>> target_resource) {
  using namespace extraction_detail;
  const std::optional<kelvra_ecs::Res<kelvra_light::AmbientLight>>& source = main_resource.get();
  if (!source) return;
  if (target_resource) {
    if (source->is_changed()) **target_resource = **source;
  } else {
    commands.insert_resource(kelvra_light::AmbientLight(**source));
  }
}

void extract_ambient_light(kelvra_ecs::Commands commands, kelvra_ecs::Local<std::size_t> previous_len,
                           kelvra_render::Extract<ExtractAmbientLightQuery> ambient_lights) {
  using namespace extraction_detail;
  auto batch = sized_batch<kelvra_light::AmbientLight>(*previous_len);
  for (auto&& [render_entity, ambient_light] : ambient_lights->iter()) {
    batch.emplace_back(render_entity, ambient_light);
  }
  *previous_len = batch.size();
  queue_replacing_batch(commands, std::move(batch));
}

void extract_shadow_filtering_method(kelvra_ecs::Commands commands,
                                     kelvra_ecs::Local<std::size_t> previous_len,
                                     kelvra_render::Extract<ExtractShadowFilteringMethodQuery> methods) {
  using namespace extraction_detail;
  auto batch = sized_batch<kelvra_light::ShadowFilteringMethod>(*previous_len);
  for (auto&& [render_entity, method] : methods->iter()) batch.emplace_back(render_entity, method);
  *previous_len = batch.size();
  queue_replacing_batch(commands, std::move(batch));
}

}  // namespace kelvra_pbr::render::light
