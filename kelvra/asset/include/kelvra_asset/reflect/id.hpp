#pragma once

// Run-time reflection of the asset ids.
//
// - `AssetIndex` is the struct "kelvra_asset::assets::AssetIndex" of the
//   fields "generation" and "index" (both `u32`): structural equality, debug
//   form named by the full path, no hash; built only from a struct that has
//   both fields as `u32` values (extra fields are ignored); registers `u32`.
// - `UntypedAssetId` is the enum "kelvra_asset::id::UntypedAssetId" with the
//   struct variants `Index { type_id, index }` and `Uuid { type_id, uuid }`,
//   compared, hashed, printed and cloned field by field (the `Index` form has
//   no hash, as `AssetIndex` has none); registers the type id, `AssetIndex`
//   and the UUID.
// - `AssetId<A>` is the enum "kelvra_asset::id::AssetId<" + A's path + ">"
//   with the struct variants `Index { index }` and `Uuid { uuid }` and the one
//   type parameter "A": its own equality (exactly the same type, equal ids),
//   hash (the type id, the id's variant number, its payload, A's type id),
//   debug text (`AssetId::to_string`) and copy; its default is the default
//   asset UUID; registers `AssetIndex` and the UUID. The asset type needs only
//   a `kelvra_reflect::TypePath`. Register one with
//   `register_asset_id_reflection<A>` (reflect/handle_registration.hpp).
//
// Applying another variant builds its fields with their types' from_reflect;
// a missing field is `MissingEnumField`, one that does not convert
// `MismatchedTypes`, an unknown variant `UnknownVariant`; nothing changes on a
// failure. Building a value from an enum with an unknown variant name stops
// the program with the unknown-variant text.
//
// Everything but a few forwarding lines per asset type is compiled once in
// src/reflect/id_reflect.cpp.

#include "kelvra_asset/id.hpp"
#include "kelvra_asset/reflect/access.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/generics.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_asset::asset_id_reflect {

using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumMut;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::OptionalText;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::TypeRegistration;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::u64;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

inline constexpr kelvra_reflect::NamedPath ASSET_INDEX_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::assets", "AssetIndex");
inline constexpr kelvra_reflect::NamedPath UNTYPED_ASSET_ID_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::id", "UntypedAssetId");
inline constexpr kelvra_reflect::NamedPath ASSET_ID_PATH = KELVRA_NAMED_PATH("kelvra_asset::id", "AssetId");

// ---- AssetIndex and UntypedAssetId, defined in the library ----

extern const ReflectTable ASSET_INDEX_TABLE;
const TypeInfo& asset_index_type_info();
std::optional<AssetIndex> asset_index_from_reflect(PartialReflectRef value);
TypeRegistration asset_index_registration();
void register_asset_index_dependencies(TypeRegistry& registry);

extern const ReflectTable UNTYPED_ASSET_ID_TABLE;
const TypeInfo& untyped_asset_id_type_info();
std::optional<UntypedAssetId> untyped_asset_id_from_reflect(PartialReflectRef value);
TypeRegistration untyped_asset_id_registration();
void register_untyped_asset_id_dependencies(TypeRegistry& registry);

// ---- What every AssetId<A> shares, defined in the library ----

// The variants `Index { index }` and `Uuid { uuid }`.
std::vector<kelvra_reflect::VariantInfo> typed_id_variants();
std::optional<PartialReflectRef> typed_id_field(const InternalAssetId& id, std::string_view name);
std::optional<PartialReflectMut> typed_id_field_mut(InternalAssetId& id, std::string_view name);
std::optional<PartialReflectRef> typed_id_field_at(const InternalAssetId& id, usize index);
std::optional<PartialReflectMut> typed_id_field_at_mut(InternalAssetId& id, usize index);
std::optional<usize> typed_id_index_of(const InternalAssetId& id, std::string_view name);
OptionalText typed_id_name_at(const InternalAssetId& id, usize index);
std::string_view typed_id_variant_name(const InternalAssetId& id);
usize typed_id_field_len(const void*);
VariantShape typed_id_variant_type(const void*);
bool typed_id_is_variant(const void*, VariantShape shape);
// The enum rules of try_apply (`self` views the same value as `id`); `type_path` names the type.
ApplyResult typed_id_try_apply(InternalAssetId& id, EnumMut self, std::string_view type_path,
                               PartialReflectRef source);
// The id a value names; none when it does not convert; stops on an unknown variant name.
std::optional<InternalAssetId> typed_id_from_reflect(std::string_view type_path, PartialReflectRef value);
// The hasher fed `reflected_type`, the id's variant number (0 index, 1 UUID), its payload (generation
// and index, or the UUID) and `asset_type`. Handles hash this way too.
u64 typed_id_hash(kelvra_reflect::TypeId reflected_type, const InternalAssetId& id,
                  kelvra_reflect::TypeId asset_type);
FmtResult typed_id_debug(std::string_view asset_type_path, const InternalAssetId& id, Formatter& f);
// Registers `AssetIndex` and the UUID.
void register_typed_id_dependencies(TypeRegistry& registry);

// Registers a type whose registration `build` makes, unless `id` is present; then its dependencies
// (what TypeRegistry::register_type does, for callers that do not include the registry).
void register_prepared(TypeRegistry& registry, kelvra_reflect::TypeId id, TypeRegistration (*build)(),
                       void (*dependencies)(TypeRegistry&));

// The one type-information cell of every AssetId<A>.
struct AssetIdInfoDefinition;

// The operations of AssetId<A>: each forwards to the shared ones above.
template <class A>
struct AssetIdOps : kelvra_reflect::ConcreteBase<AssetId<A>, AssetIdOps<A>> {
  using T = AssetId<A>;
  using Base = kelvra_reflect::ConcreteBase<T, AssetIdOps<A>>;
  using Base::into_partial;
  using Base::self;

  static const ReflectTable TABLE;
  static const kelvra_reflect::EnumTable KIND;

  static const InternalAssetId& id(const void* p) { return ReflectAccess::id(self(p)); }
  static InternalAssetId& id(void* p) { return ReflectAccess::id(self(p)); }
  static kelvra_reflect::EnumRef enum_ref(const void* p) { return kelvra_reflect::EnumRef(&KIND, p); }

  // ---- Enum ----
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    return typed_id_field(id(p), name);
  }
  static std::optional<PartialReflectRef> field_at(const void* p, usize index) {
    return typed_id_field_at(id(p), index);
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    return typed_id_field_mut(id(p), name);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize index) {
    return typed_id_field_at_mut(id(p), index);
  }
  static std::optional<usize> index_of(const void* p, std::string_view name) {
    return typed_id_index_of(id(p), name);
  }
  static OptionalText name_at(const void* p, usize index) { return typed_id_name_at(id(p), index); }
  static kelvra_reflect::VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::VariantFieldIter(enum_ref(p));
  }
  static std::string_view variant_name(const void* p) { return typed_id_variant_name(id(p)); }
  static usize variant_index(const void* p) { return id(p).is_uuid() ? 1 : 0; }
  static kelvra_reflect::DynamicEnum to_dynamic_enum(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic_enum(enum_ref(p));
  }
  static std::string variant_path(const void* p) {
    return kelvra_reflect::enum_defaults::variant_path(enum_ref(p));
  }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::Typed<T>::type_info().as_enum();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return typed_id_try_apply(id(p), EnumMut(&KIND, p), kelvra_reflect::TypePath<T>::type_path(), source);
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Enum; }
  static kelvra_reflect::ReflectView view(const void* p) { return kelvra_reflect::enum_view(&KIND, p); }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) { return kelvra_reflect::enum_view_mut(&KIND, p); }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::enum_view_owned(&KIND, into_partial(p));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic(enum_ref(p));
  }
  static platform::base::Expected<kelvra_reflect::ReflectBox, kelvra_reflect::ReflectCloneError>
  reflect_clone(const void* p) {
    return kelvra_reflect::ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return typed_id_hash(kelvra_reflect::type_id_of<T>(), id(p), kelvra_reflect::type_id_of<A>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    return typed_id_debug(kelvra_reflect::TypePath<A>::type_path(), id(p), f);
  }

  static TypeRegistration registration() {
    TypeRegistration registration = TypeRegistration::of<T>();
    registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
    registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
    registration.insert(kelvra_reflect::ReflectDefault::from_type<T>());
    return registration;
  }
};

template <class A>
constexpr ReflectTable AssetIdOps<A>::TABLE = kelvra_reflect::make_reflect_table<AssetIdOps<A>>();

template <class A>
constexpr kelvra_reflect::EnumTable AssetIdOps<A>::KIND{
    .partial = &AssetIdOps<A>::TABLE.partial,
    .field = &AssetIdOps<A>::field,
    .field_at = &AssetIdOps<A>::field_at,
    .field_mut = &AssetIdOps<A>::field_mut,
    .field_at_mut = &AssetIdOps<A>::field_at_mut,
    .index_of = &AssetIdOps<A>::index_of,
    .name_at = &AssetIdOps<A>::name_at,
    .iter_fields = &AssetIdOps<A>::iter_fields,
    .field_len = &typed_id_field_len,
    .variant_name = &AssetIdOps<A>::variant_name,
    .variant_index = &AssetIdOps<A>::variant_index,
    .variant_type = &typed_id_variant_type,
    .to_dynamic_enum = &AssetIdOps<A>::to_dynamic_enum,
    .is_variant = &typed_id_is_variant,
    .variant_path = &AssetIdOps<A>::variant_path,
    .get_represented_enum_info = &AssetIdOps<A>::represented_enum_info,
};

}  // namespace kelvra_asset::asset_id_reflect

namespace kelvra_reflect {

// ---- AssetIndex ----

template <>
struct TypePath<kelvra_asset::AssetIndex> : NamedTypePath<kelvra_asset::asset_id_reflect::ASSET_INDEX_PATH> {
};
template <>
struct Typed<kelvra_asset::AssetIndex> {
  static const TypeInfo& type_info() { return kelvra_asset::asset_id_reflect::asset_index_type_info(); }
};
template <>
struct ReflectTableOf<kelvra_asset::AssetIndex> {
  static constexpr const ReflectTable* get() { return &kelvra_asset::asset_id_reflect::ASSET_INDEX_TABLE; }
};
template <>
struct FromReflect<kelvra_asset::AssetIndex> {
  static std::optional<kelvra_asset::AssetIndex> from_reflect(PartialReflectRef value) {
    return kelvra_asset::asset_id_reflect::asset_index_from_reflect(value);
  }
};
// Pointer views, conversion; registers `u32`.
template <>
struct GetTypeRegistration<kelvra_asset::AssetIndex> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::asset_id_reflect::asset_index_registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_asset::asset_id_reflect::register_asset_index_dependencies(registry);
  }
};

// ---- UntypedAssetId ----

template <>
struct TypePath<kelvra_asset::UntypedAssetId>
    : NamedTypePath<kelvra_asset::asset_id_reflect::UNTYPED_ASSET_ID_PATH> {};
template <>
struct Typed<kelvra_asset::UntypedAssetId> {
  static const TypeInfo& type_info() { return kelvra_asset::asset_id_reflect::untyped_asset_id_type_info(); }
};
template <>
struct ReflectTableOf<kelvra_asset::UntypedAssetId> {
  static constexpr const ReflectTable* get() {
    return &kelvra_asset::asset_id_reflect::UNTYPED_ASSET_ID_TABLE;
  }
};
template <>
struct FromReflect<kelvra_asset::UntypedAssetId> {
  static std::optional<kelvra_asset::UntypedAssetId> from_reflect(PartialReflectRef value) {
    return kelvra_asset::asset_id_reflect::untyped_asset_id_from_reflect(value);
  }
};
// Pointer views, conversion; registers the type id, `AssetIndex` and the UUID.
template <>
struct GetTypeRegistration<kelvra_asset::UntypedAssetId> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::asset_id_reflect::untyped_asset_id_registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_asset::asset_id_reflect::register_untyped_asset_id_dependencies(registry);
  }
};

// ---- AssetId<A> ----

template <class A>
struct TypePath<kelvra_asset::AssetId<A>>
    : GenericTypePath<kelvra_asset::AssetId<A>, kelvra_asset::asset_id_reflect::ASSET_ID_PATH, A> {};

template <class A>
struct Typed<kelvra_asset::AssetId<A>> {
  static const TypeInfo& type_info() {
    using Id = kelvra_asset::AssetId<A>;
    return generic_type_info<kelvra_asset::asset_id_reflect::AssetIdInfoDefinition, Id>([] {
      const std::vector<VariantInfo> variants = kelvra_asset::asset_id_reflect::typed_id_variants();
      return TypeInfo(
          EnumInfo::of<Id>(variants).with_generics(Generics{GenericInfo{TypeParamInfo::of<A>("A")}}));
    });
  }
};

template <class A>
struct ReflectTableOf<kelvra_asset::AssetId<A>> {
  static constexpr const ReflectTable* get() { return &kelvra_asset::asset_id_reflect::AssetIdOps<A>::TABLE; }
};

template <class A>
struct FromReflect<kelvra_asset::AssetId<A>> {
  static std::optional<kelvra_asset::AssetId<A>> from_reflect(PartialReflectRef value) {
    std::optional<kelvra_asset::InternalAssetId> id = kelvra_asset::asset_id_reflect::typed_id_from_reflect(
        TypePath<kelvra_asset::AssetId<A>>::type_path(), value);
    if (!id) return std::nullopt;
    return kelvra_asset::AssetId<A>(*id);
  }
};

// Pointer views, conversion, the default (the default asset UUID); registers `AssetIndex` and the UUID.
template <class A>
struct GetTypeRegistration<kelvra_asset::AssetId<A>> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::asset_id_reflect::AssetIdOps<A>::registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_asset::asset_id_reflect::register_typed_id_dependencies(registry);
  }
};

}  // namespace kelvra_reflect
