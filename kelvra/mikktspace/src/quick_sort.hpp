#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kelvra_mikktspace {

// Start value of every seeded sort.
inline constexpr std::uint32_t SORT_SEED = 39871946;

namespace quick_sort_detail {

// The seeded quick sort; the left half [0, j] of a partition around `pivot` is sorted further
// only when `sort_left(pivot)`.
template <class T, class Key, class SortLeft>
void seeded_quick_sort(std::span<T> items, Key key, std::uint32_t seed, SortLeft sort_left) {
  struct Pending {
    std::size_t begin;
    std::size_t end;
    std::uint32_t seed;
  };
  std::vector<Pending> pending;
  pending.push_back(Pending{0, items.size(), seed});
  while (!pending.empty()) {
    Pending slice = pending.back();
    pending.pop_back();
    while (slice.end - slice.begin > 2) {
      T* base = items.data() + slice.begin;
      const std::size_t n = slice.end - slice.begin;
      slice.seed = slice.seed + std::rotl(slice.seed, static_cast<int>(slice.seed % 32)) + 3;
      const auto pivot = key(base[slice.seed % static_cast<std::uint32_t>(n)]);
      std::size_t i = 0;
      std::size_t j = n - 1;
      do {
        while (key(base[i]) < pivot) ++i;
        while (key(base[j]) > pivot) --j;
        if (i <= j) {
          std::swap(base[i], base[j]);
          ++i;
          if (j != 0) --j;
        }
      } while (!(j < i));
      // [0, j] and [i, n) are left to sort, each with the current seed.
      Pending left{slice.begin, slice.begin + j + 1, slice.seed};
      Pending right{slice.begin + i, slice.end, slice.seed};
      if (!sort_left(pivot)) {
        slice = right;
        continue;
      }
      if (left.end - left.begin > right.end - right.begin) std::swap(left, right);
      pending.push_back(right);
      slice = left;
    }
    if (slice.end - slice.begin == 2) {
      T& first = items[slice.begin];
      T& second = items[slice.begin + 1];
      if (key(second) < key(first)) std::swap(first, second);
    }
  }
}

}  // namespace quick_sort_detail

// Sorts `items` ascending by `key(item)` with a quick sort whose pivots come
// from a wrapping 32-bit sequence started at `seed`. The arrangement of equal
// keys depends on that sequence, and callers rely on it, so the pivot choice
// and the partition steps are fixed. The two halves of a partition are sorted
// independently of each other, so pending halves wait on an explicit stack
// (the smaller half first, bounding the stack) rather than in recursion.
template <class T, class Key>
void quick_sort_by_key_with_seed(std::span<T> items, Key key, std::uint32_t seed) {
  quick_sort_detail::seeded_quick_sort(items, key, seed, [](const auto&) { return true; });
}

// Leaves the entries with the largest key at the end of `items`, arranged exactly as
// quick_sort_by_key_with_seed arranges them; the entries before them are left in no particular
// order. A partition around a pivot below the largest key puts every entry with the largest key
// in its right half, and halves are sorted independently, so such a left half is not sorted at
// all: the work is about linear instead of n log n.
template <class T, class Key>
void quick_sort_largest_by_key_with_seed(std::span<T> items, Key key, std::uint32_t seed) {
  if (items.empty()) return;
  auto largest = key(items[0]);
  for (const T& item : items) largest = key(item) > largest ? key(item) : largest;
  quick_sort_detail::seeded_quick_sort(items, key, seed,
                                       [&](const auto& pivot) { return !(pivot < largest); });
}

}  // namespace kelvra_mikktspace
