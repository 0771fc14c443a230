#pragma once

// Reflection of the engine's fixed-seed hash containers, `platform::base::HashMap<K, V>` and
// `platform::base::HashSet<T>` (hashed with `FixedHash`): a map of the map kind and a set of the
// set kind, whatever K, V and T are, as long as they are reflected and convert from reflected
// values.
//
// - Paths: "kelvra_platform::collections::HashMap<K, V, kelvra_platform::hash::FixedHasher>"
//   (short "HashMap<K, V, FixedHasher>", ident "HashMap", module "kelvra_platform::collections")
//   and "kelvra_platform::collections::HashSet<T, kelvra_platform::hash::FixedHasher>". Type
//   information: generics "K" and "V" for a map, "V" for a set; the hasher is not listed.
// - The entries are visited in the table's slot order, which the fixed seed makes the same in
//   every run for the same history of insertions and removals.
// - `get` and `get_mut` find only a key that is a concrete K (a dynamic enum naming a stored key
//   finds nothing); `remove` and a set's `contains` convert any other key with K's from_reflect.
// - `insert_boxed` takes key and value as concrete values or converts them; one that does not
//   convert stops the program with "Attempted to insert invalid key of type {}." or "... value
//   ...". A set keeps the element it holds.
// - `to_dynamic_map` holds concrete keys and dynamic values; `to_dynamic_set` dynamic elements.
// - Map apply: values under keys held are applied in place (the first error ends it), other
//   entries inserted from their dynamic forms, then own keys the source lacks removed. An entry to
//   insert whose key or value does not convert ends it with MismatchedTypes (from the given type
//   to K or V) in place of stopping the program; entries handled before stay changed. Set apply
//   inserts the values it lacks, then removes those the source lacks.
// - "The source lacks" asks the source's get for the concrete key and, when that finds nothing, for
//   its dynamic form: a map or set read from text holds dynamic keys, which a concrete key does not
//   match, and applying one leaves exactly its entries (a set's own dynamic form likewise).
// - Registration: the type information, then the pointer views, then conversion; it registers
//   the key type and then the value type (a set its element type).

#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/kinds/set.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/hash.hpp>

#include <optional>

namespace kelvra_reflect {

inline constexpr NamedPath FIXED_HASH_MAP_PATH = KELVRA_NAMED_PATH("kelvra_platform::collections", "HashMap");
inline constexpr NamedPath FIXED_HASH_SET_PATH = KELVRA_NAMED_PATH("kelvra_platform::collections", "HashSet");
inline constexpr NamedPath FIXED_HASHER_PATH = KELVRA_NAMED_PATH("kelvra_platform::hash", "FixedHasher");

// Every key type's hasher answers as the one fixed hasher.
template <class K>
struct TypePath<platform::base::FixedHash<K>> : NamedTypePath<FIXED_HASHER_PATH> {};

namespace map_detail {
template <class K, class V>
inline constexpr bool FIXED_TABLE<platform::base::HashMap<K, V>> = true;
template <class T>
inline constexpr bool FIXED_TABLE<platform::base::HashSet<T>> = true;
}  // namespace map_detail

template <class K, class V>
struct TypePath<platform::base::HashMap<K, V>>
    : GenericTypePath<platform::base::HashMap<K, V>, FIXED_HASH_MAP_PATH, K, V,
                      platform::base::FixedHash<K>> {};
template <class T>
struct TypePath<platform::base::HashSet<T>>
    : GenericTypePath<platform::base::HashSet<T>, FIXED_HASH_SET_PATH, T, platform::base::FixedHash<T>> {};

template <class K, class V>
struct Typed<platform::base::HashMap<K, V>> {
  static const TypeInfo& type_info() { return hash_map_type_info<platform::base::HashMap<K, V>>(); }
};
template <class T>
struct Typed<platform::base::HashSet<T>> {
  static const TypeInfo& type_info() { return hash_set_type_info<platform::base::HashSet<T>>(); }
};

template <class K, class V>
requires Reflected<K> && IsFromReflect<K> && Reflected<V> && IsFromReflect<V>
struct ReflectTableOf<platform::base::HashMap<K, V>> {
  static constexpr const ReflectTable* get() { return &HashMapOps<platform::base::HashMap<K, V>>::TABLE; }
};
template <class T>
requires Reflected<T> && IsFromReflect<T>
struct ReflectTableOf<platform::base::HashSet<T>> {
  static constexpr const ReflectTable* get() { return &HashSetOps<platform::base::HashSet<T>>::TABLE; }
};

template <class K, class V>
requires IsFromReflect<K> && IsFromReflect<V>
struct FromReflect<platform::base::HashMap<K, V>> {
  static std::optional<platform::base::HashMap<K, V>> from_reflect(PartialReflectRef value) {
    return hash_map_from_reflect<platform::base::HashMap<K, V>>(value);
  }
};
template <class T>
requires IsFromReflect<T>
struct FromReflect<platform::base::HashSet<T>> {
  static std::optional<platform::base::HashSet<T>> from_reflect(PartialReflectRef value) {
    return hash_set_from_reflect<platform::base::HashSet<T>>(value);
  }
};

template <class K, class V>
requires Reflected<platform::base::HashMap<K, V>>
struct GetTypeRegistration<platform::base::HashMap<K, V>>
    : ContainerRegistration<platform::base::HashMap<K, V>, K, V> {
};
template <class T>
requires Reflected<platform::base::HashSet<T>>
struct GetTypeRegistration<platform::base::HashSet<T>>
    : ContainerRegistration<platform::base::HashSet<T>, T> {
};

}  // namespace kelvra_reflect
