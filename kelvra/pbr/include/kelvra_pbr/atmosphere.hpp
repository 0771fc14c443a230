#pragma once

// The atmosphere of a 3D camera, module kelvra_pbr::atmosphere: the planet and its media
// (`Atmosphere`), how finely the renderer resolves them (`AtmosphereSettings`, `AtmosphereMode`) and
// the settings' uniform form (`GpuAtmosphereSettings`).
//
// A `Camera3d` with an `Atmosphere` has both copied every frame onto its render twin, the settings
// as `GpuAtmosphereSettings`; each render entity holding either gets a slot in its
// `ComponentUniforms` and a `DynamicUniformIndex` with the slot's byte offset (the generic
// `ExtractComponentPlugin` and `UniformComponentPlugin` over the specialisations at the end of this
// file). The shaders read the two records at group 0, bindings 0 and 1. Reflection:
// kelvra_pbr/atmosphere/atmosphere_reflect.hpp. The per-view transforms:
// kelvra_pbr/atmosphere/transforms.hpp.
//
// All lengths are metres. Nothing here validates or clamps a field.

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <tuple>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
template <class T>
struct With;
}  // namespace kelvra_ecs

namespace kelvra_pbr::atmosphere {

// Camera component (table storage): an Earth-like planet by default. Altitudes are distances above
// the ground sphere. Brings a default `AtmosphereSettings` and `Hdr` when the entity lacks them.
struct Atmosphere {
  // Radius of the ground sphere, from the planet's centre.
  float bottom_radius = 6'360'000.0F;
  // Radius at which the atmosphere ends.
  float top_radius = 6'460'000.0F;
  // Lambertian reflectance of the ground, RGB.
  vecmath::Vec3 ground_albedo{0.3F, 0.3F, 0.3F};
  // Inverse scale height of the Rayleigh medium: density exp(-value * altitude).
  float rayleigh_density_exp_scale = 1.0F / 8000.0F;
  // Rayleigh scattering at density 1, per channel; the medium does not absorb.
  vecmath::Vec3 rayleigh_scattering{5.802e-6F, 1.3558e-5F, 3.31e-5F};
  // Inverse scale height of the Mie medium.
  float mie_density_exp_scale = 1.0F / 1200.0F;
  // Mie scattering at density 1, the same for every channel.
  float mie_scattering = 3.996e-6F;
  // Mie absorption at density 1.
  float mie_absorption = 4.44e-7F;
  // Henyey-Greenstein asymmetry of the Mie phase function, in (-1, 1).
  float mie_asymmetry = 0.8F;
  // Altitude of the centre of the ozone layer.
  float ozone_layer_altitude = 25'000.0F;
  // Full width of the ozone layer: density 1 at its centre, 0 at half the width above and below.
  float ozone_layer_width = 30'000.0F;
  // Ozone absorption at density 1, per channel; ozone does not scatter.
  vecmath::Vec3 ozone_absorption{6.5e-7F, 1.881e-6F, 8.5e-8F};

  friend constexpr bool operator==(const Atmosphere&, const Atmosphere&) noexcept = default;

  // `AtmosphereSettings`, then `Hdr`, each by its default.
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Atmosphere>();
  }
};

// How the sky and the aerial perspective are drawn; stored as the variant index.
enum class AtmosphereMode : std::uint32_t {
  // From the sky-view, aerial-view and transmittance lookup textures.
  LookupTexture = 0,
  // By a ray march per pixel of at most `sky_max_samples` steps (the lookup textures are still
  // built).
  Raymarched = 1,
};

// Camera component (table storage): lookup-texture sizes in texels, step counts and the scene scale.
struct AtmosphereSettings {
  vecmath::UVec2 transmittance_lut_size{256, 128};
  vecmath::UVec2 multiscattering_lut_size{32, 32};
  vecmath::UVec2 sky_view_lut_size{400, 200};
  // Width, height and depth slices of the aerial-view volume.
  vecmath::UVec3 aerial_view_lut_size{32, 32, 32};
  std::uint32_t transmittance_lut_samples = 40;
  // Carried to the GPU as is: the multiple-scattering pass always integrates 64 directions.
  std::uint32_t multiscattering_lut_dirs = 64;
  std::uint32_t multiscattering_lut_samples = 20;
  // Most steps per sky-view texel; short rays take fewer.
  std::uint32_t sky_view_lut_samples = 16;
  std::uint32_t aerial_view_lut_samples = 10;
  // Distance from the camera the aerial-view slices divide evenly.
  float aerial_view_lut_max_distance = 32'000.0F;
  // Metres per scene unit, for the camera's position and depth-buffer distances.
  float scene_units_to_m = 1.0F;
  // Most steps per pixel of the raymarched method.
  std::uint32_t sky_max_samples = 16;
  AtmosphereMode rendering_method = AtmosphereMode::LookupTexture;

  friend constexpr bool operator==(const AtmosphereSettings&, const AtmosphereSettings&) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AtmosphereSettings>();
  }
};

// Render-world component: the settings as the shaders' `AtmosphereSettings` record (80 bytes), the
// same fields with `rendering_method` as the mode's variant index.
struct GpuAtmosphereSettings {
  vecmath::UVec2 transmittance_lut_size{256, 128};
  vecmath::UVec2 multiscattering_lut_size{32, 32};
  vecmath::UVec2 sky_view_lut_size{400, 200};
  vecmath::UVec3 aerial_view_lut_size{32, 32, 32};
  std::uint32_t transmittance_lut_samples = 40;
  std::uint32_t multiscattering_lut_dirs = 64;
  std::uint32_t multiscattering_lut_samples = 20;
  std::uint32_t sky_view_lut_samples = 16;
  std::uint32_t aerial_view_lut_samples = 10;
  float aerial_view_lut_max_distance = 32'000.0F;
  float scene_units_to_m = 1.0F;
  std::uint32_t sky_max_samples = 16;
  // 0 for `LookupTexture`, 1 for `Raymarched`.
  std::uint32_t rendering_method = 0;

  // Every field copied unchanged; the mode becomes its variant index.
  [[nodiscard]] static constexpr GpuAtmosphereSettings from(const AtmosphereSettings& settings) noexcept {
    return {settings.transmittance_lut_size,
            settings.multiscattering_lut_size,
            settings.sky_view_lut_size,
            settings.aerial_view_lut_size,
            settings.transmittance_lut_samples,
            settings.multiscattering_lut_dirs,
            settings.multiscattering_lut_samples,
            settings.sky_view_lut_samples,
            settings.aerial_view_lut_samples,
            settings.aerial_view_lut_max_distance,
            settings.scene_units_to_m,
            settings.sky_max_samples,
            static_cast<std::uint32_t>(settings.rendering_method)};
  }

  friend constexpr bool operator==(const GpuAtmosphereSettings&,
                                   const GpuAtmosphereSettings&) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GpuAtmosphereSettings>();
  }
};

// Whether every float of `atmosphere` and of `settings` (when given) is finite: a NaN or an infinity
// in either turns the sky, and every surface seen through the air, black.
[[nodiscard]] bool is_finite(const Atmosphere& atmosphere, const AtmosphereSettings* settings) noexcept;

// The uniform record sizes the shaders declare.
inline constexpr std::uint64_t ATMOSPHERE_UNIFORM_SIZE = 96;
inline constexpr std::uint64_t ATMOSPHERE_SETTINGS_UNIFORM_SIZE = 80;

}  // namespace kelvra_pbr::atmosphere

// The uniform layouts: a vec3 aligns to 16 bytes, so `ground_albedo` starts at 16 and
// `ozone_absorption` at 80; `aerial_view_lut_size` at 32.
template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::atmosphere::Atmosphere>
    : Struct<&kelvra_pbr::atmosphere::Atmosphere::bottom_radius,
             &kelvra_pbr::atmosphere::Atmosphere::top_radius,
             &kelvra_pbr::atmosphere::Atmosphere::ground_albedo,
             &kelvra_pbr::atmosphere::Atmosphere::rayleigh_density_exp_scale,
             &kelvra_pbr::atmosphere::Atmosphere::rayleigh_scattering,
             &kelvra_pbr::atmosphere::Atmosphere::mie_density_exp_scale,
             &kelvra_pbr::atmosphere::Atmosphere::mie_scattering,
             &kelvra_pbr::atmosphere::Atmosphere::mie_absorption,
             &kelvra_pbr::atmosphere::Atmosphere::mie_asymmetry,
             &kelvra_pbr::atmosphere::Atmosphere::ozone_layer_altitude,
             &kelvra_pbr::atmosphere::Atmosphere::ozone_layer_width,
             &kelvra_pbr::atmosphere::Atmosphere::ozone_absorption> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::atmosphere::GpuAtmosphereSettings>
    : Struct<&kelvra_pbr::atmosphere::GpuAtmosphereSettings::transmittance_lut_size,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::multiscattering_lut_size,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::sky_view_lut_size,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::aerial_view_lut_size,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::transmittance_lut_samples,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::multiscattering_lut_dirs,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::multiscattering_lut_samples,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::sky_view_lut_samples,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::aerial_view_lut_samples,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::aerial_view_lut_max_distance,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::scene_units_to_m,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::sky_max_samples,
             &kelvra_pbr::atmosphere::GpuAtmosphereSettings::rendering_method> {};

// What a 3D camera's twin receives: its `Atmosphere` copied, and, when it has one, its settings
// converted. Neither looks at visibility or the camera's active flag. A camera whose atmosphere or
// settings hold a NaN or an infinity gets neither (kelvra_pbr/atmosphere/plugin.hpp).
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_pbr::atmosphere::Atmosphere> {
  using Data = std::tuple<const kelvra_pbr::atmosphere::Atmosphere&,
                          kelvra_ecs::Option<const kelvra_pbr::atmosphere::AtmosphereSettings&>>;
  using Filter = kelvra_ecs::With<kelvra_camera::components::Camera3d>;
  using Out = kelvra_pbr::atmosphere::Atmosphere;
  static std::optional<Out> extract_component(
      std::tuple<const kelvra_pbr::atmosphere::Atmosphere&, const kelvra_pbr::atmosphere::AtmosphereSettings*> item) {
    const auto& [atmosphere, settings] = item;
    if (!kelvra_pbr::atmosphere::is_finite(atmosphere, settings)) return std::nullopt;
    return atmosphere;
  }
};

template <>
struct ExtractComponent<kelvra_pbr::atmosphere::GpuAtmosphereSettings> {
  using Data = std::tuple<const kelvra_pbr::atmosphere::AtmosphereSettings&, const kelvra_pbr::atmosphere::Atmosphere&>;
  using Filter = kelvra_ecs::With<kelvra_camera::components::Camera3d>;
  using Out = kelvra_pbr::atmosphere::GpuAtmosphereSettings;
  static std::optional<Out> extract_component(
      std::tuple<const kelvra_pbr::atmosphere::AtmosphereSettings&, const kelvra_pbr::atmosphere::Atmosphere&> item) {
    const auto& [settings, atmosphere] = item;
    if (!kelvra_pbr::atmosphere::is_finite(atmosphere, &settings)) return std::nullopt;
    return Out::from(settings);
  }
};

}  // namespace kelvra_render::extract_component
