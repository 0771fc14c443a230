#pragma once

#include <atomic>
#include <cstddef>
#include <limits>

namespace kelvra_ecs {

// A process-wide dense index per C++ type, handed out on first use. Worlds map
// these to their component and resource ids with plain vectors.
struct TypeId {
  std::size_t value = 0;
  friend constexpr bool operator==(TypeId, TypeId) = default;
};

namespace type_id_detail {
std::size_t next_type_index() noexcept;

inline constexpr std::size_t UNASSIGNED = std::numeric_limits<std::size_t>::max();

// T's index once handed out, UNASSIGNED before: constant-initialised, so a
// lookup is one plain load and a compare, without the guard of a local static.
template <class T>
inline std::atomic<std::size_t> assigned_index{UNASSIGNED};

// The first use: the guarded static hands the index out exactly once, however
// many threads arrive together, and publishes it for the fast path.
template <class T>
std::size_t assign_index() noexcept {
  static const std::size_t index = next_type_index();
  assigned_index<T>.store(index, std::memory_order_relaxed);
  return index;
}
}  // namespace type_id_detail

template <class T>
[[nodiscard]] TypeId type_id() noexcept {
  const std::size_t index = type_id_detail::assigned_index<T>.load(std::memory_order_relaxed);
  if (index != type_id_detail::UNASSIGNED) [[likely]]
    return TypeId{index};
  return TypeId{type_id_detail::assign_index<T>()};
}

}  // namespace kelvra_ecs
