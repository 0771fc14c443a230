// The reflection of `ButtonState`, through the unit-enum operations.

#include "kelvra_input/reflect/button_state.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>

#include <array>
#include <span>
#include <string_view>

namespace kelvra_input::button_state_reflect {

namespace {

// Describes ButtonState once, as a set of compile-time choices, and lets the generic unit-enum
// operations derive the table, type information, conversion and registration from it. The names
// stand in the order of the enumerators.
constexpr std::array<std::string_view, 2> BUTTON_STATE_NAMES{"Pressed", "Released"};

struct ButtonStateDesc {
  using Type = ButtonState;
  static constexpr std::span<const std::string_view> NAMES{BUTTON_STATE_NAMES};
  // Only a reference is bound, so the table need not be defined yet; its definition below in turn
  // uses this description.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = BUTTON_STATE_TABLE;
  // Hash, equality and debug each take the Own form.
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Own;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Own;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Own;
  // No default is offered for the state.
  static constexpr bool DEFAULT = false;
};

}  // namespace

// Constant-initialised, so it can be used by other start-up code regardless of order.
constinit const kelvra_reflect::ReflectTable BUTTON_STATE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<ButtonStateDesc>>();

const kelvra_reflect::TypeInfo& button_state_type_info() {
  return kelvra_reflect::unit_enum_type_info<ButtonStateDesc>();
}
std::optional<ButtonState> button_state_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return kelvra_reflect::unit_enum_from_reflect<ButtonStateDesc>(value);
}
kelvra_reflect::TypeRegistration button_state_registration() {
  return kelvra_reflect::enum_registration<ButtonStateDesc>();
}

}  // namespace kelvra_input::button_state_reflect
