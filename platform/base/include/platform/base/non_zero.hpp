/*
 * Checks an integer for zero once, in a factory that returns an optional, so code holding the
 * wrapper needs no further test.
 */
#pragma once

#include <optional>
#include <type_traits>

namespace platform::base {

namespace non_zero_detail {
// `__extension__` keeps pedantic builds from warning about these non-standard types.
__extension__ using U128 = unsigned __int128;
__extension__ using I128 = __int128;
}  // namespace non_zero_detail

// An integer of type T that is never zero.
template <class T>
class NonZero {
  // The 128-bit types are named separately because `std::is_integral_v` is false for them in
  // strict standard modes.
  static_assert(std::is_integral_v<T> || std::is_same_v<T, non_zero_detail::U128> ||
                    std::is_same_v<T, non_zero_detail::I128>,
                "a non-zero value wraps an integer");

 public:
  using Value = T;

  // None for zero.
  static constexpr std::optional<NonZero> make(T value) {
    if (value == 0) return std::nullopt;
    return NonZero(value);
  }

  [[nodiscard]] constexpr T get() const { return value_; }
  friend constexpr bool operator==(const NonZero&, const NonZero&) = default;

 private:
  // Private because it doesn't check: callers must go through `make`.
  explicit constexpr NonZero(T value) : value_(value) {}
  T value_;
};

}  // namespace platform::base
