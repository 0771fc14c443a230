// The reflection of `Color` (hand-written enum operations over its ten record variants) and the
// registrations of `Color` and of the records.

#include "kelvra_color/reflect/color.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>


#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_color::color_reflect {

namespace {

using namespace kelvra_reflect;

// Ties a variant index to its record type. The order of Color::Variant must match VARIANT_NAMES,
// since names and types are paired by index alone.
template <usize I>
using RecordAt = std::variant_alternative_t<I, Color::Variant>;

// Calls f(index constant) for the variant at `index`.
template <class F>
void on_color_variant(usize index, F&& f) {
  // The fold turns a run-time index into a compile-time one. For index 2, I = 0 and I = 1 give
  // false, then I = 2 calls f, yields true and ends the fold. An index of VARIANT_COUNT or more
  // matches nothing, and f is not called.
  [&]<usize... I>(std::index_sequence<I...>) {
    (void)((I == index ? (f(std::integral_constant<usize, I>{}), true) : false) || ...);
  }
  (std::make_index_sequence<Color::VARIANT_COUNT>{});
}

// The match is exact and case-sensitive: "srgba" does not find "Srgba".
std::optional<usize> color_variant_named(std::string_view name) {
  for (usize i = 0; i < Color::VARIANT_COUNT; ++i) {
    if (Color::VARIANT_NAMES[i] == name) return i;
  }
  return std::nullopt;
}

// The variant at `index` holding a record built from `field` by the record's from_reflect.
std::optional<Color> build_color(usize index, PartialReflectRef field) {
  // Stays empty both when the field cannot be converted and when the index matches no variant.
  std::optional<Color> out;
  on_color_variant(index, [&](auto i) {
    if (auto record = FromReflect<RecordAt<i.value>>::from_reflect(field)) out = Color(*record);
  });
  return out;
}

// Gives an empty view for an index outside the variants; try_apply passes only indices found by
// color_variant_named.
std::string_view record_type_path(usize index) {
  std::string_view out;
  on_color_variant(index, [&](auto i) { out = TypePath<RecordAt<i.value>>::type_path(); });
  return out;
}

// The operations behind COLOR_TABLE and KIND. They receive an erased pointer, which must point at
// a live Color because self(p) treats it as one without a check here.
struct ColorOps : ConcreteBase<Color, ColorOps> {
  using Base = ConcreteBase<Color, ColorOps>;
  using Base::self;

  // Only bound here, not read: COLOR_TABLE is declared in the header and defined below, built from
  // this very struct.
  static constexpr const ReflectTable& TABLE = COLOR_TABLE;
  static const EnumTable KIND;

  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }

  // ---- Enum operations: one unnamed field, the held record ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  // Lookups that involve a field name find nothing, as the one field is unnamed; it is reached by
  // position 0.
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void* p, usize index) {
    if (index != 0) return std::nullopt;
    return self(p).visit([](const auto& record) { return as_partial_reflect(record); });
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize index) {
    if (index != 0) return std::nullopt;
    // Goes through variant() to get the stored record by non-const reference, so writes land in
    // the Color itself. They can change the record's fields but not which variant is held.
    return std::visit([](auto& record) { return as_partial_reflect_mut(record); }, self(p).variant());
  }
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(as_enum_ref(p)); }
  static usize field_len(const void*) { return 1; }
  static std::string_view variant_name(const void* p) { return self(p).variant_name(); }
  static usize variant_index(const void* p) { return self(p).variant_index(); }
  static VariantShape variant_type(const void*) { return VariantShape::Tuple; }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Tuple; }
  // For a held Hsla this is "kelvra_color::color::Color::Hsla".
  static std::string variant_path(const void* p) {
    return std::string(TypePath<Color>::type_path()) + "::" + std::string(variant_name(p));
  }
  static const EnumInfo* represented_enum_info(const void*) { return color_type_info().as_enum(); }

  // ---- PartialReflect operations ----

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // Only an enum source is accepted. A bare record, being a struct, fails here even if its type
    // is the one held.
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // The same variant: the source's field 0 patches the held record; later fields are ignored.
    if (name == variant_name(p)) return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    std::optional<usize> target = color_variant_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(TypePath<Color>::type_path()), std::string(name)));
    }
    std::optional<PartialReflectRef> field = from->field_at(0);
    if (!field) return platform::base::Unexpected(ApplyError::missing_enum_field(std::string(name), ".0"));
    // The new record starts from its own defaults, not from the old color. Switching to Hsla with
    // a source that has only hue 120 gives saturation 0, lightness 1 and alpha 1, whereas the
    // same-variant path above patches the record already held.
    std::optional<Color> built = build_color(*target, *field);
    if (!built) {
      // The source field's type path comes first, the wanted record's second.
      return platform::base::Unexpected(ApplyError::mismatched_types(std::string(field->type_path()),
                                                                     std::string(record_type_path(*target))));
    }
    // The only write on the switching path, placed after every check so that the early returns
    // leave the color as it was.
    self(p) = *built;
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(as_enum_ref(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // The table goes with the pointer so that the box can handle the erased object as a Color. The
    // error alternative is not produced here.
    return ReflectBox(&TABLE, new Color(self(p)));
  }
  // The records have no hash, so neither has any color.
  static std::optional<u64> reflect_hash(const void* p) {
    return enum_defaults::hash(as_enum_ref(p), type_id_of<Color>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return enum_debug(as_enum_ref(p), f); }
};

// Defined after the struct because it takes the addresses of its members. Designated initialisers
// must follow the declaration order of EnumTable, so entries cannot be reordered freely.
constexpr EnumTable ColorOps::KIND{
    .partial = &ColorOps::TABLE.partial,
    .field = &ColorOps::field,
    .field_at = &ColorOps::field_at,
    .field_mut = &ColorOps::field_mut,
    .field_at_mut = &ColorOps::field_at_mut,
    .index_of = &ColorOps::index_of,
    .name_at = &ColorOps::name_at,
    .iter_fields = &ColorOps::iter_fields,
    .field_len = &ColorOps::field_len,
    .variant_name = &ColorOps::variant_name,
    .variant_index = &ColorOps::variant_index,
    .variant_type = &ColorOps::variant_type,
    .to_dynamic_enum = &ColorOps::to_dynamic_enum,
    .is_variant = &ColorOps::is_variant,
    .variant_path = &ColorOps::variant_path,
    .get_represented_enum_info = &ColorOps::represented_enum_info,
};

// Pointer views, conversion, default, writing, reading: the same five for `Color` and each record.
template <class T>
TypeRegistration color_type_registration() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectDefault::from_type<T>());
  registration.insert(ReflectSerialize::from_type<T>());
  registration.insert(ReflectDeserialize::from_type<T>());
  return registration;
}

}  // namespace

// With constinit the table is filled in before any dynamic initialisation, so code running at
// start-up can use it whatever the order of the units.
constinit const ReflectTable COLOR_TABLE = make_reflect_table<ColorOps>();

const TypeInfo& color_type_info() {
  // The info is built on first use and kept in the cell, so the returned reference stays valid
  // between calls.
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    std::vector<VariantInfo> variants;
    variants.reserve(Color::VARIANT_COUNT);
    // The comma fold runs left to right, so the variants are listed in the order that
    // variant_index counts them.
    [&]<usize... I>(std::index_sequence<I...>) {
      auto one = [&](std::string_view name, const UnnamedField& field) {
        // The span covers a single temporary field that lives only until the fold expression ends,
        // so it must not be kept longer than that.
        variants.emplace_back(TupleVariantInfo(name, std::span<const UnnamedField>(&field, 1)));
      };
      (one(Color::VARIANT_NAMES[I], UnnamedField::of<RecordAt<I>>(0)), ...);
    }
    (std::make_index_sequence<Color::VARIANT_COUNT>{});
    return TypeInfo(EnumInfo::of<Color>(variants));
  });
}

// Every failure gives an empty result without a reason: a value that is no enum, an unknown name,
// no field 0, or a payload the record cannot be built from. try_apply reports the same cases as
// distinct errors.
std::optional<Color> color_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  // The variant is chosen by name, not by the source's own index, so an enum with its variants in
  // another order still converts.
  const std::string_view name = source->variant_name();
  // A name that is none of the ten converts to nothing, as any other value that is no colour.
  std::optional<usize> index = color_variant_named(name);
  if (!index) return std::nullopt;
  std::optional<PartialReflectRef> field = source->field_at(0);
  if (!field) return std::nullopt;
  return build_color(*index, *field);
}

TypeRegistration color_registration() { return color_type_registration<Color>(); }

void register_color_dependencies(TypeRegistry& registry) {
  [&]<usize... I>(std::index_sequence<I...>) { (registry.register_type<RecordAt<I>>(), ...); }
  (std::make_index_sequence<Color::VARIANT_COUNT>{});
}

}  // namespace kelvra_color::color_reflect

// Defines the member that KELVRA_COLOR_RECORD_REGISTRATION declares in each record's header. It
// has to stand in this unit, as color_type_registration is in an anonymous namespace. Color needs
// no line below because its specialisation calls color_registration.
#define KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(TYPE)                                  \
  kelvra_reflect::TypeRegistration                                                     \
  kelvra_reflect::GetTypeRegistration<kelvra_color::TYPE>::get_type_registration() {   \
    return kelvra_color::color_reflect::color_type_registration<kelvra_color::TYPE>(); \
  }

KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Srgba)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(LinearRgba)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Hsla)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Hsva)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Hwba)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Laba)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Lcha)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Oklaba)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Oklcha)
KELVRA_COLOR_DEFINE_RECORD_REGISTRATION(Xyza)

#undef KELVRA_COLOR_DEFINE_RECORD_REGISTRATION
