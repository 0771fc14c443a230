#pragma once

#include <cstdint>

namespace platform::base {

// The index of a node in a graph container: a plain 32-bit position.
struct NodeIndex {
  std::uint32_t index = 0;

  [[nodiscard]] constexpr std::uint32_t get() const { return index; }
  friend constexpr bool operator==(const NodeIndex&, const NodeIndex&) = default;
};

}  // namespace platform::base
