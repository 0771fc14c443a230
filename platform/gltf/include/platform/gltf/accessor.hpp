#pragma once

#include "platform/gltf/budget.hpp"
#include "platform/gltf/document.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

// Reading an accessor's elements out of the file's loaded buffers, within the load's byte budget
// (platform/gltf/budget.hpp).
//
//   ByteBudget budget(ByteBudget::DEFAULT_BYTES);
//   auto positions = read_accessor(document, accessor, ElementShape{ComponentType::Float, 3},
//                                  buffers, budget);
//   if (positions)
//     for (std::uint64_t i = 0; i < positions->count(); ++i) auto p = positions->get<float, 3>(i);
//
// The reader neither normalises nor converts: it yields the stored components, little-endian.
namespace platform::gltf {

static_assert(std::endian::native == std::endian::little, "accessor elements are read in place");

// The shape of the elements a reader asks for: a component type and a component count (1 to 16).
// The accessor's own component type and element type are not consulted: the reader reads what it
// is asked for from the accessor's views.
struct ElementShape {
  ComponentType component = ComponentType::Float;
  std::uint32_t components = 1;

  [[nodiscard]] std::uint32_t size() const noexcept { return component_size(component) * components; }
  friend bool operator==(const ElementShape&, const ElementShape&) = default;
};

// An accessor's element sequence: `count()` elements of `shape().size()` bytes, element i at
// data() + i x stride(). Dense elements are read in place from the buffers (which must outlive the
// sequence); a sparse accessor's elements are put together once, in memory the sequence owns,
// whose charge to the budget it holds and gives back when it ends.
class AccessorElements {
 public:
  AccessorElements(ElementShape shape, const std::uint8_t* data, std::size_t stride, std::uint64_t count,
                   std::vector<std::uint8_t> owned = {}, ByteBudget::Charge charge = {}) noexcept
      : shape_(shape),
        data_(data),
        stride_(stride),
        count_(count),
        owned_(std::move(owned)),
        charge_(std::move(charge)) {
    if (!owned_.empty()) data_ = owned_.data();
  }
  AccessorElements(AccessorElements&& other) noexcept { *this = std::move(other); }
  AccessorElements& operator=(AccessorElements&& other) noexcept {
    const bool owns = !other.owned_.empty();
    shape_ = other.shape_;
    data_ = other.data_;
    stride_ = other.stride_;
    count_ = other.count_;
    owned_ = std::move(other.owned_);
    charge_ = std::move(other.charge_);
    if (owns) data_ = owned_.data();
    return *this;
  }
  AccessorElements(const AccessorElements&) = delete;
  AccessorElements& operator=(const AccessorElements&) = delete;

  [[nodiscard]] ElementShape shape() const noexcept { return shape_; }
  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] std::size_t stride() const noexcept { return stride_; }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] const std::uint8_t* element(std::uint64_t i) const noexcept {
    return data_ + static_cast<std::size_t>(i) * stride_;
  }

  // Element i as N components of type T; T's size must be the shape's component size and N at
  // most its component count.
  template <class T, std::size_t N>
  [[nodiscard]] std::array<T, N> get(std::uint64_t i) const noexcept {
    std::array<T, N> out;
    std::memcpy(out.data(), element(i), sizeof(T) * N);
    return out;
  }

 private:
  ElementShape shape_;
  const std::uint8_t* data_ = nullptr;
  std::size_t stride_ = 0;
  std::uint64_t count_ = 0;
  std::vector<std::uint8_t> owned_;
  ByteBudget::Charge charge_;
};

// The loaded buffers of one file: one block of bytes per buffer of the document, in document order.
// A view over blocks held elsewhere, either byte arrays of their own or views into arrays that
// several buffers share (every buffer on a binary container's data chunk, or on one file).
class BufferBlocks {
 public:
  BufferBlocks() noexcept = default;
  BufferBlocks(const std::vector<std::vector<std::uint8_t>>& arrays) noexcept  // NOLINT
      : arrays_(arrays.data()), size_(arrays.size()) {}
  BufferBlocks(const std::vector<std::span<const std::uint8_t>>& views) noexcept  // NOLINT
      : views_(views.data()), size_(views.size()) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  // Block `buffer`, which must be below `size()`.
  [[nodiscard]] std::span<const std::uint8_t> operator[](std::size_t buffer) const noexcept {
    return views_ != nullptr ? views_[buffer] : std::span<const std::uint8_t>(arrays_[buffer]);
  }

 private:
  const std::vector<std::uint8_t>* arrays_ = nullptr;
  const std::span<const std::uint8_t>* views_ = nullptr;
  std::size_t size_ = 0;
};

// The elements of accessor `accessor` read as `shape`, or none:
// - without sparse storage it needs a buffer view whose range (byteOffset, byteLength) lies inside
//   its buffer's block (a buffer index past `buffers` has no block); the stride is the view's
//   byteStride when present and not zero, else the element size, and a byteStride below the
//   element size is refused; the window from the accessor's byteOffset to
//   offset + stride x (count - 1) + element size must lie inside the view (no overflow). A count of
//   zero is an empty sequence.
// - with sparse storage the base elements come from the view as above when there is one, else are
//   zero; the indices (1, 2 or 4 bytes, stride the index view's byteStride or the index size) and
//   the values (stride the value view's byteStride or the element size) are read from their views
//   with the same checks, and element i is the next value when i is the next index, else base
//   element i (indices taken in list order, each once; one smaller than an index passed never
//   matches, and as the next index it stays unmatched, so no later one matches either; one at or
//   past the count is never reached). The count x element size bytes of the sequence are charged
//   to `budget` before they are allocated, once the views have passed their checks, so a refused
//   read takes nothing; the sequence holds the charge and gives it back when it ends.
// - an accessor index past the document, or a shape of zero or more than 16 components or of an
//   unknown component type, is none.
// A read the budget refuses is none as well; the budget keeps the refusal (`ByteBudget::refusal`),
// which tells it from a read the file's data does not allow.
[[nodiscard]] std::optional<AccessorElements> read_accessor(const Document& document, Index accessor,
                                                            ElementShape shape, BufferBlocks buffers,
                                                            ByteBudget& budget);

}  // namespace platform::gltf
