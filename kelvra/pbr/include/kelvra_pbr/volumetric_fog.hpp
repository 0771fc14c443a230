#pragma once

// Volumetric fog, module kelvra_pbr::volumetric_fog: the data its pieces share.
//
// - `FogAssets`: the two hull meshes the pass draws, a plane (for a camera inside a fog volume,
//   drawn at the near plane over the whole screen) and the unit cube (for a camera outside).
// - `VolumetricFogUniform`: one (view, fog volume) pair's 288-byte record in the shader (its
//   struct `VolumetricFog`), kept in `VolumetricFogUniformBuffer` at the device's uniform offset
//   alignment.
// - `ViewVolumetricFogPipelines` and `ViewVolumetricFog`: per view, the two pipelines and the list
//   of volumes to draw with each record's offset. Both are rewritten every frame and removed,
//   with the view's `VolumetricFog` copy, when no light scatters into fog.
//
// The settings (`VolumetricFog` on cameras, `FogVolume`, `VolumetricLight`) are the light
// module's (kelvra_light/volumetric.hpp). The systems are declared in
// kelvra_pbr/volumetric_fog/render.hpp, the pipeline in .../pipeline.hpp, the pass in .../node.hpp.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image
namespace kelvra_mesh {
class Mesh;
}  // namespace kelvra_mesh

namespace kelvra_pbr::volumetric_fog {

// The embedded shader, below kelvra_pbr/volumetric_fog/.
inline constexpr std::string_view SHADER_FILE = "volumetric_fog.wgsl";
// The text of "volumetric_fog.wgsl".
[[nodiscard]] std::string_view volumetric_fog_shader_source() noexcept;

// Render-world resource: strong handles, so both meshes live as long as it does. The pipelines
// take their vertex layout from the plane; the cube has the same one.
struct FogAssets {
  // The square from -1 to 1 in x and y at z = 0, facing +z.
  kelvra_asset::Handle<kelvra_mesh::Mesh> plane_mesh;
  // The cube from -0.5 to 0.5 on each axis: a fog volume's extent in its local space.
  kelvra_asset::Handle<kelvra_mesh::Mesh> cube_mesh;
};

// The hull meshes: the plane (normal +z, half size 1, no subdivisions) and the cube (half size 0.5).
[[nodiscard]] kelvra_mesh::Mesh plane_hull_mesh();
[[nodiscard]] kelvra_mesh::Mesh cube_hull_mesh();

// One (view, fog volume) pair's record: 288 bytes by the uniform rules, padding at 188, 204,
// 244-255 and 280-287. Colours are linear RGB.
struct VolumetricFogUniform {
  // The volume's local space to the view's clip space; for a camera inside, the near-plane matrix
  // that puts every hull vertex at depth 1.
  vecmath::Mat4 clip_from_local = vecmath::Mat4::IDENTITY;
  // World space to the box's texture coordinates, 0 to 1 across it.
  vecmath::Mat4 uvw_from_world = vecmath::Mat4::IDENTITY;
  // Up to three view-space planes of the box's back faces, pointing into the box; the rest zero.
  std::array<vecmath::Vec4, 3> far_planes{};
  vecmath::Vec3 fog_color = vecmath::Vec3::ZERO;
  vecmath::Vec3 light_tint = vecmath::Vec3::ZERO;
  vecmath::Vec3 ambient_color = vecmath::Vec3::ZERO;
  float ambient_intensity = 0.0F;
  std::uint32_t step_count = 0;
  // The length of the box's half diagonal after the volume's scale.
  float bounding_radius = 0.0F;
  float absorption = 0.0F;
  float scattering = 0.0F;
  float density_factor = 0.0F;
  vecmath::Vec3 density_texture_offset = vecmath::Vec3::ZERO;
  float scattering_asymmetry = 0.0F;
  float light_intensity = 0.0F;
  float jitter_strength = 0.0F;

  friend bool operator==(const VolumetricFogUniform&, const VolumetricFogUniform&) noexcept = default;
};

}  // namespace kelvra_pbr::volumetric_fog

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::volumetric_fog::VolumetricFogUniform>
    : platform::buffer_layout::Struct<&kelvra_pbr::volumetric_fog::VolumetricFogUniform::clip_from_local,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::uvw_from_world,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::far_planes,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::fog_color,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::light_tint,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::ambient_color,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::ambient_intensity,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::step_count,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::bounding_radius,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::absorption,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::scattering,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::density_factor,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::density_texture_offset,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::scattering_asymmetry,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::light_intensity,
                                      &kelvra_pbr::volumetric_fog::VolumetricFogUniform::jitter_strength> {};

namespace kelvra_pbr::volumetric_fog {

inline constexpr std::uint64_t VOLUMETRIC_FOG_UNIFORM_SIZE = 288;

// Render-world resource: every pair's record of this frame, view by view, volume by volume inside
// each view; made empty (no GPU buffer, no label, copy-destination and uniform usage) by the plugin.
struct VolumetricFogUniformBuffer {
  kelvra_render::render_resource::DynamicUniformBuffer<VolumetricFogUniform> buffer;
};

// Render-world component of a fog-enabled view: its two pipelines, without and with the density
// texture. The pass draws only when both are ready.
struct ViewVolumetricFogPipelines {
  kelvra_render::render_resource::CachedRenderPipelineId textureless{};
  kelvra_render::render_resource::CachedRenderPipelineId textured{};

  friend constexpr bool operator==(ViewVolumetricFogPipelines, ViewVolumetricFogPipelines) noexcept = default;
};

// One fog volume as one view draws it.
struct ViewFogVolume {
  // The volume's density image, when it has one.
  std::optional<kelvra_asset::AssetId<kelvra_image::image::Image>> density_texture;
  // The byte offset of the pair's record in `VolumetricFogUniformBuffer`: group 1's dynamic offset.
  std::uint32_t uniform_buffer_offset = 0;
  // The camera is outside the box: the pass draws the cube, else the plane.
  bool exterior = false;

  friend bool operator==(const ViewFogVolume&, const ViewFogVolume&) noexcept = default;
};

// Render-world component of a fog-enabled view: its volumes in fog-volume query order.
struct ViewVolumetricFog {
  std::vector<ViewFogVolume> volumes;
};

}  // namespace kelvra_pbr::volumetric_fog
