#pragma once

// Run-time reflection of RenderAssetUsages: the opaque value
// "kelvra_asset::render_asset::RenderAssetUsages". Equality and hash by the
// 8-bit value (only a value of exactly this type is equal; a `u8` is not), its
// debug form ("RenderAssetUsages(MAIN_WORLD | RENDER_WORLD)"), copies. Apply,
// set and from_reflect take only a RenderAssetUsages. The registration carries
// the pointer views, conversion, and writing and reading in the serialised form
// (kelvra_asset/render_asset_form.hpp); it has a start-up node. The operations
// are compiled once in src/reflect/render_asset_reflect.cpp.

#include "kelvra_asset/render_asset.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_asset::render_asset_reflect {

inline constexpr kelvra_reflect::NamedPath RENDER_ASSET_USAGES_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::render_asset", "RenderAssetUsages");

extern const kelvra_reflect::ReflectTable RENDER_ASSET_USAGES_TABLE;
const kelvra_reflect::TypeInfo& render_asset_usages_type_info();
std::optional<RenderAssetUsages> render_asset_usages_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration render_asset_usages_registration();

}  // namespace kelvra_asset::render_asset_reflect

namespace kelvra_reflect {

template <>
struct TypePath<kelvra_asset::RenderAssetUsages>
    : NamedTypePath<kelvra_asset::render_asset_reflect::RENDER_ASSET_USAGES_PATH> {};
template <>
struct Typed<kelvra_asset::RenderAssetUsages> {
  static const TypeInfo& type_info() {
    return kelvra_asset::render_asset_reflect::render_asset_usages_type_info();
  }
};
template <>
struct ReflectTableOf<kelvra_asset::RenderAssetUsages> {
  static constexpr const ReflectTable* get() {
    return &kelvra_asset::render_asset_reflect::RENDER_ASSET_USAGES_TABLE;
  }
};
template <>
struct FromReflect<kelvra_asset::RenderAssetUsages> {
  static std::optional<kelvra_asset::RenderAssetUsages> from_reflect(PartialReflectRef value) {
    return kelvra_asset::render_asset_reflect::render_asset_usages_from_reflect(value);
  }
};
// Pointer views, conversion, writing, reading; no dependencies.
template <>
struct GetTypeRegistration<kelvra_asset::RenderAssetUsages> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::render_asset_reflect::render_asset_usages_registration();
  }
  static void register_type_dependencies(TypeRegistry&) {}
};

}  // namespace kelvra_reflect
