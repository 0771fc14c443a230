#pragma once

// The physically based material meshes are drawn with, module kelvra_pbr::pbr_material.
//
// A plain value record: importers and game code start from the default and override a few fields.
// The GPU uniform (pbr_material/uniform.hpp) and the pipeline key (pbr_material/key.hpp) are
// derived from it; the key selects the pipeline variant in `specialize`. Copies share strong texture
// handles. Every field but `cull_mode` is visible to reflection, in declaration order
// (reflect/standard_material.hpp, which also reflects `UvChannel`).
//
// As a material type it states, beside the fields the material system reads by name (`alpha_mode`,
// `depth_bias`): its renderer method (`reported_opaque_render_method`); its key as bind-group data;
// its fragment shader "render/pbr.wgsl" for the main and deferred passes and
// "render/pbr_prepass.wgsl" for the prepass, both embedded assets of kelvra_pbr (the vertex stages
// stay the mesh pipeline's); that it reads the view's transmission texture when
// `specular_transmission` is above 0.
//
// As a bind-group source it offers its 13 bindings (the uniform at 0, then a texture and its
// sampler per pair up to 12) in a layout of its own, or in bindless slabs on devices that pass
// `bindless_supported`. Those members are defined in pbr_material/bind_group.cpp; whatever
// prepares its bind groups or instantiates its material plugin includes pbr_material/bind_group.hpp,
// which defines the parameter type `StandardMaterialBindGroupParam`.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/affine.hpp>

#include "kelvra_pbr/material/opaque_renderer_method.hpp"
#include "kelvra_pbr/parallax.hpp"
#include "kelvra_pbr/pbr_material/key.hpp"

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect
namespace kelvra_mesh {
class MeshVertexBufferLayoutRef;
}  // namespace kelvra_mesh
namespace kelvra_render::render_resource {
struct AsBindGroupError;
struct BindGroupLayout;
struct BindlessDescriptor;
struct BindlessSlabLimit;
struct RenderPipelineDescriptor;
struct SpecializedMeshPipelineError;
struct UnpreparedBindGroup;
}  // namespace kelvra_render::render_resource
namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer
namespace kelvra_pbr::material {
struct MaterialPipeline;
template <class K>
struct TypedMaterialPipelineKey;
}  // namespace kelvra_pbr::material

namespace kelvra_pbr::pbr_material {

class StandardMaterialBindGroupParam;

// Which UV set a texture is sampled with: the mesh's first (`Uv0`) or second (`Uv1`).
enum class UvChannel : std::uint8_t { Uv0 = 0, Uv1 = 1 };

// An optional texture: absent by default.
using Texture = std::optional<kelvra_asset::Handle<kelvra_image::Image>>;

struct StandardMaterial {
  kelvra_color::Color base_color = kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F};
  UvChannel base_color_channel = UvChannel::Uv0;
  Texture base_color_texture;
  kelvra_color::LinearRgba emissive{0.0F, 0.0F, 0.0F, 1.0F};
  float emissive_exposure_weight = 0.0F;
  UvChannel emissive_channel = UvChannel::Uv0;
  Texture emissive_texture;
  float perceptual_roughness = 0.5F;
  float metallic = 0.0F;
  UvChannel metallic_roughness_channel = UvChannel::Uv0;
  Texture metallic_roughness_texture;
  float reflectance = 0.5F;
  kelvra_color::Color specular_tint = kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F};
  float diffuse_transmission = 0.0F;
  float specular_transmission = 0.0F;
  float thickness = 0.0F;
  float ior = 1.5F;
  float attenuation_distance = std::numeric_limits<float>::infinity();
  kelvra_color::Color attenuation_color = kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F};
  UvChannel normal_map_channel = UvChannel::Uv0;
  Texture normal_map_texture;
  bool flip_normal_map_y = false;
  UvChannel occlusion_channel = UvChannel::Uv0;
  Texture occlusion_texture;
  float clearcoat = 0.0F;
  float clearcoat_perceptual_roughness = 0.5F;
  float anisotropy_strength = 0.0F;
  // Radians.
  float anisotropy_rotation = 0.0F;
  bool double_sided = false;
  // The faces to cull; none draws both sides.
  std::optional<platform::gpu::Face> cull_mode = platform::gpu::Face::Back;
  bool unlit = false;
  bool fog_enabled = true;
  kelvra_render::AlphaMode alpha_mode;
  float depth_bias = 0.0F;
  // Always sampled with the first UV set.
  Texture depth_map;
  float parallax_depth_scale = 0.1F;
  parallax::ParallaxMappingMethod parallax_mapping_method;
  float max_parallax_layer_count = 16.0F;
  float lightmap_exposure = 1.0F;
  material::OpaqueRendererMethod opaque_render_method = material::OpaqueRendererMethod::Auto;
  std::uint8_t deferred_lighting_pass_id = 1;
  vecmath::Affine2 uv_transform = vecmath::Affine2::IDENTITY;

  // The debug text: "StandardMaterial { base_color: ..., ... }" with all 42 fields in declaration
  // order, `cull_mode` ("Some(Back)", "Some(Front)" or "None") included. Defined with the reflection.
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;

  // ---- the material interface
  [[nodiscard]] StandardMaterialKey bind_group_data() const noexcept { return standard_material_key(*this); }
  [[nodiscard]] static kelvra_shader::ShaderRef fragment_shader();
  [[nodiscard]] static kelvra_shader::ShaderRef prepass_fragment_shader();
  [[nodiscard]] static kelvra_shader::ShaderRef deferred_fragment_shader();
  [[nodiscard]] bool reads_view_transmission_texture() const noexcept { return specular_transmission > 0.0F; }
  // `opaque_render_method`, except that `Auto` is drawn forward once light passes through the
  // surface diffusely (`diffuse_transmission` above 0; NaN is not).
  [[nodiscard]] material::OpaqueRendererMethod reported_opaque_render_method() const noexcept {
    if (opaque_render_method == material::OpaqueRendererMethod::Auto && diffuse_transmission > 0.0F)
      return material::OpaqueRendererMethod::Forward;
    return opaque_render_method;
  }
  // Switches the key's shader features on in the fragment stage, sets face culling and the
  // constant depth bias, and puts "pbr_" before the label. Always succeeds.
  static platform::base::Expected<void, kelvra_render::render_resource::SpecializedMeshPipelineError> specialize(
      const material::MaterialPipeline& pipeline, kelvra_render::render_resource::RenderPipelineDescriptor& descriptor,
      const kelvra_mesh::MeshVertexBufferLayoutRef& layout,
      material::TypedMaterialPipelineKey<StandardMaterialKey> key);

  // ---- the bind-group source
  using Param = StandardMaterialBindGroupParam;
  [[nodiscard]] static const char* label() noexcept { return "StandardMaterial"; }
  [[nodiscard]] static kelvra_render::render_resource::BindlessSlabLimit bindless_slab_resource_limit() noexcept;
  // The device has texture and buffer binding arrays, a storage buffer and 768 samplers per stage.
  [[nodiscard]] static bool bindless_supported(const kelvra_render::renderer::RenderDevice& device);
  // The bindless entries when the device supports them and `force_no_bindless` is false, else the
  // 13 entries of a bind group of its own.
  [[nodiscard]] static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice& device, bool force_no_bindless);
  // Built on the first call and copied out afterwards.
  [[nodiscard]] static kelvra_render::render_resource::BindlessDescriptor bindless_descriptor();
  // The uniform's bytes at 0 and, per texture, its view and sampler, or the 2D fallback image's
  // when the texture is absent. Asks to be retried while a texture's image is not prepared, and
  // refuses an image that cannot be sampled as filterable float. The same bindings serve both forms.
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::UnpreparedBindGroup,
                                         kelvra_render::render_resource::AsBindGroupError>
  unprepared_bind_group(const kelvra_render::render_resource::BindGroupLayout& layout,
                        const kelvra_render::renderer::RenderDevice& device, StandardMaterialBindGroupParam& param,
                        bool force_no_bindless) const;
};

}  // namespace kelvra_pbr::pbr_material
