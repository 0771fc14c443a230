#pragma once

// Bit operators for the flag sets of the GPU layer: an enum class opts in by declaring
// `enable_bits(E)` (found by argument-dependent lookup), and then combines with |, & and ~.

#include <type_traits>

namespace platform::gpu {

template <class E>
concept BitFlags = std::is_enum_v<E> && requires(E e) {
  { enable_bits(e) } -> std::same_as<bool>;
};

template <BitFlags E>
[[nodiscard]] constexpr E operator|(E a, E b) noexcept {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <BitFlags E>
[[nodiscard]] constexpr E operator&(E a, E b) noexcept {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
template <BitFlags E>
[[nodiscard]] constexpr E operator^(E a, E b) noexcept {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) ^ static_cast<U>(b));
}
template <BitFlags E>
[[nodiscard]] constexpr E operator~(E a) noexcept {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(~static_cast<U>(a));
}
template <BitFlags E>
constexpr E& operator|=(E& a, E b) noexcept {
  return a = a | b;
}
template <BitFlags E>
constexpr E& operator&=(E& a, E b) noexcept {
  return a = a & b;
}

// Whether every flag of `wanted` is in `set`.
template <BitFlags E>
[[nodiscard]] constexpr bool contains(E set, E wanted) noexcept {
  return (set & wanted) == wanted;
}
// Whether `set` and `other` share a flag.
template <BitFlags E>
[[nodiscard]] constexpr bool intersects(E set, E other) noexcept {
  return static_cast<std::underlying_type_t<E>>(set & other) != 0;
}
template <BitFlags E>
[[nodiscard]] constexpr bool empty(E set) noexcept {
  return static_cast<std::underlying_type_t<E>>(set) == 0;
}

}  // namespace platform::gpu
