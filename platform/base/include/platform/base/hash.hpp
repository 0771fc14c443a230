#pragma once

#include "platform/base/hash_table.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::base {

// A fast hasher with a fixed seed: the same value hashes the same in every run
// and every process, so nothing that depends on hash values (ids handed out
// from map order, reports, interners) varies between runs.
namespace hash_detail {

inline constexpr std::uint64_t SEED = 0x243F6A8885A308D3ull;
inline constexpr std::uint64_t MULTIPLE = 0x9E3779B97F4A7C15ull;

__extension__ using Uint128 = unsigned __int128;

// The low and high halves of the product, XORed. Written as two products (a plain multiply and a
// widening one, side by side): GCC took a 128-bit product held whole through the stack inside
// table lookups.
constexpr std::uint64_t folded_multiply(std::uint64_t a, std::uint64_t b) {
  const auto high = static_cast<std::uint64_t>((static_cast<Uint128>(a) * b) >> 64);
  return (a * b) ^ high;
}

}  // namespace hash_detail

// Mixes one 64-bit word into a running hash state.
constexpr std::uint64_t hash_combine(std::uint64_t state, std::uint64_t word) {
  return hash_detail::folded_multiply(state ^ word, hash_detail::MULTIPLE);
}

// Hash of one 64-bit word.
constexpr std::uint64_t hash_u64(std::uint64_t word) {
  return hash_combine(hash_detail::SEED, word);
}

// Hash of a byte string; the length takes part, so "a" + "" and "" + "a" differ
// when strings are combined.
std::uint64_t hash_bytes(const void* data, std::size_t size);

inline std::uint64_t hash_bytes(std::string_view text) { return hash_bytes(text.data(), text.size()); }

// Hasher functor for the engine's hash maps.
template <class T, class = void>
struct FixedHash;

template <class T>
struct FixedHash<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
  std::size_t operator()(T value) const noexcept {
    return static_cast<std::size_t>(hash_u64(static_cast<std::uint64_t>(value)));
  }
};

template <class T>
struct FixedHash<T*> {
  std::size_t operator()(const T* value) const noexcept {
    return static_cast<std::size_t>(hash_u64(reinterpret_cast<std::uintptr_t>(value)));
  }
};

template <class T>
struct FixedHash<T, std::enable_if_t<std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>>> {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(hash_bytes(text));
  }
};

// A type may opt in by offering `std::uint64_t fixed_hash() const`.
template <class T>
struct FixedHash<T, std::void_t<decltype(std::declval<const T&>().fixed_hash())>> {
  std::size_t operator()(const T& value) const noexcept {
    return static_cast<std::size_t>(value.fixed_hash());
  }
};

// The engine's hash tables (hash_table.hpp): with the fixed-seed hasher their iteration order is
// the same in every table and every run for the same history.
template <class K, class V, class H = FixedHash<K>, class Eq = std::equal_to<>>
using HashMap = hash_table::Map<K, V, H, Eq>;

template <class K, class H = FixedHash<K>, class Eq = std::equal_to<>>
using HashSet = hash_table::Set<K, H, Eq>;

using hash_table::erase_if;

// Empties a hash set or map and keeps its storage for the next fill. The tables' own clear gives the
// storage of a large table back, so a table past the small size is emptied element by element.
template <class Table>
void clear_keeping_storage(Table& table) {
  constexpr std::size_t SMALL_TABLE = 127;
  if (table.capacity() <= SMALL_TABLE) {
    table.clear();
  } else {
    table.erase(table.begin(), table.end());
  }
}

}  // namespace platform::base
