#pragma once

// The mesh pipeline, module kelvra_pbr::render::mesh.
//
// `MeshPipeline` is the render-world resource every 3D mesh pipeline variant is built from: the 64
// view layouts (groups 0 and 1), the eight mesh layouts (group 2), the mesh shader, a white
// placeholder image, the per-object batch size and the device facts that select shader paths.
// `specialize` turns a `MeshPipelineKey` and a mesh's vertex layout into a full pipeline
// description; material pipelines start from it and replace shaders or add groups of their own.
//
// This header is included widely, so it declares what it can instead of including it: the key is in
// mesh_pipeline_key.hpp, the descriptor types in kelvra_render/render_resource/.

#include "kelvra_pbr/render/mesh_batch_data.hpp"
#include "kelvra_pbr/render/mesh_layouts.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include <kelvra_asset/handle.hpp>
#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_mesh {
class MeshVertexBufferLayoutRef;
struct VertexAttributeDescriptor;
}  // namespace kelvra_mesh

namespace kelvra_shader::shader {
struct Shader;
}  // namespace kelvra_shader::shader
namespace kelvra_shader::shader_cache {
class ShaderDefVal;
}  // namespace kelvra_shader::shader_cache
namespace kelvra_shader {
using shader::Shader;
using shader_cache::ShaderDefVal;
}  // namespace kelvra_shader

namespace kelvra_render::render_resource {
struct RenderPipelineDescriptor;
struct SpecializedMeshPipelineError;
}  // namespace kelvra_render::render_resource

namespace kelvra_render::render_resource::texture {
struct DefaultImageSampler;
}  // namespace kelvra_render::render_resource::texture

namespace kelvra_render::renderer {
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::texture::gpu_image {
struct GpuImage;
}  // namespace kelvra_render::texture::gpu_image

namespace kelvra_pbr::render::mesh {

struct MeshPipelineKey;

// The shader definition of each tonemapping method (by the key's method field) and of each shadow
// filter (by its field; 3 has none).
inline constexpr std::array<const char*, 8> TONEMAP_METHOD_DEFS = {
    "TONEMAP_METHOD_NONE",      "TONEMAP_METHOD_REINHARD",
    "TONEMAP_METHOD_REINHARD_LUMINANCE", "TONEMAP_METHOD_ACES_FITTED",
    "TONEMAP_METHOD_AGX",       "TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM",
    "TONEMAP_METHOD_TONY_MC_MAPFACE", "TONEMAP_METHOD_BLENDER_FILMIC"};
inline constexpr std::array<const char*, 3> SHADOW_FILTER_METHOD_DEFS = {
    "SHADOW_FILTER_METHOD_HARDWARE_2X2", "SHADOW_FILTER_METHOD_GAUSSIAN", "SHADOW_FILTER_METHOD_TEMPORAL"};
// Bindings 18 and 19 of the view group: the tonemapping lookup texture and its sampler.
inline constexpr std::uint32_t TONEMAPPING_LUT_TEXTURE_BINDING = 18;
inline constexpr std::uint32_t TONEMAPPING_LUT_SAMPLER_BINDING = 19;

// The mesh view layout a pipeline of `key` binds: multisampling, the four prepass bits and
// order-independent transparency.
[[nodiscard]] mesh_view_bindings::MeshViewLayoutIndex view_layout_index(const MeshPipelineKey& key);

// First shader location of the joint attributes in the mesh pipeline (the prepass uses 5).
inline constexpr std::uint32_t MESH_PIPELINE_JOINT_LOCATION = 6;

// It is also the batch-data provider of every mesh phase: the hooks and types of its base.
struct MeshPipeline : MeshPipelineBatchData {
  using Key = MeshPipelineKey;

  // The same layouts as the `MeshPipelineViewLayouts` resource.
  mesh_view_bindings::MeshPipelineViewLayouts view_layouts;
  // Texture, view and sampler of the default image (one opaque white texel).
  std::shared_ptr<const kelvra_render::texture::gpu_image::GpuImage> dummy_white_gpu_image;
  // Read-only storage or uniform: how the cluster tables are bound on this device.
  platform::gpu::BindingType clustered_forward_buffer_binding_type;
  MeshLayouts mesh_layouts;
  // The embedded "mesh.wgsl".
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
  // `MeshUniform` records per uniform batch; absent where the records live in a storage buffer.
  std::optional<std::uint32_t> per_object_buffer_batch_size;
  bool binding_arrays_are_usable = false;
  bool clustered_decals_are_usable = false;
  bool skins_use_uniform_buffers = false;

  // Every field, in declaration order.
  MeshPipeline(mesh_view_bindings::MeshPipelineViewLayouts view_layouts,
               std::shared_ptr<const kelvra_render::texture::gpu_image::GpuImage> dummy_white_gpu_image,
               platform::gpu::BindingType clustered_forward_buffer_binding_type, MeshLayouts mesh_layouts,
               kelvra_asset::Handle<kelvra_shader::Shader> shader, std::optional<std::uint32_t> per_object_buffer_batch_size,
               bool binding_arrays_are_usable, bool clustered_decals_are_usable, bool skins_use_uniform_buffers);

  // Builds the resource from `RenderDevice`, `RenderAdapter`, `DefaultImageSampler`, `RenderQueue`,
  // `MeshPipelineViewLayouts` and the asset server of `world` (each missing one is the world's
  // missing-resource panic). Copies share layouts, textures and the shader.
  [[nodiscard]] static MeshPipeline from_world(kelvra_ecs::World& world);

  // The pipeline description of `key` for a mesh of `layout`: definitions, attributes, groups 0 to 2
  // and the fixed-function state. Fails only when the vertex layout cannot be built.
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::RenderPipelineDescriptor,
                                         kelvra_render::render_resource::SpecializedMeshPipelineError>
  specialize(const MeshPipelineKey& key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) const;
};

// The GPU form of `image` for the placeholder: its texture, the default sampler unless the image has
// its own, its pixels written through `queue` when the format has a pixel size (panics with "Image
// was created without data" when it then has none), and the default view.
[[nodiscard]] kelvra_render::texture::gpu_image::GpuImage dummy_gpu_image(
    const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderQueue& queue,
    const kelvra_render::render_resource::texture::DefaultImageSampler& default_sampler,
    const kelvra_image::image::Image& image);

// Adds the skinning and morph definitions and joint attributes of a mesh of `layout` under `key`,
// the joints at shader locations `offset` and `offset` + 1, and answers its group-2 layout. A mesh is
// skinned only with both joint attributes; morphed with MORPH_TARGETS in the key.
[[nodiscard]] kelvra_render::render_resource::BindGroupLayout setup_morph_and_skinning_defs(
    const MeshLayouts& mesh_layouts, const kelvra_mesh::MeshVertexBufferLayoutRef& layout, std::uint32_t offset,
    const MeshPipelineKey& key, std::vector<kelvra_shader::ShaderDefVal>& shader_defs,
    std::vector<kelvra_mesh::VertexAttributeDescriptor>& vertex_attributes, bool skins_use_uniform_buffers);

}  // namespace kelvra_pbr::render::mesh
