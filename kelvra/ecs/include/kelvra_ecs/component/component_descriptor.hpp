#pragma once

#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <kelvra_reflect/type/type_id.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvra_ecs {

// Where a component's values live.
enum class StorageType : std::uint8_t {
  Table = 0,      // in the columns of the entity's table
  SparseSet = 1,  // in a per-component sparse set
};

// Size and alignment of one stored value, in bytes.
struct Layout {
  std::size_t size = 0;
  std::size_t align = 1;

  template <class T>
  [[nodiscard]] static constexpr Layout of() noexcept {
    // An empty type takes no storage only when nothing observes its address:
    // one with its own constructors or destructor gets a real byte.
    constexpr bool stateless =
        std::is_empty_v<T> && std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    return Layout{stateless ? 0 : sizeof(T), alignof(T)};
  }
  friend constexpr bool operator==(Layout, Layout) = default;
};

// Destroys one value in place.
using DropFn = void (*)(void* value) noexcept;
// Move-constructs `*dst` from `*src`, then destroys `*src`. Storage never moves
// a value by copying its bytes unless the type is trivially relocatable, in
// which case this is absent and a byte copy serves.
using RelocateFn = void (*)(void* dst, void* src) noexcept;
// Copy-constructs `*dst` from `*src`.
using CloneFn = void (*)(void* dst, const void* src);

class ComponentCloneCtx;
// A per-type clone function used by entity cloning.
using ComponentCloneFn = void (*)(const void* source, ComponentCloneCtx& ctx);

// The default clone behaviour (copy the value when the type is copyable), a
// custom per-type function, or ignore (an entity clone never copies it).
struct ComponentCloneBehavior {
  ComponentCloneFn custom = nullptr;
  bool ignored = false;

  [[nodiscard]] static constexpr ComponentCloneBehavior default_behavior() noexcept { return {}; }
  [[nodiscard]] static constexpr ComponentCloneBehavior ignore() noexcept { return {nullptr, true}; }
  [[nodiscard]] constexpr bool is_custom() const noexcept { return custom != nullptr; }
  [[nodiscard]] constexpr bool is_ignored() const noexcept { return ignored; }
};

// The operations storage needs to hold values of one type without knowing it.
struct ValueOps {
  Layout layout;
  DropFn drop = nullptr;          // absent when the type needs no destruction
  RelocateFn relocate = nullptr;  // absent when a byte copy moves the value
  CloneFn clone = nullptr;        // absent when the type is not copyable

  // Moves the value at `src` into the uninitialised slot `dst`; `src` is left
  // uninitialised.
  void relocate_value(void* dst, void* src) const noexcept {
    if (relocate) {
      relocate(dst, src);
    } else if (layout.size != 0) {
      std::memcpy(dst, src, layout.size);
    }
  }
  void drop_value(void* value) const noexcept {
    if (drop) drop(value);
  }

  template <class T>
  [[nodiscard]] static ValueOps of() noexcept;
};

namespace value_ops_detail {

template <class T>
void drop(void* value) noexcept {
  static_cast<T*>(value)->~T();
}

template <class T>
void relocate(void* dst, void* src) noexcept {
  T* from = static_cast<T*>(src);
  ::new (dst) T(std::move(*from));
  from->~T();
}

template <class T>
void clone(void* dst, const void* src) {
  ::new (dst) T(*static_cast<const T*>(src));
}

}  // namespace value_ops_detail

template <class T>
ValueOps ValueOps::of() noexcept {
  static_assert(std::is_nothrow_destructible_v<T>, "stored values need a noexcept destructor");
  static_assert(std::is_nothrow_move_constructible_v<T>, "stored values need a noexcept move constructor");
  ValueOps ops;
  ops.layout = Layout::of<T>();
  if constexpr (!std::is_trivially_destructible_v<T>) ops.drop = &value_ops_detail::drop<T>;
  if constexpr (!std::is_trivially_copyable_v<T>) ops.relocate = &value_ops_detail::relocate<T>;
  if constexpr (std::is_copy_constructible_v<T>) ops.clone = &value_ops_detail::clone<T>;
  return ops;
}

// The untyped description of a component or resource type.
struct ComponentDescriptor {
  DebugName name;
  StorageType storage_type = StorageType::Table;
  // False only for resources that must stay on the thread that created them.
  bool is_send = true;
  // Present for every type registered from a C++ type.
  std::optional<TypeId> type_id;
  // The type's identity in the reflection registry, present with `type_id`:
  // what code that copies values by reflection looks the type up by.
  std::optional<kelvra_reflect::TypeId> reflect_type_id;
  ValueOps ops;
  // False for immutable components.
  bool mutable_ = true;
  ComponentCloneBehavior clone_behavior;

  [[nodiscard]] Layout layout() const noexcept { return ops.layout; }
  [[nodiscard]] DropFn drop() const noexcept { return ops.drop; }
};

}  // namespace kelvra_ecs
