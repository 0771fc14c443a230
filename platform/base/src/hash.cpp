/*
 * Folds the length and then the bytes, eight at a time, into one 64-bit state through
 * hash_combine, so the order of the words counts.
 */
#include "platform/base/hash.hpp"

namespace platform::base {

std::uint64_t hash_bytes(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t state = hash_combine(hash_detail::SEED, size);
  while (size >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    state = hash_combine(state, word);
    bytes += 8;
    size -= 8;
  }
  // The last 1 to 7 bytes are padded with zeros; the length mixed in at the start keeps "a" apart
  // from "a" and a zero byte.
  if (size > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, size);
    state = hash_combine(state, word);
  }
  return state;
}

}  // namespace platform::base
