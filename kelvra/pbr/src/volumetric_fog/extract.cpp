#include "kelvra_pbr/volumetric_fog/render.hpp"

#include <kelvra_render/left_out.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/format.hpp>

#include <cstdint>
#include <string_view>
#include <tuple>

namespace kelvra_pbr::volumetric_fog {

namespace fog_extract_detail {

// Everything a view draws fog with: its settings copy and the two per-frame components.
using ViewFogState = std::tuple<kelvra_light::VolumetricFog, ViewVolumetricFogPipelines, ViewVolumetricFog>;

// The removals are queued without checking the twin now: a twin gone when the command runs is a
// warning, and the other commands still run.
void remove_view_fog_state(kelvra_ecs::Commands& commands, kelvra_ecs::Entity twin) {
  kelvra_ecs::EntityCommands(twin, commands).remove<ViewFogState>();
}

// The twin of a copied entity must exist: the sync step made it.
kelvra_ecs::EntityCommands synced_twin(kelvra_ecs::Commands& commands, kelvra_ecs::Entity twin,
                                       const char* message) {
  auto found = commands.get_entity(twin);
  if (!found) platform::base::panic(message);
  return *found;
}

constexpr std::string_view LOG_TARGET = "kelvra_pbr::volumetric_fog";

bool non_finite_color(const kelvra_color::Color& color) noexcept {
  const kelvra_color::LinearRgba c = color.to_linear();
  return kelvra_render::non_finite(c.red) || kelvra_render::non_finite(c.green) ||
         kelvra_render::non_finite(c.blue) || kelvra_render::non_finite(c.alpha);
}

// The first field of the fog that is NaN or infinite, empty when it is whole.
std::string_view non_finite_field(const kelvra_light::VolumetricFog& fog) noexcept {
  if (non_finite_color(fog.ambient_color)) return "ambient_color";
  if (kelvra_render::non_finite(fog.ambient_intensity)) return "ambient_intensity";
  if (kelvra_render::non_finite(fog.jitter)) return "jitter";
  return {};
}

std::string_view non_finite_field(const kelvra_light::FogVolume& volume,
                                  const kelvra_transform::GlobalTransform& transform) noexcept {
  using kelvra_render::non_finite;
  if (non_finite_color(volume.fog_color)) return "fog_color";
  if (non_finite(volume.density_factor)) return "density_factor";
  if (!volume.density_texture_offset.is_finite()) return "density_texture_offset";
  if (non_finite(volume.absorption)) return "absorption";
  if (non_finite(volume.scattering)) return "scattering";
  if (non_finite(volume.scattering_asymmetry)) return "scattering_asymmetry";
  if (non_finite_color(volume.light_tint)) return "light_tint";
  if (non_finite(volume.light_intensity)) return "light_intensity";
  const vecmath::Affine3A& a = transform.affine();
  if (!(a.matrix3.x_axis.is_finite() && a.matrix3.y_axis.is_finite() && a.matrix3.z_axis.is_finite() &&
        a.translation.is_finite())) {
    return "transform";
  }
  return {};
}

}  // namespace fog_extract_detail

void extract_volumetric_fog(
    kelvra_ecs::Commands commands, kelvra_render::Extract<VolumetricFogCamerasQuery> view_volumetric_lighting,
    kelvra_render::Extract<FogVolumesQuery> fog_volumes,
    kelvra_render::Extract<VolumetricLightsQuery> volumetric_lights,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<kelvra_light::VolumetricFog>> removed_fog,
    kelvra_render::Extract<RenderEntitiesQuery> render_entities, kelvra_ecs::Local<FogLeftOut> left_out) {
  using fog_extract_detail::remove_view_fog_state;
  using fog_extract_detail::synced_twin;
  // Cameras that lost their fog since the last run stop drawing it, unless they have it again (then
  // this run copies it or removes it below like any fog camera's). A despawned camera has no twin
  // left to clean.
  for (const kelvra_ecs::Entity camera : removed_fog->read()) {
    if (view_volumetric_lighting->contains(camera)) continue;
    auto render_entity = render_entities->get(camera);
    if (!render_entity) continue;
    remove_view_fog_state(commands, *render_entity);
  }

  // Without a light that scatters into fog, no view draws fog and no volume is kept.
  if (volumetric_lights->is_empty()) {
    for (auto [camera, render_entity, fog] : view_volumetric_lighting->iter()) {
      (void)camera;
      (void)fog;
      remove_view_fog_state(commands, render_entity);
    }
    for (auto [entity, render_entity, volume, transform] : fog_volumes->iter()) {
      (void)entity;
      (void)volume;
      (void)transform;
      kelvra_ecs::EntityCommands(render_entity, commands).remove<kelvra_light::FogVolume>();
    }
    return;
  }

  for (auto [camera, render_entity, fog] : view_volumetric_lighting->iter()) {
    if (kelvra_render::left_out_field(fog_extract_detail::non_finite_field(fog), camera, left_out->fog,
                                      fog_extract_detail::LOG_TARGET, "VolumetricFog", "camera")) [[unlikely]] {
      remove_view_fog_state(commands, render_entity);
      continue;
    }
    synced_twin(commands, render_entity, "Volumetric fog entity wasn't synced.").insert(fog);
  }
  for (auto [entity, render_entity, volume, transform] : fog_volumes->iter()) {
    if (kelvra_render::left_out_field(fog_extract_detail::non_finite_field(volume, transform), entity,
                                      left_out->volumes, fog_extract_detail::LOG_TARGET, "FogVolume",
                                      "fog volume")) [[unlikely]] {
      kelvra_ecs::EntityCommands(render_entity, commands).remove<kelvra_light::FogVolume>();
      continue;
    }
    synced_twin(commands, render_entity, "Fog volume entity wasn't synced.").insert(volume).insert(transform);
  }
  for (auto [render_entity, light] : volumetric_lights->iter())
    synced_twin(commands, render_entity, "Volumetric light entity wasn't synced.").insert(light);
}

void prepare_view_depth_textures_for_volumetric_fog(
    kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_camera::components::Camera3d>> cameras,
    kelvra_ecs::Query<const kelvra_light::VolumetricFog&> fog_views) {
  if (fog_views.is_empty()) return;
  // The pass samples the view's depth texture. The usage bits are kept as they are, unknown ones
  // included, with the texture-binding bit added.
  constexpr auto TEXTURE_BINDING = static_cast<std::uint32_t>(platform::gpu::TextureUsages::TEXTURE_BINDING);
  for (kelvra_ecs::Mut<kelvra_camera::components::Camera3d> camera : cameras.iter())
    camera->depth_texture_usages.field0 |= TEXTURE_BINDING;
}

}  // namespace kelvra_pbr::volumetric_fog
