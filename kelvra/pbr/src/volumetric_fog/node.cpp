/*
 * Records the volumetric fog of one view into the frame's command encoder. The node's run looks up
 * the view's two pipelines and the buffer of per-volume records, and gives up quietly for this
 * frame if one is not ready. Otherwise it bundles references to all it needs and hands them to a
 * helper, which opens one render pass per volume. Each volume picks its hull, pipeline and bind
 * group there, and selects its own record through a dynamic offset. The pipelines and the records
 * must therefore have been prepared before the node runs.
 */
#include "kelvra_pbr/volumetric_fog/node.hpp"

#include "kelvra_pbr/volumetric_fog/pipeline.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/buffer_slice.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace kelvra_pbr::volumetric_fog::render {

namespace volumetric_fog_node {

constexpr char GROUP_LABEL[] = "volumetric_lighting";  // NOLINT(modernize-avoid-c-arrays): a span name
constexpr const char* PASS_LABEL = "volumetric lighting pass";

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::mesh::RenderMesh;
using kelvra_render::render_asset::RenderAssets;
using kelvra_render::texture::GpuImage;

// What every volume of one view is drawn with.
struct ViewDraw {
  // All members are references, so a ViewDraw must not outlive the resources and the view it was
  // built from; run keeps it on the stack for one call.
  const VolumetricFogNode::ViewQuery& view;
  const rr::RenderPipeline& textureless;
  const rr::RenderPipeline& textured;
  const gpu::BindingResource& records;
  const VolumetricFogPipeline& pipeline;
  const RenderAssets<GpuImage>& images;
  const kelvra_render::mesh::allocator::MeshAllocator& mesh_allocator;
  const FogAssets& fog_assets;
  const RenderAssets<RenderMesh>& meshes;
};

// Records the volumes of `draw.view` in list order; stops at the first hull without a prepared
// render form, whose volume and the ones after it wait for a later frame.
void draw_volumes(const ViewDraw& draw, kelvra_render::renderer::RenderContext& render) {
  // The names bind by position, so they must follow the order of ViewQuery. The pipelines are
  // third, which is why run reads them with std::get<2>.
  const auto& [target, depth, pipelines, view_uniform, lights, fog, light_probes, volumetric_fog,
               mesh_view_bind_group, ssr, msaa, environment_map] = draw.view;
  // Dynamic offsets are matched by position too: these six must stay in the order of the dynamic
  // buffers in the mesh view's main bind group, or a buffer would be read at another one's offset.
  const std::array<std::uint32_t, 6> view_offsets{view_uniform.offset, lights.offset, fog.offset,
                                                  light_probes.offset, ssr.offset,    environment_map.offset};

  for (const ViewFogVolume& volume : volumetric_fog.volumes) {
    // Exterior volumes are drawn with the cube, the others with the plane.
    const kelvra_asset::AssetId<kelvra_mesh::Mesh> hull =
        (volume.exterior ? draw.fog_assets.cube_mesh : draw.fog_assets.plane_mesh).id();
    const auto vertices = draw.mesh_allocator.mesh_vertex_slice(hull);
    // A hull without a vertex slice skips just this volume, whereas a missing render mesh below
    // ends the whole loop.
    if (!vertices) continue;

    // A density texture that is set but not prepared yet draws as none.
    const GpuImage* density = volume.density_texture ? draw.images.get(*volume.density_texture) : nullptr;
    // Whether `density` is null decides the pipeline here, the layout bit and bindings 2 and 3
    // below. All of them must go by the same test, because a bind group has to fit the layout its
    // pipeline was created with.
    const rr::RenderPipeline& pipeline = density != nullptr ? draw.textured : draw.textureless;

    const RenderMesh* mesh = draw.meshes.get(hull);
    if (mesh == nullptr) return;

    VolumetricFogBindGroupLayoutKey key;
    // The pipeline side sets its multisampled bit from a sample count above 1. This test has to
    // agree with it, or the depth binding would not match the pipeline.
    if (msaa.value != kelvra_render::view::Msaa::Off)
      key.bits |= VolumetricFogBindGroupLayoutKey::MULTISAMPLED;
    if (density != nullptr) key.bits |= VolumetricFogBindGroupLayoutKey::DENSITY_TEXTURE;
    gpu::BindGroupDescriptor bind_group_descriptor;
    // The key's bits are the index into the four layouts: no bits pick layout 0, and both together
    // pick layout 3.
    bind_group_descriptor.layout = draw.pipeline.volumetric_view_bind_group_layouts[key.bits].value;
    // Binding 0 covers the records of all volumes; the dynamic offset given with the bind group
    // selects this volume's.
    bind_group_descriptor.entries = {gpu::BindGroupEntry{0, draw.records},
                                     gpu::BindGroupEntry{1, depth.view().value()}};
    if (density != nullptr) {
      bind_group_descriptor.entries.push_back(gpu::BindGroupEntry{2, density->texture_view.value()});
      bind_group_descriptor.entries.push_back(gpu::BindGroupEntry{3, density->sampler.value()});
    }
    const rr::BindGroup bind_group(
        render.render_device().gpu_device().create_bind_group(bind_group_descriptor));

    gpu::RenderPassDescriptor pass_descriptor;
    pass_descriptor.label = PASS_LABEL;
    // Drawn over what the main passes left, single-sampled, without a depth attachment: the depth
    // texture is read through binding 1.
    pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target.main_texture_view().value(), std::nullopt,
        gpu::Operations<gpu::Color>{gpu::LoadOp<gpu::Color>::load(), gpu::StoreOp::Store}});
    // Each volume gets its own pass. Since the target is loaded and not cleared, later volumes
    // blend over earlier ones, which makes the list order matter.
    auto pass = render.begin_tracked_render_pass(pass_descriptor);
    pass.set_vertex_buffer(0, rr::BufferSlice(*vertices->buffer));
    pass.set_render_pipeline(pipeline);
    pass.set_bind_group(0, mesh_view_bind_group.main, view_offsets);
    const std::uint32_t record_offset = volume.uniform_buffer_offset;
    // Binding 0 is the only dynamic buffer in group 1, hence exactly one offset.
    pass.set_bind_group(1, bind_group, {&record_offset, 1});

    if (const kelvra_render::mesh::RenderMeshIndexing::Indexed* indexed = mesh->indexing.indexed()) {
      // Without its index slice the pass ends empty.
      const auto indices = draw.mesh_allocator.mesh_index_slice(hull);
      if (!indices) continue;
      pass.set_index_buffer(rr::BufferSlice(*indices->buffer), 0, indexed->index_format);
      // The slices may begin anywhere inside shared buffers, so the first index and the base
      // vertex come from their starts. The base vertex is a signed parameter, hence the cast.
      pass.draw_indexed(indices->start, indexed->index_count, static_cast<std::int32_t>(vertices->start), 0,
                        1);
    } else {
      // The slice's end is exclusive: a slice from 100 to 124 draws 24 vertices starting at vertex
      // 100.
      pass.draw(vertices->start, vertices->end - vertices->start, 0, 1);
    }
  }
}

}  // namespace volumetric_fog_node

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> VolumetricFogNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, ViewQuery view, const kelvra_ecs::World& world) const {
  namespace detail = volumetric_fog_node;
  namespace rr = kelvra_render::render_resource;
  const ViewVolumetricFogPipelines& pipeline_ids = std::get<2>(view);

  const auto& pipeline_cache = world.resource<rr::PipelineCache>();
  const auto& pipeline = world.resource<VolumetricFogPipeline>();
  const auto& uniform_buffer = world.resource<VolumetricFogUniformBuffer>();
  const auto& images = world.resource<detail::RenderAssets<detail::GpuImage>>();
  const auto& mesh_allocator = world.resource<kelvra_render::mesh::allocator::MeshAllocator>();

  const rr::RenderPipeline* textureless = pipeline_cache.get_render_pipeline(pipeline_ids.textureless);
  const rr::RenderPipeline* textured = pipeline_cache.get_render_pipeline(pipeline_ids.textured);
  const std::optional<platform::gpu::BindingResource> records = uniform_buffer.buffer.binding();
  // Not being ready counts as success, so the rest of the graph still runs. Both pipelines are
  // required even if no volume has a density texture. Returning before the debug group is pushed
  // keeps push and pop balanced.
  if (textureless == nullptr || textured == nullptr || !records) return {};

  auto recorder = render.diagnostic_recorder();
  const platform::gpu::CommandEncoder& encoder = render.command_encoder();
  encoder.push_debug_group(detail::GROUP_LABEL);
  {
    auto span = recorder.time_span(encoder, detail::GROUP_LABEL);
    const detail::ViewDraw draw{view,
                                *textureless,
                                *textured,
                                *records,
                                pipeline,
                                images,
                                mesh_allocator,
                                world.resource<FogAssets>(),
                                world.resource<detail::RenderAssets<detail::RenderMesh>>()};
    detail::draw_volumes(draw, render);
    // The span is ended by hand after the last volume and before the group is popped, so it nests
    // inside the debug group. The early return inside draw_volumes leaves only that function, so
    // this line is still reached.
    std::move(span).end(encoder);
  }
  encoder.pop_debug_group();
  return {};
}

}  // namespace kelvra_pbr::volumetric_fog::render
