#pragma once

#include <cstddef>
#include <vector>

namespace kelvra_ecs {

// Whether `index` is a position of `values`, for the checked lookups of the
// structural changes. Compared in bytes: the length of a vector whose
// element size is not a power of two costs a multiplication, its extent in
// bytes nothing. The index is a row or an id, far too small for the product
// to wrap.
template <class T, class Allocator>
[[nodiscard]] bool is_index_of(const std::vector<T, Allocator>& values, std::size_t index) noexcept {
  return index * sizeof(T) < values.size() * sizeof(T);
}

}  // namespace kelvra_ecs
