#pragma once

// Sizes and positions of windows and monitors. Physical values are device pixels; logical values
// are physical ones divided by the window's scale factor.

#include <cstdint>
#include <variant>

namespace platform::event_loop {

template <class T>
struct PhysicalSize {
  T width{};
  T height{};
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

template <class T>
struct LogicalSize {
  T width{};
  T height{};
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

template <class T>
struct PhysicalPosition {
  T x{};
  T y{};
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

template <class T>
struct LogicalPosition {
  T x{};
  T y{};
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// A size asked of a window, in either unit.
using Size = std::variant<PhysicalSize<std::uint32_t>, LogicalSize<double>>;
// A position asked of a window, in either unit.
using Position = std::variant<PhysicalPosition<std::int32_t>, LogicalPosition<double>>;

}  // namespace platform::event_loop
