#pragma once

// The bind group layouts of group 2 of the mesh pipelines, module kelvra_pbr::render::mesh.
//
// Group 2 carries a draw's per-mesh data: binding 0 the per-instance `MeshUniform` records, 1 and 6
// this and last frame's joint matrices, 2 and 7 this and last frame's morph weights, 3 the morph
// target displacements, 4 and 5 the lightmaps and their samplers. Eight layouts cover the kinds of
// mesh (plain, lightmapped, skinned, morphed, both) with and without the previous-frame bindings
// motion vectors need; they are made once with `MeshPipeline`, and each has a maker of its bind
// groups. Kept apart from the per-frame bind groups (mesh_bind_groups.hpp) so that the pipeline's
// header stays small.

#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <platform/gpu/descriptors.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::render_resource {
class Buffer;
class TextureView;
}  // namespace kelvra_render::render_resource

namespace kelvra_pbr::lightmap {
struct LightmapSlab;
}  // namespace kelvra_pbr::lightmap

namespace kelvra_pbr::render::mesh {

// Bytes of one joint-matrix window (256 matrices) and of one morph-weight window (64 floats).
inline constexpr std::uint64_t JOINT_BUFFER_WINDOW_BYTES = 16384;
inline constexpr std::uint64_t MORPH_WEIGHTS_WINDOW_BYTES = 256;
// Lightmaps bound at once from a slab where binding arrays are usable.
inline constexpr std::uint32_t LIGHTMAPS_PER_BINDING_ARRAY = 4;

// The binding slots of group 2.
namespace mesh_binding {
inline constexpr std::uint32_t MODEL = 0;
inline constexpr std::uint32_t SKIN = 1;
inline constexpr std::uint32_t WEIGHTS = 2;
inline constexpr std::uint32_t TARGETS = 3;
inline constexpr std::uint32_t LIGHTMAPS_TEXTURE_VIEW = 4;
inline constexpr std::uint32_t LIGHTMAPS_SAMPLER = 5;
inline constexpr std::uint32_t PREVIOUS_SKIN = 6;
inline constexpr std::uint32_t PREVIOUS_WEIGHTS = 7;
}  // namespace mesh_binding

// The entry of binding 0: a uniform buffer with a dynamic offset and room for one record where the
// device allows no storage buffers, else a read-only storage buffer.
[[nodiscard]] platform::gpu::BindGroupLayoutEntry model_layout_entry(
    const kelvra_render::renderer::RenderDevice& device);

// The eight layouts of group 2, in field order. Copies share them.
struct MeshLayouts {
  // Binding 0.
  kelvra_render::render_resource::BindGroupLayout model_only;
  // Bindings 0, 4 and 5.
  kelvra_render::render_resource::BindGroupLayout lightmapped;
  // Bindings 0 and 1.
  kelvra_render::render_resource::BindGroupLayout skinned;
  // Bindings 0, 1 and 6.
  kelvra_render::render_resource::BindGroupLayout skinned_motion;
  // Bindings 0, 2 and 3.
  kelvra_render::render_resource::BindGroupLayout morphed;
  // Bindings 0, 2, 3 and 7.
  kelvra_render::render_resource::BindGroupLayout morphed_motion;
  // Bindings 0 to 3.
  kelvra_render::render_resource::BindGroupLayout morphed_skinned;
  // Bindings 0 to 3, 6 and 7.
  kelvra_render::render_resource::BindGroupLayout morphed_skinned_motion;

  // Makes the eight layouts on `device`. The form of binding 0 follows the device's storage-buffer
  // limit, that of the joint bindings the process-wide skin mode, the lightmap counts whether
  // binding arrays are usable.
  [[nodiscard]] static MeshLayouts create(const kelvra_render::renderer::RenderDevice& device,
                                          const kelvra_render::renderer::RenderAdapter& adapter);
  // The descriptors `create` makes the layouts from, in field order.
  [[nodiscard]] static std::array<platform::gpu::BindGroupLayoutDescriptor, 8> descriptors(
      const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter);

  // ---- Bind group makers: `model` is binding 0's resource; joint buffers are bound from 0 as one
  // window in uniform mode, else whole; weight buffers from 0 as one window.
  [[nodiscard]] kelvra_render::render_resource::BindGroup model_only_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model) const;
  // With `bindless_lightmaps`, every view and sampler of the slab as arrays; else the first
  // lightmap's view and sampler.
  [[nodiscard]] kelvra_render::render_resource::BindGroup lightmapped_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model,
      const kelvra_pbr::lightmap::LightmapSlab& slab, bool bindless_lightmaps) const;
  [[nodiscard]] kelvra_render::render_resource::BindGroup skinned_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model,
      const kelvra_render::render_resource::Buffer& current_skin) const;
  [[nodiscard]] kelvra_render::render_resource::BindGroup skinned_motion_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model,
      const kelvra_render::render_resource::Buffer& current_skin,
      const kelvra_render::render_resource::Buffer& prev_skin) const;
  [[nodiscard]] kelvra_render::render_resource::BindGroup morphed_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model,
      const kelvra_render::render_resource::Buffer& current_weights,
      const kelvra_render::render_resource::TextureView& targets) const;
  [[nodiscard]] kelvra_render::render_resource::BindGroup morphed_motion_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model,
      const kelvra_render::render_resource::Buffer& current_weights,
      const kelvra_render::render_resource::TextureView& targets,
      const kelvra_render::render_resource::Buffer& prev_weights) const;
  [[nodiscard]] kelvra_render::render_resource::BindGroup morphed_skinned_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model,
      const kelvra_render::render_resource::Buffer& current_skin,
      const kelvra_render::render_resource::Buffer& current_weights,
      const kelvra_render::render_resource::TextureView& targets) const;
  [[nodiscard]] kelvra_render::render_resource::BindGroup morphed_skinned_motion_bind_group(
      const kelvra_render::renderer::RenderDevice& device, const platform::gpu::BindingResource& model,
      const kelvra_render::render_resource::Buffer& current_skin,
      const kelvra_render::render_resource::Buffer& current_weights,
      const kelvra_render::render_resource::TextureView& targets,
      const kelvra_render::render_resource::Buffer& prev_skin,
      const kelvra_render::render_resource::Buffer& prev_weights) const;
};

}  // namespace kelvra_pbr::render::mesh
