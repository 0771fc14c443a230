// Distance fog on the render side: the per-view records and the plugin that wires the extraction
// and their preparation.

#include "kelvra_pbr/render/fog.hpp"

#include "kelvra_pbr/render/left_out.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <variant>

namespace kelvra_pbr::fog {

namespace {

// Fog colours are stored in whatever space the user chose; the record wants linear values, with
// alpha in the fourth component.
vecmath::Vec4 linear_rgba(const kelvra_color::Color& color) noexcept {
  const kelvra_color::LinearRgba linear = color.to_linear();
  return vecmath::Vec4{linear.red, linear.green, linear.blue, linear.alpha};
}

}  // namespace

// Flattens the falloff variant into one fixed record. A Linear falloff from 5 to 20 gives `be` =
// (5, 20, 0) with FOG_MODE_LINEAR. The two exponential forms fill `be` alike, so `mode` alone
// tells them apart, and `bi` keeps its default except in the atmospheric case.
GpuFog gpu_fog(const DistanceFog& fog) noexcept {
  GpuFog out;
  out.base_color = linear_rgba(fog.color);
  out.directional_light_color = linear_rgba(fog.directional_light_color);
  out.directional_light_exponent = fog.directional_light_exponent;
  // The cast names the variant base, which std::visit then works on. The last branch takes any
  // alternative not listed before it, so a new one without `extinction` and `inscattering` fails
  // to compile.
  std::visit(
      [&out](const auto& falloff) {
        using F = std::remove_cvref_t<decltype(falloff)>;
        if constexpr (std::is_same_v<F, FogFalloff::Linear>) {
          out.be = vecmath::Vec3{falloff.start, falloff.end, 0.0F};
          out.mode = FOG_MODE_LINEAR;
        } else if constexpr (std::is_same_v<F, FogFalloff::Exponential>) {
          out.be = vecmath::Vec3{falloff.density, 0.0F, 0.0F};
          out.mode = FOG_MODE_EXPONENTIAL;
        } else if constexpr (std::is_same_v<F, FogFalloff::ExponentialSquared>) {
          out.be = vecmath::Vec3{falloff.density, 0.0F, 0.0F};
          out.mode = FOG_MODE_EXPONENTIAL_SQUARED;
        } else {
          out.be = falloff.extinction;
          out.bi = falloff.inscattering;
          out.mode = FOG_MODE_ATMOSPHERIC;
        }
      },
      static_cast<const FogFalloff::variant&>(fog.falloff));
  return out;
}

// Tests the converted record and not the component, so a value that only becomes infinite or NaN
// during the colour conversion is caught too.
bool is_finite(const DistanceFog& fog) noexcept {
  const GpuFog record = gpu_fog(fog);
  return record.base_color.is_finite() && record.directional_light_color.is_finite() &&
         std::isfinite(record.directional_light_exponent) && record.be.is_finite() && record.bi.is_finite();
}

}  // namespace kelvra_pbr::fog

namespace kelvra_pbr::render::fog {

// Reads the fog from the main world but removes it from the camera's render-world twin, so the
// user's component stays as it was. `named` is a Local and keeps its set of cameras between runs.
void leave_out_non_finite_fog(kelvra_ecs::Commands commands, kelvra_render::Extract<FogGuardQuery> fogs,
                              kelvra_ecs::Local<kelvra_ecs::EntityHashSet> named) {
  fogs->for_each([&](kelvra_ecs::Entity camera, const kelvra_render::sync_world::RenderEntity& twin,
                     const DistanceFog& fog) {
    const bool bad = !kelvra_pbr::fog::is_finite(fog);
    if (!left_out_for_bad_value(bad, camera, *named, "kelvra_pbr::fog", "Distance fog of camera")) return;
    // The twin may no longer exist, in which case there is nothing to remove.
    if (auto found = commands.get_entity(twin.id())) found->remove<DistanceFog>();
  });
}

// Gives an offset to views without fog as well, since passes such as draw_fullscreen_view_pass
// take a ViewFogUniformOffset unconditionally.
void prepare_fog(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                 kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                 kelvra_ecs::ResMut<FogMeta> fog_meta, FogViewQuery views) {
  // The buffer is sized for every view before any record is written, so no write runs out of room.
  std::size_t count = 0;
  views.for_each([&](kelvra_ecs::Entity, const DistanceFog*) { ++count; });
  auto writer = fog_meta->gpu_fogs.get_writer(count, *device, *queue);
  // Without a writer no offset is inserted, and the views keep whatever they had.
  if (!writer) return;
  views.for_each([&](kelvra_ecs::Entity entity, const DistanceFog* fog) {
    // A null fog, also the result of leave_out_non_finite_fog, becomes a default record.
    const GpuFog record = fog != nullptr ? kelvra_pbr::fog::gpu_fog(*fog) : GpuFog{};
    commands.entity(entity).insert(ViewFogUniformOffset{writer->write(record)});
  });
}

void FogPlugin::build(kelvra_app::App& app) {
  // Cameras only, visible or not: a camera off screen may still render to a texture.
  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<DistanceFog>(false));

  // Without a render app only the extraction plugin is added.
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  render_app->add_systems(kelvra_render::ExtractSchedule{}, kelvra_ecs::into_system<&leave_out_non_finite_fog>());
  // An existing FogMeta is kept, along with its buffer.
  if (!render_app->world().contains_resource<FogMeta>()) render_app->world().insert_resource(FogMeta{});
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_fog>())
          .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareResources)));
}

}  // namespace kelvra_pbr::render::fog
