#pragma once

#include <platform/base/hash.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

// Hashers that do no mixing of their own, for maps whose keys are already well
// spread: ids drawn from random or digest bits, type identifiers, and values
// hashed once up front (Hashed). Keys with little spread (counters, small
// indices) belong in maps with FixedHash: without mixing they crowd the same
// probe groups.
namespace platform::base {

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t),
              "the hashers hand out 64-bit hashes as std::size_t");

namespace pass_hash_detail {
template <class W>
concept Word64 = std::unsigned_integral<W> && sizeof(W) == sizeof(std::uint64_t);
}  // namespace pass_hash_detail

// A key that stands for one 64-bit word and offers it as `hash_word()`.
template <class K>
concept HashWordKey = requires(const K& key) {
  requires noexcept(key.hash_word());
  requires pass_hash_detail::Word64<decltype(key.hash_word())>;
};

// The hash of a key is its own 64-bit value: an integer as itself (a negative
// one sign-extended to 64 bits), a HashWordKey as its word.
struct NoOpHash {
  template <std::integral K>
  constexpr std::size_t operator()(K key) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(key));
  }
  template <HashWordKey K>
  constexpr std::size_t operator()(const K& key) const noexcept {
    return static_cast<std::size_t>(key.hash_word());
  }
};

// A value with its FixedHash, computed once when the value is stored. The value
// is read-only, so the hash stays its own.
template <class T>
class Hashed {
 public:
  explicit Hashed(T value) : hash_(FixedHash<T>{}(value)), value_(std::move(value)) {}

  [[nodiscard]] std::uint64_t hash() const noexcept { return hash_; }
  [[nodiscard]] const T& get() const noexcept { return value_; }
  [[nodiscard]] const T& operator*() const noexcept { return value_; }
  [[nodiscard]] const T* operator->() const noexcept { return &value_; }

  // Equal values; the hashes are compared first, as the cheap way to tell most
  // unequal values apart.
  friend bool operator==(const Hashed& a, const Hashed& b) {
    return a.hash_ == b.hash_ && a.value_ == b.value_;
  }

 private:
  // Declared before the value: it is computed from the argument before the
  // argument is moved in.
  std::uint64_t hash_;
  T value_;
};

// The hasher of Hashed keys: the stored hash, unchanged.
struct PassHash {
  template <class T>
  constexpr std::size_t operator()(const Hashed<T>& key) const noexcept {
    return static_cast<std::size_t>(key.hash());
  }
};

}  // namespace platform::base
