#pragma once

// The per-view light-probe and environment-map records, module kelvra_pbr::light_probe.
//
// `LightProbesBuffer` holds one `LightProbesUniform` per view, written every frame by
// `upload_light_probes` (kelvra_pbr/light_probe/light_probe.hpp), which gives each view its
// `ViewLightProbesUniformOffset`. The environment-map transforms are in
// kelvra_pbr/light_probe/environment_map_uniform.hpp.

#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"

#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>

#include <array>
#include <cstdint>

namespace kelvra_pbr::light_probe {

// One view's light probes as the shaders read them (`LightProbes`, 1056 bytes): both arrays
// nearest first, the entries past each count zero; then the view's own environment map.
struct LightProbesUniform {
  std::array<RenderLightProbe, MAX_VIEW_REFLECTION_PROBES> reflection_probes{};
  std::array<RenderLightProbe, MAX_VIEW_REFLECTION_PROBES> irradiance_volumes{};
  std::int32_t reflection_probe_count = 0;
  std::int32_t irradiance_volume_count = 0;
  // Binding slot of the view's own environment map, -1 without one.
  std::int32_t view_cubemap_index = -1;
  std::uint32_t smallest_specular_mip_level_for_view = 0;
  float intensity_for_view = 1.0F;
  std::uint32_t view_environment_map_affects_lightmapped_mesh_diffuse = 1;

  friend bool operator==(const LightProbesUniform&, const LightProbesUniform&) = default;
};

}  // namespace kelvra_pbr::light_probe

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::light_probe::RenderLightProbe>
    : Struct<&kelvra_pbr::light_probe::RenderLightProbe::light_from_world_transposed,
             &kelvra_pbr::light_probe::RenderLightProbe::cubemap_index,
             &kelvra_pbr::light_probe::RenderLightProbe::intensity,
             &kelvra_pbr::light_probe::RenderLightProbe::affects_lightmapped_mesh_diffuse> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::light_probe::LightProbesUniform>
    : Struct<&kelvra_pbr::light_probe::LightProbesUniform::reflection_probes,
             &kelvra_pbr::light_probe::LightProbesUniform::irradiance_volumes,
             &kelvra_pbr::light_probe::LightProbesUniform::reflection_probe_count,
             &kelvra_pbr::light_probe::LightProbesUniform::irradiance_volume_count,
             &kelvra_pbr::light_probe::LightProbesUniform::view_cubemap_index,
             &kelvra_pbr::light_probe::LightProbesUniform::smallest_specular_mip_level_for_view,
             &kelvra_pbr::light_probe::LightProbesUniform::intensity_for_view,
             &kelvra_pbr::light_probe::LightProbesUniform::view_environment_map_affects_lightmapped_mesh_diffuse> {};

namespace kelvra_pbr::light_probe {

// Render-world resource: the per-view light-probe records, at whole multiples of 1056 bytes
// rounded up to the device's uniform offset alignment; no GPU buffer until the first frame with a
// view, and a larger one only when more views need more room.
struct LightProbesBuffer {
  kelvra_render::render_resource::DynamicUniformBuffer<LightProbesUniform> buffer;
};

// Render-world component of a view: the byte offset of its record in `LightProbesBuffer`, the
// dynamic offset of group 0, binding 13.
struct ViewLightProbesUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewLightProbesUniformOffset,
                                   ViewLightProbesUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::light_probe
