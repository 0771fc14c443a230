/*
 * Turns a main-world mesh into the record the renderer keeps for it: vertex count, index format,
 * vertex layout, morph-target view and pipeline key bits. Preparation reads the prepared images
 * and the shared layout table from the render world, and the plugin puts both there.
 */
#include "kelvra_render/mesh/render_mesh.hpp"

#include <kelvra_app/app.hpp>

#include <utility>

#include "kelvra_render/mesh/allocator.hpp"
#include "kelvra_render/render_app.hpp"

namespace kelvra_render::mesh {

// Vertex bytes plus index bytes, with a mesh without indices adding 0. For example, 128 vertex
// bytes and six 2-byte indices give 140. The result always holds a value.
std::optional<std::size_t> RenderMesh::byte_len(const kelvra_mesh::Mesh& mesh) {
  const auto indices = mesh.get_index_buffer_bytes();
  return static_cast<std::size_t>(mesh.get_vertex_buffer_size() + (indices ? indices->size() : 0));
}

platform::base::Expected<RenderMesh, render_asset::PrepareAssetError<kelvra_mesh::Mesh>>
RenderMesh::prepare_asset(kelvra_mesh::Mesh mesh, kelvra_asset::AssetId<kelvra_mesh::Mesh> /*id*/,
                          Param& params, const RenderMesh* /*previous*/) {
  std::optional<render_resource::TextureView> morph_targets;
  if (const auto& image = mesh.morph_targets()) {
    const texture::GpuImage* prepared = params.get<0>().get().get(image->id());
    // The morph image may not be prepared yet. The mesh is then moved into the error, still whole
    // because nothing has been taken from it, and preparation is tried again next frame.
    if (prepared == nullptr)
      return platform::base::Unexpected(
          render_asset::PrepareAssetError<kelvra_mesh::Mesh>::retry_next_frame(std::move(mesh)));
    morph_targets = prepared->texture_view;
  }

  // Keeps its default value when the mesh has no index buffer.
  RenderMeshIndexing indexing;
  if (const auto& indices = mesh.indices()) {
    indexing.value = RenderMeshIndexing::Indexed{static_cast<std::uint32_t>(indices->len()),
                                                 indices->kind() == kelvra_mesh::Indices::Kind::U16
                                                     ? platform::gpu::IndexFormat::Uint16
                                                     : platform::gpu::IndexFormat::Uint32};
  }

  kelvra_mesh::MeshVertexBufferLayoutRef layout =
      mesh.get_mesh_vertex_buffer_layout(params.get<1>().get_mut());
  // The mask keeps the topology within three bits, so it cannot spill into neighbouring key bits:
  // a value of 4 becomes 4 shifted by PRIMITIVE_TOPOLOGY_SHIFT.
  std::uint64_t key_bits = (static_cast<std::uint64_t>(mesh.primitive_topology()) & 7)
                           << PRIMITIVE_TOPOLOGY_SHIFT;
  if (morph_targets) key_bits |= MORPH_TARGETS;
  return RenderMesh{
      .vertex_count = static_cast<std::uint32_t>(mesh.count_vertices()),
      .morph_targets = std::move(morph_targets),
      .indexing = indexing,
      .key_bits = key_bits,
      .layout = std::move(layout),
  };
}

void MeshRenderAssetPlugin::build(kelvra_app::App& app) {
  app.add_plugins(render_asset::RenderAssetPlugin<RenderMesh, texture::GpuImage>{});
  app.add_plugins(allocator::MeshAllocatorPlugin{});
  // An app without a render sub-app still gets the plugins above, but neither resource.
  if (kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{})) {
    render_app->init_resource<kelvra_mesh::MeshVertexBufferLayouts>();
    // Preparation reads the prepared images; without the texture plugin there are none, and a
    // mesh with a morph-target image waits, instead of the prepare system failing every frame.
    render_app->init_resource<render_asset::RenderAssets<texture::GpuImage>>();
  }
}

}  // namespace kelvra_render::mesh
