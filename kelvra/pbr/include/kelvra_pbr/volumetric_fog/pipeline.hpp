#pragma once

// The volumetric fog pass's pipeline, module kelvra_pbr::volumetric_fog: the render resource with
// the shader and the four layouts of the pass's own group (group 1), the specialisation key and
// `specialize`, and the two systems `VolumetricFogPlugin` adds to the render sub-app:
// - `init_volumetric_fog_pipeline` (`RenderStartup`): the resource, made once;
// - `prepare_volumetric_fog_pipelines` (`RenderSystems::Prepare`): every fog-enabled view's two
//   pipeline ids, without and with the density texture, once the plane hull is on the GPU.
//
// Group 1's layout is picked by `VolumetricFogBindGroupLayoutKey`: bit 0 for a multisampled depth
// texture, bit 1 for a density texture; its value is the layout's index in
// `volumetric_view_bind_group_layouts`.

#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_shader/shader.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::renderer {
class RenderDevice;
}
namespace platform::gpu {
struct BindGroupLayoutEntry;
}

namespace kelvra_pbr::volumetric_fog {

// The embedded shader's module path: its first segment is the package folder, "kelvra_pbr".
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::volumetric_fog";

// Which of the four group-1 layouts a volume is drawn with.
struct VolumetricFogBindGroupLayoutKey {
  // The view's depth texture is multisampled.
  static constexpr std::uint8_t MULTISAMPLED = 1U << 0;
  // The volume samples a 3D density texture (bindings 2 and 3).
  static constexpr std::uint8_t DENSITY_TEXTURE = 1U << 1;
  static constexpr std::size_t COUNT = 4;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept { return (bits & flag) != 0; }
  // "volumetric lighting view bind group layout", followed for a non-empty key by the words of its
  // flags in parentheses, "multisampled" first, joined by ", ".
  [[nodiscard]] std::string label() const;

  friend constexpr bool operator==(VolumetricFogBindGroupLayoutKey,
                                   VolumetricFogBindGroupLayoutKey) noexcept = default;
};

// The entries of the group-1 layout of `key`, in binding order: 0 the record (dynamic offset, one
// `VolumetricFogUniform`), 1 the depth texture, and with a density texture 2 its 3D view and 3 its
// filtering sampler.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> volumetric_view_bind_group_layout_entries(
    VolumetricFogBindGroupLayoutKey key);

struct VolumetricFogPipelineKeyFlags {
  // The view renders in HDR: an rgba16float target, else rgba8unorm-srgb.
  static constexpr std::uint8_t HDR = 1U << 0;
  // The pipeline samples a density texture.
  static constexpr std::uint8_t DENSITY_TEXTURE = 1U << 1;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept { return (bits & flag) != 0; }
  friend constexpr bool operator==(VolumetricFogPipelineKeyFlags,
                                   VolumetricFogPipelineKeyFlags) noexcept = default;
};

// What changes the pass's pipeline: compared and hashed over all three fields.
struct VolumetricFogPipelineKey {
  // The view's mesh view layout (bit 0: multisampled; prepass bits above it).
  kelvra_pbr::render::mesh_view_bindings::MeshViewLayoutIndex mesh_view_layout_index{};
  // The hull mesh's interned vertex layout; both hulls share the plane's.
  kelvra_mesh::MeshVertexBufferLayoutRef vertex_buffer_layout;
  VolumetricFogPipelineKeyFlags flags{};

  friend bool operator==(const VolumetricFogPipelineKey&, const VolumetricFogPipelineKey&) noexcept = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

// The key of a view: bit 0 of the layout index from MSAA above one sample, the prepass bits (depth
// 2, normal 4, motion vectors 8, deferred 16) from its prepasses, never the transparency bit.
[[nodiscard]] kelvra_pbr::render::mesh_view_bindings::MeshViewLayoutIndex
volumetric_fog_mesh_view_layout_index(kelvra_render::view::Msaa msaa, bool normal_prepass, bool depth_prepass,
                                      bool motion_vector_prepass, bool deferred_prepass) noexcept;

// Render-world resource, made once at render start and never rebuilt.
struct VolumetricFogPipeline {
  // "volumetric_fog.wgsl" from the embedded source; the handle keeps it loaded.
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
  // Shared with the render world's `MeshPipelineViewLayouts`.
  kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts mesh_view_layouts;
  // Group 1's layouts, indexed by `VolumetricFogBindGroupLayoutKey::bits`.
  std::array<kelvra_render::render_resource::BindGroupLayout, VolumetricFogBindGroupLayoutKey::COUNT>
      volumetric_view_bind_group_layouts;

  // The four layouts from the device; the rest as given.
  [[nodiscard]] static VolumetricFogPipeline create(
      const kelvra_render::renderer::RenderDevice& device,
      kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts mesh_view_layouts,
      kelvra_asset::Handle<kelvra_shader::Shader> shader);

  using Key = VolumetricFogPipelineKey;
  // "volumetric lighting pipeline": group 0 the key's main mesh view layout, group 1 the layout of
  // the key's multisample and density bits; the hull's positions at location 0; defs
  // "SHADOW_FILTER_METHOD_HARDWARE_2X2", then "MULTISAMPLED" and "DENSITY_TEXTURE" where they
  // apply; back faces culled, no depth test, one sample; one target blended as colour + destination
  // x (1 - alpha), destination alpha kept. A hull layout without positions stops the program with
  // "Failed to get vertex layout for volumetric fog hull", a layout index of 64 or more with the
  // index's bounds.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(
      const VolumetricFogPipelineKey& key) const;
};

// Render start-up: loads "volumetric_fog.wgsl" from the embedded source and queues the insertion
// of `VolumetricFogPipeline`.
void init_volumetric_fog_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts> mesh_view_layouts,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

using VolumetricFogPipelineViews =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 const kelvra_render::view::Msaa&,
                                 kelvra_ecs::Has<kelvra_core_pipeline::prepass::NormalPrepass>,
                                 kelvra_ecs::Has<kelvra_core_pipeline::prepass::DepthPrepass>,
                                 kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>,
                                 kelvra_ecs::Has<kelvra_core_pipeline::prepass::DeferredPrepass>>,
                      kelvra_ecs::With<kelvra_light::VolumetricFog>>;

// Once the plane hull is prepared on the GPU, every view with `VolumetricFog` gets its
// `ViewVolumetricFogPipelines`: both pipelines of its key, each queued the first time its key is
// seen. Before that, no view is touched.
void prepare_volumetric_fog_pipelines(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<VolumetricFogPipeline>>
        pipelines,
    kelvra_ecs::Res<VolumetricFogPipeline> volumetric_lighting_pipeline,
    kelvra_ecs::Res<FogAssets> fog_assets, VolumetricFogPipelineViews views,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> meshes);

}  // namespace kelvra_pbr::volumetric_fog
