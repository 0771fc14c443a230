// The reflection of the touch messages: hand-written enum operations for the phase, conversion of
// the force reading by variant name, and the three registrations.

#include "kelvra_input/reflect/touch.hpp"

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <array>
#include <string>
#include <vector>

namespace kelvra_input::touch {

namespace {

using namespace kelvra_reflect;

constexpr std::array<std::string_view, 4> TOUCH_PHASE_VARIANTS{"Started", "Moved", "Ended", "Canceled"};

[[noreturn]] void touch_unknown_variant(std::string_view name, std::string_view enum_path) {
  std::string message = "variant with name `";
  message += name;
  message += "` does not exist on enum `";
  message += enum_path;
  message += "`";
  platform::base::panic(message);
}

std::optional<TouchPhase> touch_phase_named(std::string_view name) {
  for (usize i = 0; i < TOUCH_PHASE_VARIANTS.size(); ++i) {
    if (TOUCH_PHASE_VARIANTS[i] == name) return static_cast<TouchPhase>(i);
  }
  return std::nullopt;
}

struct TouchPhaseOps : ConcreteBase<TouchPhase, TouchPhaseOps> {
  using Base = ConcreteBase<TouchPhase, TouchPhaseOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = TOUCH_PHASE_TABLE;
  static const EnumTable KIND;

  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }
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
  static std::string_view variant_name(const void* p) { return TOUCH_PHASE_VARIANTS[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void*) { return VariantShape::Unit; }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Unit; }
  static std::string variant_path(const void* p) {
    std::string path(TypePath<TouchPhase>::type_path());
    path += "::";
    path += variant_name(p);
    return path;
  }
  static const EnumInfo* represented_enum_info(const void*) {
    return Typed<TouchPhase>::type_info().as_enum();
  }

  // ---- PartialReflect operations ----

  // By the source's variant name; a source naming the current variant changes nothing.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    std::optional<TouchPhase> target = touch_phase_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(TypePath<TouchPhase>::type_path()), std::string(name)));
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
    return ReflectBox(&TABLE, new TouchPhase(self(p)));
  }
  // The type's identity, then the variant index.
  static std::optional<u64> reflect_hash(const void* p) {
    ReflectHasher hasher;
    hasher.write_type_id(type_id_of<TouchPhase>());
    hasher.write_u64(index(p));
    return hasher.finish();
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return f.write_str(variant_name(p)); }
};

constexpr EnumTable TouchPhaseOps::KIND{
    .partial = &TouchPhaseOps::TABLE.partial,
    .field = &TouchPhaseOps::field,
    .field_at = &TouchPhaseOps::field_at,
    .field_mut = &TouchPhaseOps::field_mut,
    .field_at_mut = &TouchPhaseOps::field_at_mut,
    .index_of = &TouchPhaseOps::index_of,
    .name_at = &TouchPhaseOps::name_at,
    .iter_fields = &TouchPhaseOps::iter_fields,
    .field_len = &TouchPhaseOps::field_len,
    .variant_name = &TouchPhaseOps::variant_name,
    .variant_index = &TouchPhaseOps::variant_index,
    .variant_type = &TouchPhaseOps::variant_type,
    .to_dynamic_enum = &TouchPhaseOps::to_dynamic_enum,
    .is_variant = &TouchPhaseOps::is_variant,
    .variant_path = &TouchPhaseOps::variant_path,
    .get_represented_enum_info = &TouchPhaseOps::represented_enum_info,
};

template <class F>
std::optional<F> touch_field_as(std::optional<PartialReflectRef> field) {
  if (!field) return std::nullopt;
  return FromReflect<F>::from_reflect(*field);
}

}  // namespace

constinit const ReflectTable TOUCH_PHASE_TABLE = make_reflect_table<TouchPhaseOps>();

const TypeInfo& touch_phase_type_info() {
  static constinit OnceCell<TypeInfo> cell{};
  return cell.get_or_init([] {
    std::vector<VariantInfo> variants;
    for (std::string_view name : TOUCH_PHASE_VARIANTS) variants.emplace_back(UnitVariantInfo(name));
    return TypeInfo(EnumInfo::of<TouchPhase>(variants));
  });
}

std::optional<TouchPhase> touch_phase_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  if (std::optional<TouchPhase> found = touch_phase_named(name)) return found;
  touch_unknown_variant(name, TypePath<TouchPhase>::type_path());
}

// "Calibrated" by its three field names, "Normalized" by field 0.
std::optional<ForceTouch> force_touch_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  if (name == "Calibrated") {
    std::optional<f64> force = touch_field_as<f64>(source->field("force"));
    std::optional<f64> max_possible_force = touch_field_as<f64>(source->field("max_possible_force"));
    std::optional<std::optional<f64>> altitude_angle =
        touch_field_as<std::optional<f64>>(source->field("altitude_angle"));
    if (!force || !max_possible_force || !altitude_angle) return std::nullopt;
    return ForceTouch(ForceTouch::Calibrated{*force, *max_possible_force, *altitude_angle});
  }
  if (name == "Normalized") {
    std::optional<f64> normalized = touch_field_as<f64>(source->field_at(0));
    if (!normalized) return std::nullopt;
    return ForceTouch(ForceTouch::Normalized{*normalized});
  }
  touch_unknown_variant(name, TypePath<ForceTouch>::type_path());
}

}  // namespace kelvra_input::touch

namespace kelvra_reflect {

TypeRegistration GetTypeRegistration<kelvra_input::touch::TouchPhase>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<kelvra_input::touch::TouchPhase>();
  registration.insert(ReflectFromPtr::from_type<kelvra_input::touch::TouchPhase>());
  registration.insert(ReflectFromReflect::from_type<kelvra_input::touch::TouchPhase>());
  return registration;
}

TypeRegistration GetTypeRegistration<kelvra_input::touch::ForceTouch>::get_type_registration() {
  return DeclaredRegistration<kelvra_input::touch::ForceTouch>::get_type_registration();
}

TypeRegistration GetTypeRegistration<kelvra_input::touch::TouchInput>::get_type_registration() {
  return DeclaredRegistration<kelvra_input::touch::TouchInput>::get_type_registration();
}

}  // namespace kelvra_reflect
