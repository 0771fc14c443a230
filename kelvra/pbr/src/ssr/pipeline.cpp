// The reflection pass's pipeline resource, its specialisation, the graph edges of its node and the
// two per-frame preparation systems.

#include "kelvra_pbr/ssr/pipeline.hpp"

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/light_probe/binding_arrays.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace kelvra_pbr::ssr {

namespace ssr_pipeline_detail {

constexpr const char* LAYOUT_LABEL = "SSR bind group layout";
constexpr const char* PIPELINE_LABEL = "SSR pipeline";

// Clamping on all axes keeps a lookup just past the screen on the nearest edge: u = 1.02 reads the
// last column, where a repeating sampler would wrap round to the left side. The filter argument
// governs magnification and minification only, while mip selection stays nearest for all of them.
platform::gpu::SamplerDescriptor clamped_sampler(const char* label, platform::gpu::FilterMode filter) {
  platform::gpu::SamplerDescriptor descriptor;
  descriptor.label = label;
  descriptor.address_mode_u = platform::gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_v = platform::gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_w = platform::gpu::AddressMode::ClampToEdge;
  descriptor.mag_filter = filter;
  descriptor.min_filter = filter;
  descriptor.mipmap_filter = platform::gpu::FilterMode::Nearest;
  descriptor.lod_min_clamp = 0.0F;
  // A range of 0 to 32 cuts off no mip in practice, since 32 levels would need a texture more than
  // two billion texels wide.
  descriptor.lod_max_clamp = 32.0F;
  descriptor.anisotropy_clamp = 1;
  return descriptor;
}

}  // namespace ssr_pipeline_detail

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using render::mesh_view_bindings::MeshViewLayoutIndex;

// Combines the view's traits into the key that selects a pipeline variant. Depth and deferred bits
// are set unconditionally because the settings component requires both prepasses; the other two
// depend on the view. A view with motion vectors but no normals gets the depth, deferred and
// motion vector bits. The bits must describe the view's real prepasses, or the chosen layout will
// not fit its mesh view bind group.
ScreenSpaceReflectionsPipelineKey ssr_pipeline_key(bool hdr, bool has_environment_maps, bool normal_prepass,
                                                   bool motion_vector_prepass) {
  std::uint8_t bits = MeshViewLayoutIndex::DEPTH_PREPASS | MeshViewLayoutIndex::DEFERRED_PREPASS;
  if (normal_prepass) bits |= MeshViewLayoutIndex::NORMAL_PREPASS;
  if (motion_vector_prepass) bits |= MeshViewLayoutIndex::MOTION_VECTOR_PREPASS;
  return ScreenSpaceReflectionsPipelineKey{MeshViewLayoutIndex{bits}, hdr, has_environment_maps};
}

bool is_perspective(const kelvra_render::view::ExtractedView& view) noexcept {
  // A perspective projection derives clip w from view depth, so this element is nonzero, usually
  // -1. An orthographic one leaves w at a constant 1 and has exactly 0 here, which makes the exact
  // comparison sound.
  return view.clip_from_view.z_axis.w != 0.0F;
}

// Slots are the source colour, its sampler, and the linear and nearest depth samplers. The last is
// declared non-filtering and so accepts only the nearest one. ScreenSpaceReflectionsNode::run()
// fills them by the same numbers.
std::vector<gpu::BindGroupLayoutEntry> ssr_bind_group_layout_entries() {
  constexpr gpu::ShaderStages FRAGMENT = gpu::ShaderStages::FRAGMENT;
  return {
      {0, FRAGMENT, gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false),
       std::nullopt},
      {1, FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt},
      {2, FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt},
      {3, FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering), std::nullopt},
  };
}

ScreenSpaceReflectionsPipeline ScreenSpaceReflectionsPipeline::create(
    const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter,
    render::mesh_view_bindings::MeshPipelineViewLayouts mesh_view_layouts,
    kelvra_core_pipeline::FullscreenShader fullscreen_shader, kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader) {
  namespace detail = ssr_pipeline_detail;
  gpu::BindGroupLayoutDescriptor layout;
  layout.label = detail::LAYOUT_LABEL;
  layout.entries = ssr_bind_group_layout_entries();
  rr::BindGroupLayout bind_group_layout(device.gpu_device().create_bind_group_layout(layout));
  // Filled by position, and the three samplers share one type, so their order must follow the
  // field order. Whether binding arrays are usable is worked out once here and stored, which
  // spares specialize() from needing the adapter.
  return ScreenSpaceReflectionsPipeline{
      std::move(mesh_view_layouts),
      or_panic(device.create_sampler(detail::clamped_sampler("SSR color sampler", gpu::FilterMode::Linear))),
      or_panic(device.create_sampler(detail::clamped_sampler("SSR depth linear sampler", gpu::FilterMode::Linear))),
      or_panic(device.create_sampler(detail::clamped_sampler("SSR depth nearest sampler", gpu::FilterMode::Nearest))),
      std::move(bind_group_layout),
      light_probe::binding_arrays_are_usable(device, adapter),
      std::move(fullscreen_shader),
      std::move(fragment_shader)};
}

// Turns a key into a complete pipeline description. The prepass bits choose the mesh view layouts,
// the environment map flag adds a shader definition, and the HDR flag picks the target format.
rr::RenderPipelineDescriptor ScreenSpaceReflectionsPipeline::specialize(ScreenSpaceReflectionsPipelineKey key) const {
  const std::uint8_t index = key.mesh_pipeline_view_key.bits;
  // The raw bits serve as an index, so with N layouts the valid values are 0 to N - 1. A key
  // beyond that stops here with a message instead of reading past the end.
  if (index >= mesh_view_layouts.size()) {
    platform::base::panic(
        fmt::format("index out of bounds: the len is {} but the index is {}", mesh_view_layouts.size(), index));
  }
  const render::mesh_view_bindings::MeshPipelineViewLayout& view_layout = mesh_view_layouts[key.mesh_pipeline_view_key];

  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = ssr_pipeline_detail::PIPELINE_LABEL;
  // The position in this list is the group number seen by the shader: the view's main bindings are
  // 0, its binding arrays 1 and the reflection bindings 2.
  descriptor.layout = {view_layout.main_layout, view_layout.binding_array_layout, bind_group_layout};
  descriptor.vertex = fullscreen_shader.to_vertex_state();
  descriptor.primitive = gpu::PrimitiveState{};
  descriptor.depth_stencil = std::nullopt;
  // One sample with all mask bits set. This and the absent depth state have to match the node's
  // render pass, which has neither a resolve target nor a depth attachment.
  descriptor.multisample = gpu::MultisampleState{1, ~0ULL, false};

  rr::FragmentState fragment;
  fragment.shader = fragment_shader;
  // These mirror the bits that ssr_pipeline_key() always sets, so that the shader's declarations
  // agree with the layout chosen above.
  fragment.shader_defs = {kelvra_shader::ShaderDefVal("DEPTH_PREPASS"), kelvra_shader::ShaderDefVal("DEFERRED_PREPASS"),
                          kelvra_shader::ShaderDefVal("SCREEN_SPACE_REFLECTIONS")};
  if (key.has_environment_maps) fragment.shader_defs.emplace_back("ENVIRONMENT_MAP");
  // Depends on the device and not on the view, so it is the same for every variant and needs no
  // place in the key.
  if (binding_arrays_are_usable) fragment.shader_defs.emplace_back("MULTIPLE_LIGHT_PROBES_IN_ARRAY");
  // The format must equal that of the view's post-process texture, hence the HDR flag in the key.
  // With no blend state the output overwrites the target.
  fragment.targets.push_back(gpu::ColorTargetState{
      key.is_hdr ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Rgba8UnormSrgb, std::nullopt,
      gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

// Loads the fragment shader and builds the pipeline resource. It is inserted through commands, so
// it becomes visible once they are applied and not while this system runs.
void init_screen_space_reflections_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> render_adapter,
    kelvra_ecs::Res<render::mesh_view_bindings::MeshPipelineViewLayouts> mesh_view_layouts,
    kelvra_ecs::Res<kelvra_core_pipeline::FullscreenShader> fullscreen_shader,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  auto fragment_shader = asset_server->load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, SSR_SHADER_FILE));
  commands.insert_resource(ScreenSpaceReflectionsPipeline::create(
      *render_device, *render_adapter, *mesh_view_layouts, *fullscreen_shader, std::move(fragment_shader)));
}

// Orders the reflection node after deferred lighting, where that exists, and before the opaque
// pass. The reflection node must already be in the 3D graph.
void add_screen_space_reflections_render_graph_edges(
    kelvra_ecs::ResMut<kelvra_render::render_graph::RenderGraph> render_graph) {
  using graph::NodePbr;
  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  kelvra_render::render_graph::RenderGraph& core_3d = render_graph->sub_graph_mut(Core3d{});
  core_3d.add_node_edge(NodePbr(NodePbr::ScreenSpaceReflections), Node3d(Node3d::MainOpaquePass));
  // The lighting node is optional, and an edge needs both of its ends. The test sees only nodes
  // added so far, so deferred lighting has to be registered before this system runs for the edge
  // to be made.
  if (core_3d.get_node_state(NodePbr(NodePbr::DeferredLightingPass))) {
    core_3d.add_node_edge(NodePbr(NodePbr::DeferredLightingPass), NodePbr(NodePbr::ScreenSpaceReflections));
  }
}

void prepare_ssr_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<rr::SpecializedRenderPipelines<ScreenSpaceReflectionsPipeline>> pipelines,
    kelvra_ecs::Res<ScreenSpaceReflectionsPipeline> ssr_pipeline, SsrPipelineViews views) {
  for (auto [entity, view, has_environment_maps, normal_prepass, motion_vector_prepass] : views.iter()) {
    // Orthographic views are passed over and receive no pipeline id here.
    if (!is_perspective(view)) continue;
    const ScreenSpaceReflectionsPipelineKey key =
        ssr_pipeline_key(view.hdr, has_environment_maps, normal_prepass, motion_vector_prepass);
    // Only an id is stored on the view. The pipeline behind it may not be ready yet, which the
    // node handles by skipping the draw.
    commands.entity(entity).insert(
        ScreenSpaceReflectionsPipelineId{pipelines->specialize(*pipeline_cache, *ssr_pipeline, key)});
  }
}

// Writes each view's settings into one shared uniform buffer and records on the view where they
// landed.
void prepare_ssr_settings(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Option<const ScreenSpaceReflectionsUniform&>>,
                      kelvra_ecs::With<kelvra_render::view::ExtractedView>>
        views,
    kelvra_ecs::ResMut<ScreenSpaceReflectionsBuffer> ssr_buffer,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue) {
  std::size_t count = 0;
  // The writer wants its capacity up front, so the views are walked twice. The count includes
  // views without settings and is thus an upper bound: with three views of which one has settings,
  // it asks for three places and writes one.
  for ([[maybe_unused]] auto item : views.iter()) ++count;
  auto writer = ssr_buffer->uniforms.get_writer(count, *render_device, *render_queue);
  // Without a writer no view is given an offset in this run.
  if (!writer) return;
  for (auto [entity, uniform] : views.iter()) {
    // A view without settings still gets the offset component, with 0 as a filler, so a query that
    // asks for the offset matches it too. The value 0 therefore says nothing about whether
    // reflections are enabled.
    const std::uint32_t offset = uniform != nullptr ? writer->write(*uniform) : 0U;
    commands.entity(entity).insert(ViewScreenSpaceReflectionsUniformOffset{offset});
  }
}

}  // namespace kelvra_pbr::ssr
