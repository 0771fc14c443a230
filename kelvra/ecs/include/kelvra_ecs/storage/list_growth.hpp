#pragma once

#include <cassert>
#include <vector>

namespace kelvra_ecs {

// Growth of the lists the structural changes append to. A hot append tests
// `has_room` and leaves to a growing form, kept out of line, the rare append
// that reallocates: the caller's own code then holds no reallocation and
// keeps no registers for one.
template <class T, class Allocator>
[[nodiscard]] bool has_room(const std::vector<T, Allocator>& list) noexcept {
  return list.size() != list.capacity();
}

// Doubles the capacity of `list` (an empty list gets room for 4).
template <class T, class Allocator>
void grow_for_one(std::vector<T, Allocator>& list) {
  list.reserve(list.capacity() == 0 ? 4 : list.capacity() * 2);
}

// Makes room for one more item at the growth rate of `grow_for_one`, so that
// the next append cannot fail.
template <class T, class Allocator>
void reserve_one(std::vector<T, Allocator>& list) {
  if (!has_room(list)) grow_for_one(list);
}

// States that `list` has room, tested earlier (`has_room`), so that the append
// that follows does not test it again.
template <class T, class Allocator>
[[gnu::always_inline]] inline void assume_room(const std::vector<T, Allocator>& list) noexcept {
  assert(has_room(list));
  if (!has_room(list)) __builtin_unreachable();
}

}  // namespace kelvra_ecs
