#pragma once

// Lays CPU values out in GPU buffers by the WGSL memory layout rules of the uniform and storage
// address spaces.
//
// A type takes part by a specialisation of `ShaderType<T>` that answers its layout in each address
// space and writes a value at a given place. Scalars and fixed-size arrays are here, the vector-math
// types in vecmath_types.hpp; a record is declared field by field with `Struct`:
//
//   template <>
//   struct platform::buffer_layout::ShaderType<Globals>
//       : platform::buffer_layout::Struct<&Globals::time, &Globals::delta_time, &Globals::frame_count> {};
//
// The layouts are computed at compile time and a write is a sequence of fixed-offset copies, so a
// record whose CPU form already matches its GPU form costs one copy of its bytes. Every byte of the
// written range is written: padding comes out as zeros.
//
// The uniform address space is stricter than WGSL's storage layout: a struct or array is aligned to
// 16 bytes, an array's elements are 16 bytes apart at least, and a member after a struct starts
// at least the struct's size rounded up to 16 bytes later. The writer applies those rules, so a
// record written for a uniform buffer matches the WGSL declaration of the same members.

#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::buffer_layout {

enum class AddressSpace : std::uint8_t { Uniform, Storage };

// `value` rounded up to a multiple of `align`, a power of two.
[[nodiscard]] constexpr std::uint64_t round_up(std::uint64_t align, std::uint64_t value) noexcept {
  return (value + align - 1) & ~(align - 1);
}

// Where values of a type sit in a buffer of one address space.
struct Layout {
  std::uint64_t align = 1;
  // Bytes of the value. For a type that ends in a runtime-sized array: the bytes before the array.
  std::uint64_t size = 0;
  // Bytes from the value's start to where a following struct member may start: `size`, or for a
  // struct in the uniform address space its size rounded up to 16.
  std::uint64_t extent = 0;
  // The element stride of a trailing runtime-sized array; 0 for a type of fixed size.
  std::uint64_t tail_stride = 0;

  [[nodiscard]] constexpr bool runtime_sized() const noexcept { return tail_stride != 0; }
  // Bytes of a value whose trailing array holds `count` elements.
  [[nodiscard]] constexpr std::uint64_t size_with(std::uint64_t count) const noexcept {
    return runtime_sized() ? round_up(align, size + count * tail_stride) : size;
  }
  // Bytes a binding of the type needs at least: a trailing array counts one element.
  [[nodiscard]] constexpr std::uint64_t min_size() const noexcept { return size_with(1); }
};

// Specialised for every type a GPU buffer can hold. A specialisation has
//   template <AddressSpace S> static constexpr Layout layout();
//   template <AddressSpace S> static void write(const T& value, std::uint8_t* out);
// where `out` has room for the value's size; a runtime-sized type also has
//   static std::uint64_t element_count(const T& value);
// the number of elements of its trailing array.
template <class T>
struct ShaderType;

template <class T>
concept HostShareable = requires {
  ShaderType<T>::template layout<AddressSpace::Storage>();
};

template <AddressSpace S, HostShareable T>
[[nodiscard]] constexpr Layout layout_of() noexcept {
  return ShaderType<T>::template layout<S>();
}

// The type's size in the address space; a trailing runtime-sized array counts one element.
template <AddressSpace S, HostShareable T>
[[nodiscard]] constexpr std::uint64_t min_size() noexcept {
  return layout_of<S, T>().min_size();
}

// The bytes `value` takes in the address space; a trailing runtime-sized array counts its elements,
// at least one.
template <AddressSpace S, HostShareable T>
[[nodiscard]] std::uint64_t size_of(const T& value) noexcept {
  constexpr Layout layout = layout_of<S, T>();
  if constexpr (layout.runtime_sized()) {
    const std::uint64_t count = ShaderType<T>::element_count(value);
    return layout.size_with(count == 0 ? 1 : count);
  } else {
    return layout.size;
  }
}

// The distance between two elements of an array of T in the address space.
template <AddressSpace S, HostShareable T>
[[nodiscard]] constexpr std::uint64_t array_stride() noexcept;

// Writes `value` at the start of `out`, which must hold at least `size_of<S>(value)` bytes.
template <AddressSpace S, HostShareable T>
void write(const T& value, std::uint8_t* out) {
  ShaderType<T>::template write<S>(value, out);
}

namespace detail {

// Zeroes [from, to) of `out`.
inline void pad(std::uint8_t* out, std::uint64_t from, std::uint64_t to) noexcept {
  if (to > from) std::memset(out + from, 0, to - from);
}

// A 4-byte scalar: f32, i32 or u32.
template <class T>
struct Scalar {
  static_assert(sizeof(T) == 4);
  template <AddressSpace>
  static constexpr Layout layout() noexcept {
    return {4, 4, 4, 0};
  }
  template <AddressSpace>
  static void write(const T& value, std::uint8_t* out) noexcept {
    std::memcpy(out, &value, 4);
  }
};

template <class M>
struct MemberPointer;
template <class C, class F>
struct MemberPointer<F C::*> {
  using Class = C;
  using Field = F;
};

template <auto Member>
using FieldOf = std::remove_cv_t<typename MemberPointer<std::remove_cv_t<decltype(Member)>>::Field>;

template <auto First, auto...>
struct ClassOf {
  using type = typename MemberPointer<std::remove_cv_t<decltype(First)>>::Class;
};

// The layout of an array of `count` elements of E, or (with `runtime`) of a runtime-sized one.
template <AddressSpace S, class E>
constexpr Layout array_layout(std::uint64_t count, bool runtime) noexcept {
  constexpr Layout element = layout_of<S, E>();
  static_assert(!element.runtime_sized(), "an array element cannot end in a runtime-sized array");
  const std::uint64_t align = S == AddressSpace::Uniform ? round_up(16, element.align) : element.align;
  const std::uint64_t stride = round_up(align, element.size);
  if (runtime) return {align, 0, 0, stride};
  return {align, count * stride, count * stride, 0};
}

template <AddressSpace S, class E>
void write_elements(const E* values, std::uint64_t count, std::uint8_t* out) {
  constexpr Layout element = layout_of<S, E>();
  constexpr std::uint64_t stride = array_layout<S, E>(0, true).tail_stride;
  for (std::uint64_t i = 0; i < count; ++i) {
    ShaderType<E>::template write<S>(values[i], out + i * stride);
    if constexpr (stride > element.size) pad(out + i * stride, element.size, stride);
  }
}

}  // namespace detail

template <AddressSpace S, HostShareable T>
constexpr std::uint64_t array_stride() noexcept {
  return detail::array_layout<S, T>(0, true).tail_stride;
}

template <>
struct ShaderType<float> : detail::Scalar<float> {};
template <>
struct ShaderType<std::int32_t> : detail::Scalar<std::int32_t> {};
template <>
struct ShaderType<std::uint32_t> : detail::Scalar<std::uint32_t> {};

// `array<E, N>`.
template <HostShareable E, std::size_t N>
struct ShaderType<std::array<E, N>> {
  template <AddressSpace S>
  static constexpr Layout layout() noexcept {
    return detail::array_layout<S, E>(N, false);
  }
  template <AddressSpace S>
  static void write(const std::array<E, N>& values, std::uint8_t* out) {
    detail::write_elements<S>(values.data(), N, out);
  }
};

// `array<E>`, runtime-sized: the last member of a storage-buffer record. It is never empty on the
// GPU, so a list without elements is written as one zeroed element.
template <HostShareable E>
struct ShaderType<std::vector<E>> {
  template <AddressSpace S>
  static constexpr Layout layout() noexcept {
    static_assert(S == AddressSpace::Storage, "a runtime-sized array cannot be in a uniform buffer");
    return detail::array_layout<S, E>(0, true);
  }
  template <AddressSpace S>
  static void write(const std::vector<E>& values, std::uint8_t* out) {
    if (values.empty()) {
      detail::pad(out, 0, layout<S>().tail_stride);
      return;
    }
    detail::write_elements<S>(values.data(), values.size(), out);
  }
  static std::uint64_t element_count(const std::vector<E>& values) noexcept { return values.size(); }
};

// A record laid out as the WGSL struct with the same members in the same order. Only the last
// member may be runtime-sized.
template <auto... Members>
struct Struct {
  using Host = typename detail::ClassOf<Members...>::type;
  static constexpr std::size_t COUNT = sizeof...(Members);

  // Each member's offset, then the struct's layout.
  template <AddressSpace S>
  struct Placement {
    std::array<std::uint64_t, COUNT> offsets{};
    Layout layout{};
  };

  template <AddressSpace S>
  static constexpr Placement<S> place() noexcept {
    constexpr std::array<Layout, COUNT> members = {layout_of<S, detail::FieldOf<Members>>()...};
    Placement<S> placement;
    std::uint64_t cursor = 0;
    for (std::size_t i = 0; i < COUNT; ++i) {
      placement.offsets[i] = round_up(members[i].align, cursor);
      cursor = placement.offsets[i] + members[i].extent;
    }
    // The size follows the members' plain alignment (the storage address space's); the uniform
    // address space only moves where the struct may start and what may follow it.
    const std::uint64_t align = plain_align();
    Layout& layout = placement.layout;
    layout.align = S == AddressSpace::Uniform ? round_up(16, align) : align;
    if constexpr (COUNT > 0) {
      const Layout& last = members[COUNT - 1];
      if (last.runtime_sized()) {
        layout.size = placement.offsets[COUNT - 1];
        layout.tail_stride = last.tail_stride;
      } else {
        layout.size = round_up(align, placement.offsets[COUNT - 1] + last.size);
      }
    }
    layout.extent = S == AddressSpace::Uniform ? round_up(16, layout.size) : layout.size;
    return placement;
  }

  template <AddressSpace S>
  static constexpr Layout layout() noexcept {
    static_assert(fixed_before_last(), "only the last member of a struct may be runtime-sized");
    return place<S>().layout;
  }

  template <AddressSpace S>
  static constexpr std::array<std::uint64_t, COUNT> offsets() noexcept {
    return place<S>().offsets;
  }

  template <AddressSpace S>
  static void write(const Host& value, std::uint8_t* out) {
    write_members<S>(value, out, std::make_index_sequence<COUNT>{});
  }

  static std::uint64_t element_count(const Host& value) noexcept requires(COUNT > 0) {
    constexpr auto last = std::get<COUNT - 1>(std::tuple{Members...});
    return ShaderType<detail::FieldOf<last>>::element_count(value.*last);
  }

 private:
  static constexpr bool fixed_before_last() noexcept {
    constexpr std::array<Layout, COUNT> members = {
        layout_of<AddressSpace::Storage, detail::FieldOf<Members>>()...};
    for (std::size_t i = 0; i + 1 < COUNT; ++i)
      if (members[i].runtime_sized()) return false;
    return true;
  }

  // The alignment of the members as the storage address space sees them.
  static constexpr std::uint64_t plain_align() noexcept {
    std::uint64_t align = 1;
    for (const Layout& member : {layout_of<AddressSpace::Storage, detail::FieldOf<Members>>()...})
      if (member.align > align) align = member.align;
    return align;
  }

  template <AddressSpace S, auto Member>
  static void write_member(const Host& value, std::uint8_t* out, std::uint64_t& cursor,
                           std::uint64_t offset) {
    using Field = detail::FieldOf<Member>;
    constexpr Layout field = layout_of<S, Field>();
    detail::pad(out, cursor, offset);
    ShaderType<Field>::template write<S>(value.*Member, out + offset);
    if constexpr (field.runtime_sized()) {
      cursor = offset + size_of<S>(value.*Member);
    } else {
      cursor = offset + field.size;
    }
  }

  template <AddressSpace S, std::size_t... I>
  static void write_members(const Host& value, std::uint8_t* out, std::index_sequence<I...>) {
    constexpr Placement<S> placement = place<S>();
    std::uint64_t cursor = 0;
    (write_member<S, Members>(value, out, cursor, placement.offsets[I]), ...);
    const std::uint64_t end = placement.layout.runtime_sized() ? size_of<S>(value) : placement.layout.size;
    detail::pad(out, cursor, end);
  }
};

}  // namespace platform::buffer_layout
