// The reflection of the asset ids: the struct AssetIndex, the enum
// UntypedAssetId (field by field) and what every AssetId<A> shares.

#include "kelvra_asset/reflect/id.hpp"

#include "reflect/enum_support.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <array>

namespace kelvra_asset::asset_id_reflect {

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
using kelvra_reflect::StructMut;
using kelvra_reflect::StructRef;
using kelvra_reflect::StructTable;
using kelvra_reflect::TypeId;
using kelvra_reflect::TypePath;
using kelvra_reflect::u32;
using kelvra_reflect::VariantInfo;

// ---- AssetIndex: a struct of "generation" and "index" ----

namespace asset_index_detail {

constexpr std::array<std::string_view, 2> ASSET_INDEX_FIELD_NAMES = {"generation", "index"};

extern const StructTable ASSET_INDEX_STRUCT_TABLE;

struct AssetIndexOps : kelvra_reflect::ConcreteBase<AssetIndex, AssetIndexOps> {
  using Base = kelvra_reflect::ConcreteBase<AssetIndex, AssetIndexOps>;
  using Base::into_partial;
  using Base::self;

  static constexpr const ReflectTable& TABLE = ASSET_INDEX_TABLE;

  static StructRef struct_ref(const void* p) { return StructRef(&ASSET_INDEX_STRUCT_TABLE, p); }
  static std::optional<usize> index_of(std::string_view name) {
    for (usize i = 0; i < ASSET_INDEX_FIELD_NAMES.size(); ++i) {
      if (ASSET_INDEX_FIELD_NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  // ---- Struct ----
  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    if (i == 0) return as_partial_reflect(self(p).generation);
    if (i == 1) return as_partial_reflect(self(p).index);
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    if (i == 0) return as_partial_reflect_mut(self(p).generation);
    if (i == 1) return as_partial_reflect_mut(self(p).index);
    return std::nullopt;
  }
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    std::optional<usize> i = index_of(name);
    return i ? field_at(p, *i) : std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    std::optional<usize> i = index_of(name);
    return i ? field_at_mut(p, *i) : std::nullopt;
  }
  static OptionalText name_at(const void*, usize i) {
    if (i >= ASSET_INDEX_FIELD_NAMES.size()) return std::nullopt;
    return ASSET_INDEX_FIELD_NAMES[i];
  }
  static usize field_len(const void*) { return ASSET_INDEX_FIELD_NAMES.size(); }
  static kelvra_reflect::FieldIter iter_fields(const void* p) {
    return kelvra_reflect::FieldIter(struct_ref(p));
  }
  static kelvra_reflect::DynamicStruct to_dynamic_struct(const void* p) {
    return kelvra_reflect::struct_defaults::to_dynamic_struct(struct_ref(p));
  }
  static const kelvra_reflect::StructInfo* represented_struct_info(const void*) {
    return asset_index_type_info().as_struct();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return kelvra_reflect::struct_defaults::try_apply(StructMut(&ASSET_INDEX_STRUCT_TABLE, p), source);
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Struct; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(kelvra_reflect::ReflectView::VariantType(
        std::in_place_index<0>, kelvra_reflect::KindRef<StructTable>{&ASSET_INDEX_STRUCT_TABLE, p}));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(kelvra_reflect::ReflectViewMut::VariantType(
        std::in_place_index<0>, kelvra_reflect::KindMut<StructTable>{&ASSET_INDEX_STRUCT_TABLE, p}));
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(kelvra_reflect::ReflectViewOwned::VariantType(
        std::in_place_index<0>,
        kelvra_reflect::KindBox<StructTable>{&ASSET_INDEX_STRUCT_TABLE, into_partial(p)}));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::struct_defaults::to_dynamic(struct_ref(p));
  }
  // Field by field, each through u32's clone.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto generation = kelvra_reflect::reflect_clone_and_take<u32>(as_partial_reflect(self(p).generation));
    if (!generation) return platform::base::Unexpected(std::move(generation).error());
    auto index = kelvra_reflect::reflect_clone_and_take<u32>(as_partial_reflect(self(p).index));
    if (!index) return platform::base::Unexpected(std::move(index).error());
    return ReflectBox(&TABLE, new AssetIndex{*generation, *index});
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::struct_defaults::partial_eq(struct_ref(p), other);
  }
  // Named by the full type path.
  static FmtResult debug(const void* p, Formatter& f) {
    return kelvra_reflect::struct_defaults::debug_fields(struct_ref(p), TypePath<AssetIndex>::type_path(), f);
  }
};

constinit const StructTable ASSET_INDEX_STRUCT_TABLE{
    .partial = &ASSET_INDEX_TABLE.partial,
    .field = &AssetIndexOps::field,
    .field_mut = &AssetIndexOps::field_mut,
    .field_at = &AssetIndexOps::field_at,
    .field_at_mut = &AssetIndexOps::field_at_mut,
    .name_at = &AssetIndexOps::name_at,
    .field_len = &AssetIndexOps::field_len,
    .iter_fields = &AssetIndexOps::iter_fields,
    .to_dynamic_struct = &AssetIndexOps::to_dynamic_struct,
    .get_represented_struct_info = &AssetIndexOps::represented_struct_info,
};

}  // namespace asset_index_detail

constinit const ReflectTable ASSET_INDEX_TABLE =
    kelvra_reflect::make_reflect_table<asset_index_detail::AssetIndexOps>();

const TypeInfo& asset_index_type_info() {
  static constinit kelvra_reflect::OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    const NamedField fields[] = {NamedField::of<u32>("generation"), NamedField::of<u32>("index")};
    return TypeInfo(kelvra_reflect::StructInfo::of<AssetIndex>(fields));
  });
}

std::optional<AssetIndex> asset_index_from_reflect(PartialReflectRef value) {
  std::optional<StructRef> from = kelvra_reflect::as_struct(value);
  if (!from) return std::nullopt;
  std::optional<u32> generation;
  if (std::optional<PartialReflectRef> field = from->field("generation")) {
    generation = kelvra_reflect::FromReflect<u32>::from_reflect(*field);
  }
  if (!generation) return std::nullopt;
  std::optional<u32> index;
  if (std::optional<PartialReflectRef> field = from->field("index")) {
    index = kelvra_reflect::FromReflect<u32>::from_reflect(*field);
  }
  if (!index) return std::nullopt;
  return AssetIndex{*generation, *index};
}

TypeRegistration asset_index_registration() {
  TypeRegistration registration = TypeRegistration::of<AssetIndex>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<AssetIndex>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<AssetIndex>());
  return registration;
}

void register_asset_index_dependencies(TypeRegistry& registry) { registry.register_type<u32>(); }

// ---- UntypedAssetId: Index { type_id, index } and Uuid { type_id, uuid } ----

namespace untyped_id_detail {

constexpr FieldDesc UNTYPED_INDEX_FIELDS[] = {{"type_id", &TypePath<TypeId>::type_path},
                                              {"index", &TypePath<AssetIndex>::type_path}};
constexpr FieldDesc UNTYPED_UUID_FIELDS[] = {{"type_id", &TypePath<TypeId>::type_path},
                                             {"uuid", &TypePath<Uuid>::type_path}};
constexpr VariantDesc UNTYPED_ID_VARIANTS[] = {{"Index", VariantShape::Struct, UNTYPED_INDEX_FIELDS},
                                               {"Uuid", VariantShape::Struct, UNTYPED_UUID_FIELDS}};

extern const EnumTable UNTYPED_ID_ENUM_TABLE;

// The new value of the variant at `variant`, fields in order from `from`.
platform::base::Expected<UntypedAssetId, ApplyError> build_untyped_id(EnumRef from, usize variant) {
  const VariantDesc& desc = UNTYPED_ID_VARIANTS[variant];
  auto type_id = asset_enum_support::build_field<TypeId>(from, desc, 0);
  if (!type_id) return platform::base::Unexpected(std::move(type_id).error());
  if (variant == 0) {
    auto index = asset_enum_support::build_field<AssetIndex>(from, desc, 1);
    if (!index) return platform::base::Unexpected(std::move(index).error());
    return UntypedAssetId(*type_id, InternalAssetId(*index));
  }
  auto uuid = asset_enum_support::build_field<Uuid>(from, desc, 1);
  if (!uuid) return platform::base::Unexpected(std::move(uuid).error());
  return UntypedAssetId(*type_id, InternalAssetId(*uuid));
}

struct UntypedIdOps : kelvra_reflect::ConcreteBase<UntypedAssetId, UntypedIdOps> {
  using Base = kelvra_reflect::ConcreteBase<UntypedAssetId, UntypedIdOps>;
  using Base::into_partial;
  using Base::self;

  static constexpr const ReflectTable& TABLE = UNTYPED_ASSET_ID_TABLE;

  static EnumRef enum_ref(const void* p) { return EnumRef(&UNTYPED_ID_ENUM_TABLE, p); }
  static const InternalAssetId& id(const void* p) { return ReflectAccess::id(self(p)); }
  static const VariantDesc& current(const void* p) { return UNTYPED_ID_VARIANTS[id(p).is_uuid() ? 1 : 0]; }

  // ---- Enum ----
  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    if (i == 0) return as_partial_reflect(ReflectAccess::type_id(self(p)));
    if (i != 1) return std::nullopt;
    if (id(p).is_uuid()) return as_partial_reflect(ReflectAccess::uuid(id(p)));
    return as_partial_reflect(ReflectAccess::index(id(p)));
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    UntypedAssetId& value = self(p);
    if (i == 0) return as_partial_reflect_mut(ReflectAccess::type_id(value));
    if (i != 1) return std::nullopt;
    InternalAssetId& internal = ReflectAccess::id(value);
    if (internal.is_uuid()) return as_partial_reflect_mut(ReflectAccess::uuid(internal));
    return as_partial_reflect_mut(ReflectAccess::index(internal));
  }
  static std::optional<usize> index_of(const void* p, std::string_view name) {
    const VariantDesc& desc = current(p);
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
    if (i >= desc.fields.size()) return std::nullopt;
    return desc.fields[i].name;
  }
  static kelvra_reflect::VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::VariantFieldIter(enum_ref(p));
  }
  static usize field_len(const void*) { return 2; }
  static std::string_view variant_name(const void* p) { return current(p).name; }
  static usize variant_index(const void* p) { return id(p).is_uuid() ? 1 : 0; }
  static VariantShape variant_type(const void*) { return VariantShape::Struct; }
  static kelvra_reflect::DynamicEnum to_dynamic_enum(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic_enum(enum_ref(p));
  }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Struct; }
  static std::string variant_path(const void* p) {
    return kelvra_reflect::enum_defaults::variant_path(enum_ref(p));
  }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return untyped_asset_id_type_info().as_enum();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    asset_enum_support::ApplyStep step =
        asset_enum_support::begin_apply(kelvra_reflect::EnumMut(&UNTYPED_ID_ENUM_TABLE, p), source,
                                        UNTYPED_ID_VARIANTS, TypePath<UntypedAssetId>::type_path());
    if (step.result) return std::move(*step.result);
    auto built = build_untyped_id(*step.from, step.target);
    if (!built) return platform::base::Unexpected(std::move(built).error());
    self(p) = *built;
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Enum; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::enum_view(&UNTYPED_ID_ENUM_TABLE, p);
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::enum_view_mut(&UNTYPED_ID_ENUM_TABLE, p);
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::enum_view_owned(&UNTYPED_ID_ENUM_TABLE, into_partial(p));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic(enum_ref(p));
  }
  // Field by field, each through its own clone.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto type_id =
        kelvra_reflect::reflect_clone_and_take<TypeId>(as_partial_reflect(ReflectAccess::type_id(self(p))));
    if (!type_id) return platform::base::Unexpected(std::move(type_id).error());
    if (id(p).is_uuid()) {
      auto uuid =
          kelvra_reflect::reflect_clone_and_take<Uuid>(as_partial_reflect(ReflectAccess::uuid(id(p))));
      if (!uuid) return platform::base::Unexpected(std::move(uuid).error());
      return ReflectBox(&TABLE, new UntypedAssetId(*type_id, InternalAssetId(*uuid)));
    }
    auto index =
        kelvra_reflect::reflect_clone_and_take<AssetIndex>(as_partial_reflect(ReflectAccess::index(id(p))));
    if (!index) return platform::base::Unexpected(std::move(index).error());
    return ReflectBox(&TABLE, new UntypedAssetId(*type_id, InternalAssetId(*index)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(enum_ref(p), kelvra_reflect::type_id_of<UntypedAssetId>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::enum_defaults::partial_eq(enum_ref(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return kelvra_reflect::enum_debug(enum_ref(p), f); }
};

constinit const EnumTable UNTYPED_ID_ENUM_TABLE{
    .partial = &UNTYPED_ASSET_ID_TABLE.partial,
    .field = &UntypedIdOps::field,
    .field_at = &UntypedIdOps::field_at,
    .field_mut = &UntypedIdOps::field_mut,
    .field_at_mut = &UntypedIdOps::field_at_mut,
    .index_of = &UntypedIdOps::index_of,
    .name_at = &UntypedIdOps::name_at,
    .iter_fields = &UntypedIdOps::iter_fields,
    .field_len = &UntypedIdOps::field_len,
    .variant_name = &UntypedIdOps::variant_name,
    .variant_index = &UntypedIdOps::variant_index,
    .variant_type = &UntypedIdOps::variant_type,
    .to_dynamic_enum = &UntypedIdOps::to_dynamic_enum,
    .is_variant = &UntypedIdOps::is_variant,
    .variant_path = &UntypedIdOps::variant_path,
    .get_represented_enum_info = &UntypedIdOps::represented_enum_info,
};

}  // namespace untyped_id_detail

constinit const ReflectTable UNTYPED_ASSET_ID_TABLE =
    kelvra_reflect::make_reflect_table<untyped_id_detail::UntypedIdOps>();

const TypeInfo& untyped_asset_id_type_info() {
  static constinit kelvra_reflect::OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    const NamedField index_fields[] = {NamedField::of<TypeId>("type_id"),
                                       NamedField::of<AssetIndex>("index")};
    const NamedField uuid_fields[] = {NamedField::of<TypeId>("type_id"), NamedField::of<Uuid>("uuid")};
    const VariantInfo variants[] = {VariantInfo(kelvra_reflect::StructVariantInfo("Index", index_fields)),
                                    VariantInfo(kelvra_reflect::StructVariantInfo("Uuid", uuid_fields))};
    return TypeInfo(kelvra_reflect::EnumInfo::of<UntypedAssetId>(variants));
  });
}

std::optional<UntypedAssetId> untyped_asset_id_from_reflect(PartialReflectRef value) {
  std::optional<asset_enum_support::BuildStep> step = asset_enum_support::begin_from_reflect(
      value, untyped_id_detail::UNTYPED_ID_VARIANTS, TypePath<UntypedAssetId>::type_path());
  if (!step) return std::nullopt;
  auto built = untyped_id_detail::build_untyped_id(step->from, step->variant);
  if (!built) return std::nullopt;
  return *built;
}

TypeRegistration untyped_asset_id_registration() {
  TypeRegistration registration = TypeRegistration::of<UntypedAssetId>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<UntypedAssetId>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<UntypedAssetId>());
  return registration;
}

void register_untyped_asset_id_dependencies(TypeRegistry& registry) {
  registry.register_type<TypeId>();
  registry.register_type<AssetIndex>();
  registry.register_type<Uuid>();
}

// ---- What every AssetId<A> shares: Index { index } and Uuid { uuid } ----

namespace typed_id_detail {

constexpr FieldDesc TYPED_INDEX_FIELDS[] = {{"index", &TypePath<AssetIndex>::type_path}};
constexpr FieldDesc TYPED_UUID_FIELDS[] = {{"uuid", &TypePath<Uuid>::type_path}};
constexpr VariantDesc TYPED_ID_VARIANTS[] = {{"Index", VariantShape::Struct, TYPED_INDEX_FIELDS},
                                             {"Uuid", VariantShape::Struct, TYPED_UUID_FIELDS}};

platform::base::Expected<InternalAssetId, ApplyError> build_typed_id(EnumRef from, usize variant) {
  const VariantDesc& desc = TYPED_ID_VARIANTS[variant];
  if (variant == 0) {
    auto index = asset_enum_support::build_field<AssetIndex>(from, desc, 0);
    if (!index) return platform::base::Unexpected(std::move(index).error());
    return InternalAssetId(*index);
  }
  auto uuid = asset_enum_support::build_field<Uuid>(from, desc, 0);
  if (!uuid) return platform::base::Unexpected(std::move(uuid).error());
  return InternalAssetId(*uuid);
}

}  // namespace typed_id_detail

std::vector<VariantInfo> typed_id_variants() {
  const NamedField index_fields[] = {NamedField::of<AssetIndex>("index")};
  const NamedField uuid_fields[] = {NamedField::of<Uuid>("uuid")};
  std::vector<VariantInfo> variants;
  variants.reserve(2);
  variants.emplace_back(kelvra_reflect::StructVariantInfo("Index", index_fields));
  variants.emplace_back(kelvra_reflect::StructVariantInfo("Uuid", uuid_fields));
  return variants;
}

std::optional<PartialReflectRef> typed_id_field_at(const InternalAssetId& id, usize index) {
  if (index != 0) return std::nullopt;
  if (id.is_uuid()) return as_partial_reflect(ReflectAccess::uuid(id));
  return as_partial_reflect(ReflectAccess::index(id));
}

std::optional<PartialReflectMut> typed_id_field_at_mut(InternalAssetId& id, usize index) {
  if (index != 0) return std::nullopt;
  if (id.is_uuid()) return as_partial_reflect_mut(ReflectAccess::uuid(id));
  return as_partial_reflect_mut(ReflectAccess::index(id));
}

std::optional<usize> typed_id_index_of(const InternalAssetId& id, std::string_view name) {
  if (name == (id.is_uuid() ? "uuid" : "index")) return 0;
  return std::nullopt;
}

std::optional<PartialReflectRef> typed_id_field(const InternalAssetId& id, std::string_view name) {
  return typed_id_index_of(id, name) ? typed_id_field_at(id, 0) : std::nullopt;
}

std::optional<PartialReflectMut> typed_id_field_mut(InternalAssetId& id, std::string_view name) {
  return typed_id_index_of(id, name) ? typed_id_field_at_mut(id, 0) : std::nullopt;
}

OptionalText typed_id_name_at(const InternalAssetId& id, usize index) {
  if (index != 0) return std::nullopt;
  return id.is_uuid() ? std::string_view("uuid") : std::string_view("index");
}

std::string_view typed_id_variant_name(const InternalAssetId& id) { return id.is_uuid() ? "Uuid" : "Index"; }

usize typed_id_field_len(const void*) { return 1; }

VariantShape typed_id_variant_type(const void*) { return VariantShape::Struct; }

bool typed_id_is_variant(const void*, VariantShape shape) { return shape == VariantShape::Struct; }

ApplyResult typed_id_try_apply(InternalAssetId& id, EnumMut self, std::string_view type_path,
                               PartialReflectRef source) {
  asset_enum_support::ApplyStep step =
      asset_enum_support::begin_apply(self, source, typed_id_detail::TYPED_ID_VARIANTS, type_path);
  if (step.result) return std::move(*step.result);
  auto built = typed_id_detail::build_typed_id(*step.from, step.target);
  if (!built) return platform::base::Unexpected(std::move(built).error());
  id = *built;
  return {};
}

std::optional<InternalAssetId> typed_id_from_reflect(std::string_view type_path, PartialReflectRef value) {
  std::optional<asset_enum_support::BuildStep> step =
      asset_enum_support::begin_from_reflect(value, typed_id_detail::TYPED_ID_VARIANTS, type_path);
  if (!step) return std::nullopt;
  auto built = typed_id_detail::build_typed_id(step->from, step->variant);
  if (!built) return std::nullopt;
  return *built;
}

u64 typed_id_hash(TypeId reflected_type, const InternalAssetId& id, TypeId asset_type) {
  kelvra_reflect::ReflectHasher hasher;
  hasher.write_type_id(reflected_type);
  if (const AssetIndex* index = id.as_index()) {
    hasher.write_u64(0);
    hasher.write_u64(index->generation);
    hasher.write_u64(index->index);
  } else {
    hasher.write_u64(1);
    hasher.write_u128(id.as_uuid()->as_u128());
  }
  hasher.write_type_id(asset_type);
  return hasher.finish();
}

FmtResult typed_id_debug(std::string_view asset_type_path, const InternalAssetId& id, Formatter& f) {
  return f.write_str(id_detail::typed_id_text(asset_type_path, id));
}

void register_typed_id_dependencies(TypeRegistry& registry) {
  registry.register_type<AssetIndex>();
  registry.register_type<Uuid>();
}

void register_prepared(TypeRegistry& registry, TypeId id, TypeRegistration (*build)(),
                       void (*dependencies)(TypeRegistry&)) {
  if (registry.contains(id)) return;
  registry.add_registration(build());
  dependencies(registry);
}

}  // namespace kelvra_asset::asset_id_reflect
