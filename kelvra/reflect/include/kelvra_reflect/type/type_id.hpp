#pragma once

#include <kelvra_reflect/builtins/primitives.hpp>

#include <cstddef>
#include <memory>
#include <platform/base/expected.hpp>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kelvra_reflect {

// The identifier of one concrete type: 128 bits, computed at compile time from
// the compiler's name of the type, so it needs no run-time type information
// and is the same in every run of a build. Two types in unnamed namespaces of
// different translation units that share a spelling would share an id; do not
// reflect such types.
struct TypeId {
  u64 high = 0;
  u64 low = 0;

  friend constexpr bool operator==(const TypeId&, const TypeId&) = default;
  // The hash of a type id is one of its halves, used unchanged.
  [[nodiscard]] constexpr u64 fixed_hash() const noexcept { return low; }
  // The same half as the one word a pass-through hasher takes from the key.
  [[nodiscard]] constexpr u64 hash_word() const noexcept { return low; }
};

// Hasher for maps keyed by type id: takes the low half as the hash.
struct TypeIdHash {
  std::size_t operator()(const TypeId& id) const noexcept { return static_cast<std::size_t>(id.low); }
};

namespace type_id_detail {

constexpr u64 mix(u64 state, u64 word) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(state ^ word) * 0x9E3779B97F4A7C15ull;
  return static_cast<u64>(product) ^ static_cast<u64>(product >> 64);
}

constexpr TypeId hash_name(std::string_view name) {
  u64 high = 0x452821E638D01377ull;
  u64 low = 0xBE5466CF34E90C6Cull;
  for (char c : name) {
    const u64 byte = static_cast<unsigned char>(c);
    high = mix(high, byte);
    low = mix(low, byte + 0x100);
  }
  high = mix(high, name.size());
  low = mix(low, name.size() + 0x100);
  return TypeId{high, low};
}

// The compiler's signature of this instance names T; that text is unique per
// type and fixed for a build.
template <class T>
constexpr std::string_view signature() {
  return __PRETTY_FUNCTION__;
}

template <class T>
inline constexpr TypeId TYPE_ID = hash_name(signature<T>());

}  // namespace type_id_detail

// The type id of T, with const, volatile and references stripped.
template <class T>
constexpr TypeId type_id_of() {
  return type_id_detail::TYPE_ID<std::remove_cvref_t<T>>;
}

// A read-only view of a value known only by its type id.
class AnyRef {
 public:
  AnyRef(TypeId id, const void* value) : id_(id), value_(value) {}
  template <class T>
  static AnyRef of(const T& value) {
    return AnyRef(type_id_of<T>(), &value);
  }

  [[nodiscard]] TypeId type_id() const { return id_; }
  [[nodiscard]] const void* data() const { return value_; }
  template <class T>
  [[nodiscard]] bool is() const {
    return id_ == type_id_of<T>();
  }
  // The value as a T, or null when it is not a T.
  template <class T>
  [[nodiscard]] const T* downcast() const {
    return is<T>() ? static_cast<const T*>(value_) : nullptr;
  }

 private:
  TypeId id_;
  const void* value_;
};

// A mutable view of a value known only by its type id.
class AnyMut {
 public:
  AnyMut(TypeId id, void* value) : id_(id), value_(value) {}
  template <class T>
  static AnyMut of(T& value) {
    return AnyMut(type_id_of<T>(), &value);
  }

  [[nodiscard]] TypeId type_id() const { return id_; }
  [[nodiscard]] void* data() const { return value_; }
  template <class T>
  [[nodiscard]] bool is() const {
    return id_ == type_id_of<T>();
  }
  template <class T>
  [[nodiscard]] T* downcast() const {
    return is<T>() ? static_cast<T*>(value_) : nullptr;
  }
  [[nodiscard]] AnyRef as_ref() const { return AnyRef(id_, value_); }

 private:
  TypeId id_;
  void* value_;
};

// An owned heap value known only by its type id; destroys it when dropped.
class AnyBox {
 public:
  using Destroy = void (*)(void*);

  AnyBox(TypeId id, void* value, Destroy destroy) : id_(id), value_(value), destroy_(destroy) {}
  template <class T>
  static AnyBox of(std::unique_ptr<T> value) {
    return AnyBox(type_id_of<T>(), value.release(), [](void* p) { delete static_cast<T*>(p); });
  }
  AnyBox(AnyBox&& other) noexcept
      : id_(other.id_), value_(std::exchange(other.value_, nullptr)), destroy_(other.destroy_) {}
  AnyBox& operator=(AnyBox&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = other.id_;
      value_ = std::exchange(other.value_, nullptr);
      destroy_ = other.destroy_;
    }
    return *this;
  }
  AnyBox(const AnyBox&) = delete;
  AnyBox& operator=(const AnyBox&) = delete;
  ~AnyBox() { reset(); }

  [[nodiscard]] TypeId type_id() const { return id_; }
  [[nodiscard]] const void* data() const { return value_; }
  template <class T>
  [[nodiscard]] bool is() const {
    return id_ == type_id_of<T>();
  }
  // The owned value as a T, or this box back unchanged when it is not a T.
  template <class T>
  platform::base::Expected<std::unique_ptr<T>, AnyBox> downcast() && {
    if (!is<T>()) return platform::base::Unexpected(std::move(*this));
    return std::unique_ptr<T>(static_cast<T*>(std::exchange(value_, nullptr)));
  }

 private:
  void reset() {
    if (value_ != nullptr) destroy_(std::exchange(value_, nullptr));
  }

  TypeId id_;
  void* value_;
  Destroy destroy_;
};

}  // namespace kelvra_reflect
