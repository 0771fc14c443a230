#pragma once

// The erased pipeline keys of materials, module kelvra_pbr::material.
//
// - `ErasedMaterialKey`: a material type's key (its bind-group data) with the type left out: an
//   owned copy of the value (inline when small), the identity of its type, its hash computed once at creation, and a
//   shared table of the type's clone, equality and destroy operations. Copies clone the value and
//   share the table; the table goes with the last copy. Equal when the key types are the same and
//   the values compare equal; the stored hash is not compared. Two key types holding the same
//   64-bit word carry the same stored hash but are different keys.
// - `ErasedMaterialPipelineKey`: the mesh key, the erased material key and the material type: the
//   key of one specialized material pipeline. Its hash mixes four words: the mesh key, the key
//   type's identity, the material key's stored hash and the material type's identity.
// - `TypedMaterialPipelineKey<M>`: what a material type's own `specialize` receives.
//
// Reading a key back as the wrong type, or comparing it through a table of another type, is a
// broken invariant and stops the program.

#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_ecs/type_id.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace kelvra_pbr::material {

// A material key: copyable, comparable for equality and hashable with the fixed-seed hasher.
template <class K>
concept MaterialKeyType = std::copyable<K> && std::equality_comparable<K> && requires(const K& key) {
  { platform::base::FixedHash<K>{}(key) } -> std::convertible_to<std::size_t>;
};

namespace erased_key_detail {
[[noreturn]] void wrong_key_type(const char* operation);
}  // namespace erased_key_detail

// The operations of one key type, shared by every copy of a key made from one `ErasedMaterialKey`
// construction. Each operation checks the type of what it is given.
struct ErasedMaterialKeyVTable {
  kelvra_ecs::TypeId type_id;
  void* (*clone_fn)(kelvra_ecs::TypeId type, const void* value);
  bool (*partial_eq_fn)(kelvra_ecs::TypeId a_type, const void* a, kelvra_ecs::TypeId b_type, const void* b);
  void (*drop_fn)(void* value) noexcept;
};

namespace erased_key_detail {

template <class T>
void* clone_key(kelvra_ecs::TypeId type, const void* value) {
  if (type != kelvra_ecs::type_id<T>()) wrong_key_type("clone");
  return new T(*static_cast<const T*>(value));  // owned by the ErasedMaterialKey that receives it
}

template <class T>
bool key_eq(kelvra_ecs::TypeId a_type, const void* a, kelvra_ecs::TypeId b_type, const void* b) {
  if (a_type != kelvra_ecs::type_id<T>() || b_type != kelvra_ecs::type_id<T>()) wrong_key_type("compare");
  return static_cast<bool>(*static_cast<const T*>(a) == *static_cast<const T*>(b));
}

template <class T>
void drop_key(void* value) noexcept {
  delete static_cast<T*>(value);
}

}  // namespace erased_key_detail

class ErasedMaterialKey {
 public:
  // Keys of up to this many bytes that are trivially copyable (every key of this system: one 64-bit
  // word) are held inside the key itself, so comparing two keys reads no other memory; larger keys
  // get a heap block of their own.
  static constexpr std::size_t INLINE_SIZE = 16;
  template <class T>
  static constexpr bool STORED_INLINE =
      std::is_trivially_copyable_v<T> && sizeof(T) <= INLINE_SIZE && alignof(T) <= alignof(std::uint64_t);

  // Hashes `key` once and stores it; every call makes a new table.
  template <class T>
    requires(!std::is_same_v<T, ErasedMaterialKey> && MaterialKeyType<T>)
  explicit ErasedMaterialKey(T key)
      : type_id_(kelvra_ecs::type_id<T>()),
        hash_(static_cast<std::uint64_t>(platform::base::FixedHash<T>{}(key))),
        vtable_(std::make_shared<const ErasedMaterialKeyVTable>(ErasedMaterialKeyVTable{
            kelvra_ecs::type_id<T>(), &erased_key_detail::clone_key<T>, &erased_key_detail::key_eq<T>,
            &erased_key_detail::drop_key<T>})) {
    if constexpr (STORED_INLINE<T>) {
      ::new (static_cast<void*>(inline_)) T(std::move(key));
    } else {
      heap_ = new T(std::move(key));  // freed through the table's drop_fn
    }
  }

  ErasedMaterialKey(const ErasedMaterialKey& other)
      : type_id_(other.type_id_), hash_(other.hash_), vtable_(other.vtable_) {
    copy_inline(other);
    if (other.heap_ != nullptr) heap_ = other.vtable_->clone_fn(other.type_id_, other.heap_);
  }
  ErasedMaterialKey(ErasedMaterialKey&& other) noexcept
      : type_id_(other.type_id_),
        hash_(other.hash_),
        heap_(std::exchange(other.heap_, nullptr)),
        vtable_(std::move(other.vtable_)) {
    copy_inline(other);
  }
  ErasedMaterialKey& operator=(const ErasedMaterialKey& other) {
    if (this != &other) *this = ErasedMaterialKey(other);
    return *this;
  }
  ErasedMaterialKey& operator=(ErasedMaterialKey&& other) noexcept {
    if (this != &other) {
      reset();
      type_id_ = other.type_id_;
      hash_ = other.hash_;
      copy_inline(other);
      heap_ = std::exchange(other.heap_, nullptr);
      vtable_ = std::move(other.vtable_);
    }
    return *this;
  }
  ~ErasedMaterialKey() { reset(); }

  // A copy of the value as T; a key of another type stops the program.
  template <class T>
  [[nodiscard]] T to_key() const {
    if (type_id_ != kelvra_ecs::type_id<T>() || value() == nullptr) erased_key_detail::wrong_key_type("read");
    return *static_cast<const T*>(value());
  }

  [[nodiscard]] kelvra_ecs::TypeId type_id() const noexcept { return type_id_; }
  // The key value's fixed-seed hash, computed at creation.
  [[nodiscard]] std::uint64_t hash() const noexcept { return hash_; }
  // The shared operations table; exposed so that its lifetime can be observed.
  [[nodiscard]] const std::shared_ptr<const ErasedMaterialKeyVTable>& vtable() const noexcept { return vtable_; }

  // Same key type, then the type's own equality.
  friend bool operator==(const ErasedMaterialKey& a, const ErasedMaterialKey& b) {
    if (a.type_id_ != b.type_id_) return false;
    const void* a_value = a.value();
    const void* b_value = b.value();
    if (a_value == nullptr || b_value == nullptr) return a_value == b_value;
    return a.vtable_->partial_eq_fn(a.type_id_, a_value, b.type_id_, b_value);
  }

  // The key type's identity, then the stored hash; the value is not hashed again.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_combine(platform::base::hash_u64(type_id_.value), hash_);
  }

 private:
  // The stored value; null for a key whose value was moved out.
  [[nodiscard]] const void* value() const noexcept {
    if (heap_ != nullptr) return heap_;
    return vtable_ != nullptr ? static_cast<const void*>(inline_) : nullptr;
  }
  // Inline values are trivially copyable: their bytes are the value.
  void copy_inline(const ErasedMaterialKey& other) noexcept { std::memcpy(inline_, other.inline_, INLINE_SIZE); }
  void reset() noexcept {
    if (heap_ != nullptr) vtable_->drop_fn(heap_);
    heap_ = nullptr;
    vtable_.reset();
  }

  kelvra_ecs::TypeId type_id_;
  std::uint64_t hash_ = 0;
  alignas(std::uint64_t) unsigned char inline_[INLINE_SIZE]{};
  void* heap_ = nullptr;
  std::shared_ptr<const ErasedMaterialKeyVTable> vtable_;
};

// The key of one specialized material pipeline. The material type is the asset type that a
// material instance's untyped asset id carries.
struct ErasedMaterialPipelineKey {
  kelvra_pbr::render::mesh::MeshPipelineKey mesh_key;
  ErasedMaterialKey material_key;
  kelvra_reflect::TypeId material_type;

  friend bool operator==(const ErasedMaterialPipelineKey& a, const ErasedMaterialPipelineKey& b) {
    return a.mesh_key == b.mesh_key && a.material_key == b.material_key && a.material_type == b.material_type;
  }

  // Four words, in order: mesh key, key type identity, stored key hash, material type identity (its
  // own hash word).
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    std::uint64_t state = platform::base::hash_u64(mesh_key.bits);
    state = platform::base::hash_combine(state, material_key.type_id().value);
    state = platform::base::hash_combine(state, material_key.hash());
    return platform::base::hash_combine(state, material_type.fixed_hash());
  }
};

// The key a material type's `specialize` receives: the mesh key and the type's own key.
template <class K>
struct TypedMaterialPipelineKey {
  kelvra_pbr::render::mesh::MeshPipelineKey mesh_key;
  K material_key;

  friend bool operator==(const TypedMaterialPipelineKey&, const TypedMaterialPipelineKey&) = default;
};

}  // namespace kelvra_pbr::material

template <>
struct std::hash<kelvra_pbr::material::ErasedMaterialKey> {
  std::size_t operator()(const kelvra_pbr::material::ErasedMaterialKey& key) const noexcept {
    return static_cast<std::size_t>(key.fixed_hash());
  }
};
template <>
struct std::hash<kelvra_pbr::material::ErasedMaterialPipelineKey> {
  std::size_t operator()(const kelvra_pbr::material::ErasedMaterialPipelineKey& key) const noexcept {
    return static_cast<std::size_t>(key.fixed_hash());
  }
};
