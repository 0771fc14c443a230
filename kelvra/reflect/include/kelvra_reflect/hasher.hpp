#pragma once

#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <platform/base/hash.hpp>

#include <string_view>
#include <type_traits>

namespace kelvra_reflect {

// The hasher behind every reflected hash: fixed seed, the same in every run.
// A value of a concrete type feeds its type id first and then its contents.
class ReflectHasher {
 public:
  void write_u64(u64 word) { state_ = platform::base::hash_combine(state_, word); }
  void write_u128(u128 word) {
    write_u64(static_cast<u64>(word));
    write_u64(static_cast<u64>(word >> 64));
  }
  void write_bytes(std::string_view bytes) { write_u64(platform::base::hash_bytes(bytes)); }
  void write_type_id(TypeId id) {
    write_u64(id.high);
    write_u64(id.low);
  }
  [[nodiscard]] u64 finish() const { return platform::base::hash_u64(state_); }

 private:
  u64 state_ = 0x13198A2E03707344ull;
};

// Feeds a value's own hash: integers, characters and bool by value, texts by
// their bytes; other types offer `void reflect_hash_into(ReflectHasher&) const`.
template <class T>
void feed_hash(ReflectHasher& hasher, const T& value) {
  if constexpr (requires { value.reflect_hash_into(hasher); }) {
    value.reflect_hash_into(hasher);
  } else if constexpr (std::is_same_v<T, u128> || std::is_same_v<T, i128>) {
    hasher.write_u128(static_cast<u128>(value));
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    hasher.write_u64(static_cast<u64>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    hasher.write_bytes(std::string_view(value));
  } else {
    static_assert(sizeof(T) == 0, "this type declares hashing but has no hash to feed");
  }
}

template <class T>
concept Hashable = requires(ReflectHasher& h, const T& v) {
  feed_hash(h, v);
};

}  // namespace kelvra_reflect
