// The reflection of the compass enums: hand-written enum operations over the one-byte values,
// shared by both types through a table of their names.

#include "kelvra_math/reflect/compass.hpp"

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <span>
#include <string>
#include <vector>

namespace kelvra_math::compass_reflect {

namespace {

using namespace kelvra_reflect;

// Left undefined for other types, so using CompassOps with an enum that has no specialization
// fails to compile.
template <class T>
struct CompassNames;
// Position in NAMES stands for the enumerator's value, so the names must be in enumerator order.
// TABLE refers to an object defined at the end of the namespace; a reference needs only its
// declaration, which lets the table and the operations refer to each other.
template <>
struct CompassNames<CompassOctant> {
  static constexpr std::span<const std::string_view> NAMES{COMPASS_OCTANT_NAMES};
  static constexpr const ReflectTable& TABLE = COMPASS_OCTANT_TABLE;
};
template <>
struct CompassNames<CompassQuadrant> {
  static constexpr std::span<const std::string_view> NAMES{COMPASS_QUADRANT_NAMES};
  static constexpr const ReflectTable& TABLE = COMPASS_QUADRANT_TABLE;
};

// The variant of this exact name, or none.
template <class T>
std::optional<T> compass_named(std::string_view name) {
  const auto names = CompassNames<T>::NAMES;
  for (usize i = 0; i < names.size(); ++i) {
    // The cast relies on the enumerators running from 0 without gaps: a match at position 3
    // becomes the enumerator with value 3.
    if (names[i] == name) return static_cast<T>(i);
  }
  return std::nullopt;
}

// The static cell exists once per T. The first call fills it from NAMES and later calls return a
// reference to the same TypeInfo.
template <class T>
const TypeInfo& compass_type_info() {
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    std::vector<VariantInfo> variants;
    for (std::string_view name : CompassNames<T>::NAMES) variants.emplace_back(UnitVariantInfo(name));
    return TypeInfo(EnumInfo::of<T>(variants));
  });
}

// The operations behind both reflection tables, as static functions over untyped pointers. Each
// pointer must address a live T, because self only reinterprets it. The variants carry no data, so
// the field functions answer with nothing or zero, and the current variant is worked out from the
// enum value alone.
template <class T>
struct CompassOps : ConcreteBase<T, CompassOps<T>> {
  using Base = ConcreteBase<T, CompassOps<T>>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = CompassNames<T>::TABLE;
  static const EnumTable KIND;

  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }
  // The stored value doubles as the index into NAMES, with no range check, so it has to be one of
  // the listed enumerators.
  static usize index(const void* p) { return static_cast<usize>(self(p)); }

  // ---- Enum operations: unit variants without fields ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(as_enum_ref(p)); }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void* p) { return CompassNames<T>::NAMES[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static std::string variant_path(const void* p) {
    return std::string(TypePath<T>::type_path()) + "::" + std::string(variant_name(p));
  }
  static const EnumInfo* represented_enum_info(const void*) { return Typed<T>::type_info().as_enum(); }

  // ---- PartialReflect operations ----

  // By the source's variant name. A source naming the current variant has its fields walked, which
  // finds nothing to change in a unit variant.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // The kind is checked first, since only an enum source has a variant name to compare.
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    std::optional<T> target = compass_named<T>(name);
    // The name is resolved before the value is written, so an unknown variant returns its error
    // and leaves the target as it was.
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(TypePath<T>::type_path()), std::string(name)));
    }
    self(p) = *target;
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(as_enum_ref(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // The heap copy is paired with T's own table, through which the box reaches the operations for
    // that type.
    return ReflectBox(&TABLE, new T(self(p)));
  }
  // The type's identity, then the variant index.
  static std::optional<u64> reflect_hash(const void* p) {
    ReflectHasher hasher;
    // Without the type's identity, an octant and a quadrant that both have index 1 would feed the
    // hasher the same data.
    hasher.write_type_id(type_id_of<T>());
    hasher.write_u64(index(p));
    return hasher.finish();
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  // Prints the bare variant name; the form qualified by the type path comes from variant_path.
  static FmtResult debug(const void* p, Formatter& f) { return f.write_str(variant_name(p)); }
};

// Defined outside the class because it takes the addresses of members of the finished class. The
// designated initializers must stay in the order in which EnumTable declares its members.
template <class T>
constexpr EnumTable CompassOps<T>::KIND{
    .partial = &CompassOps<T>::TABLE.partial,
    .field = &CompassOps<T>::field,
    .field_at = &CompassOps<T>::field_at,
    .field_mut = &CompassOps<T>::field_mut,
    .field_at_mut = &CompassOps<T>::field_at_mut,
    .index_of = &CompassOps<T>::index_of,
    .name_at = &CompassOps<T>::name_at,
    .iter_fields = &CompassOps<T>::iter_fields,
    .field_len = &CompassOps<T>::field_len,
    .variant_name = &CompassOps<T>::variant_name,
    .variant_index = &CompassOps<T>::variant_index,
    .variant_type = &CompassOps<T>::variant_type,
    .to_dynamic_enum = &CompassOps<T>::to_dynamic_enum,
    .is_variant = &CompassOps<T>::is_variant,
    .variant_path = &CompassOps<T>::variant_path,
    .get_represented_enum_info = &CompassOps<T>::represented_enum_info,
};

// Matches by variant name alone, so a dynamic enum or another enum type converts as long as its
// variant has a name listed for T. The source's type and index play no part: a name at index 5
// there may give value 2 here. A value that is not an enum, or an unlisted name, gives nothing.
template <class T>
std::optional<T> compass_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  return compass_named<T>(name);
}

// Besides the pointer and from-reflect data, this adds the serialize and deserialize data, so code
// holding only the registration can read and write the type.
template <class T>
TypeRegistration compass_registration() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectDeserialize::from_type<T>());
  registration.insert(ReflectSerialize::from_type<T>());
  return registration;
}

}  // namespace

// Built at compile time, so the tables are ready before any dynamic initialization runs. They come
// last because make_reflect_table needs the complete CompassOps.
constinit const ReflectTable COMPASS_OCTANT_TABLE = make_reflect_table<CompassOps<CompassOctant>>();
constinit const ReflectTable COMPASS_QUADRANT_TABLE = make_reflect_table<CompassOps<CompassQuadrant>>();

// The templates above have internal linkage, so other source files reach them only through these
// plain functions, one per type.
const TypeInfo& compass_octant_type_info() { return compass_type_info<CompassOctant>(); }
const TypeInfo& compass_quadrant_type_info() { return compass_type_info<CompassQuadrant>(); }
std::optional<CompassOctant> compass_octant_from_reflect(PartialReflectRef value) {
  return compass_from_reflect<CompassOctant>(value);
}
std::optional<CompassQuadrant> compass_quadrant_from_reflect(PartialReflectRef value) {
  return compass_from_reflect<CompassQuadrant>(value);
}
TypeRegistration compass_octant_registration() { return compass_registration<CompassOctant>(); }
TypeRegistration compass_quadrant_registration() { return compass_registration<CompassQuadrant>(); }

}  // namespace kelvra_math::compass_reflect
