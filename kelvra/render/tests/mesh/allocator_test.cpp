/*
 * Exercises the mesh allocator on a null GPU device: how vertex and index data is placed in shared
 * or dedicated slabs, when slab buffers are made or grown, and what bytes end up in them. Some
 * tests call the steps one by one, where allocate or place_mesh reserves slots, grow_slabs makes
 * the buffers and write_mesh fills them; others run a whole frame through allocate_and_free.
 * Results are checked from the allocator's own tables, from the null device's command trace, from
 * captured log records and from buffers copied back. Slab ids are given out in order of creation,
 * so many expected values depend on the order in which meshes are passed in.
 */
#include "kelvra_render/mesh/allocator.hpp"

#include <gtest/gtest.h>

#include <platform/base/panic.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../null_gpu_support.hpp"

namespace kelvra_render::mesh::allocator_test {

namespace gpu = platform::gpu;
using allocator::DedicatedSlab;
using allocator::ElementKind;
using allocator::ElementLayout;
using allocator::GeneralSlab;
using allocator::MeshAllocator;
using allocator::MeshAllocatorSettings;
using allocator::MeshId;
using allocator::MeshSlabs;
using allocator::SlabId;
using kelvra_mesh::Indices;
using kelvra_mesh::Mesh;
using render_asset::ExtractedAssets;
using Lines = std::vector<std::string>;

// The first field is fixed at 0, so two calls with the same index name the same mesh, which lets
// later frames modify or remove it.
MeshId mesh_id(std::uint32_t index) { return MeshId(kelvra_asset::AssetIndex{0, index}); }

// A mesh of `vertices` positions (stride 12), with the given indices.
Mesh positions_mesh(std::size_t vertices, std::optional<Indices> indices = std::nullopt) {
  Mesh mesh(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
  std::vector<std::array<float, 3>> positions(vertices);
  // Vertex i is (i, i + 0.5, -i), for example (2, 2.5, -2) for vertex 2, so data written at the
  // wrong vertex offset shows up as different bytes when a buffer is read back.
  for (std::size_t i = 0; i < vertices; ++i) positions[i] = {float(i), float(i) + 0.5F, -float(i)};
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, std::span<const std::array<float, 3>>(positions));
  if (indices) mesh.insert_indices(std::move(*indices));
  return mesh;
}

// The bytes of a slab buffer, read back through a mapped copy.
std::vector<std::uint8_t> read_buffer(const testing::NullGpu& gpu, const gpu::Buffer& buffer,
                                      std::uint64_t size) {
  // Slab buffers are not mapped directly; their bytes go through a staging buffer that can be
  // mapped. The source must allow COPY_SRC, which is why tests that read dedicated slabs add that
  // usage first. Callers pass sizes in whole 4-byte words.
  gpu::BufferDescriptor descriptor;
  descriptor.label = "read back";
  descriptor.size = size;
  descriptor.usage = gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST;
  const gpu::Buffer staging = gpu.device.gpu_device().create_buffer(descriptor);
  const gpu::CommandEncoder encoder = gpu.device.gpu_device().create_command_encoder();
  encoder.copy_buffer_to_buffer(buffer, 0, staging, 0, size);
  gpu.queue.value().submit(encoder.finish());
  bool mapped = false;
  // The callback writes to a local by reference, so the waiting poll below has to run it before
  // this function goes on to read the flag and the mapped range.
  staging.map_async(gpu::MapMode::Read, 0, {}, [&](gpu::MapResult result) { mapped = result.has_value(); });
  (void)gpu.device.gpu_device().poll(gpu::PollType::Wait);
  EXPECT_TRUE(mapped);
  const auto bytes = staging.get_mapped_range(0, size);
  // The bytes are copied out before unmap, because the mapped range may not be used afterwards.
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  staging.unmap();
  return copy;
}

// An allocator on a null device, with the frame's steps in the order the system takes them.
class MeshAllocatorTest : public ::testing::Test {
 protected:
  // Runs one frame's changes through the allocator. Ids listed in `removed` are freed, and meshes
  // in `extracted` are placed and written, in the same call.
  void frame(std::vector<std::pair<MeshId, Mesh>> extracted, std::vector<MeshId> removed = {}) {
    ExtractedAssets<RenderMesh> changes;
    // The ids are collected before `extracted` is moved into the change set; after the move the
    // vector could no longer be relied on to list them.
    for (const auto& [id, mesh] : extracted) changes.added.insert(id);
    for (const MeshId& id : removed) changes.removed.insert(id);
    changes.extracted = std::move(extracted);
    allocator.allocate_and_free(changes, settings, gpu.device, gpu.queue);
  }

  // Both lookups throw, on an unknown id or on a dedicated slab, so a test that expects a shared
  // slab fails here rather than reading the wrong kind.
  [[nodiscard]] const GeneralSlab& general(SlabId id) const {
    return std::get<GeneralSlab>(allocator.slabs.at(id));
  }

  // Declared before the allocator, so it is destroyed after it and the device handle outlives the
  // slab buffers.
  testing::NullGpu gpu = testing::null_gpu();
  MeshAllocator allocator;
  MeshAllocatorSettings settings;
};

// A slot is the smallest number of elements whose total size is a multiple of 4 bytes. Size 6
// needs 2 elements (12 bytes), sizes 5 and 7 need 4 (20 and 28 bytes), and size 12 is already
// whole with 1.
TEST(RenderMeshAllocator, SlotsAreWholeWordsOfElements) {
  struct Case {
    ElementKind kind;
    std::uint64_t element_size;
    std::uint32_t slot_elements;
    std::uint64_t slot_size;
  };
  for (const Case& c : {Case{ElementKind::Index, 2, 2, 4}, Case{ElementKind::Index, 4, 1, 4},
                        Case{ElementKind::Vertex, 12, 1, 12}, Case{ElementKind::Vertex, 6, 2, 12},
                        Case{ElementKind::Vertex, 5, 4, 20}, Case{ElementKind::Vertex, 7, 4, 28}}) {
    const ElementLayout layout = ElementLayout::make(c.kind, c.element_size);
    EXPECT_EQ(layout.slot_elements, c.slot_elements) << c.element_size;
    EXPECT_EQ(layout.slot_size(), c.slot_size) << c.element_size;
  }
  EXPECT_EQ(ElementLayout::index(gpu::IndexFormat::Uint16), ElementLayout::make(ElementKind::Index, 2));
  // The element kind is part of a layout's identity, so 4-byte vertices and 4-byte indices never
  // count as the same layout and do not share a slab.
  EXPECT_NE(ElementLayout::vertex(4), ElementLayout::make(ElementKind::Index, 4));
}

// Sharing a vertex slab means a mesh's vertices may start past element 0, which a draw can only
// express with a base vertex. The second case has flags without that support, so sharing is turned
// off.
TEST(RenderMeshAllocator, BaseVertexSupportDecidesWhetherVertexSlabsAreShared) {
  EXPECT_TRUE(MeshAllocator::for_downlevel({gpu::DownlevelFlags::ALL}).shared_vertex_slabs);
  EXPECT_FALSE(MeshAllocator::for_downlevel({gpu::DownlevelFlags::COMPUTE_SHADERS}).shared_vertex_slabs);
}

// The sizes of 12-byte slots with the default settings, placed by byte length alone (no buffers).
TEST(RenderMeshAllocator, GeneralSlabsOpenGrowAndStopAtTheirDefaultSizes) {
  MeshAllocator allocator;
  const MeshAllocatorSettings settings;
  const ElementLayout stride_12 = ElementLayout::vertex(12);
  allocator.allocate(mesh_id(0), 12, stride_12, settings);
  // The slab id is assigned at placement, before any buffer exists, so this test can check sizes
  // of hundreds of megabytes without a device.
  const SlabId first = *allocator.mesh_slabs(mesh_id(0)).vertex_slab_id;
  auto capacity = [&](SlabId id) { return std::get<GeneralSlab>(allocator.slabs.at(id)).capacity_slots; };
  EXPECT_EQ(capacity(first), 87'382u);  // ⌈1,048,576 ÷ 12⌉
  // One slot is taken, so 87,383 are needed and 87,382 are there. The capacity grows by half, to
  // 131,073.
  allocator.allocate(mesh_id(1), 87'382 * 12, stride_12, settings);
  EXPECT_EQ(capacity(first), 131'073u);
  // Now 87,383 + 65,536 = 152,919 slots are needed. Half as much again as 131,073 is 196,609.5,
  // rounded up to 196,610.
  allocator.allocate(mesh_id(2), 65'536 * 12, stride_12, settings);
  EXPECT_EQ(capacity(first), 196'610u);
  EXPECT_EQ(allocator.slabs_to_grow().size(), 1u);  // made this frame: one entry, from nothing
  // Zero marks a slab with no earlier buffer, so there are no old contents to copy. Growing again
  // in the same frame must keep this first value instead of replacing it with 87,382 or 131,073.
  EXPECT_EQ(allocator.slabs_to_grow().get(first)->previous_capacity_slots, 0u);

  // Two ranges one slot short of a dedicated slab fill a fresh slab to ⌊536,870,912 ÷ 12⌋ slots;
  // the next slot goes to another slab.
  MeshAllocator full;
  // 268,435,452 bytes are 22,369,621 slots, and two such ranges make exactly 44,739,242, the most
  // the slab may hold.
  full.allocate(mesh_id(0), 268'435'452, stride_12, settings);
  full.allocate(mesh_id(1), 268'435'452, stride_12, settings);
  const SlabId big = *full.mesh_slabs(mesh_id(0)).vertex_slab_id;
  EXPECT_EQ(full.mesh_slabs(mesh_id(1)).vertex_slab_id, big);
  EXPECT_EQ(std::get<GeneralSlab>(full.slabs.at(big)).capacity_slots, 44'739'242u);
  full.allocate(mesh_id(2), 12, stride_12, settings);
  EXPECT_NE(full.mesh_slabs(mesh_id(2)).vertex_slab_id, big);
  EXPECT_EQ(std::get<GeneralSlab>(full.slabs.at(big)).capacity_slots, 44'739'242u);
  // The full slab stays listed under its layout beside the new one, so it can still be found when
  // the layout's slabs are searched.
  EXPECT_EQ(full.slabs_by_layout.at(stride_12).size(), 2u);

  // Exactly 268,435,456 bytes in whole slots get a dedicated slab, which no layout lists.
  full.allocate(mesh_id(3), 268'435'456, ElementLayout::index(gpu::IndexFormat::Uint32), settings);
  const SlabId large = *full.mesh_slabs(mesh_id(3)).index_slab_id;
  EXPECT_TRUE(std::holds_alternative<DedicatedSlab>(full.slabs.at(large)));
  EXPECT_FALSE(full.slabs_by_layout.contains(ElementLayout::index(gpu::IndexFormat::Uint32)));

  // An element count past 32 bits does not wrap round to a small range in a shared slab.
  MeshAllocatorSettings no_large = settings;
  no_large.large_mesh_bytes = no_large.max_slab_bytes = std::uint64_t{1} << 33;
  full.allocate(mesh_id(4), (std::uint64_t{1} << 32) * 4 + 4, ElementLayout::index(gpu::IndexFormat::Uint32),
                no_large);
  EXPECT_TRUE(
      std::holds_alternative<DedicatedSlab>(full.slabs.at(*full.mesh_slabs(mesh_id(4)).index_slab_id)));
}

// However often a slab's capacity rises within a frame, it costs one new buffer and one copy,
// sized from the capacity it had when the frame began.
TEST_F(MeshAllocatorTest, ASlabGrowingTwiceInAFrameIsReallocatedOnceFromItsOldContents) {
  frame({{mesh_id(0), positions_mesh(1)}});
  const SlabId slab = *allocator.mesh_slabs(mesh_id(0)).vertex_slab_id;
  const std::vector<std::uint8_t> before = read_buffer(gpu, general(slab).buffer->value(), 12);

  // Started after the first frame, so the trace does not hold the creation of the original buffer
  // or the write of mesh 0.
  gpu::null::start_trace(gpu.device.gpu_device());
  // Only placement is done here and no data is written for meshes 1 and 2, so the bytes at the
  // start of the slab can come from the copy alone.
  allocator.allocate(mesh_id(1), 87'382 * 12, ElementLayout::vertex(12), settings);
  allocator.allocate(mesh_id(2), 65'536 * 12, ElementLayout::vertex(12), settings);
  EXPECT_EQ(allocator.slabs_to_grow().get(slab)->previous_capacity_slots, 87'382u);
  allocator.grow_slabs(gpu.device, gpu.queue);
  const Lines trace = gpu::null::take_trace(gpu.device.gpu_device());
  // The last three literals have no commas between them and join into one string, so this list has
  // three entries.
  const Lines expected = {
      "create_buffer 'general mesh slab 0 (vertex buffer)' size 2359320",  // 196,610 × 12
      "submit 2 'slab resize encoder'",
      "  copy_buffer_to_buffer 'general mesh slab 0 (vertex buffer)' 0 -> 'general mesh slab 0 (vertex "
      "buffer)' 0 "
      "size 1048584",  // 87,382 × 12
  };
  ASSERT_GE(trace.size(), expected.size());
  // Only the first three lines are compared, since the trace may go on after the copy. The size
  // check above keeps the iterator range valid.
  EXPECT_EQ(Lines(trace.begin(), trace.begin() + 3), expected);
  EXPECT_EQ(general(slab).buffer->value().size(), 196'610u * 12);
  EXPECT_EQ(read_buffer(gpu, general(slab).buffer->value(), 12), before);
  EXPECT_TRUE(allocator.slabs_to_grow().empty());
}

TEST_F(MeshAllocatorTest, DataLandsInWholeSlotsAndShowsOnlyOnceWritten) {
  // Three 16-bit indices take two 4-byte slots, so the index range is one element longer.
  Mesh first = positions_mesh(3, Indices::U16({0, 1, 2}));
  Mesh second = positions_mesh(2, Indices::U16({1, 0, 1, 0}));
  // Mesh 0 was never placed. Freeing an unknown id must leave the allocator unchanged, and the
  // ranges below still begin at 0.
  allocator.free_mesh(mesh_id(0));
  allocator.place_mesh(mesh_id(1), first, settings);
  allocator.place_mesh(mesh_id(2), second, settings);
  // Both meshes are placed before this call, so each slab gets one buffer large enough for the
  // two. The writes must come after it, because they need that buffer.
  allocator.grow_slabs(gpu.device, gpu.queue);
  EXPECT_FALSE(allocator.mesh_vertex_slice(mesh_id(1)).has_value());  // placed, not written
  EXPECT_FALSE(allocator.mesh_index_slice(mesh_id(1)).has_value());
  allocator.write_mesh(mesh_id(1), first, gpu.device, gpu.queue);
  allocator.write_mesh(mesh_id(2), second, gpu.device, gpu.queue);

  const auto vertices = allocator.mesh_vertex_slice(mesh_id(2));
  const auto indices = allocator.mesh_index_slice(mesh_id(1));
  ASSERT_TRUE(vertices && indices);
  // A 12-byte vertex fills one slot, so mesh 1 holds elements 0 to 2 and mesh 2 starts at 3. The
  // end is exclusive.
  EXPECT_EQ(std::pair(vertices->start, vertices->end), std::pair(3u, 5u));
  EXPECT_EQ(std::pair(indices->start, indices->end), std::pair(0u, 4u));
  const auto second_indices = allocator.mesh_index_slice(mesh_id(2));
  // The second mesh's indices begin at element 4, not 3, because the first mesh owns its padding
  // element too.
  EXPECT_EQ(std::pair(second_indices->start, second_indices->end), std::pair(4u, 8u));
  // Ranges appear in written_ranges once their data is written. Six bytes of indices round up to
  // two 4-byte slots.
  EXPECT_EQ(general(*allocator.mesh_slabs(mesh_id(1)).index_slab_id).written_ranges.at(mesh_id(1)).slot_count,
            2u);

  // The bytes: packed positions one after the other, indices with a zero pad after the odd count.
  std::vector<std::uint8_t> want(5 * 12);
  first.write_packed_vertex_buffer_data(std::as_writable_bytes(std::span(want).first(36)));
  second.write_packed_vertex_buffer_data(std::as_writable_bytes(std::span(want).subspan(36)));
  EXPECT_EQ(read_buffer(gpu, vertices->buffer->value(), 60), want);
  EXPECT_EQ(read_buffer(gpu, indices->buffer->value(), 16),
            std::vector<std::uint8_t>({0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(MeshAllocatorTest, LayoutsDecideWhichMeshesShareASlab) {
  // This mesh has normals and no positions. Its vertices are also three floats, and slabs are
  // shared by element size, whatever the attributes mean.
  Mesh normals(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
  const std::vector<std::array<float, 3>> values(4, {0.0F, 1.0F, 0.0F});
  normals.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::span<const std::array<float, 3>>(values));
  Mesh wide = positions_mesh(4);
  wide.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::span<const std::array<float, 3>>(values));
  Mesh no_vertices(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
  no_vertices.insert_indices(Indices::U32({0, 1, 2}));
  frame({{mesh_id(0), positions_mesh(4)},
         {mesh_id(1), std::move(normals)},
         {mesh_id(2), std::move(wide)},
         {mesh_id(3), std::move(no_vertices)}});
  const MeshSlabs positions = allocator.mesh_slabs(mesh_id(0));
  EXPECT_EQ(allocator.mesh_slabs(mesh_id(1)).vertex_slab_id, positions.vertex_slab_id);  // both stride 12
  EXPECT_NE(allocator.mesh_slabs(mesh_id(2)).vertex_slab_id, positions.vertex_slab_id);  // stride 24
  EXPECT_EQ(allocator.mesh_slabs(mesh_id(3)), MeshSlabs{});  // no vertices, no place for its indices
  // One slab for stride 12 and one for stride 24. The indices of the mesh without vertices have
  // not opened a third.
  EXPECT_EQ(allocator.slabs.size(), 2u);
}

TEST_F(MeshAllocatorTest, WithoutBaseVertexDrawsEveryMeshHasItsOwnVertexSlab) {
  allocator = MeshAllocator::for_downlevel({gpu::DownlevelFlags::COMPUTE_SHADERS});
  // Set after the assignment above, which replaces the whole allocator, and before the first
  // frame, since usages are fixed when a buffer is created.
  allocator.additional_buffer_usages = gpu::BufferUsages::COPY_SRC;  // to read the dedicated buffers back
  gpu::null::start_trace(gpu.device.gpu_device());
  frame({{mesh_id(0), positions_mesh(3, Indices::U16({0, 1, 2}))},
         {mesh_id(1), positions_mesh(3, Indices::U16({2, 1, 0}))}});
  const MeshSlabs a = allocator.mesh_slabs(mesh_id(0));
  const MeshSlabs b = allocator.mesh_slabs(mesh_id(1));
  ASSERT_TRUE(a.vertex_slab_id && b.vertex_slab_id && a.index_slab_id);
  EXPECT_NE(a.vertex_slab_id, b.vertex_slab_id);
  EXPECT_TRUE(std::holds_alternative<DedicatedSlab>(allocator.slabs.at(*a.vertex_slab_id)));
  // Only vertex data loses sharing. An index range can start anywhere in a buffer through the
  // draw's first index, with no base vertex needed.
  EXPECT_EQ(a.index_slab_id, b.index_slab_id);
  EXPECT_TRUE(std::holds_alternative<GeneralSlab>(allocator.slabs.at(*a.index_slab_id)));

  Lines created, written;
  for (const std::string& line : gpu::null::take_trace(gpu.device.gpu_device())) {
    // rfind with position 0 can match only at the very start, so this is a prefix test; the other
    // trace lines are dropped.
    if (line.rfind("create_buffer", 0) == 0) created.push_back(line);
    if (line.rfind("write_buffer", 0) == 0) written.push_back(line);
  }
  // The two meshes' indices sit next to each other: one staged write.
  EXPECT_EQ(written, Lines{"write_buffer 'general mesh slab 1 (index buffer)' offset 0 size 16"});
  const auto index_slice = allocator.mesh_index_slice(mesh_id(1));
  ASSERT_TRUE(index_slice.has_value());
  EXPECT_EQ(read_buffer(gpu, index_slice->buffer->value(), 16),
            std::vector<std::uint8_t>({0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0}));
  // Slab ids follow placement: mesh 0 takes 0 for vertices and 1 for indices, then mesh 1 takes 2
  // for vertices. The shared buffer is still created first, because growth runs before the
  // dedicated slabs are written.
  EXPECT_EQ(created, (Lines{"create_buffer 'general mesh slab 1 (index buffer)' size 1048576",
                            "create_buffer 'large mesh slab 0 (vertex buffer)' size 36",
                            "create_buffer 'large mesh slab 2 (vertex buffer)' size 36"}));
  const auto slice = allocator.mesh_vertex_slice(mesh_id(1));
  ASSERT_TRUE(slice.has_value());
  // In a slab of its own a mesh starts at element 0. In a shared slab this second mesh would have
  // started at 3.
  EXPECT_EQ(std::pair(slice->start, slice->end), std::pair(0u, 3u));
  std::vector<std::uint8_t> want(36);
  positions_mesh(3).write_packed_vertex_buffer_data(std::as_writable_bytes(std::span(want)));
  EXPECT_EQ(read_buffer(gpu, slice->buffer->value(), 36), want);
}

TEST_F(MeshAllocatorTest, DedicatedSlabsRoundTheirBufferToWordsButNotTheirRange) {
  // A threshold of 4 bytes sends both the 36 bytes of vertices and the 6 bytes of indices to
  // dedicated slabs.
  settings.large_mesh_bytes = 4;
  allocator.additional_buffer_usages = gpu::BufferUsages::COPY_SRC;
  frame({{mesh_id(0), positions_mesh(3, Indices::U16({0, 1, 2}))}});
  const auto indices = allocator.mesh_index_slice(mesh_id(0));
  ASSERT_TRUE(indices.has_value());
  EXPECT_EQ(indices->buffer->value().size(), 8u);  // 6 bytes of indices, mapped at creation
  // The range keeps the true count of 3, so the padding is never drawn. A shared slab would report
  // 4 here, because its ranges are counted in whole slots.
  EXPECT_EQ(std::pair(indices->start, indices->end), std::pair(0u, 3u));
  EXPECT_EQ(read_buffer(gpu, indices->buffer->value(), 8),
            std::vector<std::uint8_t>({0, 0, 1, 0, 2, 0, 0, 0}));
}

TEST_F(MeshAllocatorTest, FreeingTheLastMeshDropsItsSlabAndIdsMoveOn) {
  frame({{mesh_id(0), positions_mesh(3)}, {mesh_id(1), positions_mesh(3)}});
  const SlabId slab = *allocator.mesh_slabs(mesh_id(0)).vertex_slab_id;
  frame({}, {mesh_id(0)});
  // Mesh 1 still has slots in the slab, so only mesh 0's range is given back.
  EXPECT_TRUE(allocator.slabs.contains(slab));
  EXPECT_FALSE(allocator.mesh_vertex_slice(mesh_id(0)).has_value());

  // The slab's last mesh goes and a new one of its layout comes in the same frame: a new slab.
  frame({{mesh_id(2), positions_mesh(3)}}, {mesh_id(1)});
  // Frees run before placements. In the other order mesh 2 would have fitted into slab 0 and kept
  // it alive.
  EXPECT_FALSE(allocator.slabs.contains(slab));
  EXPECT_EQ(allocator.mesh_slabs(mesh_id(2)).vertex_slab_id, SlabId{1});
  EXPECT_EQ(allocator.slabs_by_layout.at(ElementLayout::vertex(12)), std::vector<SlabId>{SlabId{1}});

  // A mesh placed again (modified, or added anew under its id) gives its old slots back first:
  // here its slab empties and goes, and a fresh one takes the new data.
  frame({{mesh_id(2), positions_mesh(5)}});
  const SlabId again = *allocator.mesh_slabs(mesh_id(2)).vertex_slab_id;
  EXPECT_EQ(again, SlabId{2});
  EXPECT_EQ(allocator.slabs.size(), 1u);
  // One slot per vertex means exactly 5 are in use. Slots left over from the earlier 3-vertex
  // version would make the free count smaller.
  EXPECT_EQ(general(again).slot_allocator.free_units(), general(again).slot_allocator.capacity() - 5);
  EXPECT_EQ(allocator.mesh_vertex_slice(mesh_id(2))->start, 0u);
}

TEST_F(MeshAllocatorTest, SlabIdsSkipLiveSlabsAfterTheCounterWraps) {
  frame({{mesh_id(0), positions_mesh(3)}});  // slab 0
  // Puts the counter at the highest id so that the next new slab takes it and the one after has to
  // wrap.
  allocator.slab_id_counter = SlabId::MAX;
  frame({{mesh_id(1), positions_mesh(3, Indices::U32({0, 1, 2}))}});  // vertices in 0, indices a new slab
  EXPECT_EQ(allocator.mesh_slabs(mesh_id(1)).index_slab_id, SlabId{SlabId::MAX});
  // Slab 0 has plenty of room for 36 bytes, so the low threshold is needed to force a new slab and
  // with it a new id.
  settings.large_mesh_bytes = 4;
  frame({{mesh_id(2), positions_mesh(3)}});  // dedicated: 0 is taken, so 1
  EXPECT_EQ(allocator.mesh_slabs(mesh_id(2)).vertex_slab_id, SlabId{1});
  // The search tried 0, found it live, handed out 1 and left the counter just past it.
  EXPECT_EQ(allocator.slab_id_counter, 2u);
  // The highest id is one less than the largest 32-bit value, 4,294,967,295.
  EXPECT_EQ(SlabId{SlabId::MAX}.to_string(), "4294967294");
}

// On a device whose largest buffer is small, general slabs stop at that size and a mesh whose
// vertex or index data alone is larger is not placed at all, with one warning naming it: no slab
// buffer past the limit, no GPU error, and the meshes that fit are placed and written.
TEST(RenderMeshAllocator, DataPastTheDeviceLargestBufferIsLeftOutAndSlabsStopThere) {
  gpu::Limits limits;
  limits.max_buffer_size = 48 * 1024;
  const testing::NullGpu gpu = testing::null_gpu(gpu::null::Preset::Full, {}, limits);
  std::vector<std::string> gpu_errors;
  gpu.device.gpu_device().on_uncaptured_error(
      [&](const gpu::Error& error) { gpu_errors.push_back(error.message); });
  MeshAllocator allocator;
  const MeshAllocatorSettings settings;
  // 49,152 ÷ 12 is exactly 4,096 vertices, so mesh 7 fits to the byte and mesh 2, with one vertex
  // more, does not.
  const std::uint64_t largest_vertices = limits.max_buffer_size / 12;
  // 12,289 indices of 4 bytes are 49,156 bytes, one index past the limit.
  std::vector<std::uint32_t> too_many_indices(limits.max_buffer_size / 4 + 1, 0);
  ExtractedAssets<RenderMesh> changes;
  changes.extracted.emplace_back(mesh_id(1), positions_mesh(100));
  changes.extracted.emplace_back(mesh_id(2), positions_mesh(largest_vertices + 1));
  // Ten vertices would fit easily, but the oversized indices keep the whole mesh out, so no vertex
  // range may appear for it either.
  changes.extracted.emplace_back(mesh_id(3), positions_mesh(10, Indices::U32(too_many_indices)));
  // Each of these takes 1,500 slots. With mesh 1's 100, two of them reach 3,100, and a third would
  // need 4,600 of the 4,096 slots a slab can have here, so another slab must open. Mesh 7 then
  // needs an empty slab to itself.
  for (std::uint32_t i = 4; i < 7; ++i) changes.extracted.emplace_back(mesh_id(i), positions_mesh(1500));
  changes.extracted.emplace_back(mesh_id(7), positions_mesh(largest_vertices));
  for (const auto& [id, mesh] : changes.extracted) changes.added.insert(id);
  std::vector<std::string> warnings;
  {
    const platform::log::CaptureLogs logs;
    allocator.allocate_and_free(changes, settings, gpu.device, gpu.queue);
    // Lower levels are more severe, so this keeps errors as well as warnings, and an unexpected
    // error would fail the comparison below.
    for (const auto& record : logs.records())
      if (record.level <= platform::log::Level::Warn) warnings.push_back(record.message);
  }
  const auto said = [&](std::uint32_t index, std::uint64_t vertex_bytes, std::uint64_t index_bytes,
                        std::uint64_t words) {
    return fmt::format(
        "Mesh {} of {} vertex bytes and {} index bytes cannot be made on this device: the size {} "
        "exceeds the limit max_buffer_size ({}); it is left out",
        mesh_id(index).to_string(), vertex_bytes, index_bytes, words, limits.max_buffer_size);
  };
  // Mesh 2 is refused for its 49,164 vertex bytes and mesh 3 for its 49,156 index bytes, so the
  // size named last in the message differs in origin between the two.
  const std::uint64_t too_long = (largest_vertices + 1) * 12;
  const std::uint64_t index_bytes = too_many_indices.size() * 4;
  EXPECT_EQ(warnings, (Lines{said(2, too_long, 0, too_long), said(3, 120, index_bytes, index_bytes)}));
  for (const std::uint32_t left_out : {2U, 3U}) {
    EXPECT_FALSE(allocator.mesh_vertex_slice(mesh_id(left_out))) << left_out;
    EXPECT_FALSE(allocator.mesh_index_slice(mesh_id(left_out))) << left_out;
  }
  for (const std::uint32_t placed : {1U, 4U, 5U, 6U, 7U})
    EXPECT_TRUE(allocator.mesh_vertex_slice(mesh_id(placed))) << placed;
  for (const auto& [id, slab] : allocator.slabs) {
    // The explicit return type makes the visitor hand back a reference to the slab's own buffer,
    // whichever kind of slab it is, rather than a copy.
    const std::optional<render_resource::Buffer>& buffer = std::visit(
        [](const auto& s) -> const std::optional<render_resource::Buffer>& { return s.buffer; }, slab);
    ASSERT_TRUE(buffer.has_value());
    EXPECT_LE(buffer->value().size(), limits.max_buffer_size);
  }
  EXPECT_TRUE(gpu_errors.empty()) << fmt::format("{}", fmt::join(gpu_errors, "; "));
}

// A slab the device cannot allocate (3 GiB on a null device that lends 1 GiB) leaves out only
// the meshes placed in it, with one warning and no GPU error; later meshes of its layout get a new
// slab once one can be made.
TEST_F(MeshAllocatorTest, ASlabTheDeviceCannotAllocateLeavesOutOnlyItsMeshes) {
  gpu::Limits limits;
  // The limit is far above 3 GiB, so the size check passes and the failure comes from the
  // allocation itself. The allocator holds no buffers yet when the device is replaced.
  limits.max_buffer_size = std::uint64_t{1} << 40;
  gpu = testing::null_gpu(gpu::null::Preset::Full, {}, limits);
  std::vector<std::string> gpu_errors;
  gpu.device.gpu_device().on_uncaptured_error(
      [&](const gpu::Error& error) { gpu_errors.push_back(error.message); });
  const auto with_normals = [](std::size_t vertices) {
    // Normals raise the stride to 24, so these meshes cannot join mesh 1's slab and have to open
    // one under the settings below.
    Mesh mesh = positions_mesh(vertices);
    std::vector<std::array<float, 3>> normals(vertices, {0.0F, 1.0F, 0.0F});
    mesh.insert_attribute(Mesh::ATTRIBUTE_NORMAL, std::span<const std::array<float, 3>>(normals));
    return mesh;
  };
  // Placed under the default settings, so its slab has a buffer before the failure and must come
  // through it untouched.
  frame({{mesh_id(1), positions_mesh(10)}});
  std::vector<std::string> warnings;
  {
    const platform::log::CaptureLogs logs;
    settings.min_slab_bytes = std::uint64_t{3} << 30;
    settings.max_slab_bytes = std::uint64_t{4} << 30;
    frame({{mesh_id(2), with_normals(10)}, {mesh_id(3), with_normals(20)}});
    // An empty frame after the failure: the slab must not be tried again or warned about a second
    // time.
    frame({});
    for (const auto& record : logs.records())
      if (record.level <= platform::log::Level::Warn) warnings.push_back(record.message);
  }
  ASSERT_EQ(warnings.size(), 1U) << fmt::format("{}", fmt::join(warnings, "\n"));
  EXPECT_NE(warnings[0].find("of 3221225472 bytes cannot be made on this device: "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("; its 2 meshes are left out"), std::string::npos) << warnings[0];
  EXPECT_TRUE(allocator.mesh_vertex_slice(mesh_id(1)));
  EXPECT_FALSE(allocator.mesh_vertex_slice(mesh_id(2)));
  EXPECT_FALSE(allocator.mesh_vertex_slice(mesh_id(3)));

  // Back to the default slab size, which the device can allocate. The failed slab must not attract
  // the next mesh of stride 24.
  settings = MeshAllocatorSettings{};
  frame({{mesh_id(4), with_normals(10)}});
  EXPECT_TRUE(allocator.mesh_vertex_slice(mesh_id(4))) << "a new slab takes the layout's next mesh";
  // Removing meshes that were left out has to work like any other removal and raise no GPU error.
  frame({}, {mesh_id(2), mesh_id(3)});
  EXPECT_TRUE(gpu_errors.empty()) << fmt::format("{}", fmt::join(gpu_errors, "; "));
}

TEST_F(MeshAllocatorTest, AGrowthEntryWithoutItsSlabIsLoggedAndSkipped) {
  allocator.allocate(mesh_id(0), 12, ElementLayout::vertex(12), settings);
  // The two layouts open slabs 0 and 1, both waiting for their first buffer.
  allocator.allocate(mesh_id(1), 12, ElementLayout::index(gpu::IndexFormat::Uint32), settings);
  // Erases the slab behind the allocator's back, so its growth entry and its place in the layout's
  // list now point to nothing.
  allocator.slabs.erase(SlabId{0});
  const platform::log::CaptureLogs logs;
  allocator.grow_slabs(gpu.device, gpu.queue);
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::log::Level::Error);
  EXPECT_EQ(records[0].target, "kelvra_render::mesh::allocator");
  EXPECT_EQ(records[0].message, "Couldn't find slab 0 to grow");
  EXPECT_TRUE(general(SlabId{1}).buffer.has_value());  // the frame goes on

  // A listed slab that is gone is a broken invariant.
  try {
    // Placement goes through the slabs listed for the layout and meets the erased slab 0. Unlike
    // the growth step, which logs and goes on, it panics.
    allocator.allocate(mesh_id(2), 12, ElementLayout::vertex(12), settings);
    // Reached only if allocate returns normally; without it the test would pass when nothing is
    // thrown.
    ADD_FAILURE() << "no panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "Slab not found");
  }
}

}  // namespace kelvra_render::mesh::allocator_test
