#include "vertex_packing.hpp"

#include <array>
#include <cstring>
#include <utility>

namespace kelvra_mesh::vertex_packing {

namespace {

// Bytes of target written per block of packed vertices by the generic path.
constexpr std::size_t BLOCK_BYTES = 16384;

template <std::size_t SIZE>
void copy_strided(std::byte* to, const std::byte* in, std::size_t count, std::size_t stride) noexcept {
  for (std::size_t v = 0; v < count; ++v, in += SIZE, to += stride) std::memcpy(to, in, SIZE);
}

// A 12-byte element followed, in the same vertex, by at least 4 bytes of later attributes: one
// 16-byte copy per vertex, whose last 4 bytes land in those later slots before they are written.
// The last element of the list is copied exactly, so nothing is read past the source's end.
void copy_strided_12_spilling(std::byte* to, const std::byte* in, std::size_t count, std::size_t stride,
                              bool ends_list) noexcept {
  const std::size_t wide = ends_list && count != 0 ? count - 1 : count;
  for (std::size_t v = 0; v < wide; ++v, in += 12, to += stride) std::memcpy(to, in, 16);
  if (wide != count) std::memcpy(to, in, 12);
}

// Any layout: vertices [first, count) in cache-sized blocks, each block attribute by attribute with
// one fixed-size copy per element, so that the block is still in the first-level cache when the
// later attributes are written into it.
void pack_generic(std::span<const MeshAttributeData> attributes, std::size_t first, std::size_t count,
                  std::size_t stride, std::byte* out) noexcept {
  const std::size_t block = stride >= BLOCK_BYTES ? 1 : BLOCK_BYTES / stride;
  for (; first < count; first += block) {
    const std::size_t n = count - first < block ? count - first : block;
    std::byte* const base = out + first * stride;
    std::size_t offset = 0;
    for (const MeshAttributeData& data : attributes) {
      const VertexAttributeValues& values = data.values;
      const std::size_t size = values.element_size();
      const std::byte* in = values.get_bytes().data() + first * size;
      std::byte* to = base + offset;
      switch (size) {
        case 2:
          copy_strided<2>(to, in, n, stride);
          break;
        case 4:
          copy_strided<4>(to, in, n, stride);
          break;
        case 8:
          copy_strided<8>(to, in, n, stride);
          break;
        case 12:
          if (stride - offset - 12 >= 4) {
            copy_strided_12_spilling(to, in, n, stride, first + n == values.len());
          } else {
            copy_strided<12>(to, in, n, stride);
          }
          break;
        default:
          copy_strided<16>(to, in, n, stride);
          break;
      }
      offset += size;
    }
  }
}

// The most attributes a kernel layout has.
constexpr std::size_t KERNEL_ATTRIBUTES = 6;

// A kernel packs `count` vertices of one fixed layout, reading attribute a's list from `in[a]`. It
// may read 4 bytes past a 12-byte element, so it is never given the last element of a list.
using Kernel = void (*)(std::byte* out, const std::byte* const* in, std::size_t count) noexcept;

// Vertex by vertex, every element copied in turn with a copy of fixed size to a fixed offset, so
// that the vertex's bytes are written together and the target is filled line after line. A 12-byte
// element is copied as 16: the 4 extra bytes land on the next element of the vertex, or on the next
// vertex, and are overwritten when that is written (the last vertex is never a kernel's).
template <std::size_t... SIZES>
void pack_vertex_major(std::byte* out, const std::byte* const* in, std::size_t count) noexcept {
  constexpr std::size_t N = sizeof...(SIZES);
  constexpr std::array<std::size_t, N> SIZE{SIZES...};
  constexpr std::size_t STRIDE = (SIZES + ...);
  constexpr std::array<std::size_t, N> OFFSET = [&] {
    std::array<std::size_t, N> offsets{};
    for (std::size_t a = 1; a < N; ++a) offsets[a] = offsets[a - 1] + SIZE[a - 1];
    return offsets;
  }();
  [&]<std::size_t... A>(std::index_sequence<A...>) {
    const std::byte* const column[] = {in[A]...};
    for (std::size_t v = 0; v < count; ++v, out += STRIDE) {
      (std::memcpy(out + OFFSET[A], column[A] + v * SIZE[A], SIZE[A] == 12 ? 16 : SIZE[A]), ...);
    }
  }
  (std::make_index_sequence<N>());
}

struct KernelLayout {
  std::size_t attributes;
  std::array<std::size_t, KERNEL_ATTRIBUTES> sizes;
  Kernel kernel;
};

template <std::size_t... SIZES>
constexpr KernelLayout kernel_layout() noexcept {
  static_assert(sizeof...(SIZES) <= KERNEL_ATTRIBUTES);
  return KernelLayout{sizeof...(SIZES), {SIZES...}, pack_vertex_major<SIZES...>};
}

// The layouts of the meshes the engine builds and imports most, by element size: position and
// normal; then UV_0; then a second UV set, tangents or colours, or tangents and colours; then joint
// weights and indices, without and with tangents.
constexpr KernelLayout KERNELS[] = {
    kernel_layout<12, 12>(),
    kernel_layout<12, 12, 8>(),
    kernel_layout<12, 12, 8, 8>(),
    kernel_layout<12, 12, 8, 16>(),
    kernel_layout<12, 12, 8, 16, 16>(),
    kernel_layout<12, 12, 8, 16, 8>(),
    kernel_layout<12, 12, 8, 16, 16, 8>(),
};

Kernel find_kernel(std::span<const MeshAttributeData> attributes) noexcept {
  for (const KernelLayout& layout : KERNELS) {
    if (layout.attributes != attributes.size()) continue;
    std::size_t a = 0;
    while (a < attributes.size() && attributes[a].values.element_size() == layout.sizes[a]) ++a;
    if (a == attributes.size()) return layout.kernel;
  }
  return nullptr;
}

}  // namespace

void pack(std::span<const MeshAttributeData> attributes, std::size_t count, std::size_t stride,
          std::byte* out) noexcept {
  if (count == 0) return;
  // One attribute is already packed.
  if (attributes.size() == 1) {
    std::memcpy(out, attributes[0].values.get_bytes().data(), count * stride);
    return;
  }
  const Kernel kernel = find_kernel(attributes);
  if (kernel == nullptr) {
    pack_generic(attributes, 0, count, stride, out);
    return;
  }
  const std::byte* in[KERNEL_ATTRIBUTES];
  for (std::size_t a = 0; a < attributes.size(); ++a) in[a] = attributes[a].values.get_bytes().data();
  kernel(out, in, count - 1);
  pack_generic(attributes, count - 1, count, stride, out);
}

}  // namespace kelvra_mesh::vertex_packing
