// The reflection of the touch messages: the phase through the shared unit-enum operations,
// conversion of the force reading by variant name, and the three registrations.

#include "kelvra_input/reflect/touch.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <array>
#include <span>
#include <string>
#include <vector>

namespace kelvra_input::touch {

namespace {

using namespace kelvra_reflect;

// The same four names stand in `TOUCH_PHASE_TEXTS`, which the debug text uses. The two lists must
// be changed together, or a phase is reflected under one name and printed under another.
constexpr std::array<std::string_view, 4> TOUCH_PHASE_VARIANTS{"Started", "Moved", "Ended", "Canceled"};

// The table, the type information, the conversion and the registration of `TouchPhase` are all
// generated from this one description.
struct TouchPhaseDesc {
  using Type = TouchPhase;
  static constexpr std::span<const std::string_view> NAMES{TOUCH_PHASE_VARIANTS};
  static constexpr const ReflectTable& TABLE = TOUCH_PHASE_TABLE;
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Own;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Own;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Own;
  static constexpr bool DEFAULT = false;
};

// Folds two failures into one empty result: the field is absent, or it does not convert to `F`.
template <class F>
std::optional<F> touch_field_as(std::optional<PartialReflectRef> field) {
  if (!field) return std::nullopt;
  return FromReflect<F>::from_reflect(*field);
}

}  // namespace

constinit const ReflectTable TOUCH_PHASE_TABLE =
    make_reflect_table<kelvra_reflect::UnitEnumOps<TouchPhaseDesc>>();

const TypeInfo& touch_phase_type_info() { return kelvra_reflect::unit_enum_type_info<TouchPhaseDesc>(); }

std::optional<TouchPhase> touch_phase_from_reflect(PartialReflectRef value) {
  return kelvra_reflect::unit_enum_from_reflect<TouchPhaseDesc>(value);
}

// "Calibrated" by its three field names, "Normalized" by field 0.
std::optional<ForceTouch> force_touch_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  if (name == "Calibrated") {
    std::optional<f64> force = touch_field_as<f64>(source->field("force"));
    std::optional<f64> max_possible_force = touch_field_as<f64>(source->field("max_possible_force"));
    // The two levels mean different things. An empty outer optional says that the field is missing
    // or unconvertible and fails the conversion; an empty inner one is a valid reading without an
    // angle.
    std::optional<std::optional<f64>> altitude_angle =
        touch_field_as<std::optional<f64>>(source->field("altitude_angle"));
    // Tests whether the values are present, not what they are: a force of 0.0 passes, and so does
    // an angle field holding no angle.
    if (!force || !max_possible_force || !altitude_angle) return std::nullopt;
    return ForceTouch(ForceTouch::Calibrated{*force, *max_possible_force, *altitude_angle});
  }
  if (name == "Normalized") {
    // The field has no name, so it is read by position.
    std::optional<f64> normalized = touch_field_as<f64>(source->field_at(0));
    if (!normalized) return std::nullopt;
    return ForceTouch(ForceTouch::Normalized{*normalized});
  }
  // An enum with any other variant name is refused rather than mapped to a default.
  return std::nullopt;
}

}  // namespace kelvra_input::touch

namespace kelvra_reflect {

// The description lives in an unnamed namespace, so this specialization has to be defined in the
// same source file.
TypeRegistration GetTypeRegistration<kelvra_input::touch::TouchPhase>::get_type_registration() {
  return kelvra_reflect::enum_registration<kelvra_input::touch::TouchPhaseDesc>();
}

TypeRegistration GetTypeRegistration<kelvra_input::touch::ForceTouch>::get_type_registration() {
  return DeclaredRegistration<kelvra_input::touch::ForceTouch>::get_type_registration();
}

TypeRegistration GetTypeRegistration<kelvra_input::touch::TouchInput>::get_type_registration() {
  return DeclaredRegistration<kelvra_input::touch::TouchInput>::get_type_registration();
}

}  // namespace kelvra_reflect
