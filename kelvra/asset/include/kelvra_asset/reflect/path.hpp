#pragma once

// Run-time reflection of the asset path: the opaque value
// "kelvra_asset::path::AssetPath" with the path's own equality (a reflected
// value that is not exactly an AssetPath, a dynamic one or a string included,
// is unequal), a hash that agrees with it (the type id, the source, the path
// part's components, the label), its display text as debug form, and copies
// (shared and static parts are shared, borrowed ones stay borrowed). Apply,
// set and from_reflect take only an AssetPath. The registration carries the
// pointer views, conversion, and writing and reading in the path's serialised
// form (kelvra_asset/path_form.hpp); it has a start-up node. The operations
// are compiled once in src/reflect/path_reflect.cpp.

#include "kelvra_asset/path.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_asset::path_reflect {

inline constexpr kelvra_reflect::NamedPath ASSET_PATH_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::path", "AssetPath");

extern const kelvra_reflect::ReflectTable ASSET_PATH_TABLE;
const kelvra_reflect::TypeInfo& asset_path_type_info();
std::optional<AssetPath> asset_path_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration asset_path_registration();

}  // namespace kelvra_asset::path_reflect

namespace kelvra_reflect {

template <>
struct TypePath<kelvra_asset::AssetPath> : NamedTypePath<kelvra_asset::path_reflect::ASSET_PATH_PATH> {};
template <>
struct Typed<kelvra_asset::AssetPath> {
  static const TypeInfo& type_info() { return kelvra_asset::path_reflect::asset_path_type_info(); }
};
template <>
struct ReflectTableOf<kelvra_asset::AssetPath> {
  static constexpr const ReflectTable* get() { return &kelvra_asset::path_reflect::ASSET_PATH_TABLE; }
};
template <>
struct FromReflect<kelvra_asset::AssetPath> {
  static std::optional<kelvra_asset::AssetPath> from_reflect(PartialReflectRef value) {
    return kelvra_asset::path_reflect::asset_path_from_reflect(value);
  }
};
// Pointer views, conversion, writing, reading; no dependencies.
template <>
struct GetTypeRegistration<kelvra_asset::AssetPath> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::path_reflect::asset_path_registration();
  }
  static void register_type_dependencies(TypeRegistry&) {}
};

}  // namespace kelvra_reflect
