#include "kelvra_pbr/render/light/extract.hpp"

#include "kelvra_pbr/render/left_out.hpp"

#include <kelvra_color/color.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_render/main_entity.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/format.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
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
// in the source's own order, through `convert`; a camera without a twin (one that has no view in
// the render world) is passed over, so that the cameras after it keep their cascades. A later entry
// for the same twin replaces an earlier one.
template <class Source, class Target, class Convert>
void map_to_render_cameras(const Source& source, Target& target, RenderEntityLookup& render_entities,
                           Convert&& convert) {
  for (const auto& [camera, value] : source) {
    auto twin = render_entities.get(camera);
    if (!twin) continue;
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

// Whether every value the shaders or the shadow views read is finite: one NaN or infinity there
// turns every surface the light reaches black, through its shadow views every surface at all. The
// light's transform counts as its own: its rotation and scale place the shadow views.
// Branch-free, on the bits: a value is NaN or infinite when its exponent bits are all set.
constexpr std::uint32_t EXPONENT_BITS = 0x7f80'0000U;

bool any_non_finite(std::initializer_list<float> values) noexcept {
  bool bad = false;
  for (const float value : values) bad |= (std::bit_cast<std::uint32_t>(value) & EXPONENT_BITS) == EXPONENT_BITS;
  return bad;
}

bool all_finite(std::initializer_list<float> values) noexcept { return !any_non_finite(values); }

bool non_finite_transform(const kelvra_transform::GlobalTransform& transform) noexcept {
  const vecmath::Affine3A& a = transform.affine();
  return any_non_finite({a.matrix3.x_axis.x, a.matrix3.x_axis.y, a.matrix3.x_axis.z, a.matrix3.y_axis.x,
                         a.matrix3.y_axis.y, a.matrix3.y_axis.z, a.matrix3.z_axis.x, a.matrix3.z_axis.y,
                         a.matrix3.z_axis.z, a.translation.x, a.translation.y, a.translation.z});
}

// A range of positive infinity is a light without a far limit; NaN and minus infinity are not a reach.
bool usable_range(float range) noexcept {
  return !std::isnan(range) && range != -std::numeric_limits<float>::infinity();
}

bool has_bad_value(const ExtractedPointLight& light) noexcept {
  const auto [inner, outer] = light.spot_light_angles.value_or(std::pair<float, float>(0.0F, 0.0F));
  bool bad = any_non_finite({light.color.red, light.color.green, light.color.blue, light.color.alpha,
                             light.intensity, light.radius, light.shadow_depth_bias, light.shadow_normal_bias,
                             light.shadow_map_near_z, inner, outer});
  bad |= non_finite_transform(light.transform);
  bad |= !usable_range(light.range);
  return bad;
}

bool has_bad_value(const ExtractedDirectionalLight& light) noexcept {
  const kelvra_light::CascadeShadowConfig& cascades = light.cascade_shadow_config;
  bool bad = any_non_finite({light.color.red, light.color.green, light.color.blue, light.color.alpha,
                             light.illuminance, light.shadow_depth_bias, light.shadow_normal_bias,
                             light.sun_disk_angular_size, light.sun_disk_intensity, cascades.overlap_proportion,
                             cascades.minimum_distance});
  bad |= non_finite_transform(light.transform);
  for (const float bound : cascades.bounds) bad |= !std::isfinite(bound);
  return bad;
}

bool left_out_for_bad_value(bool bad, Entity main_entity, kelvra_ecs::EntityHashSet& named) {
  return kelvra_pbr::render::left_out_for_bad_value(bad, main_entity, named, LOG_TARGET, "Light");
}

bool finite_ambient_light(const kelvra_light::AmbientLight& light) noexcept {
  const kelvra_color::LinearRgba color = light.color.to_linear();
  return all_finite({color.red, color.green, color.blue, color.alpha, light.brightness});
}

// What an ambient light left out of the frame lights with: nothing.
kelvra_light::AmbientLight no_ambient_light(const kelvra_light::AmbientLight& light) noexcept {
  return kelvra_light::AmbientLight{.color = kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F},
                                    .brightness = 0.0F,
                                    .affects_lightmapped_meshes = light.affects_lightmapped_meshes};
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
      if (left_out_for_bad_value(has_bad_value(record), main_entity, left_out)) {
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
      if (left_out_for_bad_value(has_bad_value(record), main_entity, left_out)) {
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
    if (left_out_for_bad_value(has_bad_value(record), main_entity, left_out)) {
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
    std::optional<kelvra_ecs::ResMut<kelvra_light::AmbientLight>> target_resource,
    kelvra_ecs::Local<bool> resource_left_out) {
  using namespace extraction_detail;
  const std::optional<kelvra_ecs::Res<kelvra_light::AmbientLight>>& source = main_resource.get();
  if (!source) return;
  if (target_resource && !source->is_changed()) return;
  const bool bad = !finite_ambient_light(**source);
  if (bad && !*resource_left_out) {
    platform::log::warn(LOG_TARGET,
                        "The ambient light resource has a NaN or infinite value and is left out of the frame");
  }
  *resource_left_out = bad;
  const kelvra_light::AmbientLight value = bad ? no_ambient_light(**source) : **source;
  if (target_resource) {
    **target_resource = value;
  } else {
    commands.insert_resource(value);
  }
}

void extract_ambient_light(kelvra_ecs::Commands commands, kelvra_ecs::Local<std::size_t> previous_len,
                           kelvra_render::Extract<ExtractAmbientLightQuery> ambient_lights,
                           kelvra_ecs::Local<kelvra_ecs::EntityHashSet> cameras_left_out) {
  using namespace extraction_detail;
  auto batch = sized_batch<kelvra_light::AmbientLight>(*previous_len);
  for (auto&& [camera, render_entity, ambient_light] : ambient_lights->iter()) {
    const bool bad = kelvra_pbr::render::left_out_for_bad_value(!finite_ambient_light(ambient_light), camera,
                                                                *cameras_left_out, LOG_TARGET,
                                                                "Ambient light of camera");
    batch.emplace_back(render_entity, bad ? no_ambient_light(ambient_light) : ambient_light);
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

// The warning of `render/left_out.hpp`, shared with the fog and the atmosphere; it lives with the
// light extraction, its first user.
namespace kelvra_pbr::render {

bool name_left_out(kelvra_ecs::Entity entity, kelvra_ecs::EntityHashSet& named, std::string_view target,
                   std::string_view subject) {
  if (named.insert(entity).second) {
    platform::log::warn(target, "{} {} has a NaN or infinite value and is left out of the frame", subject, entity);
  }
  return true;
}

}  // namespace kelvra_pbr::render
