#pragma once

#include "kelvra_ecs/component/component_descriptor.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <concepts>
#include <type_traits>

// How a C++ type declares itself as a component. Any object type with a
// noexcept move constructor and a noexcept destructor is a component; it
// states anything beyond the defaults with optional static members next to
// the type:
//
//   struct Health {
//     int hp;
//     // Where values live (default StorageType::Table).
//     static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
//     // False for an immutable component (default true).
//     static constexpr bool MUTABLE = false;
//     // Components inserted along with this one when an entity lacks them,
//     // in declaration order; default-built unless a constructor is given.
//     static void register_required_components(RequiredComponentsRegistrar& r) {
//       r.require<Armor>();
//       r.require<Shield>([] { return Shield{5}; });
//     }
//     // Lifecycle hooks, each a ComponentHook.
//     static void on_add(DeferredWorld world, HookContext context);
//     static void on_insert(DeferredWorld world, HookContext context);
//     static void on_replace(DeferredWorld world, HookContext context);
//     static void on_remove(DeferredWorld world, HookContext context);
//     static void on_despawn(DeferredWorld world, HookContext context);
//     // A custom clone behaviour for entity cloning (default: none).
//     static ComponentCloneBehavior clone_behavior();
//   };
//
// A hook or requirement function that is declared but not static, or has the
// wrong signature, is a compile error rather than silently ignored.
namespace kelvra_ecs {

class RequiredComponentsRegistrar;

// Collects a component's requirements while it is registered.
using RegisterRequiredFn = void (*)(RequiredComponentsRegistrar& registrar);

namespace component_traits_detail {

template <class T>
concept DeclaresStorageType = requires {
  { T::STORAGE_TYPE } -> std::convertible_to<StorageType>;
};
template <class T>
concept DeclaresMutable = requires {
  { T::MUTABLE } -> std::convertible_to<bool>;
};
template <class T>
concept DeclaresCloneBehavior = requires {
  { T::clone_behavior() } -> std::same_as<ComponentCloneBehavior>;
};
template <class T>
concept NamesRequiredComponents = requires {
  &T::register_required_components;
};
template <class T>
concept DeclaresRequiredComponents = requires {
  { &T::register_required_components } -> std::convertible_to<RegisterRequiredFn>;
};

template <class T>
concept NamesOnAdd = requires {
  &T::on_add;
};
template <class T>
concept DeclaresOnAdd = requires {
  { &T::on_add } -> std::convertible_to<ComponentHook>;
};
template <class T>
concept NamesOnInsert = requires {
  &T::on_insert;
};
template <class T>
concept DeclaresOnInsert = requires {
  { &T::on_insert } -> std::convertible_to<ComponentHook>;
};
template <class T>
concept NamesOnReplace = requires {
  &T::on_replace;
};
template <class T>
concept DeclaresOnReplace = requires {
  { &T::on_replace } -> std::convertible_to<ComponentHook>;
};
template <class T>
concept NamesOnRemove = requires {
  &T::on_remove;
};
template <class T>
concept DeclaresOnRemove = requires {
  { &T::on_remove } -> std::convertible_to<ComponentHook>;
};
template <class T>
concept NamesOnDespawn = requires {
  &T::on_despawn;
};
template <class T>
concept DeclaresOnDespawn = requires {
  { &T::on_despawn } -> std::convertible_to<ComponentHook>;
};

}  // namespace component_traits_detail

template <class T>
[[nodiscard]] constexpr StorageType component_storage_type() noexcept {
  if constexpr (component_traits_detail::DeclaresStorageType<T>) {
    return T::STORAGE_TYPE;
  } else {
    return StorageType::Table;
  }
}

template <class T>
[[nodiscard]] constexpr bool component_is_mutable() noexcept {
  if constexpr (component_traits_detail::DeclaresMutable<T>) {
    return T::MUTABLE;
  } else {
    return true;
  }
}

// The descriptor of component type T.
template <class T>
[[nodiscard]] ComponentDescriptor component_descriptor() {
  ComponentDescriptor descriptor;
  descriptor.name = DebugName::type_name();
  descriptor.storage_type = component_storage_type<T>();
  descriptor.is_send = true;
  descriptor.type_id = type_id<T>();
  descriptor.reflect_type_id = kelvra_reflect::type_id_of<T>();
  descriptor.ops = ValueOps::of<T>();
  descriptor.mutable_ = component_is_mutable<T>();
  if constexpr (component_traits_detail::DeclaresCloneBehavior<T>) {
    descriptor.clone_behavior = T::clone_behavior();
  }
  return descriptor;
}

// The descriptor of resource type T: table storage, mutable, default clone
// behaviour, whatever component traits T declares.
template <class T>
[[nodiscard]] ComponentDescriptor resource_descriptor() {
  ComponentDescriptor descriptor;
  descriptor.name = DebugName::type_name();
  descriptor.storage_type = StorageType::Table;
  descriptor.is_send = true;
  descriptor.type_id = type_id<T>();
  descriptor.reflect_type_id = kelvra_reflect::type_id_of<T>();
  descriptor.ops = ValueOps::of<T>();
  descriptor.mutable_ = true;
  return descriptor;
}

// As resource_descriptor, for a resource that must stay on the thread that
// created it.
template <class T>
[[nodiscard]] ComponentDescriptor non_send_resource_descriptor() {
  ComponentDescriptor descriptor = resource_descriptor<T>();
  descriptor.is_send = false;
  return descriptor;
}

// The hooks component type T declares.
template <class T>
[[nodiscard]] ComponentHooks component_hooks() {
  using namespace component_traits_detail;
  static_assert(!NamesOnAdd<T> || DeclaresOnAdd<T>,
                "on_add must be `static void on_add(DeferredWorld, HookContext)`");
  static_assert(!NamesOnInsert<T> || DeclaresOnInsert<T>,
                "on_insert must be `static void on_insert(DeferredWorld, HookContext)`");
  static_assert(!NamesOnReplace<T> || DeclaresOnReplace<T>,
                "on_replace must be `static void on_replace(DeferredWorld, HookContext)`");
  static_assert(!NamesOnRemove<T> || DeclaresOnRemove<T>,
                "on_remove must be `static void on_remove(DeferredWorld, HookContext)`");
  static_assert(!NamesOnDespawn<T> || DeclaresOnDespawn<T>,
                "on_despawn must be `static void on_despawn(DeferredWorld, HookContext)`");
  ComponentHooks hooks;
  if constexpr (DeclaresOnAdd<T>) hooks.on_add(&T::on_add);
  if constexpr (DeclaresOnInsert<T>) hooks.on_insert(&T::on_insert);
  if constexpr (DeclaresOnReplace<T>) hooks.on_replace(&T::on_replace);
  if constexpr (DeclaresOnRemove<T>) hooks.on_remove(&T::on_remove);
  if constexpr (DeclaresOnDespawn<T>) hooks.on_despawn(&T::on_despawn);
  return hooks;
}

// The requirement function component type T declares, or nullptr.
template <class T>
[[nodiscard]] constexpr RegisterRequiredFn component_required_components() noexcept {
  using namespace component_traits_detail;
  static_assert(!NamesRequiredComponents<T> || DeclaresRequiredComponents<T>,
                "register_required_components must be "
                "`static void register_required_components(RequiredComponentsRegistrar&)`");
  if constexpr (DeclaresRequiredComponents<T>) {
    return &T::register_required_components;
  } else {
    return nullptr;
  }
}

// Everything the registry needs to register one component type.
struct ComponentRegistration {
  ComponentDescriptor descriptor;
  ComponentHooks hooks;
  RegisterRequiredFn register_required = nullptr;
};

template <class T>
[[nodiscard]] ComponentRegistration component_registration() {
  return ComponentRegistration{component_descriptor<T>(), component_hooks<T>(),
                               component_required_components<T>()};
}

}  // namespace kelvra_ecs
