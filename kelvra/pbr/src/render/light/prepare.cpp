/*
 * Turns the frame's extracted lights into sorted point and spot records, a `GpuLights` block per
 * camera view, the shadow map textures, and shadow view entities that each render into one layer
 * of them. `prepare_lights` runs the steps in a fixed order: collect, count budgets, make the
 * maps, clear the budgets of a refused map, sort, write records, then prepare the cameras. A
 * light's sorted position decides its record index and its shadow layer, so counts, sort keys and
 * layer arithmetic must agree. Shadow view entities last from frame to frame in each light's
 * `LightViewEntities`.
 */
#include "kelvra_pbr/render/light/prepare.hpp"

#include <kelvra_core_pipeline/core_3d/camera_phases.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::light {

// Named rather than anonymous: unity batches join this file with other sources of the module.
namespace prepare_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_render::RetainedViewEntity;
using kelvra_render::render_phase::InstanceBuildMode;
using kelvra_render::texture::DepthAttachment;
using vecmath::Vec3;
using vecmath::Vec4;

constexpr const char* LOG_TARGET = "kelvra_pbr::render::light";
// Marks a light without a decal, so no real decal can use this index.
constexpr std::uint32_t NO_DECAL = std::numeric_limits<std::uint32_t>::max();

// One point or spot light of the frame, with what the ordering and the records need.
struct PointEntry {
  Entity entity;
  kelvra_render::MainEntity main_entity;
  // This pointer and the two below borrow from the queried components, so an entry is good only
  // within the run that collected it. The frusta may be null; the shadow view steps panic when a
  // shadow-casting light lacks the one for its kind.
  const ExtractedPointLight* light;
  const kelvra_camera::primitives::CubemapFrusta* cubemap_frusta;
  const kelvra_camera::primitives::Frustum* frustum;
  // (kind, shadows off, volumetric off, entity): point lights first, then shadow-casting, then
  // volumetric, ties by entity.
  std::tuple<bool, bool, bool, std::uint64_t> key;

  // The first element of `key` comes from the same test, so point lights sort before spot lights
  // and `point_light_count` is the sorted position of the first spot light.
  [[nodiscard]] bool is_spot() const noexcept { return light->spot_light_angles.has_value(); }
};

struct DirectionalEntry {
  Entity entity;
  kelvra_render::MainEntity main_entity;
  const ExtractedDirectionalLight* light;
};

// Bounds beyond the limit are ignored: six configured cascades count as `MAX_CASCADES_PER_LIGHT`.
// Both the frame total in `prepare_lights` and the grants in `view_gpu_lights` use this number,
// which keeps the layers granted within the layers counted.
[[nodiscard]] std::uint32_t cascade_count(const ExtractedDirectionalLight& light) noexcept {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(light.cascade_shadow_config.bounds.size(), MAX_CASCADES_PER_LIGHT));
}

// A view without layers of its own is matched against the lights as if it had the shared default,
// so callers need no null check.
[[nodiscard]] const kelvra_camera::visibility::RenderLayers& layers_or_default(
    const kelvra_camera::visibility::RenderLayers* layers) {
  return layers != nullptr ? *layers : kelvra_camera::visibility::RenderLayers::shared_default();
}

// Gives `NO_DECAL` when the decal resource is absent, when the light has no entry in it, or when
// the stored index is too large for the 32-bit field of the record.
[[nodiscard]] std::uint32_t decal_index_of(const std::optional<kelvra_ecs::Res<decal::clustered::RenderClusteredDecals>>& decals,
                                           Entity light) {
  if (!decals) return NO_DECAL;
  const auto& indices = (*decals)->entity_decal_indices;
  const auto found = indices.find(light);
  if (found == indices.end() || found->second > std::numeric_limits<std::uint32_t>::max()) return NO_DECAL;
  return static_cast<std::uint32_t>(found->second);
}

// The record of the light at sorted position `index`.
cluster::GpuClusterableObject clusterable_object(const PointEntry& entry, std::uint32_t index, const LightCounts& counts,
                                                 std::uint32_t decal_index) {
  const ExtractedPointLight& light = *entry.light;
  cluster::GpuClusterableObject record;
  const bool spot = entry.is_spot();
  // With 3 point lights, the light at index 4 is spot 1. For a point light the unsigned
  // subtraction wraps to a huge value, so each use below tests `spot` first.
  const std::uint32_t spot_index = index - counts.point_light_count;
  std::uint32_t flags = 0;
  // The light must want shadows and also hold a place in the budget. Shadow casters sort first
  // within their kind, so the position alone tells: with 3 casters and 2 maps, positions 0 and 1
  // get the flag and position 2 does not. When a map was left out its count is 0 and no light of
  // that kind gets the flag.
  if (light.shadows_enabled &&
      (index < counts.point_light_shadow_maps_count || (spot && spot_index < counts.spot_light_shadow_maps_count))) {
    flags |= cluster::POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT;
  }
  // Among shadow casters the volumetric ones sort first, so a volumetric caster's position is
  // below the number of volumetric lights of its kind. The count test therefore turns one away
  // only when the budget has cut that number down.
  if (light.shadows_enabled && light.volumetric &&
      (index < counts.point_light_volumetric_enabled_count ||
       (spot && spot_index < counts.spot_light_volumetric_enabled_count))) {
    flags |= cluster::POINT_LIGHT_FLAGS_VOLUMETRIC_BIT;
  }
  if (light.affects_lightmapped_mesh_diffuse) flags |= cluster::POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT;

  if (spot) {
    const auto [inner, outer] = *light.spot_light_angles;
    // A spot light shines along its negative z axis. Normalising removes any scale in the
    // transform, which the cone terms and the dropped y component below depend on.
    const Vec3 forward = -Vec3(light.transform.matrix3().z_axis).normalize();
    // The record stores only x and z of the unit direction, so the sign of y travels as a flag and
    // its size follows from the unit length. The direction (0.6, -0.8, 0) is stored as 0.6 and 0
    // with the flag set, and y comes back as -sqrt(1 - 0.36) = -0.8.
    if (std::signbit(forward.y)) flags |= cluster::POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE;
    const float cos_outer = std::cos(outer);
    // Scale and offset form a ramp over the cosine of the angle to the axis: cosine x scale +
    // offset is 0 at the outer angle and 1 at the inner. Inner 0 and outer 60 degrees have cosines
    // 1 and 0.5, giving scale 2 and offset -1. The floor of 1e-4 holds the scale to at most about
    // 10000 when both angles are equal.
    const float spot_scale = 1.0F / std::max(std::cos(inner) - cos_outer, 1e-4F);
    const float spot_offset = -cos_outer * spot_scale;
    record.light_custom_data = Vec4(forward.x, forward.z, spot_scale, spot_offset);
    record.spot_light_tan_angle = std::tan(outer);
  } else {
    record.light_custom_data = Vec4(0.0F, -1.0F, light.shadow_map_near_z, 0.0F);
    record.spot_light_tan_angle = 0.0F;
  }
  // The fourth component is free for the inverse square of the range, since alpha is not carried:
  // a range of 20 stores 0.0025. A range of zero would make it infinite.
  record.color_inverse_square_range = Vec4(light.color.red * light.intensity, light.color.green * light.intensity,
                                           light.color.blue * light.intensity, 1.0F / (light.range * light.range));
  record.position_radius = Vec4(light.transform.translation(), light.radius);
  record.flags = flags;
  record.shadow_depth_bias = light.shadow_depth_bias;
  record.shadow_normal_bias = light.shadow_normal_bias;
  record.shadow_map_near_z = light.shadow_map_near_z;
  // Zero when soft shadows are off, although `position_radius` above carries the radius in either
  // case.
  record.soft_shadow_size = light.soft_shadows_enabled ? light.radius : 0.0F;
  record.decal_index = decal_index;
  record.pad = 0.0F;
  return record;
}

// The frame's budgets. M (the enabled directional cascades) is counted before the spot budget, so
// that the spot maps always fit after the cascades: B = L - max(4 x shadowed directional lights, M).
LightCounts light_counts(const std::vector<PointEntry>& points, const std::vector<DirectionalEntry>& directionals,
                         std::uint32_t layers, std::uint32_t enabled_cascades) {
  LightCounts counts;
  counts.max_texture_array_layers = layers;
  // A cube takes six layers and the division rounds down: 256 layers hold 42 cubes. A device with
  // fewer than six layers holds none, which makes both point shadow budgets below 0.
  counts.max_texture_cubes = layers / 6;
  std::uint32_t point_lights = 0, point_volumetric = 0, point_shadows = 0;
  std::uint32_t spot_lights = 0, spot_volumetric = 0, spot_shadows = 0;
  for (const PointEntry& entry : points) {
    std::uint32_t& lights = entry.is_spot() ? spot_lights : point_lights;
    std::uint32_t& volumetric = entry.is_spot() ? spot_volumetric : point_volumetric;
    std::uint32_t& shadows = entry.is_spot() ? spot_shadows : point_shadows;
    ++lights;
    if (entry.light->volumetric) ++volumetric;
    if (entry.light->shadows_enabled) ++shadows;
  }
  std::uint32_t directional_volumetric = 0, directional_shadows = 0;
  for (std::size_t i = 0; i < directionals.size() && i < MAX_DIRECTIONAL_LIGHTS; ++i) {
    if (directionals[i].light->volumetric) ++directional_volumetric;
    if (directionals[i].light->shadows_enabled) ++directional_shadows;
  }
  // Not clamped, because a point light gets a record with or without a shadow map, and because
  // this count marks where the spot lights begin in the sorted list.
  counts.point_light_count = point_lights;
  counts.point_light_volumetric_enabled_count = std::min(point_volumetric, counts.max_texture_cubes);
  counts.point_light_shadow_maps_count = std::min(point_shadows, counts.max_texture_cubes);
  counts.directional_volumetric_enabled_count = std::min(directional_volumetric, layers / MAX_CASCADES_PER_LIGHT);
  counts.directional_shadow_enabled_count = std::min(directional_shadows, layers / MAX_CASCADES_PER_LIGHT);
  counts.directional_enabled_cascades = enabled_cascades;
  // The larger claim wins. With 256 layers, 2 shadowed lights of 4 cascades and 3 cameras, the
  // claims are 4 x 2 = 8 and 2 x 4 x 3 = 24, so 24 layers are reserved and 232 are left for spot
  // lights. The inner minimum on the next line keeps the unsigned subtraction from wrapping.
  const std::uint32_t reserved =
      std::max(MAX_CASCADES_PER_LIGHT * counts.directional_shadow_enabled_count, enabled_cascades);
  const std::uint32_t spot_budget = layers - std::min(reserved, layers);
  // The number of spot lights is held to the budget too, since `prepare_spot_views` loops up to it
  // and adds it to the cascade count to find a layer. Spot lights past it still get a record, as
  // the records are made from the full list.
  counts.spot_light_count = std::min(spot_lights, spot_budget);
  counts.spot_light_volumetric_enabled_count = std::min(spot_volumetric, spot_budget);
  counts.spot_light_shadow_maps_count = std::min(spot_shadows, spot_budget);
  return counts;
}

// A view of a shadow map. The cache's stand-in map can be the GPU layer's invalid texture (on a
// device that holds not even one texel a layer), whose views are then invalid alike.
rr::TextureView map_view(const rr::Texture& texture, const gpu::TextureViewDescriptor& descriptor) {
  if (!texture.value().is_valid()) return rr::TextureView(texture.value().create_view(descriptor));
  return rr::or_panic(texture.create_view(descriptor));
}

// A single-layer view of a shadow map, wrapped as a depth attachment cleared to 0 on first use.
DepthAttachment layer_attachment(const rr::Texture& texture, const char* label, std::uint32_t layer) {
  gpu::TextureViewDescriptor descriptor;
  descriptor.label = label;
  descriptor.format = SHADOW_FORMAT;
  descriptor.dimension = gpu::TextureViewDimension::D2;
  descriptor.aspect = gpu::TextureAspect::All;
  descriptor.base_mip_level = 0;
  descriptor.base_array_layer = layer;
  descriptor.array_layer_count = 1;
  // Each attachment covers exactly one layer, so a shadow view clears and draws its own layer and
  // leaves the neighbours in the same texture alone.
  return DepthAttachment(map_view(texture, descriptor), 0.0F);
}

struct ShadowMaps {
  // None only where even a one-texel map cannot be made (a device of fewer than six array layers):
  // the views get no shadow bindings.
  std::optional<rr::Texture> point_texture;
  std::optional<rr::TextureView> point_array_view;
  std::optional<rr::Texture> directional_texture;
  std::optional<rr::TextureView> directional_array_view;
  // A map the device could not make: a one-texel map stands in for it in the views' bindings and
  // the lights it would hold cast no shadows this frame.
  bool point_left_out = false;
  bool directional_left_out = false;
};

ShadowMaps shadow_maps(kelvra_render::texture::TextureCache& cache,
                       const kelvra_render::renderer::RenderDevice& device, std::uint32_t point_size,
                       std::uint32_t directional_size, const LightCounts& counts, PrepareLightsState& state) {
  struct Map {
    std::optional<rr::Texture> texture;
    std::optional<rr::TextureView> array_view;
    bool left_out = false;
  };
  const auto make = [&](const char* label, const char* view_label, const char* setting, std::uint32_t size,
                        std::uint32_t layers, std::uint32_t fallback_layers,
                        gpu::TextureViewDimension dimension, std::optional<gpu::TextureDescriptor>& refused) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = label;
    descriptor.size = gpu::Extent3d{size, size, layers};
    descriptor.mip_level_count = 1;
    descriptor.sample_count = 1;
    descriptor.dimension = gpu::TextureDimension::D2;
    descriptor.format = SHADOW_FORMAT;
    // Copy source too, so that a map can be read back or copied out.
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING |
                       gpu::TextureUsages::COPY_SRC;
    std::optional<rr::Texture> texture;
    // `refused` holds the descriptor the device last turned down. An equal one skips both the
    // attempt and the warning, so a steady scene warns once instead of every frame. A new size or
    // layer count makes the descriptors differ and is tried again, and success clears the memory.
    if (refused != descriptor) {
      auto made = cache.get(device, descriptor);
      if (made) {
        texture = std::move(made->texture);
        refused.reset();
      } else {
        platform::log::warn(
            LOG_TARGET,
            "The shadow map texture '{}' of {}x{}x{} texels ({}) cannot be made on this device: {}; "
            "the shadows of its lights are left out",
            label, size, size, layers, setting, made.error().reason);
        refused = descriptor;
      }
    }
    const bool left_out = !texture;
    if (left_out) {
      // Only the size changes, so format and usage stay those of the real map. `fallback_layers`
      // is 6 for the cube array, whose layer count must be a multiple of six, and 1 for the plain
      // array.
      descriptor.size = gpu::Extent3d{1, 1, fallback_layers};
      auto fallback = cache.get(device, std::move(descriptor));
      if (!fallback) [[unlikely]] return Map{std::nullopt, std::nullopt, true};
      texture = std::move(fallback->texture);
    }
    gpu::TextureViewDescriptor view;
    view.label = view_label;
    view.format = SHADOW_FORMAT;
    view.dimension = dimension;
    view.aspect = gpu::TextureAspect::DepthOnly;
    rr::TextureView array_view = map_view(*texture, view);
    return Map{std::move(*texture), std::move(array_view), left_out};
  };
  // Two shadowed point lights ask for 12 layers, and none still asks for 6, one whole cube.
  Map point = make("point_light_shadow_map_texture", "point_light_shadow_map_array_texture_view",
                   "PointLightShadowMap", point_size, 6 * std::max(counts.point_light_shadow_maps_count, 1U),
                   6, gpu::TextureViewDimension::CubeArray, state.refused_point_map);
  // Cascades take the first layers and spot maps those after them: 8 cascade layers and 3 spot
  // maps make a texture of 11 layers, where the first spot light draws into layer 8.
  Map directional =
      make("directional_light_shadow_map_texture", "directional_light_shadow_map_array_texture_view",
           "DirectionalLightShadowMap", directional_size,
           std::max(counts.directional_enabled_cascades + counts.spot_light_shadow_maps_count, 1U), 1,
           gpu::TextureViewDimension::D2Array, state.refused_directional_map);
  return ShadowMaps{std::move(point.texture),
                    std::move(point.array_view),
                    std::move(directional.texture),
                    std::move(directional.array_view),
                    point.left_out,
                    directional.left_out};
}

// The counts once a shadow map is left out: no light of its kind casts shadows, volumetric ones
// included (they read the same maps).
void leave_out_shadows(LightCounts& counts, const ShadowMaps& maps) {
  // Only the shadow budgets go. `point_light_count` stays, as the lights still shine and the spot
  // lights still begin after them.
  if (maps.point_left_out) {
    counts.point_light_shadow_maps_count = 0;
    counts.point_light_volumetric_enabled_count = 0;
  }
  // Spot lights keep their maps in the directional texture, so they lose their shadows along with
  // it.
  if (maps.directional_left_out) {
    // This flag is what stops `view_gpu_lights` from granting cascade layers, as it does not look
    // at the shadow count.
    counts.directional_shadow_maps = false;
    counts.directional_shadow_enabled_count = 0;
    counts.directional_volumetric_enabled_count = 0;
    counts.directional_enabled_cascades = 0;
    counts.spot_light_shadow_maps_count = 0;
    counts.spot_light_volumetric_enabled_count = 0;
  }
}

// The viewport covers a whole square layer of the map. Cascades bring a ready `clip_from_world`;
// point and spot views leave it empty and carry only the two matrices it can be formed from.
kelvra_render::view::ExtractedView shadow_extracted_view(RetainedViewEntity id, std::uint32_t size,
                                                          kelvra_transform::GlobalTransform world_from_view,
                                                          const vecmath::Mat4& clip_from_view,
                                                          std::optional<vecmath::Mat4> clip_from_world) {
  kelvra_render::view::ExtractedView view;
  view.retained_view_entity = id;
  view.viewport = vecmath::UVec4{0, 0, size, size};
  view.world_from_view = world_from_view;
  view.clip_from_view = clip_from_view;
  view.clip_from_world = clip_from_world;
  view.hdr = false;
  return view;
}

// What the shadow-view steps of one run share across the camera views.
struct FrameShadows {
  // Taken from the texture cache once the counts are known.
  std::optional<ShadowMaps> maps;
  // The layer arithmetic of the shadow view steps reads the budgets from here, so they must
  // already reflect any map that was left out.
  LightCounts counts;
  std::uint32_t point_size = 0;
  std::uint32_t directional_size = 0;
  std::array<vecmath::Quat, 6> face_rotations{};
  // One attachment per point-face layer and per spot layer, shared by all camera views.
  platform::base::HashMap<std::uint32_t, DepthAttachment> point_attachments;
  // Kept apart from the point attachments because the same layer number there means a layer of
  // another texture. The keys here start at the number of enabled cascades.
  platform::base::HashMap<std::uint32_t, DepthAttachment> spot_attachments;
};

// The attachment of `layer`, made on its first use in the run; the flag says whether this was it.
std::pair<DepthAttachment, bool> shared_attachment(platform::base::HashMap<std::uint32_t, DepthAttachment>& attachments,
                                                   const rr::Texture& texture, const char* label, std::uint32_t layer) {
  // Point and spot maps do not depend on the camera, so camera views share their layers. The first
  // view to ask creates the attachment and gets true; later ones get a copy and false, which
  // `finish_shadow_view` uses to prepare one phase per layer instead of one per camera.
  const auto found = attachments.find(layer);
  if (found != attachments.end()) return {found->second, false};
  DepthAttachment attachment = layer_attachment(texture, label, layer);
  attachments.emplace(layer, attachment);
  return {std::move(attachment), true};
}

// One camera view's part of the run.
struct ViewShadows {
  Entity view;
  kelvra_render::MainEntity camera;
  InstanceBuildMode mode;
  // Filled with point faces, then spot lights, then cascades, and finally moved into the camera's
  // `ViewLightEntities`.
  std::vector<Entity> shadow_views;
  // The cascades whose light has occlusion culling on; each of them is also in `shadow_views`.
  std::vector<Entity> occlusion_culling_views;
};

// The entry of `view` in `lights`, made with `count` fresh entities when missing.
std::vector<Entity>& entry_for(LightViewEntities& lights, Entity view, std::size_t count,
                               kelvra_ecs::Commands& commands) {
  // Entities carry over from frame to frame because an existing entry is returned as it is.
  // `count` matters only when the entry is new, so a caller that needs a certain length has to
  // check it. The reference points into the map and must not be held across a change to
  // `lights.entities`.
  auto [it, inserted] = lights.entities.try_emplace(view);
  if (inserted) {
    it->second.reserve(count);
    for (std::size_t i = 0; i < count; ++i) it->second.push_back(commands.spawn_empty().id());
  }
  return it->second;
}

void drop_entry(LightViewEntities& lights, Entity view, kelvra_ecs::Commands& commands) {
  const auto found = lights.entities.find(view);
  if (found == lights.entities.end()) return;
  // The list is moved out first, because the erase destroys the entry and would leave nothing to
  // despawn.
  std::vector<Entity> entities = std::move(found->second);
  lights.entities.erase(found);
  despawn_entities(commands, std::move(entities));
}

// A shadow view draws without indirect parameters below culling; the marker also goes when the
// camera's mode comes back up, since the shadow view entities are kept from frame to frame.
void mark_draw_mode(kelvra_ecs::EntityCommands& target, InstanceBuildMode mode) {
  // The test relies on the order of the enumerators: modes that compare less than `GpuBuiltCulled`
  // get the marker.
  if (mode < InstanceBuildMode::GpuBuiltCulled) {
    target.insert(kelvra_render::view::NoIndirectDrawing{});
  } else {
    target.remove<kelvra_render::view::NoIndirectDrawing>();
  }
}

// The camera view's part of a shadow view: the retained id from the light, the camera and the sub
// view, and the marker below culling; the phase is prepared when `live` says so.
void finish_shadow_view(kelvra_ecs::EntityCommands& target, ViewShadows& view, Entity shadow_view, bool live,
                        const RetainedViewEntity& id,
                        kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>& phases,
                        PrepareLightsState& state) {
  mark_draw_mode(target, view.mode);
  view.shadow_views.push_back(shadow_view);
  // The shadow view is listed for its camera either way, but only a live one gets a phase and a
  // place in `live_shadow_views`. Ids missing from that set lose their phases when `retain_views`
  // runs at the end.
  if (live) {
    phases.prepare_for_new_frame(id, view.mode);
    state.live_shadow_views.insert(id);
  }
}

// The shadow view lists of a point or spot light that casts shadows; none when the light owns no
// lists, or when its shadows are off (its entry for `view` is dropped then).
LightViewEntities* shadow_view_lists_of(const PointEntry& entry, Entity view,
                                            LightViewEntitiesQuery& light_view_entities,
                                            kelvra_ecs::Commands& commands) {
  auto found = light_view_entities.get(entry.entity);
  if (!found) return nullptr;
  LightViewEntities& owned = *std::get<1>(*found);
  // The pointer refers to the light's own component, so what the caller adds through it is kept
  // for the next frame.
  if (entry.light->shadows_enabled) return &owned;
  drop_entry(owned, view, commands);
  return nullptr;
}

// Drops the shadow views `light` keeps for `view`, if any.
void drop_entry_of(Entity light, Entity view, LightViewEntitiesQuery& light_view_entities,
                   kelvra_ecs::Commands& commands) {
  auto found = light_view_entities.get(light);
  if (found) drop_entry(*std::get<1>(*found), view, commands);
}

// Point-light faces of one camera view: the first min(point lights, cubes) lights of the order.
void prepare_point_views(ViewShadows& view, const std::vector<PointEntry>& lights, FrameShadows& frame,
                         LightViewEntitiesQuery& light_view_entities, kelvra_ecs::Commands& commands,
                         kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>& phases,
                         PrepareLightsState& state) {
  // The light at sorted position i owns cube i, so lights beyond the number of cubes are not
  // visited. Casters sort first, so one reached here with shadows on has a position below the
  // shadow map count and its six layers lie inside the texture.
  const std::uint32_t count = std::min(frame.counts.point_light_count, frame.counts.max_texture_cubes);
  for (std::uint32_t index = 0; index < count; ++index) {
    const PointEntry& entry = lights[index];
    if (frame.maps->point_left_out) {
      drop_entry_of(entry.entity, view.view, light_view_entities, commands);
      continue;
    }
    LightViewEntities* shadowing = shadow_view_lists_of(entry, view.view, light_view_entities, commands);
    if (shadowing == nullptr) continue;
    LightViewEntities& owned = *shadowing;
    if (entry.cubemap_frusta == nullptr) {
      platform::base::panic(fmt::format("shadow-casting point light {} has no cube-face frusta", entry.entity));
    }
    const std::vector<Entity>& faces = entry_for(owned, view.view, 6, commands);
    // The aspect ratio is 1 because a cube face is square.
    const vecmath::Mat4 clip_from_view = kelvra_light::point_light::shadow_clip_from_view(1.0F, entry.light->shadow_map_near_z);
    const Vec3 position = entry.light->transform.translation();
    // The second bound guards the indexing, since `entry_for` returns an existing list whatever
    // its length.
    for (std::uint32_t face = 0; face < 6 && face < faces.size(); ++face) {
      const Entity shadow_view = faces[face];
      // The face with index 3 of the light at position 2 draws into layer 6 x 2 + 3 = 15. The same
      // face index picks the rotation, the frustum and the name, so all of them must list the
      // faces in one order.
      const auto [attachment, first_use] = shared_attachment(frame.point_attachments, *frame.maps->point_texture,
                                                             "point_light_shadow_map_texture_view", 6 * index + face);
      // The id is the same in each frame for the same light, camera and face, which lets the phase
      // be found again. The face index keeps the six views of one light and camera apart.
      const RetainedViewEntity id{entry.main_entity, view.camera.entity, face};
      auto target = commands.entity(shadow_view);
      // The view transform is made from the face rotation and the light's position alone, so
      // turning or scaling the light does not turn its cube faces.
      target.insert(std::tuple<ShadowView, kelvra_render::view::ExtractedView, kelvra_camera::primitives::Frustum,
                               LightEntity>(
          ShadowView{attachment, fmt::format("shadow_point_light_{}_{}", index, face_index_to_name(face))},
          shadow_extracted_view(id, frame.point_size,
                                kelvra_transform::GlobalTransform(
                                    vecmath::Affine3A::from_rotation_translation(frame.face_rotations[face], vecmath::Vec3A(position))),
                                clip_from_view, std::nullopt),
          entry.cubemap_frusta->frusta[face], LightEntity{LightEntity::Point{entry.entity, face}}));
      finish_shadow_view(target, view, shadow_view, first_use, id, phases, state);
    }
  }
}

// Spot lights of one camera view: the `spot_light_count` lights after the point lights.
void prepare_spot_views(ViewShadows& view, const std::vector<PointEntry>& lights, FrameShadows& frame,
                        LightViewEntitiesQuery& light_view_entities, kelvra_ecs::Commands& commands,
                        kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>& phases,
                        PrepareLightsState& state) {
  for (std::uint32_t spot = 0; spot < frame.counts.spot_light_count; ++spot) {
    // With 5 point lights, spot 0 is element 5 of the sorted list. The loop bound counts only spot
    // lights, so the index stays within the list.
    const PointEntry& entry = lights[frame.counts.point_light_count + spot];
    // The directional flag is the right one here, because spot maps are layers of that texture.
    if (frame.maps->directional_left_out) {
      drop_entry_of(entry.entity, view.view, light_view_entities, commands);
      continue;
    }
    LightViewEntities* shadowing = shadow_view_lists_of(entry, view.view, light_view_entities, commands);
    if (shadowing == nullptr) continue;
    LightViewEntities& owned = *shadowing;
    if (entry.frustum == nullptr) {
      platform::base::panic(fmt::format("shadow-casting spot light {} has no frustum", entry.entity));
    }
    const float outer = entry.light->spot_light_angles->second;
    const auto world_from_view = kelvra_light::spot_light::spot_light_world_from_view(entry.light->transform);
    const vecmath::Mat4 clip_from_view =
        kelvra_light::spot_light::spot_light_clip_from_view(outer, entry.light->shadow_map_near_z);
    // Asked for only after the shadow test above, so a spot light without shadows takes no
    // attachment. Its layer stays unused: layers follow the position in the order and are not
    // packed.
    const auto [attachment, first_use] =
        shared_attachment(frame.spot_attachments, *frame.maps->directional_texture, "spot_light_shadow_map_texture_view",
                          frame.counts.directional_enabled_cascades + spot);
    const std::vector<Entity>& entities = entry_for(owned, view.view, 1, commands);
    // An existing entry may have any length, and `front` on an empty list is undefined, so this
    // check has to come first.
    if (entities.empty()) platform::base::panic(fmt::format("spot light {} has an empty shadow view list", entry.entity));
    const Entity shadow_view = entities.front();
    // A spot light has a single shadow view per camera, so the sub view index is 0.
    const RetainedViewEntity id{entry.main_entity, view.camera.entity, 0};
    auto target = commands.entity(shadow_view);
    target.insert(
        std::tuple<ShadowView, kelvra_render::view::ExtractedView, kelvra_camera::primitives::Frustum, LightEntity>(
            ShadowView{attachment, fmt::format("shadow_spot_light_{}", spot)},
            shadow_extracted_view(id, frame.directional_size, kelvra_transform::GlobalTransform(world_from_view),
                                  clip_from_view, std::nullopt),
            *entry.frustum, LightEntity{LightEntity::Spot{entry.entity}}));
    finish_shadow_view(target, view, shadow_view, first_use, id, phases, state);
  }
}

// Directional cascades of one camera view, filling the cascades of the view's slots in `gpu_lights`.
// Cascade attachments are the camera view's own, over the layers its slots were granted: every
// cascade view is live.
void prepare_directional_views(ViewShadows& view, const kelvra_camera::visibility::RenderLayers& layers,
                               const std::vector<DirectionalEntry>& lights, GpuLights& gpu_lights, FrameShadows& frame,
                               LightViewEntitiesQuery& light_view_entities, kelvra_ecs::Commands& commands,
                               kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>& phases,
                               PrepareLightsState& state) {
  // Lights that share no layer with this view take no slot and are skipped by the main loop. Their
  // shadow views from an earlier frame are dropped in a pass of their own, which the slot limit
  // does not cut short.
  for (const DirectionalEntry& entry : lights) {
    if (entry.light->render_layers.intersects(layers)) continue;
    auto found = light_view_entities.get(entry.entity);
    if (found) drop_entry(*std::get<1>(*found), view.view, commands);
  }

  std::uint32_t slot = 0;
  for (const DirectionalEntry& entry : lights) {
    if (slot >= MAX_DIRECTIONAL_LIGHTS) break;
    if (!entry.light->render_layers.intersects(layers)) continue;
    // Slots must be counted just as in `view_gpu_lights`: the same light order, layer test and
    // limit, with the slot taken before any other reason to skip the light. Otherwise cascades
    // would be written into another light's record.
    const std::uint32_t this_slot = slot++;
    auto found = light_view_entities.get(entry.entity);
    if (!found) continue;
    LightViewEntities& owned = *std::get<1>(*found);
    GpuDirectionalLight& record = gpu_lights.directional_lights[this_slot];
    // The flag says that layers were granted, not merely that the light wants shadows. A light
    // turned away for lack of layers gives up its shadow views for this camera here.
    if ((record.flags & DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT) == 0) {
      drop_entry(owned, view.view, commands);
      continue;
    }
    const auto cascades = entry.light->cascades.find(view.view);
    const auto frusta = entry.light->frusta.find(view.view);
    if (cascades == entry.light->cascades.end() || frusta == entry.light->frusta.end()) {
      platform::base::panic(
          fmt::format("shadow-casting directional light {} has no cascades for view {}", entry.entity, view.view));
    }
    // Cascades, frusta and bounds are all indexed with `k` below, so the shortest list sets the
    // count: 4 cascades, 4 frusta and 3 bounds give 3.
    const auto count = static_cast<std::uint32_t>(
        std::min({cascades->second.size(), frusta->second.size(), entry.light->cascade_shadow_config.bounds.size(),
                  std::size_t{MAX_CASCADES_PER_LIGHT}}));
    auto [it, inserted] = owned.entities.try_emplace(view.view);
    // A changed number of cascades replaces the whole set. The old entities are queued for
    // despawn, the moved-from list is cleared because its content is unspecified, and setting
    // `inserted` makes the next block spawn the new ones.
    if (!inserted && it->second.size() != count) {
      despawn_entities(commands, std::move(it->second));
      it->second.clear();
      inserted = true;
    }
    if (inserted) {
      for (std::uint32_t i = 0; i < count; ++i) it->second.push_back(commands.spawn_empty().id());
    }
    const std::vector<Entity>& entities = it->second;
    for (std::uint32_t k = 0; k < count; ++k) {
      const kelvra_light::Cascade& cascade = cascades->second[k];
      record.cascades[k] =
          GpuDirectionalCascade{cascade.clip_from_world, cascade.texel_size, entry.light->cascade_shadow_config.bounds[k]};
      // With a base index of 4, cascade 2 draws into layer 6. The attachment is made directly and
      // not through `shared_attachment`, as no other camera view has been given this layer.
      DepthAttachment attachment =
          layer_attachment(*frame.maps->directional_texture, "directional_light_shadow_map_array_texture_view",
                           record.depth_texture_base_index + k);
      // Nothing between the light and the cascade is culled: the near plane moves to infinity.
      kelvra_camera::primitives::Frustum frustum = frusta->second[k];
      // The change is made on a copy: the direction of the plane is kept and only its distance is
      // replaced, so the light's own frustum keeps its near plane.
      const Vec3 normal = frustum.half_spaces[4].normal_d.truncate().normalize();
      frustum.half_spaces[4].normal_d = Vec4(normal, std::numeric_limits<float>::infinity());

      const Entity shadow_view = entities[k];
      const RetainedViewEntity id{entry.main_entity, view.camera.entity, k};
      auto target = commands.entity(shadow_view);
      // Copied before `attachment` is moved into `ShadowView`, as the occlusion culling subview
      // needs the same view.
      rr::TextureView depth_view = attachment.view;
      target.insert(
          std::tuple<ShadowView, kelvra_render::view::ExtractedView, kelvra_camera::primitives::Frustum, LightEntity>(
              ShadowView{std::move(attachment), fmt::format("shadow_directional_light_{}_cascade_{}", this_slot, k)},
              shadow_extracted_view(id, frame.directional_size,
                                    kelvra_transform::GlobalTransform(vecmath::Affine3A::from_mat4(cascade.world_from_cascade)),
                                    cascade.clip_from_cascade, cascade.clip_from_world),
              frustum, LightEntity{LightEntity::Directional{entry.entity, k}}));
      mark_draw_mode(target, view.mode);
      view.shadow_views.push_back(shadow_view);
      if (entry.light->occlusion_culling) {
        target.insert(std::tuple<kelvra_render::experimental::occlusion_culling::OcclusionCulling,
                                 kelvra_render::experimental::occlusion_culling::OcclusionCullingSubview>(
            {}, kelvra_render::experimental::occlusion_culling::OcclusionCullingSubview{std::move(depth_view), frame.directional_size}));
        view.occlusion_culling_views.push_back(shadow_view);
      }
      phases.prepare_for_new_frame(id, view.mode);
      state.live_shadow_views.insert(id);
    }
  }
}

// The view's ambient light and its ten directional slots, before the cascades are filled. The
// view's cascades take the layers from `first_layer` on, after those of the earlier camera views;
// `granted` says how many it took.
GpuLights view_gpu_lights(
    const kelvra_render::view::ExtractedView& extracted, const cluster::ExtractedClusterConfig& config,
    const kelvra_camera::visibility::RenderLayers& layers, const kelvra_light::AmbientLight& ambient,
    const std::vector<DirectionalEntry>& lights, const LightCounts& counts, std::uint32_t first_layer,
    std::uint32_t& granted,
    const std::optional<kelvra_ecs::Res<decal::clustered::RenderClusteredDecals>>& decals) {
  GpuLights block;
  std::uint32_t kept = 0;
  // Counts absolute layers of the texture, starting where the previous camera view stopped, so it
  // can be compared with the device limit and stored as a base index directly.
  std::uint32_t used = first_layer;
  for (const DirectionalEntry& entry : lights) {
    if (kept >= MAX_DIRECTIONAL_LIGHTS) break;
    const ExtractedDirectionalLight& light = *entry.light;
    if (!light.render_layers.intersects(layers)) continue;
    GpuDirectionalLight& record = block.directional_lights[kept];
    const std::uint32_t cascades = cascade_count(light);
    // A light gets layers for all of its cascades or for none. With 16 layers and 14 in use, a
    // light of 4 cascades is turned away while a later one of 2 still fits. The light turned away
    // keeps its slot and lights the view without shadows.
    if (light.shadows_enabled && counts.directional_shadow_maps &&
        used + cascades <= counts.max_texture_array_layers) {
      record.flags |= DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT;
      record.num_cascades = cascades;
    }
    if (light.volumetric && light.shadows_enabled && kept < counts.directional_volumetric_enabled_count) {
      record.flags |= DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT;
    }
    if (light.affects_lightmapped_mesh_diffuse) record.flags |= DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT;
    record.color = Vec4(light.color.red, light.color.green, light.color.blue, light.color.alpha) * light.illuminance;
    // The positive z axis points back to the light, the opposite of the direction in which a spot
    // light shines in `clusterable_object`.
    record.direction_to_light = Vec3(light.transform.matrix3().z_axis).normalize();
    record.soft_shadow_size = light.soft_shadow_size.value_or(0.0F);
    record.shadow_depth_bias = light.shadow_depth_bias;
    record.shadow_normal_bias = light.shadow_normal_bias;
    record.sun_disk_angular_size = light.sun_disk_angular_size;
    record.sun_disk_intensity = light.sun_disk_intensity;
    record.cascades_overlap_proportion = light.cascade_shadow_config.overlap_proportion;
    record.depth_texture_base_index = used;
    record.decal_index = decal_index_of(decals, entry.entity);
    // A light that was granted nothing must not move the next base index, so this depends on
    // `num_cascades` being zero in a fresh block.
    used += record.num_cascades;
    ++kept;
  }
  // Starting at layer 8 and ending at 16 reports 8, which the caller adds to its running total for
  // the next camera.
  granted = used - first_layer;
  const kelvra_color::LinearRgba ambient_color = ambient.color.to_linear();
  block.ambient_color = Vec4(ambient_color.red, ambient_color.green, ambient_color.blue, ambient_color.alpha) *
                        ambient.brightness;
  const vecmath::UVec3 dimensions = config.dimensions;
  block.cluster_dimensions =
      vecmath::UVec4{dimensions.x, dimensions.y, dimensions.z, dimensions.x * dimensions.y * dimensions.z};
  block.cluster_factors = cluster_factors(extracted, config);
  block.n_directional_lights = kept;
  // Adding this to a spot light's record index gives its shadow layer. With 8 cascade layers and 3
  // point lights the offset is 5, so the light at index 4, which is spot 1, has layer 9, the same
  // as 8 + 1 in `prepare_spot_views`. The casts to signed are needed because the offset is
  // negative when point lights outnumber cascade layers.
  block.spot_light_shadowmap_offset =
      static_cast<std::int32_t>(counts.directional_enabled_cascades) - static_cast<std::int32_t>(counts.point_light_count);
  block.ambient_light_affects_lightmapped_meshes = ambient.affects_lightmapped_meshes ? 1U : 0U;
  return block;
}

}  // namespace prepare_detail

// The first two factors turn pixels into cluster columns and rows: 16 columns over 1920 pixels
// give 1/120 a pixel. The last two map depth to a slice, evenly for an orthographic view and by
// logarithm otherwise. A viewport of zero width or height would make the first two infinite.
vecmath::Vec4 cluster_factors(const kelvra_render::view::ExtractedView& view,
                              const cluster::ExtractedClusterConfig& config) noexcept {
  using vecmath::Vec4;
  const float near = config.near_depth;
  const float far = config.far_depth;
  const auto x = static_cast<float>(config.dimensions.x);
  const auto y = static_cast<float>(config.dimensions.y);
  const auto z = static_cast<float>(config.dimensions.z);
  const float width = static_cast<float>(view.viewport.z);
  const float height = static_cast<float>(view.viewport.w);
  // The last element of the projection matrix is 1 for an orthographic projection and 0 for a
  // perspective one.
  const bool orthographic = view.clip_from_view.w_axis.w == 1.0F;
  // For a view-space z looking down the negative axis, (z + near) x the last factor is 0 at the
  // near depth and the number of slices at the far depth.
  if (orthographic) return Vec4(x / width, y / height, -near, z / (near - far));
  // The slice is k x log(depth) less the last factor: 0 at the near depth and z - 1 at the far
  // one. With near 5, far 1000 and 24 slices, k = 23 / log(200), about 4.34, and the last factor
  // is about 6.99. The near depth must be above zero and differ from the far one for these to stay
  // finite.
  const float k = (z - 1.0F) / std::log(far / near);
  return Vec4(x / width, y / height, k, std::log(near) * k);
}


// Used for the shadow view names. An index past the sixth face gives "invalid" instead of reading
// beyond the table.
std::string_view face_index_to_name(std::uint32_t face_index) noexcept {
  constexpr std::array<std::string_view, 6> NAMES = {"+x", "-x", "+y", "-y", "+z", "-z"};
  return face_index < NAMES.size() ? NAMES[face_index] : std::string_view("invalid");
}

// Resources and the lists in `LightViewEntities` are changed in place, while entities are changed
// through `commands`. A dropped shadow view therefore leaves its list at once and is despawned
// when the commands are applied.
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
                    std::optional<kelvra_ecs::Res<decal::clustered::RenderClusteredDecals>> decals) {
  using namespace prepare_detail;
  // 1. One block per matched view. Without views a buffer from an earlier frame still lets the run
  // go on, to drop every shadow view; without any buffer the run does nothing.
  std::size_t view_count = 0;
  // The writer needs the number of blocks before the first one is written, so the views are
  // counted in a pass of their own.
  for ([[maybe_unused]] auto&& item : views.iter()) ++view_count;
  auto writer = light_meta->gpu_lights_buffer.get_writer(view_count, *device, *queue);
  const std::optional<rr::Buffer>& buffer = light_meta->gpu_lights_buffer.buffer();
  if (!writer && (view_count != 0 || !buffer || buffer->value().size() == 0)) return;

  // 2 to 4.
  FrameShadows frame;
  frame.face_rotations = kelvra_light::point_light::cube_face_rotations();
  auto& index_by_entity = global_clusterable_object_meta->index_by_entity;
  // Emptied here and refilled after the sort, because the value stored is the sorted position and
  // is not known while the lights are collected.
  index_by_entity.clear();
  std::vector<PointEntry> points;
  for (auto [entity, main_entity, light, cubemap_frusta, frustum] : point_lights.iter()) {
    // The flags are negated because false sorts before true: a shadowless point light has (false,
    // true, ...) and a shadowed spot light (true, false, ...), so the point light comes first. The
    // entity number breaks ties, without which `std::sort`, which is not stable, could swap equal
    // lights and with them their shadow layers.
    points.push_back(PointEntry{entity, main_entity, &light, cubemap_frusta, frustum,
                                {light.spot_light_angles.has_value(), !light.shadows_enabled, !light.volumetric,
                                 entity.to_u64()}});
  }
  std::vector<DirectionalEntry> directionals;
  for (auto [entity, main_entity, light] : directional_lights.iter()) {
    directionals.push_back(DirectionalEntry{entity, main_entity, &light});
  }

  // 5. Limits and warnings, on the lights as collected.
  const gpu::Limits& limits = device->limits();
  const std::uint32_t layers = limits.max_texture_array_layers;
  // This warning and the next are remembered in the system's local state, so each is given once
  // and not again, even if the number falls and later rises.
  if (!state->directional_limit_warned && directionals.size() > MAX_DIRECTIONAL_LIGHTS) {
    platform::log::warn(LOG_TARGET, "The amount of directional lights of {} is exceeding the supported limit of {}.",
                        directionals.size(), MAX_DIRECTIONAL_LIGHTS);
    state->directional_limit_warned = true;
  }
  if (!state->cascade_limit_warned &&
      std::any_of(directionals.begin(), directionals.end(), [](const DirectionalEntry& entry) {
        return entry.light->cascade_shadow_config.bounds.size() > MAX_CASCADES_PER_LIGHT;
      })) {
    platform::log::warn(LOG_TARGET,
                        "The number of cascades configured for a directional light exceeds the supported limit of {}.",
                        MAX_CASCADES_PER_LIGHT);
    state->cascade_limit_warned = true;
  }

  // The enabled directional cascades M, summed over the camera views, since every camera view has
  // cascades of its own, in layers of its own (sharing them would let a later camera's shadow pass
  // clear an earlier camera's cascades): counted before the spot budget, which takes what the
  // cascades leave.
  std::uint32_t enabled_cascades = 0;
  for (const kelvra_render::camera::SortedCamera& sorted : sorted_cameras->field0) {
    auto view = views.get(sorted.entity);
    if (!view) continue;
    const auto& view_layers = layers_or_default(std::get<4>(*view));
    std::uint32_t sum = 0;
    for (const DirectionalEntry& entry : directionals) {
      // Lights past the slot limit are counted too, so the total is at least what
      // `view_gpu_lights` will grant. Spot maps begin after this total and so cannot overlap a
      // granted cascade.
      if (entry.light->shadows_enabled && entry.light->render_layers.intersects(view_layers)) {
        sum += cascade_count(*entry.light);
      }
    }
    // Clamping at each camera keeps the total within the texture: with 256 layers, 250 so far and
    // 12 more give 256, which leaves no layer for spot maps.
    enabled_cascades = std::min(enabled_cascades + std::min(sum, layers), layers);
  }
  frame.counts = light_counts(points, directionals, layers, enabled_cascades);

  // 10 and 11. The frame's shadow maps, before any light record: a map the device cannot make
  // leaves the shadows of its lights out of the records and the shadow views.
  frame.point_size = shadow_map_size(point_light_shadow_map->size, limits.max_texture_dimension_2d);
  // The views are as large as the map is: the configured size held to the device's limit.
  frame.directional_size = shadow_map_size(directional_light_shadow_map->size, limits.max_texture_dimension_2d);
  // Map and views must use the same size, or the square viewport of a shadow view would not match
  // its layer.
  const std::uint32_t directional_texture_size = frame.directional_size;
  frame.maps =
      shadow_maps(*texture_cache, *device, frame.point_size, directional_texture_size, frame.counts, *state);
  leave_out_shadows(frame.counts, *frame.maps);
  const LightCounts& counts = frame.counts;

  // 6. Order.
  std::sort(points.begin(), points.end(), [](const PointEntry& a, const PointEntry& b) { return a.key < b.key; });
  // Volumetric leads here and shadows follow, the reverse of the point keys, because
  // `view_gpu_lights` compares the slot number with the volumetric count. The order also decides
  // who is served first when cascade layers run short.
  std::sort(directionals.begin(), directionals.end(), [](const DirectionalEntry& a, const DirectionalEntry& b) {
    return std::tuple(!a.light->volumetric, !a.light->shadows_enabled, a.entity.to_u64()) <
           std::tuple(!b.light->volumetric, !b.light->shadows_enabled, b.entity.to_u64());
  });

  // 7 and 9. The clusterable-object records, in order.
  index_by_entity.reserve(points.size());
  std::vector<cluster::GpuClusterableObject> records;
  records.reserve(points.size());
  for (std::uint32_t index = 0; index < points.size(); ++index) {
    const PointEntry& entry = points[index];
    records.push_back(clusterable_object(entry, index, counts, decal_index_of(decals, entry.entity)));
    // The number is also the record's place in `gpu_objects`, so the two must be filled from the
    // same ordering.
    index_by_entity.insert_or_assign(entry.entity, index);
  }
  // The whole list is replaced, so records of lights that are gone do not linger, even when no
  // light is left.
  global_clusterable_object_meta->gpu_objects.replace_all(records);
  global_clusterable_object_meta->gpu_objects.write_buffer(*device, *queue);

  // Refilled by the shadow view steps below and read by `retain_views` at the end; ids left from
  // the last run would keep dead phases alive.
  state->live_shadow_views.clear();
  kelvra_ecs::EntityHashSet live_views;
  live_views.reserve(view_count);
  // The cascade layers granted to the camera views prepared so far.
  std::uint32_t cascade_layers = 0;

  // 12. The views, in camera order.
  for (const kelvra_render::camera::SortedCamera& sorted : sorted_cameras->field0) {
    auto found = views.get(sorted.entity);
    if (!found) continue;
    auto [entity, main_entity, extracted, config, render_layers, no_indirect_drawing, own_ambient] = *found;
    live_views.insert(entity);
    const kelvra_camera::visibility::RenderLayers& view_layers = layers_or_default(render_layers);
    ViewShadows view{entity, main_entity,
                     kelvra_core_pipeline::core_3d::camera_instance_build_mode(*gpu_preprocessing_support,
                                                                              no_indirect_drawing),
                     {}, {}};
    // An ambient light on the view itself replaces the global one; the two are not added.
    const kelvra_light::AmbientLight& ambient = own_ambient != nullptr ? *own_ambient : *ambient_light;
    std::uint32_t granted = 0;
    // Comes before the shadow view steps because it sets the shadow flags and base layers that
    // `prepare_directional_views` reads.
    GpuLights block = view_gpu_lights(extracted, config, view_layers, ambient, directionals, counts,
                                      cascade_layers, granted, decals);
    // If the first camera takes two lights of 4 cascades, layers 0 to 7, the second camera's base
    // index starts at 8.
    cascade_layers += granted;

    prepare_point_views(view, points, frame, light_view_entities, commands, *shadow_render_phases, *state);
    prepare_spot_views(view, points, frame, light_view_entities, commands, *shadow_render_phases, *state);
    // Fills the cascades of `block`, so it has to run before the block is written below, or the
    // uploaded data would lack them.
    prepare_directional_views(view, view_layers, directionals, block, frame, light_view_entities, commands,
                              *shadow_render_phases, *state);

    // A matched view means a writer for the matched views.
    const std::uint32_t offset = writer->write(block);
    const ShadowMaps& maps = *frame.maps;
    if (maps.point_texture && maps.directional_texture) [[likely]] {
      commands.entity(entity).insert(std::tuple<ViewShadowBindings, ViewLightEntities, ViewLightsUniformOffset>(
          ViewShadowBindings{*maps.point_texture, *maps.point_array_view, *maps.directional_texture,
                             *maps.directional_array_view},
          ViewLightEntities{std::move(view.shadow_views)}, ViewLightsUniformOffset{offset}));
    } else {
      // Bindings from an earlier frame would still name that frame's textures, so they are taken
      // off and not left in place.
      commands.entity(entity).remove<ViewShadowBindings>();
      commands.entity(entity).insert(std::tuple<ViewLightEntities, ViewLightsUniformOffset>(
          ViewLightEntities{std::move(view.shadow_views)}, ViewLightsUniformOffset{offset}));
    }
    if (!view.occlusion_culling_views.empty()) {
      commands.entity(entity).insert(kelvra_render::experimental::occlusion_culling::OcclusionCullingSubviewEntities{
          std::move(view.occlusion_culling_views)});
    }
  }

  // 13. Entries of views not prepared this run go, and so do the phases of views not live.
  for (auto [light, owned] : light_view_entities.iter()) {
    LightViewEntities& lights = *owned;
    // The stale views are gathered first, because `drop_entry` erases from the map being walked
    // and would upset the loop.
    std::vector<Entity> stale;
    for (const auto& [view, entities] : lights.entities) {
      if (!live_views.contains(view)) stale.push_back(view);
    }
    for (const Entity view : stale) drop_entry(lights, view, commands);
  }
  // Has to follow the camera loop, since the set is complete only then. A phase prepared for a
  // camera that now merely shares another's point or spot layer goes here as well.
  shadow_render_phases->retain_views(state->live_shadow_views);
  // 14. The writer uploads the blocks as it goes.
}

}  // namespace kelvra_pbr::render::light
