#pragma once

// A view's block of GPU light data, module kelvra_pbr::render::light: the records the shaders read
// as `Lights`, `DirectionalLight` and `DirectionalCascade` (library kelvra_pbr::mesh_view_types),
// laid out by the uniform address space's rules.
//
// - `GpuDirectionalCascade` (80 bytes): one shadow cascade of a directional light.
// - `GpuDirectionalLight` (400 bytes): a directional light and its cascades for one view.
// - `GpuLights` (4064 bytes): the view's directional lights, ambient light and cluster grid.
//
// Point and spot lights are not part of the block: they are clusterable objects
// (`cluster::GpuClusterableObject`, whose flag bits `POINT_LIGHT_FLAGS_*` live beside it in
// kelvra_pbr/cluster.hpp).

#include "kelvra_pbr/render/mesh_view_types.hpp"

#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstdint>

namespace kelvra_pbr::render::light {

// Directional-light slots of a view's block and shadow cascades per directional light. The mesh
// pipeline hands the same values to the shaders as the definitions of these names.
inline constexpr std::uint32_t MAX_DIRECTIONAL_LIGHTS = mesh_view_types::MAX_DIRECTIONAL_LIGHTS;
inline constexpr std::uint32_t MAX_CASCADES_PER_LIGHT = mesh_view_types::MAX_CASCADES_PER_LIGHT;

// The bits of `GpuDirectionalLight::flags`.
// The light casts shadows and its cascades have shadow-map layers in this view.
inline constexpr std::uint32_t DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT = 1U << 0;
// The light takes part in volumetric fog.
inline constexpr std::uint32_t DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT = 1U << 1;
// The light's diffuse part also lights lightmapped meshes.
inline constexpr std::uint32_t DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT = 1U << 2;

// One cascade of a directional light. By default an identity matrix and zeros.
struct GpuDirectionalCascade {
  // World space to the cascade's clip space.
  vecmath::Mat4 clip_from_world = vecmath::Mat4::IDENTITY;
  // World-space size of one shadow-map texel.
  float texel_size = 0.0F;
  // View-space distance from the camera at which the cascade ends.
  float far_bound = 0.0F;

  friend bool operator==(const GpuDirectionalCascade&, const GpuDirectionalCascade&) = default;
};

// A directional light as one view sees it. The default (identity cascades, every other field zero)
// fills the slots a view leaves empty and starts every filled one.
struct GpuDirectionalLight {
  // Only the first `num_cascades` hold data.
  std::array<GpuDirectionalCascade, MAX_CASCADES_PER_LIGHT> cascades{};
  // Linear colour, all four channels times the illuminance.
  vecmath::Vec4 color{0.0F, 0.0F, 0.0F, 0.0F};
  // Unit vector from lit surfaces toward the light.
  vecmath::Vec3 direction_to_light{0.0F, 0.0F, 0.0F};
  // The DIRECTIONAL_LIGHT_FLAGS_* bits.
  std::uint32_t flags = 0;
  // 0.0: hard shadows.
  float soft_shadow_size = 0.0F;
  float shadow_depth_bias = 0.0F;
  float shadow_normal_bias = 0.0F;
  // Cascades with shadow maps in this view; 0 when the light casts no shadow here.
  std::uint32_t num_cascades = 0;
  float cascades_overlap_proportion = 0.0F;
  // The directional shadow-map layer of cascade 0; cascade k is in the layer after it by k.
  std::uint32_t depth_texture_base_index = 0;
  // The clustered decal bound to the light; all bits set for none.
  std::uint32_t decal_index = 0;
  float sun_disk_angular_size = 0.0F;
  float sun_disk_intensity = 0.0F;

  friend bool operator==(const GpuDirectionalLight&, const GpuDirectionalLight&) = default;
};

// One view's light block. Light preparation builds it field by field; the default (ten default
// directional records, zeros elsewhere) is what a view without lights reads.
struct GpuLights {
  // Slots 0 to `n_directional_lights` - 1 are the view's lights; the rest hold the default record.
  std::array<GpuDirectionalLight, MAX_DIRECTIONAL_LIGHTS> directional_lights{};
  // Linear RGBA, all four channels times the brightness.
  vecmath::Vec4 ambient_color{0.0F, 0.0F, 0.0F, 0.0F};
  // x, y, z: clusters along the view's width, height and depth; w: their product.
  vecmath::UVec4 cluster_dimensions{0, 0, 0, 0};
  // x, y: clusters per pixel along width and height; z, w: the depth-slicing factors.
  vecmath::Vec4 cluster_factors{0.0F, 0.0F, 0.0F, 0.0F};
  std::uint32_t n_directional_lights = 0;
  // Added to a spot light's clusterable-object index: its layer in the directional shadow maps.
  std::int32_t spot_light_shadowmap_offset = 0;
  // 1 when the ambient light also lights lightmapped meshes, else 0.
  std::uint32_t ambient_light_affects_lightmapped_meshes = 0;

  friend bool operator==(const GpuLights&, const GpuLights&) = default;
};

}  // namespace kelvra_pbr::render::light

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::render::light::GpuDirectionalCascade>
    : platform::buffer_layout::Struct<&kelvra_pbr::render::light::GpuDirectionalCascade::clip_from_world,
                                      &kelvra_pbr::render::light::GpuDirectionalCascade::texel_size,
                                      &kelvra_pbr::render::light::GpuDirectionalCascade::far_bound> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::render::light::GpuDirectionalLight>
    : platform::buffer_layout::Struct<&kelvra_pbr::render::light::GpuDirectionalLight::cascades,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::color,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::direction_to_light,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::flags,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::soft_shadow_size,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::shadow_depth_bias,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::shadow_normal_bias,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::num_cascades,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::cascades_overlap_proportion,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::depth_texture_base_index,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::decal_index,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::sun_disk_angular_size,
                                      &kelvra_pbr::render::light::GpuDirectionalLight::sun_disk_intensity> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::render::light::GpuLights>
    : platform::buffer_layout::Struct<&kelvra_pbr::render::light::GpuLights::directional_lights,
                                      &kelvra_pbr::render::light::GpuLights::ambient_color,
                                      &kelvra_pbr::render::light::GpuLights::cluster_dimensions,
                                      &kelvra_pbr::render::light::GpuLights::cluster_factors,
                                      &kelvra_pbr::render::light::GpuLights::n_directional_lights,
                                      &kelvra_pbr::render::light::GpuLights::spot_light_shadowmap_offset,
                                      &kelvra_pbr::render::light::GpuLights::ambient_light_affects_lightmapped_meshes> {
};

namespace kelvra_pbr::render::light {

// The block sizes the shaders' declarations give.
static_assert(platform::buffer_layout::min_size<platform::buffer_layout::AddressSpace::Uniform,
                                                GpuDirectionalCascade>() == 80);
static_assert(platform::buffer_layout::min_size<platform::buffer_layout::AddressSpace::Uniform,
                                                GpuDirectionalLight>() == 400);
static_assert(platform::buffer_layout::min_size<platform::buffer_layout::AddressSpace::Uniform, GpuLights>() ==
              4064);

}  // namespace kelvra_pbr::render::light
