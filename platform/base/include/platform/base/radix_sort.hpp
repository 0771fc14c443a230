#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

// A stable, ascending radix sort of records by a 32-bit key.
//
// The typed front end reads each record's key once, and the non-template core
// sorts (key, position) pairs packed into 64-bit words; the records are then
// moved into their places by following the cycles of the resulting
// permutation. The core is compiled once (and optimised in every preset that
// compiles the library optimised); a user instantiates only two short loops
// per record type, and the records move once each, whatever their size.
namespace platform::base {

// Maps an f32 to a 32-bit key whose unsigned order is the float's total order:
// a negative float has all its bits inverted, any other gets its sign bit set.
// -inf < negative finite < -0.0 < +0.0 < positive finite < +inf; a NaN with the
// sign bit clear orders after +inf, one with the sign bit set before -inf.
[[nodiscard]] constexpr std::uint32_t f32_sort_key(float value) noexcept {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x8000'0000u) != 0 ? ~bits : (bits | 0x8000'0000u);
}

namespace radix_sort_detail {
// Sorts `count` words of `words` by their high 32 bits, stably. `scratch`
// holds `count` words too. Returns the buffer that holds the result (one of
// the two).
std::uint64_t* sort_pairs(std::uint64_t* words, std::uint64_t* scratch, std::size_t count);
// Panics: more records than a 32-bit position can name.
[[noreturn]] void too_many_records(std::size_t count);
}  // namespace radix_sort_detail

// Sorts `items` in ascending order of `key(item)` (a std::uint32_t); records
// with equal keys keep their order. Fewer than two records are left alone, as
// are records already in order. Allocates one scratch block of 16 bytes per
// record and frees it before returning.
template <class T, class KeyFn>
void radix_sort_by_key(std::span<T> items, KeyFn&& key) {
  const std::size_t count = items.size();
  if (count < 2) return;
  if (count > 0xFFFF'FFFFu) radix_sort_detail::too_many_records(count);
  const auto block = std::make_unique_for_overwrite<std::uint64_t[]>(count * 2);
  std::uint64_t* words = block.get();
  bool in_order = true;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t k = static_cast<std::uint32_t>(key(std::as_const(items[i])));
    in_order = in_order && previous <= k;
    previous = k;
    words[i] = (std::uint64_t{k} << 32) | i;
  }
  if (in_order) return;
  std::uint64_t* sorted = radix_sort_detail::sort_pairs(words, words + count, count);
  // sorted[i]'s low half names the record that belongs at position i. Walk
  // each cycle once, marking a placed position by making it name itself.
  for (std::size_t i = 0; i < count; ++i) {
    auto source = static_cast<std::size_t>(sorted[i] & 0xFFFF'FFFFu);
    if (source == i) continue;
    T held = std::move(items[i]);
    std::size_t at = i;
    while (source != i) {
      items[at] = std::move(items[source]);
      sorted[at] = at;
      at = source;
      source = static_cast<std::size_t>(sorted[at] & 0xFFFF'FFFFu);
    }
    items[at] = std::move(held);
    sorted[at] = at;
  }
}

}  // namespace platform::base
