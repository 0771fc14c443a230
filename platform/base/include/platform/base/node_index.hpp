#pragma once

#include "platform/base/hash.hpp"

#include <cstdint>

namespace platform::base {

// The index of a node in a graph container: a plain 32-bit position. Hashes with the fixed seed, so
// the engine's hash maps keyed by node index iterate the same way in every run.
struct NodeIndex {
  std::uint32_t index = 0;

  [[nodiscard]] constexpr std::uint32_t get() const { return index; }
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept { return hash_u64(index); }
  friend constexpr bool operator==(const NodeIndex&, const NodeIndex&) = default;
};

}  // namespace platform::base
