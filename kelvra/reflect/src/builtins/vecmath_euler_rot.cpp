/*
 * Exposes the vecmath::EulerRot enum to reflection through two constant tables of function
 * pointers, one for general reflected values and one for enum access. The functions in them
 * receive an untyped pointer, and the enum references and views they hand out pair that pointer
 * with the enum table again. Values arriving through reflection are matched by variant name, both
 * when applied onto an existing EulerRot and when a new one is built. The type description is
 * created on first request and shared from then on.
 */
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/builtins/euler_rot.hpp>

#include <platform/base/panic.hpp>

#include <string>
#include <vector>

namespace kelvra_reflect::vecmath_reflect {

namespace {

using vecmath::EulerRot;

// An enum of unit variants only: no variant has fields, so every field lookup answers none.
struct EulerRotOps : ConcreteBase<EulerRot, EulerRotOps> {
  using Base = ConcreteBase<EulerRot, EulerRotOps>;
  using Base::into_partial;
  using Base::self;

  // Bound by reference because the table is itself generated from this struct further down;
  // members such as reflect_clone can name it before its definition.
  static constexpr const ReflectTable& TABLE = EULER_ROT_TABLE;

  static EnumRef enum_ref(const void* p) { return EnumRef(&EULER_ROT_ENUM_TABLE, p); }

  // ---- Enum ----
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static VariantFieldIter iter_fields(const void* p) { return VariantFieldIter(enum_ref(p)); }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void* p) { return vecmath::name(self(p)); }
  // The enumerator's numeric value doubles as the index. It agrees with a variant's position in
  // the type info only while ALL_EULER_ROTS lists the orders by ascending value from zero.
  static usize variant_index(const void* p) { return static_cast<usize>(self(p)); }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(enum_ref(p)); }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static std::string variant_path(const void* p) {
    std::string out(TypePath<EulerRot>::type_path());
    out += "::";
    out += variant_name(p);
    return out;
  }
  static const EnumInfo* represented_enum_info(const void*) { return euler_rot_type_info().as_enum(); }

  // ---- PartialReflect ----
  // Chooses the variant by the source's variant name alone; its index is never consulted.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // The value already holds the named variant, so nothing is assigned here and the shared enum
    // routine settles the result.
    if (name == variant_name(p))
      return enum_defaults::apply_same_variant(EnumMut(&EULER_ROT_ENUM_TABLE, p), *from);
    std::optional<EulerRot> target = vecmath::euler_rot_from_name(name);
    // Both error returns come before the assignment, so a failed apply leaves the old rotation
    // order in place.
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(TypePath<EulerRot>::type_path()), std::string(name)));
    }
    self(p) = *target;
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&EULER_ROT_ENUM_TABLE, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&EULER_ROT_ENUM_TABLE, p); }
  static ReflectViewOwned view_owned(void* p) {
    return enum_view_owned(&EULER_ROT_ENUM_TABLE, into_partial(p));
  }
  static PartialReflectBox to_dynamic(const void* p) { return to_dynamic_enum(p).into_box(); }
  // Copies the enum into a new heap object and pairs it with this type's table; the error side of
  // the result is never produced.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&TABLE, new EulerRot(self(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return enum_defaults::hash(enum_ref(p), type_id_of<EulerRot>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return f.write_str(variant_name(p)); }
};

}  // namespace

constinit const ReflectTable EULER_ROT_TABLE = make_reflect_table<EulerRotOps>();

// Constant initialization lets this table and EULER_ROT_TABLE refer to each other, and lets other
// static initializers use them, without depending on the order in which source files are
// initialized.
constinit const EnumTable EULER_ROT_ENUM_TABLE{
    .partial = &EULER_ROT_TABLE.partial,
    .field = &EulerRotOps::field,
    .field_at = &EulerRotOps::field_at,
    .field_mut = &EulerRotOps::field_mut,
    .field_at_mut = &EulerRotOps::field_at_mut,
    .index_of = &EulerRotOps::index_of,
    .name_at = &EulerRotOps::name_at,
    .iter_fields = &EulerRotOps::iter_fields,
    .field_len = &EulerRotOps::field_len,
    .variant_name = &EulerRotOps::variant_name,
    .variant_index = &EulerRotOps::variant_index,
    .variant_type = &EulerRotOps::variant_type,
    .to_dynamic_enum = &EulerRotOps::to_dynamic_enum,
    .is_variant = &EulerRotOps::is_variant,
    .variant_path = &EulerRotOps::variant_path,
    .get_represented_enum_info = &EulerRotOps::represented_enum_info,
};

const TypeInfo& euler_rot_type_info() {
  static constinit OnceCell<TypeInfo> cell{};
  // Built inside the cell on the first call, and later calls return the same object, so callers
  // may keep the reference. The variants are listed in ALL_EULER_ROTS order.
  return cell.get_or_init([] {
    std::vector<VariantInfo> variants;
    variants.reserve(vecmath::EULER_ROT_COUNT);
    for (EulerRot order : vecmath::ALL_EULER_ROTS)
      variants.emplace_back(UnitVariantInfo(vecmath::name(order)));
    return TypeInfo(EnumInfo::of<EulerRot>(variants));
  });
}

ReflectBox euler_rot_default() {
  return ReflectBox(&EULER_ROT_TABLE, new EulerRot(vecmath::EULER_ROT_DEFAULT));
}

// Accepts any reflected enum, not just an EulerRot, as long as its current variant name is a known
// rotation order. A non-enum value or an unknown name gives nullopt.
std::optional<EulerRot> euler_rot_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> from = as_enum(value);
  if (!from) return std::nullopt;
  return vecmath::euler_rot_from_name(from->variant_name());
}

}  // namespace kelvra_reflect::vecmath_reflect
