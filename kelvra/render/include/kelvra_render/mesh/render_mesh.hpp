#pragma once

// Meshes in the render world, module kelvra_render::mesh: `RenderMesh`, the prepared form of a
// `Mesh` asset, holds what drawing needs to know of a mesh (counts, indexing, its interned vertex
// layout, the pipeline-key bits that follow from it, the view of its morph-target image). The
// vertex and index bytes are not in it: the mesh allocator places them in shared slabs
// (kelvra_render/mesh/allocator.hpp). `MeshRenderAssetPlugin` installs both.

#include <kelvra_app/plugin.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::mesh {

// Whether and how a mesh is indexed.
struct RenderMeshIndexing {
  struct Indexed {
    std::uint32_t index_count = 0;
    platform::gpu::IndexFormat index_format = platform::gpu::IndexFormat::Uint16;

    friend bool operator==(const Indexed&, const Indexed&) = default;
  };
  struct Unindexed {
    friend bool operator==(const Unindexed&, const Unindexed&) = default;
  };

  std::variant<Unindexed, Indexed> value;

  [[nodiscard]] const Indexed* indexed() const noexcept { return std::get_if<Indexed>(&value); }
  friend bool operator==(const RenderMeshIndexing&, const RenderMeshIndexing&) = default;
};

struct RenderMesh {
  // Bits 60-62 of `key_bits`: the primitive topology (point list 0 ... triangle strip 4).
  static constexpr unsigned PRIMITIVE_TOPOLOGY_SHIFT = 60;
  static constexpr std::uint64_t PRIMITIVE_TOPOLOGY_MASK = std::uint64_t{7} << PRIMITIVE_TOPOLOGY_SHIFT;
  // Bit 63 of `key_bits`: the mesh has a morph-target image.
  static constexpr std::uint64_t MORPH_TARGETS = std::uint64_t{1} << 63;

  // Vertices of the mesh, truncated to 32 bits.
  std::uint32_t vertex_count = 0;
  // The view of the prepared image of the mesh's morph-target displacements; absent without one.
  // It stays valid while this value lives, whatever later happens to the image.
  std::optional<render_resource::TextureView> morph_targets;
  RenderMeshIndexing indexing;
  // Pipeline-key bits that follow from the mesh, at the positions the mesh pipeline key gives
  // them, so that the word merges into that key with a bitwise or. Bits 0-59 are 0.
  std::uint64_t key_bits = 0;
  // The mesh's vertex-buffer layout, interned in the render world's `MeshVertexBufferLayouts`.
  kelvra_mesh::MeshVertexBufferLayoutRef layout;

  [[nodiscard]] bool has_morph_targets() const noexcept { return (key_bits & MORPH_TARGETS) != 0; }
  // The topology the mesh was prepared with.
  [[nodiscard]] platform::gpu::PrimitiveTopology primitive_topology() const noexcept {
    return static_cast<platform::gpu::PrimitiveTopology>((key_bits & PRIMITIVE_TOPOLOGY_MASK) >>
                                                         PRIMITIVE_TOPOLOGY_SHIFT);
  }

  // ---- The render-asset interface
  using SourceAsset = kelvra_mesh::Mesh;
  using Param = render_asset::StaticParams<kelvra_ecs::Res<render_asset::RenderAssets<texture::GpuImage>>,
                                           kelvra_ecs::ResMut<kelvra_mesh::MeshVertexBufferLayouts>>;

  [[nodiscard]] static kelvra_asset::RenderAssetUsages asset_usage(const kelvra_mesh::Mesh& mesh) noexcept {
    return mesh.asset_usage;
  }
  // Vertex bytes plus index bytes; always given, so meshes count against the byte budget.
  [[nodiscard]] static std::optional<std::size_t> byte_len(const kelvra_mesh::Mesh& mesh);
  // Waits (hands the mesh back) while its morph-target image has no prepared GPU image, touching
  // nothing; else interns its layout and takes the counts, indexing and key bits.
  [[nodiscard]] static platform::base::Expected<RenderMesh,
                                                render_asset::PrepareAssetError<kelvra_mesh::Mesh>>
  prepare_asset(kelvra_mesh::Mesh mesh, kelvra_asset::AssetId<kelvra_mesh::Mesh> id, Param& params,
                const RenderMesh* previous);
};

// Makes `RenderMesh` a render asset prepared after `GpuImage`, adds the mesh allocator, and gives
// the render world its `MeshVertexBufferLayouts` when it has none, and an empty
// `RenderAssets<GpuImage>` when no texture plugin made one.
struct MeshRenderAssetPlugin : kelvra_app::PluginBase<MeshRenderAssetPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::mesh
