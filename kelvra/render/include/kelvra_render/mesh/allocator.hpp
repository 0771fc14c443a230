#pragma once

// The mesh allocator, module kelvra_render::mesh::allocator: packs the vertex and index data of
// many meshes into a few large GPU buffers (slabs), so that meshes with the same element layout
// draw from one bound buffer with different base offsets. A general slab is one growable buffer
// shared by many meshes, its space handed out in whole slots by a range allocator; a dedicated
// slab holds the data of one mesh (data too large to share, and every mesh's vertex data on an
// adapter that cannot draw with a base vertex).
//
// `allocate_and_free_meshes` drives it once per frame in the render world, before render meshes
// are prepared; the draw side asks `mesh_vertex_slice` and `mesh_index_slice` where a mesh lives.

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_mesh/mesh.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/index_map.hpp>
#include <platform/base/range_allocator.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/types.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kelvra_render/mesh/render_mesh.hpp"
#include "kelvra_render/mesh/slab_id.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/buffer.hpp"

namespace kelvra_mesh {
struct MeshVertexBufferLayouts;
}  // namespace kelvra_mesh

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::mesh::allocator {

// The log target of the allocator's messages.
inline constexpr std::string_view LOG_TARGET = "kelvra_render::mesh::allocator";

using MeshId = kelvra_asset::AssetId<kelvra_mesh::Mesh>;

// How slabs are sized. A render-world resource read every frame: changes apply to later
// allocations.
struct MeshAllocatorSettings {
  // Size a new general slab starts with, before rounding to whole slots.
  std::uint64_t min_slab_bytes = 1'048'576;
  // Largest size a general slab grows to.
  std::uint64_t max_slab_bytes = 536'870'912;
  // Data of at least min(large_mesh_bytes, max_slab_bytes) bytes, in whole slots, gets a slab of
  // its own.
  std::uint64_t large_mesh_bytes = 268'435'456;
  // Factor by which a general slab's capacity grows.
  double slab_growth_factor = 1.5;
};

enum class ElementKind : std::uint8_t { Vertex = 0, Index = 1 };

// The key slabs are shared by: meshes whose data has equal layouts share general slabs.
struct ElementLayout {
  ElementKind kind = ElementKind::Vertex;
  // Bytes of one element: the vertex stride, or 2 or 4 for indices.
  std::uint64_t element_size = 0;
  // Elements per slot, so that a slot is a whole number of 4-byte words: 1, 4, 2, 4 for sizes of
  // 0, 1, 2, 3 modulo 4.
  std::uint32_t slot_elements = 1;

  // The layout of elements of `element_size` bytes, with its slot size.
  [[nodiscard]] static ElementLayout make(ElementKind kind, std::uint64_t element_size) noexcept;
  [[nodiscard]] static ElementLayout vertex(std::uint64_t stride) noexcept {
    return make(ElementKind::Vertex, stride);
  }
  [[nodiscard]] static ElementLayout index(platform::gpu::IndexFormat format) noexcept {
    return make(ElementKind::Index, format == platform::gpu::IndexFormat::Uint16 ? 2 : 4);
  }

  // Bytes of one slot, a multiple of 4.
  [[nodiscard]] std::uint64_t slot_size() const noexcept { return element_size * slot_elements; }

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  friend constexpr bool operator==(const ElementLayout&, const ElementLayout&) noexcept = default;
};

// One mesh's slots in a general slab.
struct SlabAllocation {
  // The slot allocator's handle: the first slot, and the token that frees it.
  platform::base::RangeAllocation range;
  std::uint32_t slot_count = 0;
};

// One growable buffer shared by the meshes of one layout.
struct GeneralSlab {
  platform::base::RangeAllocator slot_allocator;
  // Absent until the grow step of the frame that made the slab.
  std::optional<render_resource::Buffer> buffer;
  // Ranges whose data has been written.
  platform::base::HashMap<MeshId, SlabAllocation> written_ranges;
  // Ranges placed this frame whose data is not written yet.
  platform::base::HashMap<MeshId, SlabAllocation> unwritten_ranges;
  ElementLayout layout;
  // The buffer's size in slots.
  std::uint32_t capacity_slots = 0;
  // The device could not make the buffer: the slab's meshes are left out, and no mesh is placed in
  // it again.
  bool refused = false;

  [[nodiscard]] bool is_empty() const noexcept { return written_ranges.empty() && unwritten_ranges.empty(); }
};

// A buffer holding the vertex or the index data of one mesh. Its label begins "large mesh slab".
struct DedicatedSlab {
  // Absent until the mesh's data is written.
  std::optional<render_resource::Buffer> buffer;
  ElementLayout layout;
  // Bytes of the mesh's data. The buffer is this rounded up to a multiple of 4, as a buffer
  // mapped at creation must be; the padding is zero and not part of the mesh's range.
  std::uint64_t data_bytes = 0;
};

using Slab = std::variant<GeneralSlab, DedicatedSlab>;

// A general slab that grew this frame: the capacity it had before its first growth of the frame
// (0 for a slab made this frame).
struct SlabToReallocate {
  std::uint32_t previous_capacity_slots = 0;
};

// Where one mesh's vertices or indices are: a slab buffer and the elements [start, end) in it.
// `buffer` stays valid until the allocator next changes.
struct MeshBufferRange {
  const render_resource::Buffer* buffer = nullptr;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The slabs one mesh lives in.
struct MeshSlabs {
  std::optional<SlabId> vertex_slab_id;
  std::optional<SlabId> index_slab_id;

  friend bool operator==(const MeshSlabs&, const MeshSlabs&) = default;
};

// The render world's mesh allocator. Made when the render app finishes, from the adapter.
struct MeshAllocator {
  MeshAllocator() = default;
  MeshAllocator(MeshAllocator&&) noexcept = default;
  MeshAllocator& operator=(MeshAllocator&&) noexcept = default;
  MeshAllocator(const MeshAllocator&) = delete;
  MeshAllocator& operator=(const MeshAllocator&) = delete;
  ~MeshAllocator() = default;

  platform::base::HashMap<SlabId, Slab> slabs;
  // General slabs by layout, in creation order. Lists that empty stay.
  platform::base::HashMap<ElementLayout, std::vector<SlabId>> slabs_by_layout;
  platform::base::HashMap<MeshId, SlabId> vertex_slab_of_mesh;
  platform::base::HashMap<MeshId, SlabId> index_slab_of_mesh;
  // The next slab id to try. After SlabId::MAX it wraps to 0, and an id still in use is skipped.
  std::uint32_t slab_id_counter = 0;
  // Whether meshes may share vertex slabs: the adapter draws indexed geometry with a base vertex.
  bool shared_vertex_slabs = true;
  // Usages added to every slab buffer.
  platform::gpu::BufferUsages additional_buffer_usages = platform::gpu::BufferUsages::NONE;

  // Shares vertex slabs exactly when `capabilities` include base-vertex draws.
  [[nodiscard]] static MeshAllocator for_downlevel(platform::gpu::DownlevelCapabilities capabilities);

  // ---- Queries ----

  [[nodiscard]] std::optional<MeshBufferRange> mesh_vertex_slice(const MeshId& mesh) const;
  [[nodiscard]] std::optional<MeshBufferRange> mesh_index_slice(const MeshId& mesh) const;
  // A written range of `mesh` in `slab`: the whole slots of a general slab, elements 0 up to the
  // data's length of a dedicated one. None while the slab or its buffer is missing.
  [[nodiscard]] std::optional<MeshBufferRange> mesh_slice_in_slab(const MeshId& mesh, SlabId slab) const;
  [[nodiscard]] MeshSlabs mesh_slabs(const MeshId& mesh) const;

  // ---- The frame ----

  // What `allocate_and_free_meshes` does with the frame's extraction result (see there).
  void allocate_and_free(const render_asset::ExtractedAssets<RenderMesh>& changes,
                         const MeshAllocatorSettings& settings, const renderer::RenderDevice& device,
                         const renderer::RenderQueue& queue);

  // ---- The frame's steps, in the order `allocate_and_free` takes them ----

  // Frees `mesh`'s vertex and index data; slabs left empty are dropped by `drop_empty_slabs`.
  void free_mesh(const MeshId& mesh);
  // Drops the slabs that the frees of this frame left empty.
  void drop_empty_slabs();
  // Places `mesh`'s vertex and index data (nothing for a mesh without vertex bytes). The vertex
  // stride is the mesh's vertex size, the stride of its packed layout. A mesh whose vertex or
  // index data, in whole words, is larger than the device's largest buffer is not placed (it
  // would make an invalid buffer, and every pass drawing from it invalid): one warning names it
  // and its sizes, and the draws find no slice for it. Slabs never grow past that buffer size.
  void place_mesh(const MeshId& id, const kelvra_mesh::Mesh& mesh, const MeshAllocatorSettings& settings);
  // Places `byte_len` bytes of `layout` data of `mesh` in a general slab, growing one or making
  // one, or in a dedicated slab when the data is large. `layout.element_size` must not be 0.
  void allocate(const MeshId& mesh, std::uint64_t byte_len, const ElementLayout& layout,
                const MeshAllocatorSettings& settings);
  // Gives every slab that grew or was made this frame its new buffer, copying the old contents.
  void grow_slabs(const renderer::RenderDevice& device, const renderer::RenderQueue& queue);
  // Writes `mesh`'s vertex data, then its index data, into the places made for it this frame.
  void write_mesh(const MeshId& id, const kelvra_mesh::Mesh& mesh, const renderer::RenderDevice& device,
                  const renderer::RenderQueue& queue);
  // `write_mesh` for each of `meshes` in order. The data of meshes that follow each other in a
  // general slab's buffer is staged in one queue write.
  void write_meshes(std::span<const std::pair<MeshId, kelvra_mesh::Mesh>> meshes,
                    const renderer::RenderDevice& device, const renderer::RenderQueue& queue);

  // The slabs that grew this frame and wait for `grow_slabs`.
  [[nodiscard]] const platform::base::IndexMap<SlabId, SlabToReallocate>& slabs_to_grow() const noexcept {
    return slabs_to_grow_;
  }

 private:
  [[nodiscard]] SlabId next_slab_id();
  void free_in_slab(const MeshId& mesh, SlabId slab);
  void place_dedicated(const MeshId& mesh, const ElementLayout& layout);
  void record_slab(const MeshId& mesh, ElementKind kind, SlabId slab);
  void reallocate_slab(SlabId id, SlabToReallocate growth, const renderer::RenderDevice& device,
                       const renderer::RenderQueue& queue);
  struct StagedWrites;
  void write_data(const MeshId& mesh, const kelvra_mesh::Mesh& source, ElementKind kind,
                  const renderer::RenderDevice& device, StagedWrites& staged);

  platform::base::IndexMap<SlabId, SlabToReallocate> slabs_to_grow_;
  std::vector<SlabId> empty_slabs_;
  // The largest buffer the device makes, as the frame's `allocate_and_free` found it.
  std::uint64_t largest_buffer_ = std::numeric_limits<std::uint64_t>::max();
};

// Inserts `MeshAllocatorSettings` (unless present) and adds `allocate_and_free_meshes` to
// `Render` in `RenderSystems::PrepareAssets`, before render meshes are prepared; when it finishes,
// inserts the `MeshAllocator` (unless present) made for the render world's `RenderAdapter`, which
// must be there. Nothing without a render sub-app. Added by `MeshRenderAssetPlugin`.
struct MeshAllocatorPlugin : kelvra_app::PluginBase<MeshAllocatorPlugin> {
  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};

// The allocator's frame: frees the meshes that went unused, were modified or were extracted
// again, drops the slabs left empty, places every extracted mesh in extraction order, grows the
// slabs that need it (each copied once) and writes the extracted meshes' data. A mesh placed in
// this frame shows in the slice queries once the system has run. The layout interner is claimed
// (the system runs only where it exists) but left alone: strides come from the meshes.
void allocate_and_free_meshes(kelvra_ecs::ResMut<MeshAllocator> allocator,
                              kelvra_ecs::Res<MeshAllocatorSettings> settings,
                              kelvra_ecs::Res<render_asset::ExtractedAssets<RenderMesh>> extracted,
                              kelvra_ecs::ResMut<kelvra_mesh::MeshVertexBufferLayouts> layouts,
                              kelvra_ecs::Res<renderer::RenderDevice> device,
                              kelvra_ecs::Res<renderer::RenderQueue> queue);

}  // namespace kelvra_render::mesh::allocator
