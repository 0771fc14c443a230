#pragma once

namespace platform::base {

// The range that covers everything: no bounds, no data.
struct RangeFull {
  friend constexpr bool operator==(RangeFull, RangeFull) { return true; }
};

// The half-open range [start, end).
template <class T>
struct Range {
  T start{};
  T end{};

  [[nodiscard]] constexpr bool contains(const T& value) const { return start <= value && value < end; }
  [[nodiscard]] constexpr bool is_empty() const { return !(start < end); }
  friend constexpr bool operator==(const Range&, const Range&) = default;
};

// The closed range [start, end]. `exhausted` marks a range whose last value
// has been handed out by a walk over it: such a range holds nothing, even
// when start equals end.
template <class T>
struct RangeInclusive {
  T start{};
  T end{};
  bool exhausted = false;

  [[nodiscard]] constexpr bool contains(const T& value) const {
    return !exhausted && start <= value && value <= end;
  }
  [[nodiscard]] constexpr bool is_empty() const { return exhausted || !(start <= end); }
  friend constexpr bool operator==(const RangeInclusive&, const RangeInclusive&) = default;
};

}  // namespace platform::base
