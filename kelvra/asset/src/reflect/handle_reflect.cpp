// The reflection of the asset handles: the shared pointer to a strong handle
// record (opaque, shares the record), the enum UntypedHandle (field by field)
// and what every Handle<A> shares.

#include "kelvra_asset/reflect/handle.hpp"

#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include "reflect/enum_support.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_asset::handle_reflect {

using asset_enum_support::FieldDesc;
using asset_enum_support::VariantDesc;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::EnumRef;
using kelvra_reflect::EnumTable;
using kelvra_reflect::NamedField;
using kelvra_reflect::ReflectBox;
using kelvra_reflect::ReflectCloneError;
using kelvra_reflect::TypeId;
using kelvra_reflect::TypePath;
using kelvra_reflect::UnnamedField;
using kelvra_reflect::VariantInfo;

// ---- The shared pointer to StrongHandle ----

namespace strong_arc_detail {

struct StrongHandleArcRules {
  using Value = StrongHandleArc;
  static constexpr const ReflectTable& TABLE = STRONG_HANDLE_ARC_TABLE;

  // A null pointer would turn a strong handle into a broken `Uuid` one.
  static bool accepts(const StrongHandleArc& value) { return value != nullptr; }
  static std::optional<u64> hash(const StrongHandleArc&) { return std::nullopt; }
  static std::optional<bool> eq(const StrongHandleArc&, PartialReflectRef) { return std::nullopt; }
  static FmtResult debug(const StrongHandleArc&, Formatter& f) {
    FmtResult r = f.write_str("Reflect(");
    if (r) r = f.write_str(TypePath<StrongHandleArc>::type_path());
    if (r) r = f.write_str(")");
    return r;
  }
};

// The other value as a pointer when it is exactly one.
const StrongHandleArc* exactly_arc(PartialReflectRef value) {
  return kelvra_reflect::OwnOpaqueOps<StrongHandleArcRules>::exactly(value);
}

}  // namespace strong_arc_detail

constinit const ReflectTable STRONG_HANDLE_ARC_TABLE = kelvra_reflect::make_reflect_table<
    kelvra_reflect::OwnOpaqueOps<strong_arc_detail::StrongHandleArcRules>>();

const TypeInfo& strong_handle_arc_type_info() {
  static constinit kelvra_reflect::OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] { return TypeInfo(kelvra_reflect::OpaqueInfo::of<StrongHandleArc>()); });
}

std::optional<StrongHandleArc> strong_handle_arc_from_reflect(PartialReflectRef value) {
  return kelvra_reflect::own_opaque_from_reflect<strong_arc_detail::StrongHandleArcRules>(value);
}

TypeRegistration strong_handle_arc_registration() {
  TypeRegistration registration = TypeRegistration::of<StrongHandleArc>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<StrongHandleArc>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<StrongHandleArc>());
  return registration;
}

// ---- UntypedHandle: Strong(pointer) and Uuid { type_id, uuid } ----

namespace untyped_handle_detail {

constexpr FieldDesc UNTYPED_STRONG_FIELDS[] = {{"", &TypePath<StrongHandleArc>::type_path}};
constexpr FieldDesc UNTYPED_UUID_HANDLE_FIELDS[] = {{"type_id", &TypePath<TypeId>::type_path},
                                                    {"uuid", &TypePath<Uuid>::type_path}};
constexpr VariantDesc UNTYPED_HANDLE_VARIANTS[] = {
    {"Strong", VariantShape::Tuple, UNTYPED_STRONG_FIELDS},
    {"Uuid", VariantShape::Struct, UNTYPED_UUID_HANDLE_FIELDS}};

extern const EnumTable UNTYPED_HANDLE_ENUM_TABLE;

platform::base::Expected<UntypedHandle, ApplyError> build_untyped_handle(EnumRef from, usize variant) {
  const VariantDesc& desc = UNTYPED_HANDLE_VARIANTS[variant];
  if (variant == 0) {
    auto strong = asset_enum_support::build_field<StrongHandleArc>(from, desc, 0);
    if (!strong) return platform::base::Unexpected(std::move(strong).error());
    return UntypedHandle(std::move(*strong));
  }
  auto type_id = asset_enum_support::build_field<TypeId>(from, desc, 0);
  if (!type_id) return platform::base::Unexpected(std::move(type_id).error());
  auto uuid = asset_enum_support::build_field<Uuid>(from, desc, 1);
  if (!uuid) return platform::base::Unexpected(std::move(uuid).error());
  return UntypedHandle(*type_id, *uuid);
}

struct UntypedHandleOps : kelvra_reflect::ConcreteBase<UntypedHandle, UntypedHandleOps> {
  using Base = kelvra_reflect::ConcreteBase<UntypedHandle, UntypedHandleOps>;
  using Base::into_partial;
  using Base::self;

  static constexpr const ReflectTable& TABLE = UNTYPED_HANDLE_TABLE;

  static EnumRef enum_ref(const void* p) { return EnumRef(&UNTYPED_HANDLE_ENUM_TABLE, p); }
  static bool strong(const void* p) { return ReflectAccess::strong(self(p)) != nullptr; }
  static const VariantDesc& current(const void* p) { return UNTYPED_HANDLE_VARIANTS[strong(p) ? 0 : 1]; }

  // ---- Enum ----
  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    const UntypedHandle& value = self(p);
    if (strong(p)) {
      if (i == 0) return as_partial_reflect(ReflectAccess::strong(value));
      return std::nullopt;
    }
    if (i == 0) return as_partial_reflect(ReflectAccess::type_id(value));
    if (i == 1) return as_partial_reflect(ReflectAccess::uuid(value));
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    UntypedHandle& value = self(p);
    if (strong(p)) {
      if (i == 0) return as_partial_reflect_mut(ReflectAccess::strong(value));
      return std::nullopt;
    }
    if (i == 0) return as_partial_reflect_mut(ReflectAccess::type_id(value));
    if (i == 1) return as_partial_reflect_mut(ReflectAccess::uuid(value));
    return std::nullopt;
  }
  // By name: the fields of the `Uuid` variant only.
  static std::optional<usize> index_of(const void* p, std::string_view name) {
    const VariantDesc& desc = current(p);
    if (desc.shape != VariantShape::Struct) return std::nullopt;
    for (usize i = 0; i < desc.fields.size(); ++i) {
      if (desc.fields[i].name == name) return i;
    }
    return std::nullopt;
  }
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    std::optional<usize> i = index_of(p, name);
    return i ? field_at(p, *i) : std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    std::optional<usize> i = index_of(p, name);
    return i ? field_at_mut(p, *i) : std::nullopt;
  }
  static OptionalText name_at(const void* p, usize i) {
    const VariantDesc& desc = current(p);
    if (desc.shape != VariantShape::Struct || i >= desc.fields.size()) return std::nullopt;
    return desc.fields[i].name;
  }
  static kelvra_reflect::VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::VariantFieldIter(enum_ref(p));
  }
  static usize field_len(const void* p) { return current(p).fields.size(); }
  static std::string_view variant_name(const void* p) { return current(p).name; }
  static usize variant_index(const void* p) { return strong(p) ? 0 : 1; }
  static VariantShape variant_type(const void* p) { return current(p).shape; }
  static kelvra_reflect::DynamicEnum to_dynamic_enum(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic_enum(enum_ref(p));
  }
  static bool is_variant(const void* p, VariantShape shape) { return shape == variant_type(p); }
  static std::string variant_path(const void* p) {
    return kelvra_reflect::enum_defaults::variant_path(enum_ref(p));
  }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return untyped_handle_type_info().as_enum();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    asset_enum_support::ApplyStep step =
        asset_enum_support::begin_apply(kelvra_reflect::EnumMut(&UNTYPED_HANDLE_ENUM_TABLE, p), source,
                                        UNTYPED_HANDLE_VARIANTS, TypePath<UntypedHandle>::type_path());
    if (step.result) return std::move(*step.result);
    auto built = build_untyped_handle(*step.from, step.target);
    if (!built) return platform::base::Unexpected(std::move(built).error());
    self(p) = std::move(*built);
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Enum; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::enum_view(&UNTYPED_HANDLE_ENUM_TABLE, p);
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::enum_view_mut(&UNTYPED_HANDLE_ENUM_TABLE, p);
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::enum_view_owned(&UNTYPED_HANDLE_ENUM_TABLE, into_partial(p));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic(enum_ref(p));
  }
  // Field by field, each through its own clone (the pointer's shares the record).
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    const UntypedHandle& value = self(p);
    if (strong(p)) {
      auto record = kelvra_reflect::reflect_clone_and_take<StrongHandleArc>(
          as_partial_reflect(ReflectAccess::strong(value)));
      if (!record) return platform::base::Unexpected(std::move(record).error());
      return ReflectBox(&TABLE, new UntypedHandle(std::move(*record)));
    }
    auto type_id =
        kelvra_reflect::reflect_clone_and_take<TypeId>(as_partial_reflect(ReflectAccess::type_id(value)));
    if (!type_id) return platform::base::Unexpected(std::move(type_id).error());
    auto uuid = kelvra_reflect::reflect_clone_and_take<Uuid>(as_partial_reflect(ReflectAccess::uuid(value)));
    if (!uuid) return platform::base::Unexpected(std::move(uuid).error());
    return ReflectBox(&TABLE, new UntypedHandle(*type_id, *uuid));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(enum_ref(p), kelvra_reflect::type_id_of<UntypedHandle>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::enum_defaults::partial_eq(enum_ref(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return kelvra_reflect::enum_debug(enum_ref(p), f); }
};

constinit const EnumTable UNTYPED_HANDLE_ENUM_TABLE{
    .partial = &UNTYPED_HANDLE_TABLE.partial,
    .field = &UntypedHandleOps::field,
    .field_at = &UntypedHandleOps::field_at,
    .field_mut = &UntypedHandleOps::field_mut,
    .field_at_mut = &UntypedHandleOps::field_at_mut,
    .index_of = &UntypedHandleOps::index_of,
    .name_at = &UntypedHandleOps::name_at,
    .iter_fields = &UntypedHandleOps::iter_fields,
    .field_len = &UntypedHandleOps::field_len,
    .variant_name = &UntypedHandleOps::variant_name,
    .variant_index = &UntypedHandleOps::variant_index,
    .variant_type = &UntypedHandleOps::variant_type,
    .to_dynamic_enum = &UntypedHandleOps::to_dynamic_enum,
    .is_variant = &UntypedHandleOps::is_variant,
    .variant_path = &UntypedHandleOps::variant_path,
    .get_represented_enum_info = &UntypedHandleOps::represented_enum_info,
};

}  // namespace untyped_handle_detail

constinit const ReflectTable UNTYPED_HANDLE_TABLE =
    kelvra_reflect::make_reflect_table<untyped_handle_detail::UntypedHandleOps>();

const TypeInfo& untyped_handle_type_info() {
  static constinit kelvra_reflect::OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    const UnnamedField strong_fields[] = {UnnamedField::of<StrongHandleArc>(0)};
    const NamedField uuid_fields[] = {NamedField::of<TypeId>("type_id"), NamedField::of<Uuid>("uuid")};
    const VariantInfo variants[] = {VariantInfo(kelvra_reflect::TupleVariantInfo("Strong", strong_fields)),
                                    VariantInfo(kelvra_reflect::StructVariantInfo("Uuid", uuid_fields))};
    return TypeInfo(kelvra_reflect::EnumInfo::of<UntypedHandle>(variants));
  });
}

std::optional<UntypedHandle> untyped_handle_from_reflect(PartialReflectRef value) {
  std::optional<asset_enum_support::BuildStep> step = asset_enum_support::begin_from_reflect(
      value, untyped_handle_detail::UNTYPED_HANDLE_VARIANTS, TypePath<UntypedHandle>::type_path());
  if (!step) return std::nullopt;
  auto built = untyped_handle_detail::build_untyped_handle(step->from, step->variant);
  if (!built) return std::nullopt;
  return std::move(*built);
}

TypeRegistration untyped_handle_registration() {
  TypeRegistration registration = TypeRegistration::of<UntypedHandle>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<UntypedHandle>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<UntypedHandle>());
  return registration;
}

void register_untyped_handle_dependencies(TypeRegistry& registry) {
  registry.register_type<StrongHandleArc>();
  registry.register_type<TypeId>();
  registry.register_type<Uuid>();
}

// ---- What every Handle<A> shares: Strong(pointer) and Uuid(uuid) ----

namespace typed_handle_detail {

constexpr FieldDesc TYPED_STRONG_FIELDS[] = {{"", &TypePath<StrongHandleArc>::type_path}};
constexpr FieldDesc TYPED_UUID_FIELDS[] = {{"", &TypePath<Uuid>::type_path}};
constexpr VariantDesc TYPED_HANDLE_VARIANTS[] = {{"Strong", VariantShape::Tuple, TYPED_STRONG_FIELDS},
                                                 {"Uuid", VariantShape::Tuple, TYPED_UUID_FIELDS}};

// A record of another asset type than the handle's.
ApplyError foreign_record(std::string_view handle_path) {
  return ApplyError::mismatched_types(std::string(TypePath<StrongHandleArc>::type_path()),
                                      std::string(handle_path));
}

platform::base::Expected<BuiltHandle, ApplyError> build_typed_handle(EnumRef from, usize variant,
                                                                     std::string_view handle_path,
                                                                     TypeId asset_type) {
  const VariantDesc& desc = TYPED_HANDLE_VARIANTS[variant];
  if (variant == 0) {
    auto strong = asset_enum_support::build_field<StrongHandleArc>(from, desc, 0);
    if (!strong) return platform::base::Unexpected(std::move(strong).error());
    if ((*strong)->id().type_id() != asset_type)
      return platform::base::Unexpected(foreign_record(handle_path));
    return BuiltHandle{std::move(*strong), Uuid{}};
  }
  auto uuid = asset_enum_support::build_field<Uuid>(from, desc, 0);
  if (!uuid) return platform::base::Unexpected(std::move(uuid).error());
  return BuiltHandle{nullptr, *uuid};
}

}  // namespace typed_handle_detail

std::vector<VariantInfo> typed_handle_variants() {
  const UnnamedField strong_fields[] = {UnnamedField::of<StrongHandleArc>(0)};
  const UnnamedField uuid_fields[] = {UnnamedField::of<Uuid>(0)};
  std::vector<VariantInfo> variants;
  variants.reserve(2);
  variants.emplace_back(kelvra_reflect::TupleVariantInfo("Strong", strong_fields));
  variants.emplace_back(kelvra_reflect::TupleVariantInfo("Uuid", uuid_fields));
  return variants;
}

std::optional<PartialReflectRef> typed_handle_field_at(const StrongHandleArc& strong, const Uuid& uuid,
                                                       usize index) {
  if (index != 0) return std::nullopt;
  if (strong) return as_partial_reflect(strong);
  return as_partial_reflect(uuid);
}

std::optional<PartialReflectMut> typed_handle_field_at_mut(StrongHandleArc& strong, Uuid& uuid, usize index) {
  if (index != 0) return std::nullopt;
  if (strong) return as_partial_reflect_mut(strong);
  return as_partial_reflect_mut(uuid);
}

std::string_view typed_handle_variant_name(const StrongHandleArc& strong) {
  return strong ? "Strong" : "Uuid";
}

std::optional<PartialReflectRef> typed_handle_field(const void*, std::string_view) { return std::nullopt; }
std::optional<PartialReflectMut> typed_handle_field_mut(void*, std::string_view) { return std::nullopt; }
std::optional<usize> typed_handle_index_of(const void*, std::string_view) { return std::nullopt; }
OptionalText typed_handle_name_at(const void*, usize) { return std::nullopt; }
usize typed_handle_field_len(const void*) { return 1; }
VariantShape typed_handle_variant_type(const void*) { return VariantShape::Tuple; }
bool typed_handle_is_variant(const void*, VariantShape shape) { return shape == VariantShape::Tuple; }

ApplyResult typed_handle_try_apply(StrongHandleArc& strong, Uuid& uuid, EnumMut self,
                                   std::string_view type_path, TypeId asset_type, PartialReflectRef source) {
  // The update in place of a strong handle takes the source's record; refuse one of another type
  // before the pointer's own apply would take it.
  if (strong) {
    std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (from && from->variant_name() == "Strong" && from->variant_type() == VariantShape::Tuple) {
      if (std::optional<PartialReflectRef> field = from->field_at(0)) {
        const StrongHandleArc* record = strong_arc_detail::exactly_arc(*field);
        if (record != nullptr && *record && (*record)->id().type_id() != asset_type) {
          return platform::base::Unexpected(typed_handle_detail::foreign_record(type_path));
        }
      }
    }
  }
  asset_enum_support::ApplyStep step =
      asset_enum_support::begin_apply(self, source, typed_handle_detail::TYPED_HANDLE_VARIANTS, type_path);
  if (step.result) return std::move(*step.result);
  auto built = typed_handle_detail::build_typed_handle(*step.from, step.target, type_path, asset_type);
  if (!built) return platform::base::Unexpected(std::move(built).error());
  uuid = built->uuid;
  // The old record is released last: its drop event goes out once the handle is whole again.
  StrongHandleArc old = std::exchange(strong, std::move(built->strong));
  return {};
}

std::optional<BuiltHandle> typed_handle_from_reflect(std::string_view type_path, TypeId asset_type,
                                                     PartialReflectRef value) {
  std::optional<asset_enum_support::BuildStep> step =
      asset_enum_support::begin_from_reflect(value, typed_handle_detail::TYPED_HANDLE_VARIANTS, type_path);
  if (!step) return std::nullopt;
  auto built = typed_handle_detail::build_typed_handle(step->from, step->variant, type_path, asset_type);
  if (!built) return std::nullopt;
  return std::move(*built);
}

u64 typed_handle_hash(TypeId reflected_type, const StrongHandleArc& strong, const Uuid& uuid,
                      TypeId asset_type) {
  const InternalAssetId id = strong ? strong->id().internal() : InternalAssetId(uuid);
  return asset_id_reflect::typed_id_hash(reflected_type, id, asset_type);
}

void register_typed_handle_dependencies(TypeRegistry& registry) {
  registry.register_type<StrongHandleArc>();
  registry.register_type<Uuid>();
}

}  // namespace kelvra_asset::handle_reflect
