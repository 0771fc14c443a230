// The volumetric fog pass's pipeline resource, its specialisation per view and volume kind, and the
// per-frame preparation of each fog-enabled view's two pipelines.

#include "kelvra_pbr/volumetric_fog/pipeline.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace kelvra_pbr::volumetric_fog {

namespace volumetric_fog_pipeline {

constexpr const char* LAYOUT_LABEL = "volumetric lighting view bind group layout";
constexpr const char* PIPELINE_LABEL = "volumetric lighting pipeline";
constexpr const char* MISSING_POSITIONS = "Failed to get vertex layout for volumetric fog hull";

}  // namespace volumetric_fog_pipeline

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_pbr::render::mesh_view_bindings::MeshViewLayoutIndex;

// With both bits set the label reads "volumetric lighting view bind group layout (multisampled,
// density texture)"; with none it is the bare text without parentheses.
std::string VolumetricFogBindGroupLayoutKey::label() const {
  if (bits == 0) return volumetric_fog_pipeline::LAYOUT_LABEL;
  std::string words;
  if (contains(MULTISAMPLED)) words += "multisampled";
  if (contains(DENSITY_TEXTURE)) words += words.empty() ? "density texture" : ", density texture";
  return fmt::format("{} ({})", volumetric_fog_pipeline::LAYOUT_LABEL, words);
}

// The bind group built in the node must list the same bindings for the same key: 0 and 1 in every
// case, 2 and 3 only with a density texture.
std::vector<gpu::BindGroupLayoutEntry> volumetric_view_bind_group_layout_entries(
    VolumetricFogBindGroupLayoutKey key) {
  constexpr gpu::ShaderStages FRAGMENT = gpu::ShaderStages::FRAGMENT;
  // Binding 0 has a dynamic offset, so one buffer can serve all volumes, and it is the only entry
  // the vertex stage sees as well. Binding 1 is the view's depth, whose multisampled flag must
  // equal that of the texture bound.
  std::vector<gpu::BindGroupLayoutEntry> entries{
      {0, gpu::ShaderStages::VERTEX | FRAGMENT,
       gpu::BindingType::uniform_buffer(true, VOLUMETRIC_FOG_UNIFORM_SIZE), std::nullopt},
      {1, FRAGMENT,
       gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2,
                                 key.contains(VolumetricFogBindGroupLayoutKey::MULTISAMPLED)),
       std::nullopt},
  };
  if (key.contains(VolumetricFogBindGroupLayoutKey::DENSITY_TEXTURE)) {
    entries.push_back(
        {2, FRAGMENT,
         gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D3, false),
         std::nullopt});
    // The filtering sampler goes with the float 3D texture above; the two are added together or
    // not at all.
    entries.push_back(
        {3, FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt});
  }
  return entries;
}

// The layout index fills the low eight bits and the flags start at bit 8, so they cannot overlap:
// index 3 with flags 1 packs to 3 + 256 = 259. The vertex layout is mixed in through its own hash.
std::uint64_t VolumetricFogPipelineKey::fixed_hash() const noexcept {
  const std::uint64_t bits = std::uint64_t{mesh_view_layout_index.bits} | (std::uint64_t{flags.bits} << 8U);
  return platform::base::hash_combine(platform::base::hash_u64(bits), vertex_buffer_layout.fixed_hash());
}

// The four prepass arguments are all bool, so the compiler cannot catch a swapped pair; note that
// normal comes before depth. The result is used as an index into the mesh view layouts.
MeshViewLayoutIndex volumetric_fog_mesh_view_layout_index(kelvra_render::view::Msaa msaa, bool normal_prepass,
                                                          bool depth_prepass, bool motion_vector_prepass,
                                                          bool deferred_prepass) noexcept {
  std::uint8_t bits = 0;
  if (msaa.samples() > 1) bits |= MeshViewLayoutIndex::MULTISAMPLED;
  if (depth_prepass) bits |= MeshViewLayoutIndex::DEPTH_PREPASS;
  if (normal_prepass) bits |= MeshViewLayoutIndex::NORMAL_PREPASS;
  if (motion_vector_prepass) bits |= MeshViewLayoutIndex::MOTION_VECTOR_PREPASS;
  if (deferred_prepass) bits |= MeshViewLayoutIndex::DEFERRED_PREPASS;
  return MeshViewLayoutIndex{bits};
}

// The layouts are created in the order of their key bits, 0 to 3, so that a key's bits can index
// the array directly. A further key bit would double the number of layouts needed here.
VolumetricFogPipeline VolumetricFogPipeline::create(
    const kelvra_render::renderer::RenderDevice& device,
    kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts mesh_view_layouts,
    kelvra_asset::Handle<kelvra_shader::Shader> shader) {
  const auto layout = [&](std::uint8_t bits) {
    const VolumetricFogBindGroupLayoutKey key{bits};
    gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.label = key.label();
    descriptor.entries = volumetric_view_bind_group_layout_entries(key);
    return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
  };
  return VolumetricFogPipeline{
      std::move(shader), std::move(mesh_view_layouts), {layout(0), layout(1), layout(2), layout(3)}};
}

// Everything that varies between pipelines has to come from the key; two views with equal keys can
// then share one pipeline.
rr::RenderPipelineDescriptor VolumetricFogPipeline::specialize(const VolumetricFogPipelineKey& key) const {
  // Every shadow test of the march is one hardware comparison sample, whatever the view's filtering.
  std::vector<kelvra_shader::ShaderDefVal> shader_defs{
      kelvra_shader::ShaderDefVal("SHADOW_FILTER_METHOD_HARDWARE_2X2")};

  // Positions are the sole attribute requested, at shader location 0. A hull mesh may carry
  // others, but it must have positions, or this panics.
  const kelvra_mesh::VertexAttributeDescriptor positions[] = {
      kelvra_mesh::Mesh::ATTRIBUTE_POSITION.at_shader_location(0)};
  auto vertex_layout = key.vertex_buffer_layout.get_layout(positions);
  if (!vertex_layout) platform::base::panic(volumetric_fog_pipeline::MISSING_POSITIONS);

  // Each condition sets a shader define and a layout bit together. They must stay paired, since
  // the shader declares its bindings by the define and the layout supplies them by the bit.
  std::uint8_t layout_bits = 0;
  if (key.mesh_view_layout_index.contains(MeshViewLayoutIndex::MULTISAMPLED)) {
    shader_defs.emplace_back("MULTISAMPLED");
    layout_bits |= VolumetricFogBindGroupLayoutKey::MULTISAMPLED;
  }
  if (key.flags.contains(VolumetricFogPipelineKeyFlags::DENSITY_TEXTURE)) {
    shader_defs.emplace_back("DENSITY_TEXTURE");
    layout_bits |= VolumetricFogBindGroupLayoutKey::DENSITY_TEXTURE;
  }

  const std::uint8_t index = key.mesh_view_layout_index.bits;
  // Checked before the layouts are indexed below: with 64 layouts, for example, 63 is the last
  // index accepted and 64 panics.
  if (index >= mesh_view_layouts.size()) {
    platform::base::panic(fmt::format("index out of bounds: the len is {} but the index is {}",
                                      mesh_view_layouts.size(), index));
  }

  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = volumetric_fog_pipeline::PIPELINE_LABEL;
  // The order fixes the group numbers: the mesh view's main group is 0 and the fog's own group is
  // 1, as the node binds them.
  descriptor.layout = {mesh_view_layouts[key.mesh_view_layout_index].main_layout,
                       volumetric_view_bind_group_layouts[layout_bits]};
  descriptor.vertex.shader = shader;
  // The defines are copied here because the fragment stage below moves the vector away; both
  // stages need the same set.
  descriptor.vertex.shader_defs = shader_defs;
  descriptor.vertex.buffers.push_back(std::move(*vertex_layout));
  // Back faces are culled, so a closed convex hull covers a pixel at most once and its fog is not
  // blended twice. Seen from inside, such a hull would cover nothing.
  descriptor.primitive = gpu::PrimitiveState{gpu::PrimitiveTopology::TriangleList,
                                             std::nullopt,
                                             gpu::FrontFace::Ccw,
                                             gpu::Face::Back,
                                             false,
                                             gpu::PolygonMode::Fill,
                                             false};
  descriptor.depth_stencil = std::nullopt;
  // One sample even for a multisampled view, because the pass draws to a single-sampled target.
  // Multisampling changes just how the depth texture is bound and read. The absent depth state
  // likewise matches a pass without a depth attachment.
  descriptor.multisample = gpu::MultisampleState{1, ~0ULL, false};

  rr::FragmentState fragment;
  fragment.shader = shader;
  fragment.shader_defs = std::move(shader_defs);
  // The scattered light is added over what the main passes drew, dimmed by the fog's opacity; the
  // target's alpha is left as it was.
  const gpu::BlendState blend{
      gpu::BlendComponent{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                          gpu::BlendOperation::Add},
      gpu::BlendComponent{gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
  // The format must equal that of the view's main texture, so HDR is part of the key. As an
  // example of the blend, a source of 0.3 with alpha 0.25 over a target of 0.8 gives 0.3 + 0.8 *
  // 0.75 = 0.9.
  fragment.targets.push_back(gpu::ColorTargetState{key.flags.contains(VolumetricFogPipelineKeyFlags::HDR)
                                                       ? gpu::TextureFormat::Rgba16Float
                                                       : gpu::TextureFormat::Rgba8UnormSrgb,
                                                   blend, gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

void init_volumetric_fog_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts> mesh_view_layouts,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  auto shader = asset_server->load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, SHADER_FILE));
  // The mesh view layouts are passed by value, so the fog pipeline keeps its own copy. The
  // insertion is a queued command: the resource exists only once the commands are applied.
  commands.insert_resource(
      VolumetricFogPipeline::create(*render_device, *mesh_view_layouts, std::move(shader)));
}

void prepare_volumetric_fog_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<rr::SpecializedRenderPipelines<VolumetricFogPipeline>> pipelines,
    kelvra_ecs::Res<VolumetricFogPipeline> volumetric_lighting_pipeline,
    kelvra_ecs::Res<FogAssets> fog_assets, VolumetricFogPipelineViews views,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> meshes) {
  // Every pipeline takes its vertex layout from the plane; the cube is built with the same one.
  const kelvra_render::mesh::RenderMesh* plane = meshes->get(fog_assets->plane_mesh.id());
  // Until the plane has its render form there is no vertex layout to build a key from, so no view
  // gets pipelines in this run.
  if (plane == nullptr) return;

  for (auto [entity, view, msaa, normal_prepass, depth_prepass, motion_vector_prepass, deferred_prepass] :
       views.iter()) {
    VolumetricFogPipelineKey key{
        volumetric_fog_mesh_view_layout_index(msaa, normal_prepass, depth_prepass, motion_vector_prepass,
                                              deferred_prepass),
        plane->layout,
        VolumetricFogPipelineKeyFlags{view.hdr ? VolumetricFogPipelineKeyFlags::HDR : std::uint8_t{0}}};
    // Specialised before the density flag is added, since the same key object is reused for the
    // second pipeline. The two keys thus differ in that one flag and share the view's HDR and
    // layout bits.
    const rr::CachedRenderPipelineId textureless =
        pipelines->specialize(*pipeline_cache, *volumetric_lighting_pipeline, key);
    key.flags.bits |= VolumetricFogPipelineKeyFlags::DENSITY_TEXTURE;
    const rr::CachedRenderPipelineId textured =
        pipelines->specialize(*pipeline_cache, *volumetric_lighting_pipeline, key);
    // Both ids are stored for every view, whichever kinds of volume it has, and the node picks one
    // per volume. An id may name a pipeline that is not ready yet, which the node checks for when
    // it looks it up.
    commands.entity(entity).insert(ViewVolumetricFogPipelines{textureless, textured});
  }
}

}  // namespace kelvra_pbr::volumetric_fog
