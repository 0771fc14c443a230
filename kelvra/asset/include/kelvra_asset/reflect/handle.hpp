#pragma once

// Run-time reflection of the asset handles and of the shared pointer to a
// strong handle record.
//
// - The shared pointer `std::shared_ptr<StrongHandle>` is the opaque value
//   "kelvra_platform::sync::Arc<kelvra_asset::handle::StrongHandle>" (short
//   "Arc<StrongHandle>", composed once from the record's own paths). Cloning,
//   applying and building share the record (its strong count plus one); it
//   has no hash and no equality (both absent, even for the same record); its
//   debug form is "Reflect(" + its path + ")". A null pointer never enters a
//   handle: applying, setting or building from a null pointer fails like a
//   value of another type. Registered as a dependency of the handles only.
// - `UntypedHandle` is the enum "kelvra_asset::handle::UntypedHandle" with the
//   variants `Strong(pointer)` and `Uuid { type_id, uuid }`, compared, hashed,
//   printed and cloned field by field: a strong one has no hash and equals
//   nothing, not even itself. Registers the pointer, the type id and the UUID.
// - `Handle<A>` is the enum "kelvra_asset::handle::Handle<" + A's path + ">"
//   with the variants `Strong(pointer)` and `Uuid(uuid)` and the one type
//   parameter "A": its own equality (exactly the same type, equal ids,
//   whatever the variants), hash (as the id: the type id, the id's variant
//   number, its payload, A's type id), debug text (`Handle::debug_string`) and
//   copy; its default is the `Uuid` handle of the default asset UUID;
//   registers the pointer and the UUID. A strong record of another asset type
//   never enters a `Handle<A>` through its own apply or from_reflect (a
//   `MismatchedTypes` from the pointer's path to the handle's path, or none).
//   The asset type needs only a `kelvra_reflect::TypePath`. Register one with
//   `register_handle_reflection<A>` (reflect/handle_registration.hpp).
//
// Applying, building and the failures are those of the ids
// (reflect/id.hpp). Everything but a few forwarding lines per asset type is
// compiled once in src/reflect/handle_reflect.cpp.

#include "kelvra_asset/handle.hpp"
#include "kelvra_asset/reflect/access.hpp"
#include "kelvra_asset/reflect/id.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvra_asset::handle_reflect {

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

using StrongHandleArc = std::shared_ptr<StrongHandle>;

inline constexpr kelvra_reflect::NamedPath STRONG_HANDLE_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::handle", "StrongHandle");
inline constexpr kelvra_reflect::NamedPath ARC_PATH = KELVRA_NAMED_PATH("kelvra_platform::sync", "Arc");
inline constexpr kelvra_reflect::NamedPath UNTYPED_HANDLE_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::handle", "UntypedHandle");
inline constexpr kelvra_reflect::NamedPath HANDLE_PATH = KELVRA_NAMED_PATH("kelvra_asset::handle", "Handle");

// ---- The shared pointer and UntypedHandle, defined in the library ----

extern const ReflectTable STRONG_HANDLE_ARC_TABLE;
const TypeInfo& strong_handle_arc_type_info();
std::optional<StrongHandleArc> strong_handle_arc_from_reflect(PartialReflectRef value);
TypeRegistration strong_handle_arc_registration();

extern const ReflectTable UNTYPED_HANDLE_TABLE;
const TypeInfo& untyped_handle_type_info();
std::optional<UntypedHandle> untyped_handle_from_reflect(PartialReflectRef value);
TypeRegistration untyped_handle_registration();
void register_untyped_handle_dependencies(TypeRegistry& registry);

// ---- What every Handle<A> shares, defined in the library ----

// A handle's parts: the strong record (null for the `Uuid` variant) and the UUID.
struct BuiltHandle {
  StrongHandleArc strong;
  Uuid uuid;
};

// The variants `Strong(pointer)` and `Uuid(uuid)`.
std::vector<kelvra_reflect::VariantInfo> typed_handle_variants();
std::optional<PartialReflectRef> typed_handle_field_at(const StrongHandleArc& strong, const Uuid& uuid,
                                                       usize index);
std::optional<PartialReflectMut> typed_handle_field_at_mut(StrongHandleArc& strong, Uuid& uuid, usize index);
std::string_view typed_handle_variant_name(const StrongHandleArc& strong);
// The by-name lookups of a handle's tuple variants: always none.
std::optional<PartialReflectRef> typed_handle_field(const void*, std::string_view);
std::optional<PartialReflectMut> typed_handle_field_mut(void*, std::string_view);
std::optional<usize> typed_handle_index_of(const void*, std::string_view);
OptionalText typed_handle_name_at(const void*, usize);
usize typed_handle_field_len(const void*);
VariantShape typed_handle_variant_type(const void*);
bool typed_handle_is_variant(const void*, VariantShape shape);
// The enum rules of try_apply for a handle of the asset type `asset_type` (`self` views the
// handle whose parts are `strong` and `uuid`).
ApplyResult typed_handle_try_apply(StrongHandleArc& strong, Uuid& uuid, EnumMut self,
                                   std::string_view type_path, kelvra_reflect::TypeId asset_type,
                                   PartialReflectRef source);
// The parts a value names; none when it does not convert or names a record of another asset
// type; stops on an unknown variant name.
std::optional<BuiltHandle> typed_handle_from_reflect(std::string_view type_path,
                                                     kelvra_reflect::TypeId asset_type,
                                                     PartialReflectRef value);
u64 typed_handle_hash(kelvra_reflect::TypeId reflected_type, const StrongHandleArc& strong, const Uuid& uuid,
                      kelvra_reflect::TypeId asset_type);
// Registers the pointer and the UUID.
void register_typed_handle_dependencies(TypeRegistry& registry);

// The one type-information cell of every Handle<A>.
struct HandleInfoDefinition;

// The operations of Handle<A>: each forwards to the shared ones above.
template <class A>
struct HandleOps : kelvra_reflect::ConcreteBase<Handle<A>, HandleOps<A>> {
  using T = Handle<A>;
  using Base = kelvra_reflect::ConcreteBase<T, HandleOps<A>>;
  using Base::into_partial;
  using Base::self;

  static const ReflectTable TABLE;
  static const kelvra_reflect::EnumTable KIND;

  static const StrongHandleArc& strong(const void* p) { return ReflectAccess::strong(self(p)); }
  static const Uuid& uuid(const void* p) { return ReflectAccess::uuid(self(p)); }
  static kelvra_reflect::EnumRef enum_ref(const void* p) { return kelvra_reflect::EnumRef(&KIND, p); }

  // ---- Enum ----
  static std::optional<PartialReflectRef> field_at(const void* p, usize index) {
    return typed_handle_field_at(strong(p), uuid(p), index);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize index) {
    return typed_handle_field_at_mut(ReflectAccess::strong(self(p)), ReflectAccess::uuid(self(p)), index);
  }
  static kelvra_reflect::VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::VariantFieldIter(enum_ref(p));
  }
  static std::string_view variant_name(const void* p) { return typed_handle_variant_name(strong(p)); }
  static usize variant_index(const void* p) { return strong(p) ? 0 : 1; }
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
    return typed_handle_try_apply(ReflectAccess::strong(self(p)), ReflectAccess::uuid(self(p)),
                                  EnumMut(&KIND, p), kelvra_reflect::TypePath<T>::type_path(),
                                  kelvra_reflect::type_id_of<A>(), source);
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
    return typed_handle_hash(kelvra_reflect::type_id_of<T>(), strong(p), uuid(p),
                             kelvra_reflect::type_id_of<A>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return f.write_str(self(p).debug_string()); }

  static TypeRegistration registration() {
    TypeRegistration registration = TypeRegistration::of<T>();
    registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
    registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
    registration.insert(kelvra_reflect::ReflectDefault::from_type<T>());
    return registration;
  }
};

template <class A>
constexpr ReflectTable HandleOps<A>::TABLE = kelvra_reflect::make_reflect_table<HandleOps<A>>();

template <class A>
constexpr kelvra_reflect::EnumTable HandleOps<A>::KIND{
    .partial = &HandleOps<A>::TABLE.partial,
    .field = &typed_handle_field,
    .field_at = &HandleOps<A>::field_at,
    .field_mut = &typed_handle_field_mut,
    .field_at_mut = &HandleOps<A>::field_at_mut,
    .index_of = &typed_handle_index_of,
    .name_at = &typed_handle_name_at,
    .iter_fields = &HandleOps<A>::iter_fields,
    .field_len = &typed_handle_field_len,
    .variant_name = &HandleOps<A>::variant_name,
    .variant_index = &HandleOps<A>::variant_index,
    .variant_type = &typed_handle_variant_type,
    .to_dynamic_enum = &HandleOps<A>::to_dynamic_enum,
    .is_variant = &typed_handle_is_variant,
    .variant_path = &HandleOps<A>::variant_path,
    .get_represented_enum_info = &HandleOps<A>::represented_enum_info,
};

}  // namespace kelvra_asset::handle_reflect

namespace kelvra_reflect {

// ---- The shared pointer to StrongHandle ----

// The record itself is not reflected; its paths name the pointer's argument.
template <>
struct TypePath<kelvra_asset::StrongHandle>
    : NamedTypePath<kelvra_asset::handle_reflect::STRONG_HANDLE_PATH> {};
template <>
struct TypePath<kelvra_asset::handle_reflect::StrongHandleArc>
    : GenericTypePath<kelvra_asset::handle_reflect::StrongHandleArc, kelvra_asset::handle_reflect::ARC_PATH,
                      kelvra_asset::StrongHandle> {};
template <>
struct Typed<kelvra_asset::handle_reflect::StrongHandleArc> {
  static const TypeInfo& type_info() { return kelvra_asset::handle_reflect::strong_handle_arc_type_info(); }
};
template <>
struct ReflectTableOf<kelvra_asset::handle_reflect::StrongHandleArc> {
  static constexpr const ReflectTable* get() {
    return &kelvra_asset::handle_reflect::STRONG_HANDLE_ARC_TABLE;
  }
};
template <>
struct FromReflect<kelvra_asset::handle_reflect::StrongHandleArc> {
  static std::optional<kelvra_asset::handle_reflect::StrongHandleArc> from_reflect(PartialReflectRef value) {
    return kelvra_asset::handle_reflect::strong_handle_arc_from_reflect(value);
  }
};
// Pointer views, conversion; no dependencies.
template <>
struct GetTypeRegistration<kelvra_asset::handle_reflect::StrongHandleArc> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::handle_reflect::strong_handle_arc_registration();
  }
  static void register_type_dependencies(TypeRegistry&) {}
};

// ---- UntypedHandle ----

template <>
struct TypePath<kelvra_asset::UntypedHandle>
    : NamedTypePath<kelvra_asset::handle_reflect::UNTYPED_HANDLE_PATH> {};
template <>
struct Typed<kelvra_asset::UntypedHandle> {
  static const TypeInfo& type_info() { return kelvra_asset::handle_reflect::untyped_handle_type_info(); }
};
template <>
struct ReflectTableOf<kelvra_asset::UntypedHandle> {
  static constexpr const ReflectTable* get() { return &kelvra_asset::handle_reflect::UNTYPED_HANDLE_TABLE; }
};
template <>
struct FromReflect<kelvra_asset::UntypedHandle> {
  static std::optional<kelvra_asset::UntypedHandle> from_reflect(PartialReflectRef value) {
    return kelvra_asset::handle_reflect::untyped_handle_from_reflect(value);
  }
};
// Pointer views, conversion; registers the pointer, the type id and the UUID.
template <>
struct GetTypeRegistration<kelvra_asset::UntypedHandle> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::handle_reflect::untyped_handle_registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_asset::handle_reflect::register_untyped_handle_dependencies(registry);
  }
};

// ---- Handle<A> ----

template <class A>
struct TypePath<kelvra_asset::Handle<A>>
    : GenericTypePath<kelvra_asset::Handle<A>, kelvra_asset::handle_reflect::HANDLE_PATH, A> {};

template <class A>
struct Typed<kelvra_asset::Handle<A>> {
  static const TypeInfo& type_info() {
    using H = kelvra_asset::Handle<A>;
    return generic_type_info<kelvra_asset::handle_reflect::HandleInfoDefinition, H>([] {
      const std::vector<VariantInfo> variants = kelvra_asset::handle_reflect::typed_handle_variants();
      return TypeInfo(
          EnumInfo::of<H>(variants).with_generics(Generics{GenericInfo{TypeParamInfo::of<A>("A")}}));
    });
  }
};

template <class A>
struct ReflectTableOf<kelvra_asset::Handle<A>> {
  static constexpr const ReflectTable* get() { return &kelvra_asset::handle_reflect::HandleOps<A>::TABLE; }
};

template <class A>
struct FromReflect<kelvra_asset::Handle<A>> {
  static std::optional<kelvra_asset::Handle<A>> from_reflect(PartialReflectRef value) {
    std::optional<kelvra_asset::handle_reflect::BuiltHandle> built =
        kelvra_asset::handle_reflect::typed_handle_from_reflect(
            TypePath<kelvra_asset::Handle<A>>::type_path(), type_id_of<A>(), value);
    if (!built) return std::nullopt;
    if (built->strong) return kelvra_asset::Handle<A>(std::move(built->strong));
    return kelvra_asset::Handle<A>(built->uuid);
  }
};

// Pointer views, conversion, the default (the `Uuid` handle of the default asset UUID); registers
// the pointer and the UUID.
template <class A>
struct GetTypeRegistration<kelvra_asset::Handle<A>> {
  static TypeRegistration get_type_registration() {
    return kelvra_asset::handle_reflect::HandleOps<A>::registration();
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_asset::handle_reflect::register_typed_handle_dependencies(registry);
  }
};

}  // namespace kelvra_reflect
