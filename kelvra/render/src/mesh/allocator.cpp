/*
 * Places mesh vertex and index data in GPU buffers called slabs, and carries out each frame's
 * frees, placements, buffer growth and writes in that order. Small data shares a general slab with
 * data of the same element layout, where a slot allocator hands out ranges; data at or over the
 * size limit gets a dedicated slab with its own buffer. Placing only reserves a range and records
 * the slab; buffers are made or enlarged afterwards, and the data is written last. Two maps from
 * mesh to slab, one for each kind, tie these steps and later range queries together.
 */
#include "kelvra_render/mesh/allocator.hpp"

#include <fmt/format.h>

#include <platform/base/panic.hpp>
#include <platform/gpu/bits.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/settings/render_resources.hpp"

namespace kelvra_render::mesh::allocator {

namespace allocator_cpp {

namespace gpu = platform::gpu;

// The region records of a general slab's slot allocator.
inline constexpr std::uint32_t SLAB_REGION_RECORDS = 131'072;
inline constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
// How many meshes ahead the frame fetches the map entries it will look up. With thousands of
// meshes the maps outgrow the cache, and a lookup waits on memory more often than not.
inline constexpr std::size_t LOOKUP_AHEAD = 8;

[[nodiscard]] std::uint32_t saturate_u32(std::uint64_t value) noexcept {
  return value > U32_MAX ? U32_MAX : static_cast<std::uint32_t>(value);
}

// Rounds up without adding to `value` first, which could overflow near the 64-bit limit: 10 by 4
// gives 2 + 1 = 3. The divisor must not be 0.
[[nodiscard]] std::uint64_t ceil_div(std::uint64_t value, std::uint64_t divisor) noexcept {
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}

// a × b, saturated.
[[nodiscard]] std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
  // Dividing the maximum by `a` finds an overflow before it happens, and the test of `a` keeps
  // that division away from zero.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// ⌈c × factor⌉, saturated to 32 bits; c itself for a factor that gives no number.
[[nodiscard]] std::uint32_t grown(std::uint32_t c, double factor) noexcept {
  // With c = 225 and a factor of 1.5 the product 337.5 becomes 338. NaN has to be caught first: it
  // fails both range tests below and would reach the cast, which is undefined for it.
  const double product = std::ceil(static_cast<double>(c) * factor);
  if (std::isnan(product)) return c;
  if (product <= 0.0) return 0;
  if (product >= static_cast<double>(U32_MAX)) return U32_MAX;
  return static_cast<std::uint32_t>(product);
}

[[nodiscard]] std::string_view kind_word(ElementKind kind) noexcept {
  return kind == ElementKind::Vertex ? "vertex " : "index ";
}

[[nodiscard]] gpu::BufferUsages kind_usage(ElementKind kind) noexcept {
  return kind == ElementKind::Vertex ? gpu::BufferUsages::VERTEX : gpu::BufferUsages::INDEX;
}

[[nodiscard]] std::span<std::byte> as_bytes(std::span<std::uint8_t> bytes) noexcept {
  return {reinterpret_cast<std::byte*>(bytes.data()), bytes.size()};
}

// Fills the front of `target` with the mesh's data of `kind` (`length` bytes) and zeroes the rest.
void fill(std::span<std::uint8_t> target, const kelvra_mesh::Mesh& mesh, ElementKind kind,
          std::uint64_t length) {
  if (kind == ElementKind::Vertex) {
    mesh.write_packed_vertex_buffer_data(as_bytes(target));
  } else if (const auto bytes = mesh.get_index_buffer_bytes()) {
    std::memcpy(target.data(), bytes->data(), static_cast<std::size_t>(length));
  }
  // The padding up to a whole slot or a 4-byte boundary is cleared so that each byte handed to the
  // GPU has a defined value.
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(length), target.end(), std::uint8_t{0});
}

// Bytes of the mesh's data of `kind`.
[[nodiscard]] std::uint64_t data_length(const kelvra_mesh::Mesh& mesh, ElementKind kind) {
  if (kind == ElementKind::Vertex) return mesh.get_vertex_buffer_size();
  const auto bytes = mesh.get_index_buffer_bytes();
  return bytes ? bytes->size() : 0;
}

}  // namespace allocator_cpp

ElementLayout ElementLayout::make(ElementKind kind, std::uint64_t element_size) noexcept {
  // Picks the fewest elements whose bytes together are a multiple of 4, the alignment that buffer
  // copies and writes need. A 12-byte vertex gives 12 % 4 = 0 and one element per slot; a 2-byte
  // index gives two, and a 6-byte element also two, for a slot of 12 bytes.
  static constexpr std::uint32_t SLOT_ELEMENTS[4] = {1, 4, 2, 4};
  return ElementLayout{kind, element_size, SLOT_ELEMENTS[element_size % 4]};
}

std::uint64_t ElementLayout::fixed_hash() const noexcept {
  using platform::base::hash_combine;
  return hash_combine(hash_combine(platform::base::hash_u64(static_cast<std::uint64_t>(kind)), element_size),
                      slot_elements);
}

MeshAllocator MeshAllocator::for_downlevel(platform::gpu::DownlevelCapabilities capabilities) {
  MeshAllocator allocator;
  // Without base-vertex support a draw cannot offset its indices into a shared vertex buffer, so
  // each mesh's vertices must then start at 0 of a buffer of their own.
  allocator.shared_vertex_slabs =
      platform::gpu::contains(capabilities.flags, platform::gpu::DownlevelFlags::BASE_VERTEX);
  return allocator;
}

// ---- Queries ----

std::optional<MeshBufferRange> MeshAllocator::mesh_vertex_slice(const MeshId& mesh) const {
  const auto at = vertex_slab_of_mesh.find(mesh);
  if (at == vertex_slab_of_mesh.end()) return std::nullopt;
  return mesh_slice_in_slab(mesh, at->second);
}

std::optional<MeshBufferRange> MeshAllocator::mesh_index_slice(const MeshId& mesh) const {
  const auto at = index_slab_of_mesh.find(mesh);
  if (at == index_slab_of_mesh.end()) return std::nullopt;
  return mesh_slice_in_slab(mesh, at->second);
}

// Gives the range in elements, not bytes or slots. A placement that is not yet written, or whose
// slab has no buffer, yields nothing, so callers must be ready for an empty result even when the
// mesh has a slab.
std::optional<MeshBufferRange> MeshAllocator::mesh_slice_in_slab(const MeshId& mesh, SlabId slab) const {
  const auto at = slabs.find(slab);
  if (at == slabs.end()) return std::nullopt;
  if (const auto* general = std::get_if<GeneralSlab>(&at->second)) {
    const auto range = general->written_ranges.find(mesh);
    if (range == general->written_ranges.end() || !general->buffer) return std::nullopt;
    const std::uint32_t slot_elements = general->layout.slot_elements;
    const std::uint32_t first = range->second.range.offset;
    // Slots become elements here: offset 5 and 3 slots of two elements give 10 to 16. The end
    // covers whole slots, so five 16-bit indices take up a range of six.
    return MeshBufferRange{&*general->buffer, first * slot_elements,
                           (first + range->second.slot_count) * slot_elements};
  }
  const auto& dedicated = std::get<DedicatedSlab>(at->second);
  if (!dedicated.buffer) return std::nullopt;
  // The byte count kept here is that of the data without padding, so the end is the true element
  // count.
  return MeshBufferRange{&*dedicated.buffer, 0,
                         allocator_cpp::saturate_u32(dedicated.data_bytes / dedicated.layout.element_size)};
}

// Looks up both maps separately; an id stays unset when the mesh has no place for that kind.
MeshSlabs MeshAllocator::mesh_slabs(const MeshId& mesh) const {
  MeshSlabs found;
  if (const auto at = vertex_slab_of_mesh.find(mesh); at != vertex_slab_of_mesh.end())
    found.vertex_slab_id = at->second;
  if (const auto at = index_slab_of_mesh.find(mesh); at != index_slab_of_mesh.end())
    found.index_slab_id = at->second;
  return found;
}

// ---- The frame ----

void MeshAllocator::allocate_and_free(const render_asset::ExtractedAssets<RenderMesh>& changes,
                                      const MeshAllocatorSettings& settings,
                                      const renderer::RenderDevice& device,
                                      const renderer::RenderQueue& queue) {
  // All frees come before the first placement, so slots given up this frame can be taken again in
  // the same frame. A modified mesh is freed here and placed afresh below, as its size or layout
  // may have changed.
  for (const MeshId& id : changes.removed) free_mesh(id);
  for (const MeshId& id : changes.modified) free_mesh(id);
  // A mesh extracted again under an id that still has a place (added anew after it left the
  // main world, with no modified event) gives its old place back too, so no slots are lost.
  if (!vertex_slab_of_mesh.empty() || !index_slab_of_mesh.empty())
    for (const auto& [id, mesh] : changes.extracted) free_mesh(id);
  // Must run before placing: the list of empty slabs is not checked again later, so a slab
  // refilled after being listed would be dropped with live meshes in it.
  drop_empty_slabs();
  vertex_slab_of_mesh.reserve(vertex_slab_of_mesh.size() + changes.extracted.size());
  const auto& extracted = changes.extracted;
  // No slab grows past the largest buffer the device makes, and a mesh whose vertex or index
  // data alone is larger is left out: its buffer would be invalid, and every pass drawing from it.
  largest_buffer_ = device.limits().max_buffer_size;
  MeshAllocatorSettings bounded = settings;
  bounded.max_slab_bytes = std::min(settings.max_slab_bytes, largest_buffer_);
  // Keeps the minimum from exceeding the maximum once the device limit has lowered it.
  bounded.min_slab_bytes = std::min(settings.min_slab_bytes, bounded.max_slab_bytes);
  for (std::size_t i = 0; i < extracted.size(); ++i) {
    if (i + allocator_cpp::LOOKUP_AHEAD < extracted.size())
      vertex_slab_of_mesh.prefetch(extracted[i + allocator_cpp::LOOKUP_AHEAD].first);
    place_mesh(extracted[i].first, extracted[i].second, bounded);
  }
  // Every range placed this frame moves to its slab's written ranges in the write step.
  for (auto& [id, slab] : slabs) {
    if (auto* general = std::get_if<GeneralSlab>(&slab);
        general != nullptr && !general->unwritten_ranges.empty())
      general->written_ranges.reserve(general->written_ranges.size() + general->unwritten_ranges.size());
  }
  // Growth has to come before the writes. The writes need the new buffers, and the copy of old
  // contents covers freed slots too, so data written to a reused slot first would be overwritten
  // by stale bytes.
  grow_slabs(device, queue);
  write_meshes(changes.extracted, device, queue);
}

// ---- Freeing ----

void MeshAllocator::free_mesh(const MeshId& mesh) {
  // The slab id is copied out before the erase, which ends the life of the iterator. Vertex and
  // index data are freed separately since they lie in different slabs, and a mesh with neither is
  // ignored.
  if (const auto at = vertex_slab_of_mesh.find(mesh); at != vertex_slab_of_mesh.end()) {
    const SlabId slab = at->second;
    vertex_slab_of_mesh.erase(at);
    free_in_slab(mesh, slab);
  }
  if (const auto at = index_slab_of_mesh.find(mesh); at != index_slab_of_mesh.end()) {
    const SlabId slab = at->second;
    index_slab_of_mesh.erase(at);
    free_in_slab(mesh, slab);
  }
}

void MeshAllocator::free_in_slab(const MeshId& mesh, SlabId slab) {
  const auto at = slabs.find(slab);
  if (at == slabs.end()) return;
  if (auto* general = std::get_if<GeneralSlab>(&at->second)) {
    std::optional<SlabAllocation> allocation;
    // A range is in one of the two maps, depending on whether its data has reached the write step.
    // Both are searched so that a mesh freed between placing and writing still returns its slots.
    if (const auto written = general->written_ranges.find(mesh); written != general->written_ranges.end()) {
      allocation = written->second;
      general->written_ranges.erase(written);
    } else if (const auto unwritten = general->unwritten_ranges.find(mesh);
               unwritten != general->unwritten_ranges.end()) {
      allocation = unwritten->second;
      general->unwritten_ranges.erase(unwritten);
    }
    if (!allocation) return;
    general->slot_allocator.free(allocation->range);
    // The slab is only noted here, because other frees in the same pass may still look it up.
    if (general->is_empty()) empty_slabs_.push_back(slab);
    return;
  }
  // A dedicated slab holds a single mesh, so losing that mesh empties it.
  empty_slabs_.push_back(slab);
}

void MeshAllocator::drop_empty_slabs() {
  for (const SlabId slab : empty_slabs_) {
    if (slabs.erase(slab) == 0) continue;  // listed twice
    // The lists by layout must lose the id as well: `allocate` panics when a listed candidate is
    // not a live general slab.
    for (auto& [layout, list] : slabs_by_layout) {
      const auto at = std::find(list.begin(), list.end(), slab);
      if (at != list.end()) list.erase(at);
    }
    // Otherwise a pending growth entry would outlive its slab and be reported as an error by
    // `reallocate_slab`.
    slabs_to_grow_.shift_remove(slab);
  }
  empty_slabs_.clear();
}

// ---- Placing ----

SlabId MeshAllocator::next_slab_id() {
  // Ids are not reused while the counter moves forward; after a wrap, ids still in use are
  // skipped. There are never as many slabs as ids, so a free one is always found.
  for (;;) {
    const SlabId id{slab_id_counter};
    slab_id_counter = slab_id_counter >= SlabId::MAX ? 0 : slab_id_counter + 1;
    if (!slabs.contains(id)) return id;
  }
}

void MeshAllocator::record_slab(const MeshId& mesh, ElementKind kind, SlabId slab) {
  auto& slab_of_mesh = kind == ElementKind::Vertex ? vertex_slab_of_mesh : index_slab_of_mesh;
  slab_of_mesh.insert_or_assign(mesh, slab);
}

// Creates the slab without a buffer. `write_data` makes the buffer at its exact size once the data
// is at hand, so no growth entry is added.
void MeshAllocator::place_dedicated(const MeshId& mesh, const ElementLayout& layout) {
  const SlabId id = next_slab_id();
  record_slab(mesh, layout.kind, id);
  slabs.insert_or_assign(id, Slab(DedicatedSlab{std::nullopt, layout, 0}));
}

void MeshAllocator::place_mesh(const MeshId& id, const kelvra_mesh::Mesh& mesh,
                               const MeshAllocatorSettings& settings) {
  // The stride of a mesh's packed layout is its vertex size. Taken from the mesh, not from the
  // layout interner: a mesh that waits for its morph-target image must leave the interner alone,
  // and the allocator needs no layout object.
  const std::uint64_t stride = mesh.get_vertex_size();
  const std::uint64_t vertex_bytes = stride * static_cast<std::uint64_t>(mesh.count_vertices());
  // A mesh without vertex data gets no index place either, since there is nothing for the indices
  // to refer to.
  if (vertex_bytes == 0) return;
  const auto& indices = mesh.indices();
  const std::uint64_t index_bytes = indices ? indices->get_bytes().size() : 0;
  // Tests the larger of the two sizes after rounding up to 4 bytes, as buffers are sized that way:
  // 10 bytes count as 12. The test covers both kinds before either is placed, so a mesh is never
  // left with just one of them for this reason.
  const std::uint64_t words = allocator_cpp::ceil_div(std::max(vertex_bytes, index_bytes), 4) * 4;
  if (words > largest_buffer_) [[unlikely]] {
    // These limits serve only to word the message; the one that matters is copied in from the
    // device.
    platform::gpu::Limits limits;
    limits.max_buffer_size = largest_buffer_;
    platform::log::warn(
        LOG_TARGET,
        "Mesh {} of {} vertex bytes and {} index bytes cannot be made on this device: {}; it is "
        "left out",
        id.to_string(), vertex_bytes, index_bytes,
        platform::gpu::buffer_size_problem(words, limits).value_or(""));
    return;
  }
  const ElementLayout vertex_layout = ElementLayout::vertex(stride);
  if (shared_vertex_slabs) {
    allocate(id, vertex_bytes, vertex_layout, settings);
  } else {
    place_dedicated(id, vertex_layout);
  }
  // Index data goes through the shared path even where vertex slabs are not shared, because a draw
  // can always name its first index.
  if (!indices || indices->is_empty()) return;
  const auto format = indices->kind() == kelvra_mesh::Indices::Kind::U16 ? platform::gpu::IndexFormat::Uint16
                                                                         : platform::gpu::IndexFormat::Uint32;
  allocate(id, indices->get_bytes().size(), ElementLayout::index(format), settings);
}

// Reserves slots for one kind of a mesh's data: in a dedicated slab if it is large, else in the
// first general slab of that layout with room, else in a new one. Five 16-bit indices are 10
// bytes, 5 elements and, at two elements a slot, 3 slots. No GPU work happens here; the slab is
// only queued for growth when its buffer is too small.
void MeshAllocator::allocate(const MeshId& mesh, std::uint64_t byte_len, const ElementLayout& layout,
                             const MeshAllocatorSettings& settings) {
  using namespace allocator_cpp;
  if (layout.element_size == 0)
    platform::base::panic("MeshAllocator::allocate: an element layout of 0 bytes");
  // Counts past 32 bits saturate rather than wrap, so such data always gets a dedicated slab.
  const std::uint32_t element_count = saturate_u32(ceil_div(byte_len, layout.element_size));
  const std::uint32_t slot_count = saturate_u32(ceil_div(element_count, layout.slot_elements));
  const std::uint64_t slot_size = layout.slot_size();

  // Compares the padded size, so data that would fill a whole slab by itself also goes to a
  // dedicated one.
  if (saturating_mul(slot_count, slot_size) >= std::min(settings.large_mesh_bytes, settings.max_slab_bytes)) {
    place_dedicated(mesh, layout);
    return;
  }

  std::vector<SlabId>& candidates = slabs_by_layout[layout];
  // The slab that takes the range, its id and the range.
  GeneralSlab* chosen = nullptr;
  SlabId chosen_id;
  platform::base::RangeAllocation taken;
  // First fit in list order: the search stops at the first slab that can take the range, growing
  // it if needed.
  for (const SlabId id : candidates) {
    const auto at = slabs.find(id);
    GeneralSlab* slab = at == slabs.end() ? nullptr : std::get_if<GeneralSlab>(&at->second);
    if (slab == nullptr) platform::base::panic("Slab not found");
    // The device would not make this slab's buffer, so further meshes are kept out of it. It goes
    // away once its present meshes are freed.
    if (slab->refused) [[unlikely]] continue;
    const std::optional<platform::base::RangeAllocation> range = slab->slot_allocator.allocate(slot_count);
    if (!range) continue;
    // The slot allocator spans the largest size the slab may reach, not its present buffer, so a
    // range can end past the capacity. The sum is taken in 64 bits so that it cannot wrap.
    const std::uint64_t need = std::uint64_t{range->offset} + slot_count;
    if (slab->capacity_slots < need) {
      // Rounds down, so growth stops at or below the byte limit.
      const std::uint32_t most = saturate_u32(settings.max_slab_bytes / slot_size);
      std::uint32_t capacity = slab->capacity_slots;
      bool fits = true;
      // Grows in steps until the range fits: from 100 slots with a factor of 1.5, a need of 260
      // passes through 150 and 225 to 338, or stops at `most` if that is lower.
      while (capacity < need) {
        const std::uint32_t next = std::min(most, grown(capacity, settings.slab_growth_factor));
        // No progress means the limit is reached or the factor is 1 or less. Without this exit the
        // loop would never end.
        if (next <= capacity) {
          fits = false;
          break;
        }
        capacity = next;
      }
      if (!fits) {
        // The range was already taken from the allocator, so it must be returned before trying the
        // next slab or its slots would be lost.
        slab->slot_allocator.free(*range);
        continue;
      }
      // A slab that grows again in the same frame keeps its first entry: one reallocation copies
      // what the slab held before the frame.
      if (!slabs_to_grow_.contains(id)) slabs_to_grow_.insert(id, SlabToReallocate{slab->capacity_slots});
      // From here until `grow_slabs` runs, the recorded capacity is ahead of the real buffer.
      // Later meshes of the frame see the new figure and can share the same growth.
      slab->capacity_slots = capacity;
    }
    chosen = slab;
    chosen_id = id;
    taken = *range;
    break;
  }

  if (chosen == nullptr) {
    const SlabId id = next_slab_id();
    const std::uint32_t least = platform::base::RangeAllocator::min_capacity(slot_count);
    // The allocator is sized for the largest slab at once while the buffer starts at the smallest
    // size, so growing later needs a new buffer but no new allocator. Both are raised to `least`,
    // so that the first range fits.
    GeneralSlab slab{
        .slot_allocator = platform::base::RangeAllocator(
            std::max(saturate_u32(ceil_div(settings.max_slab_bytes, slot_size)), least), SLAB_REGION_RECORDS),
        .buffer = std::nullopt,
        .written_ranges = {},
        .unwritten_ranges = {},
        .layout = layout,
        .capacity_slots = std::max(saturate_u32(ceil_div(settings.min_slab_bytes, slot_size)), least),
    };
    const std::optional<platform::base::RangeAllocation> range = slab.slot_allocator.allocate(slot_count);
    if (!range) platform::base::panic("Should have been able to allocate");
    // The local slab has been moved from, so the pointer must be taken to the one stored in the
    // map.
    chosen = &std::get<GeneralSlab>(slabs.insert_or_assign(id, Slab(std::move(slab))).first->second);
    candidates.push_back(id);
    // A previous capacity of 0 marks a slab with no contents to keep; the entry is what gets its
    // first buffer made.
    slabs_to_grow_.insert(id, SlabToReallocate{0});
    chosen_id = id;
    taken = *range;
  }

  // The range stays among the unwritten ones, hidden from slice queries, until `write_data` has
  // dealt with it.
  chosen->unwritten_ranges.insert_or_assign(mesh, SlabAllocation{taken, slot_count});
  record_slab(mesh, layout.kind, chosen_id);
}

// ---- Growing ----

void MeshAllocator::grow_slabs(const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
  // Each slab has at most one entry, so it is reallocated once a frame however many meshes made it
  // grow.
  for (const auto& [id, growth] : slabs_to_grow_) reallocate_slab(id, growth, device, queue);
  slabs_to_grow_.clear();
}

void MeshAllocator::reallocate_slab(SlabId id, SlabToReallocate growth, const renderer::RenderDevice& device,
                                    const renderer::RenderQueue& queue) {
  using namespace allocator_cpp;
  const auto at = slabs.find(id);
  GeneralSlab* slab = at == slabs.end() ? nullptr : std::get_if<GeneralSlab>(&at->second);
  if (slab == nullptr) {
    platform::log::error(LOG_TARGET, "Couldn't find slab {} to grow", id.value);
    return;
  }
  // The old buffer is taken out first, so that after a failed creation the slab has none and
  // queries for its meshes return nothing.
  std::optional<render_resource::Buffer> old = std::exchange(slab->buffer, std::nullopt);
  const std::uint64_t slot_size = slab->layout.slot_size();
  gpu::BufferDescriptor descriptor;
  descriptor.label = fmt::format("general mesh slab {} ({}buffer)", id.value, kind_word(slab->layout.kind));
  descriptor.size = std::uint64_t{slab->capacity_slots} * slot_size;
  // COPY_SRC lets a later growth read this buffer; COPY_DST serves both that copy and the mesh
  // writes.
  descriptor.usage = gpu::BufferUsages::COPY_SRC | gpu::BufferUsages::COPY_DST |
                     kind_usage(slab->layout.kind) | additional_buffer_usages;
  descriptor.mapped_at_creation = false;
  auto made = device.create_buffer(descriptor);
  if (!made) [[unlikely]] {
    platform::log::warn(LOG_TARGET,
                        "The mesh slab '{}' of {} bytes cannot be made on this device: {}; its {} meshes are left out",
                        descriptor.label.value_or(""), descriptor.size, made.error(),
                        slab->written_ranges.size() + slab->unwritten_ranges.size());
    // Keeps the slab and its ranges, so that its meshes can still be freed in the normal way, but
    // closes it to new ones.
    slab->refused = true;
    return;
  }
  slab->buffer = std::move(*made);
  if (!old) return;
  gpu::CommandEncoderDescriptor encoder_descriptor;
  encoder_descriptor.label = "slab resize encoder";
  const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder(encoder_descriptor);
  // Copies only what the old buffer held: 100 former slots of 12 bytes are 1200 bytes. Offsets do
  // not change, so ranges already written stay valid.
  encoder.copy_buffer_to_buffer(old->value(), 0, slab->buffer->value(), 0,
                                std::uint64_t{growth.previous_capacity_slots} * slot_size);
  // Submitted now so that the copy comes ahead of the mesh writes queued afterwards.
  queue.value().submit(encoder.finish());
}

// ---- Writing ----

namespace allocator_cpp {

// One mesh's data in a staged run: `size` bytes (whole slots) at byte `offset` of the buffer, the
// first `length` of them the data.
struct StagedPart {
  // Borrowed from the caller: the mesh must stay in place until the run is flushed, since its data
  // is read only then.
  const kelvra_mesh::Mesh* mesh = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t size = 0;
};

// Adjacent parts of one buffer, staged in one write.
struct StagedRun {
  const gpu::Buffer* buffer = nullptr;
  // Byte bounds of the run within the buffer. The parts fill them without gaps, each starting
  // where the one before it ended.
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::vector<StagedPart> parts;
};

}  // namespace allocator_cpp

// The writes of the frame waiting to be staged, a run for each kind of data.
struct MeshAllocator::StagedWrites {
  explicit StagedWrites(const renderer::RenderQueue& to) noexcept : queue(to) {}

  const renderer::RenderQueue& queue;
  allocator_cpp::StagedRun runs[2];
  // The slab each kind of data was last written to.
  Slab* last_slab[2] = {nullptr, nullptr};
  // Means something only while the matching `last_slab` pointer is set.
  SlabId last_slab_id[2] = {};

  // Extends the open run if the part follows it directly in the same buffer, else flushes and
  // starts a new one. After a run from 0 to 24, a part of 12 bytes at 24 makes it end at 36, while
  // a part at 48 opens another run. Neighbouring meshes thus share one queue write.
  void add(ElementKind kind, const allocator_cpp::gpu::Buffer& buffer, allocator_cpp::StagedPart part) {
    allocator_cpp::StagedRun& run = runs[static_cast<std::size_t>(kind)];
    if (run.buffer != &buffer || run.end != part.offset) {
      flush(kind);
      run.buffer = &buffer;
      run.begin = part.offset;
      run.end = part.offset;
    }
    run.end += part.size;
    run.parts.push_back(part);
  }

  void flush(ElementKind kind) {
    allocator_cpp::StagedRun& run = runs[static_cast<std::size_t>(kind)];
    if (run.buffer != nullptr && run.end > run.begin) {
      std::optional<allocator_cpp::gpu::QueueWriteBufferView> view =
          queue.value().write_buffer_with(*run.buffer, run.begin, run.end - run.begin);
      if (view) {
        const std::span<std::uint8_t> bytes = view->data();
        // Part offsets count from the start of the buffer but the view starts at the run, hence
        // the subtraction.
        for (const allocator_cpp::StagedPart& part : run.parts)
          allocator_cpp::fill(bytes.subspan(part.offset - run.begin, part.size), *part.mesh, kind,
                              part.length);
      }
      // Releasing the view schedules the write.
    }
    // A null buffer marks the run as closed, so the next part sets new bounds.
    run.buffer = nullptr;
    run.parts.clear();
  }

  // Must be called when all data has been added: the last run of each kind has nothing after it to
  // trigger its flush.
  void flush_all() {
    flush(ElementKind::Vertex);
    flush(ElementKind::Index);
  }
};

// Runs a single mesh through its own staging. Both kinds are tried, and `write_data` returns early
// for one without a place.
void MeshAllocator::write_mesh(const MeshId& id, const kelvra_mesh::Mesh& mesh,
                               const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
  StagedWrites staged(queue);
  write_data(id, mesh, ElementKind::Vertex, device, staged);
  write_data(id, mesh, ElementKind::Index, device, staged);
  staged.flush_all();
}

void MeshAllocator::write_meshes(std::span<const std::pair<MeshId, kelvra_mesh::Mesh>> meshes,
                                 const renderer::RenderDevice& device, const renderer::RenderQueue& queue) {
  // One staging object serves the whole list, so runs can span several meshes.
  StagedWrites staged(queue);
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    if (i + allocator_cpp::LOOKUP_AHEAD < meshes.size()) {
      const MeshId& ahead = meshes[i + allocator_cpp::LOOKUP_AHEAD].first;
      vertex_slab_of_mesh.prefetch(ahead);
      // Meshes that follow each other mostly share their vertex slab.
      if (const auto* general =
              staged.last_slab[0] == nullptr ? nullptr : std::get_if<GeneralSlab>(staged.last_slab[0])) {
        // Writing a mesh moves its range from the first map to the second, so both are fetched.
        // The slab is a guess from the last one written; a wrong guess costs time but changes
        // nothing.
        general->unwritten_ranges.prefetch(ahead);
        general->written_ranges.prefetch(ahead);
      }
    }
    const auto& [id, mesh] = meshes[i];
    write_data(id, mesh, ElementKind::Vertex, device, staged);
    // Every mesh written here was freed and placed this frame: one without index bytes has no
    // index place to look up.
    if (const auto& indices = mesh.indices(); indices && !indices->is_empty())
      write_data(id, mesh, ElementKind::Index, device, staged);
  }
  staged.flush_all();
}

// Writes one kind of a mesh's data by one of two routes: general slabs go through the staged queue
// writes, dedicated ones get a new buffer filled while mapped.
void MeshAllocator::write_data(const MeshId& mesh, const kelvra_mesh::Mesh& source, ElementKind kind,
                               const renderer::RenderDevice& device, StagedWrites& staged) {
  using namespace allocator_cpp;
  const auto& slab_of_mesh = kind == ElementKind::Vertex ? vertex_slab_of_mesh : index_slab_of_mesh;
  const auto entry = slab_of_mesh.find(mesh);
  // Meshes left out during placement have no entry and end here.
  if (entry == slab_of_mesh.end()) return;
  const SlabId id = entry->second;
  // Consecutive meshes mostly share their slabs; no slab comes or goes while data is written.
  Slab* slab = staged.last_slab[static_cast<std::size_t>(kind)];
  if (slab == nullptr || staged.last_slab_id[static_cast<std::size_t>(kind)] != id) {
    const auto at = slabs.find(id);
    if (at == slabs.end()) return;
    slab = &at->second;
    staged.last_slab[static_cast<std::size_t>(kind)] = slab;
    staged.last_slab_id[static_cast<std::size_t>(kind)] = id;
  }
  const std::uint64_t length = data_length(source, kind);

  if (auto* general = std::get_if<GeneralSlab>(slab)) {
    const auto unwritten = general->unwritten_ranges.find(mesh);
    // Data already written is not written again.
    if (unwritten == general->unwritten_ranges.end()) return;
    const SlabAllocation allocation = unwritten->second;
    general->unwritten_ranges.erase(unwritten);
    const std::uint64_t slot_size = general->layout.slot_size();
    // A slab the device refused has no buffer. Its range still moves to the written ones, where a
    // later free finds it, while slice queries return nothing.
    if (general->buffer) {
      // Whole slots are written so that neighbouring parts touch and can join: 30 bytes in slots
      // of 12 become 36.
      const std::uint64_t size = ceil_div(length, slot_size) * slot_size;
      if (size > 0)
        staged.add(kind, general->buffer->value(),
                   StagedPart{&source, std::uint64_t{allocation.range.offset} * slot_size, length, size});
    }
    general->written_ranges.insert_or_assign(mesh, allocation);
    return;
  }

  auto& dedicated = std::get<DedicatedSlab>(*slab);
  gpu::BufferDescriptor descriptor;
  descriptor.label = fmt::format("large mesh slab {} ({}buffer)", id.value, kind_word(kind));
  // A buffer mapped at creation must have a size that is a multiple of 4, so 10 bytes of indices
  // get 12.
  descriptor.size = ceil_div(length, 4) * 4;
  // No COPY_SRC is asked for here, as a dedicated slab is never grown by copying.
  descriptor.usage = kind_usage(kind) | gpu::BufferUsages::COPY_DST | additional_buffer_usages;
  descriptor.mapped_at_creation = true;
  auto made = device.create_buffer(descriptor);
  if (!made) [[unlikely]] {
    platform::log::warn(LOG_TARGET,
                        "The mesh slab '{}' of {} bytes cannot be made on this device: {}; its mesh {} is left out",
                        descriptor.label.value_or(""), descriptor.size, made.error(), mesh.to_string());
    // The slab remains without a buffer, so queries for this mesh return nothing.
    return;
  }
  render_resource::Buffer buffer = std::move(*made);
  const std::span<std::uint8_t> mapped = buffer.value().get_mapped_range_mut();
  if (mapped.size() >= length) fill(mapped, source, kind, length);
  // The GPU may not use a buffer while it is mapped, so it is unmapped before the slab takes it.
  buffer.value().unmap();
  dedicated.buffer = std::move(buffer);
  dedicated.data_bytes = length;
}

// ---- The plugin and the system ----

void MeshAllocatorPlugin::build(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  render_app->init_resource<MeshAllocatorSettings>();
  // Runs ahead of the preparation of render meshes, so the frame's places and buffers exist by
  // then.
  render_app->add_systems(
      Render{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<&allocate_and_free_meshes>())
                    .in_set(RenderSystems(RenderSystems::PrepareAssets))
                    .before(kelvra_ecs::system_type_set<&render_asset::prepare_assets<RenderMesh>>()));
}

// The allocator is made here and not in `build` because it depends on the render adapter, which
// must already be in the render world.
void MeshAllocatorPlugin::finish(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  kelvra_ecs::World& render = render_app->world();
  // An allocator that is already present is kept, along with the slabs it holds.
  if (render.contains_resource<MeshAllocator>()) return;
  const auto& adapter = render.resource<renderer::RenderAdapter>();
  render.insert_resource(MeshAllocator::for_downlevel(adapter.value().get_downlevel_capabilities()));
}

void allocate_and_free_meshes(kelvra_ecs::ResMut<MeshAllocator> allocator,
                              kelvra_ecs::Res<MeshAllocatorSettings> settings,
                              kelvra_ecs::Res<render_asset::ExtractedAssets<RenderMesh>> extracted,
                              kelvra_ecs::ResMut<kelvra_mesh::MeshVertexBufferLayouts> /*layouts*/,
                              kelvra_ecs::Res<renderer::RenderDevice> device,
                              kelvra_ecs::Res<renderer::RenderQueue> queue) {
  allocator.get_mut().allocate_and_free(extracted.get(), settings.get(), device.get(), queue.get());
}

}  // namespace kelvra_render::mesh::allocator
