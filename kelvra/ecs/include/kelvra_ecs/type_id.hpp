#pragma once

#include <atomic>
#include <cstddef>

namespace kelvra_ecs {

// A process-wide dense index per C++ type, handed out on first use. Worlds map
// these to their component and resource ids with plain vectors.
struct TypeId {
  std::size_t value = 0;
  friend constexpr bool operator==(TypeId, TypeId) = default;
};

namespace type_id_detail {
std::size_t next_type_index() noexcept;
}  // namespace type_id_detail

template <class T>
[[nodiscard]] TypeId type_id() noexcept {
  static const std::size_t index = type_id_detail::next_type_index();
  return TypeId{index};
}

}  // namespace kelvra_ecs
