#include "platform/base/radix_sort.hpp"

#include "platform/base/panic.hpp"

#include <array>
#include <string>
#include <utility>

namespace platform::base::radix_sort_detail {

namespace radix_sort_core {
// Four passes of 8-bit digits over the key half of each word. 8 bits keep the
// four histograms (4 KiB of counters) in the first-level cache and each pass's
// 256 write cursors cheap; a pass whose digit is the same for every key moves
// nothing and is skipped.
constexpr unsigned DIGIT_BITS = 8;
constexpr unsigned DIGITS = 32 / DIGIT_BITS;
constexpr std::size_t BUCKETS = std::size_t{1} << DIGIT_BITS;
}  // namespace radix_sort_core

std::uint64_t* sort_pairs(std::uint64_t* words, std::uint64_t* scratch, std::size_t count) {
  using namespace radix_sort_core;
  std::array<std::array<std::size_t, BUCKETS>, DIGITS> counts{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::uint32_t>(words[i] >> 32);
    for (unsigned d = 0; d < DIGITS; ++d) ++counts[d][(k >> (d * DIGIT_BITS)) & (BUCKETS - 1)];
  }
  std::uint64_t* from = words;
  std::uint64_t* to = scratch;
  for (unsigned d = 0; d < DIGITS; ++d) {
    auto& histogram = counts[d];
    const unsigned shift = 32 + d * DIGIT_BITS;
    if (histogram[(from[0] >> shift) & (BUCKETS - 1)] == count) continue;
    std::size_t sum = 0;
    for (auto& c : histogram) {
      const std::size_t n = c;
      c = sum;
      sum += n;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t w = from[i];
      to[histogram[(w >> shift) & (BUCKETS - 1)]++] = w;
    }
    std::swap(from, to);
  }
  return from;
}

void too_many_records(std::size_t count) {
  panic("radix sort: " + std::to_string(count) + " records are more than 32-bit positions can name");
}

}  // namespace platform::base::radix_sort_detail
