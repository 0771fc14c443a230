#pragma once

// The reflection of a plain C++ enum whose variants are all unit variants. The stored value is the
// variant index unless the description maps the two. A description names the enum and its variants
// and picks, for the hash, the equality and the debug text, the value's own form or the reflection
// core's generic enum form:
//
//   struct ScreenEdgeDesc {
//     using Type = ScreenEdge;
//     static constexpr std::span<const std::string_view> NAMES{SCREEN_EDGE_NAMES};
//     static constexpr const ReflectTable& TABLE = SCREEN_EDGE_TABLE;  // made from UnitEnumOps<Desc>
//     static constexpr EnumForm HASH = EnumForm::Reflected;
//     static constexpr EnumForm EQUALITY = EnumForm::Reflected;
//     static constexpr EnumForm DEBUG = EnumForm::Reflected;
//     static constexpr bool DEFAULT = false;                            // registers ReflectDefault
//   };
//
// An enum whose stored values are not its variant indices adds the two directions of the map:
//
//     static constexpr usize index_of(Type value);  // the variant index of a stored value
//     static constexpr Type at_index(usize index);  // the stored value of a variant index
//
// Own hash: the type and the variant index. Own equality: a concrete value of the same type only.
// Own debug text: the variant name. A clone is a copy. `try_apply` and `from_reflect` go by the
// source's variant name; an unknown name is the unknown-variant error, or none in `from_reflect`.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_reflect {

// Which form an operation takes: the value's own, or the reflection core's generic enum form.
enum class EnumForm { Own, Reflected };

// The enum table of a set of enum operations: each entry is the function of the same name.
template <class Ops>
constexpr EnumTable enum_table() {
  return EnumTable{
      .partial = &Ops::TABLE.partial,
      .field = &Ops::field,
      .field_at = &Ops::field_at,
      .field_mut = &Ops::field_mut,
      .field_at_mut = &Ops::field_at_mut,
      .index_of = &Ops::index_of,
      .name_at = &Ops::name_at,
      .iter_fields = &Ops::iter_fields,
      .field_len = &Ops::field_len,
      .variant_name = &Ops::variant_name,
      .variant_index = &Ops::variant_index,
      .variant_type = &Ops::variant_type,
      .to_dynamic_enum = &Ops::to_dynamic_enum,
      .is_variant = &Ops::is_variant,
      .variant_path = &Ops::variant_path,
      .get_represented_enum_info = &Ops::represented_enum_info,
  };
}

// What the enum operations of a copyable type share: the views, the dynamic forms, the variant path
// (the type path, "::" and `Ops::variant_name`), `apply` by `try_apply`, and a clone by copy.
// `Ops` derives from `CopyEnumBase<T, Ops>` and names `TABLE` and `KIND`.
template <class T, class Ops>
struct CopyEnumBase : ConcreteBase<T, Ops> {
  using Base = ConcreteBase<T, Ops>;

  static EnumRef as_enum_ref(const void* p) { return EnumRef(&Ops::KIND, p); }
  static std::string_view enum_type_path() { return TypePath<T>::type_path(); }

  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(as_enum_ref(p)); }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static std::string variant_path(const void* p) {
    std::string out(enum_type_path());
    out += "::";
    out += Ops::variant_name(p);
    return out;
  }

  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&Ops::KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&Ops::KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&Ops::KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(as_enum_ref(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&Ops::TABLE, new T(Base::self(p)));
  }
};

// The pointer views, conversion from reflected data, then the default where the description asks
// for one (`Desc::DEFAULT`).
template <class Desc>
TypeRegistration enum_registration() {
  using T = typename Desc::Type;
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  if constexpr (Desc::DEFAULT) registration.insert(ReflectDefault::from_type<T>());
  return registration;
}

// The variant index of a stored value, through the description's map when it has one.
template <class Desc>
constexpr usize unit_enum_index(typename Desc::Type value) {
  if constexpr (requires { Desc::index_of(value); }) {
    return Desc::index_of(value);
  } else {
    return static_cast<usize>(value);
  }
}

// The stored value of a variant index, through the description's map when it has one.
template <class Desc>
constexpr typename Desc::Type unit_enum_at(usize index) {
  if constexpr (requires { Desc::at_index(index); }) {
    return Desc::at_index(index);
  } else {
    return static_cast<typename Desc::Type>(index);
  }
}

// The variant of this exact name, or none.
template <class Desc>
std::optional<typename Desc::Type> unit_enum_named(std::string_view name) {
  for (std::size_t i = 0; i < Desc::NAMES.size(); ++i) {
    if (Desc::NAMES[i] == name) return unit_enum_at<Desc>(i);
  }
  return std::nullopt;
}

// The enum information, built on the first request: one unit variant per name, in index order.
template <class Desc>
const TypeInfo& unit_enum_type_info() {
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    std::vector<VariantInfo> variants;
    variants.reserve(Desc::NAMES.size());
    for (std::string_view name : Desc::NAMES) variants.emplace_back(UnitVariantInfo(name));
    return TypeInfo(EnumInfo::of<typename Desc::Type>(variants));
  });
}

template <class Desc>
struct UnitEnumOps : CopyEnumBase<typename Desc::Type, UnitEnumOps<Desc>> {
  using T = typename Desc::Type;
  using Base = CopyEnumBase<T, UnitEnumOps<Desc>>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;

  static constexpr const ReflectTable& TABLE = Desc::TABLE;
  static const EnumTable KIND;

  static usize index(const void* p) { return unit_enum_index<Desc>(self(p)); }

  // ---- Enum operations: unit variants have no fields ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void* p) { return Desc::NAMES[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static const EnumInfo* represented_enum_info(const void*) { return unit_enum_type_info<Desc>().as_enum(); }

  // ---- PartialReflect operations ----

  // By the source's variant name; naming the current variant changes nothing.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) {
      return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    }
    std::optional<T> target = unit_enum_named<Desc>(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    self(p) = *target;
    return {};
  }
  static std::optional<u64> reflect_hash(const void* p) {
    if constexpr (Desc::HASH == EnumForm::Own) {
      ReflectHasher hasher;
      hasher.write_type_id(type_id_of<T>());
      hasher.write_u64(index(p));
      return hasher.finish();
    } else {
      return enum_defaults::hash(as_enum_ref(p), type_id_of<T>());
    }
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    if constexpr (Desc::EQUALITY == EnumForm::Own) {
      return Base::own_eq(p, other);
    } else {
      return enum_defaults::partial_eq(as_enum_ref(p), other);
    }
  }
  static FmtResult debug(const void* p, Formatter& f) {
    if constexpr (Desc::DEBUG == EnumForm::Own) {
      return f.write_str(variant_name(p));
    } else {
      return enum_debug(as_enum_ref(p), f);
    }
  }
};

template <class Desc>
constexpr EnumTable UnitEnumOps<Desc>::KIND = enum_table<UnitEnumOps<Desc>>();

// The variant of the source's name; none for a value that is no enum or a name the enum lacks
// (values built in code, and dynamic enums without a name, reach here unchecked).
template <class Desc>
std::optional<typename Desc::Type> unit_enum_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  return unit_enum_named<Desc>(source->variant_name());
}

}  // namespace kelvra_reflect
