#include "platform/gltf/accessor.hpp"

#include <limits>

namespace platform::gltf {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool known_component(ComponentType type) noexcept {
  switch (type) {
    case ComponentType::Byte:
    case ComponentType::UnsignedByte:
    case ComponentType::Short:
    case ComponentType::UnsignedShort:
    case ComponentType::UnsignedInt:
    case ComponentType::Float:
      return true;
  }
  return false;
}

// A run of `count` items of `size` bytes, item i at data + i x stride.
struct Run {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
};

// The bytes of buffer view `index`, or none when the view or its buffer's block is missing or the
// view's range does not lie inside the block.
std::optional<Bytes> view_bytes(const Document& document, Index index, BufferBlocks buffers) noexcept {
  if (index >= document.buffer_views.size()) return std::nullopt;
  const BufferView& view = document.buffer_views[index];
  if (view.buffer >= buffers.size()) return std::nullopt;
  const std::span<const std::uint8_t> block = buffers[view.buffer];
  if (view.byte_offset > block.size() || view.byte_length > block.size() - view.byte_offset)
    return std::nullopt;
  return Bytes(block.data() + view.byte_offset, static_cast<std::size_t>(view.byte_length));
}

// `count` items of `size` bytes from `offset` within buffer view `index`: the stride is the view's
// byteStride when present and not zero (none when it is below `size`), else `size`. The window
// offset + stride x (count - 1) + size must lie inside the view; a count of zero needs only the
// view itself.
std::optional<Run> read_run(const Document& document, Index index, std::uint64_t offset, std::uint64_t count,
                            std::uint32_t size, BufferBlocks buffers) noexcept {
  const std::optional<Bytes> bytes = view_bytes(document, index, buffers);
  if (!bytes) return std::nullopt;
  const std::optional<std::uint32_t> declared = document.buffer_views[index].byte_stride;
  std::uint64_t stride = size;
  if (declared && *declared != 0) {
    if (*declared < size) return std::nullopt;
    stride = *declared;
  }
  if (count == 0) return Run{bytes->data(), static_cast<std::size_t>(stride)};
  const std::uint64_t length = bytes->size();
  // offset + stride x (count - 1) + size <= length, each step checked against what is left.
  if (offset > length || size > length - offset) return std::nullopt;
  const std::uint64_t room = length - offset - size;  // bytes left for the later items' strides
  if (count - 1 > room / stride) return std::nullopt;
  return Run{bytes->data() + offset, static_cast<std::size_t>(stride)};
}

std::uint32_t sparse_index_size(ComponentType type) noexcept {
  switch (type) {
    case ComponentType::UnsignedByte:
      return 1;
    case ComponentType::UnsignedShort:
      return 2;
    case ComponentType::UnsignedInt:
      return 4;
    default:
      return 0;
  }
}

std::uint64_t sparse_index(const std::uint8_t* at, std::uint32_t size) noexcept {
  switch (size) {
    case 1:
      return *at;
    case 2: {
      std::uint16_t value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    default: {
      std::uint32_t value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
  }
}

std::optional<AccessorElements> read_sparse(const Document& document, const Accessor& accessor,
                                            ElementShape shape, BufferBlocks buffers, ByteBudget& budget) {
  const Sparse& sparse = *accessor.sparse;
  const std::uint32_t size = shape.size();
  std::optional<Run> base;
  if (accessor.buffer_view) {
    base = read_run(document, *accessor.buffer_view, accessor.byte_offset, accessor.count, size, buffers);
    if (!base) return std::nullopt;
  }
  const std::uint32_t index_size = sparse_index_size(sparse.indices.component_type);
  if (index_size == 0) return std::nullopt;
  const std::optional<Run> indices = read_run(document, sparse.indices.buffer_view,
                                              sparse.indices.byte_offset, sparse.count, index_size, buffers);
  if (!indices) return std::nullopt;
  const std::optional<Run> values =
      read_run(document, sparse.values.buffer_view, sparse.values.byte_offset, sparse.count, size, buffers);
  if (!values) return std::nullopt;

  // Everything checked: now the sequence's own memory, which the file's counts alone decide.
  std::optional<ByteBudget::Charge> charge = budget.hold(accessor.count, size);
  if (!charge) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(accessor.count);
  std::vector<std::uint8_t> owned(count * size);  // zeros: the base without a view
  if (base) {
    if (base->stride == size) {
      if (count != 0) std::memcpy(owned.data(), base->data, count * size);
    } else {
      for (std::size_t i = 0; i < count; ++i)
        std::memcpy(owned.data() + i * size, base->data + i * base->stride, size);
    }
  }
  // The entries override in list order, each matching once at most: the next entry matches only
  // an element not yet passed, so an entry at or below one already taken (or at or past the count)
  // is never reached, and neither is any entry after it.
  std::uint64_t next = 0;  // the first element not yet passed
  for (std::uint64_t j = 0; j < sparse.count; ++j) {
    const std::uint64_t index =
        sparse_index(indices->data + static_cast<std::size_t>(j) * indices->stride, index_size);
    if (index < next || index >= accessor.count) break;
    std::memcpy(owned.data() + static_cast<std::size_t>(index) * size,
                values->data + static_cast<std::size_t>(j) * values->stride, size);
    next = index + 1;
  }
  if (owned.empty()) return AccessorElements(shape, nullptr, size, 0);
  return AccessorElements(shape, nullptr, size, accessor.count, std::move(owned), std::move(*charge));
}

}  // namespace

std::optional<AccessorElements> read_accessor(const Document& document, Index accessor, ElementShape shape,
                                              BufferBlocks buffers, ByteBudget& budget) {
  if (accessor >= document.accessors.size()) return std::nullopt;
  if (shape.components == 0 || shape.components > 16 || !known_component(shape.component))
    return std::nullopt;
  const Accessor& record = document.accessors[accessor];
  if (record.sparse) return read_sparse(document, record, shape, buffers, budget);
  if (!record.buffer_view) return std::nullopt;
  const std::optional<Run> run =
      read_run(document, *record.buffer_view, record.byte_offset, record.count, shape.size(), buffers);
  if (!run) return std::nullopt;
  return AccessorElements(shape, run->data, run->stride, record.count);
}

}  // namespace platform::gltf
