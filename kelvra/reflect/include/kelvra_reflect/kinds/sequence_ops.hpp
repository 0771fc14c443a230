/*
 * Supplies the type-erased operations that dynamic containers have in common, plus a hash over
 * indexed elements. The static functions take a bare pointer, cast it back to the dynamic type,
 * and build handles by pairing that pointer with the PARTIAL table of the operation set. The hash
 * helper stands apart and reaches elements only through a callback.
 */
#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/reflect.hpp>

#include <platform/base/expected.hpp>

#include <string>
#include <vector>

namespace kelvra_reflect::sequence_detail {

inline constexpr NamedPath DYNAMIC_TUPLE_PATH = KELVRA_NAMED_PATH("kelvra_reflect", "DynamicTuple");
inline constexpr NamedPath DYNAMIC_LIST_PATH = KELVRA_NAMED_PATH("kelvra_reflect", "DynamicList");
inline constexpr NamedPath DYNAMIC_ARRAY_PATH = KELVRA_NAMED_PATH("kelvra_reflect", "DynamicArray");

// The conversions and fixed answers every dynamic value shares; `D` is the
// dynamic type, `Ops` its operation set with the PARTIAL table.
template <class D, class Ops>
struct DynamicBase {
  // The cast is unchecked, so p must point to a live D.
  static const D& self(const void* p) { return *static_cast<const D*>(p); }
  static D& self(void* p) { return *static_cast<D*>(p); }

  // The path answers name D itself; the type it stands for is reported only by represented().
  static std::string_view type_path(const void*) { return TypePath<D>::type_path(); }
  static std::string_view short_type_path(const void*) { return TypePath<D>::short_type_path(); }
  static OptionalText type_ident(const void*) { return TypePath<D>::type_ident(); }
  static OptionalText crate_name(const void*) { return TypePath<D>::crate_name(); }
  static OptionalText module_path(const void*) { return TypePath<D>::module_path(); }
  static const TypeInfo* represented(const void* p) { return self(p).represented_type(); }
  static PartialReflectBox into_partial(void* p) { return PartialReflectBox(&Ops::PARTIAL, p); }
  static PartialReflectRef as_partial(const void* p) { return PartialReflectRef(&Ops::PARTIAL, p); }
  static PartialReflectMut as_partial_mut(void* p) { return PartialReflectMut(&Ops::PARTIAL, p); }
  // A dynamic value never converts, so the error carries the same pointer back in a box and the
  // caller keeps the value.
  static platform::base::Expected<ReflectBox, PartialReflectBox> try_into_reflect(void* p) {
    return platform::base::Unexpected(into_partial(p));
  }
  static std::optional<ReflectRef> try_as_reflect(const void*) { return std::nullopt; }
  static std::optional<ReflectMut> try_as_reflect_mut(void*) { return std::nullopt; }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return defaults::reflect_clone(as_partial(p));
  }
  static bool is_dynamic(const void*) { return true; }
  // Requires that p came from new as exactly a D.
  static void destroy(void* p) { delete static_cast<D*>(p); }
};

// Element-count and element hashes under the reflection hasher, after the
// type id of `owner`; none when an element has no hash.
template <class Get>
std::optional<u64> sequence_hash(TypeId owner, usize len, const Get& get) {
  ReflectHasher hasher;
  hasher.write_type_id(owner);
  // The count goes in before the elements: for two elements the hasher receives the type id, 2,
  // then the hashes of elements 0 and 1. An empty sequence still hashes, from the type id and 0.
  hasher.write_u64(static_cast<u64>(len));
  for (usize i = 0; i < len; ++i) {
    std::optional<u64> element = get(i).reflect_hash();
    // One unhashable element voids the whole result, and later elements are not visited.
    if (!element) return std::nullopt;
    hasher.write_u64(*element);
  }
  return hasher.finish();
}

}  // namespace kelvra_reflect::sequence_detail
