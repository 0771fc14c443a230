#pragma once

// Reflection of the gamepad settings, module "kelvra_input::gamepad": the three records
// `ButtonSettings` (press_threshold, release_threshold), `AxisSettings` (livezone_upperbound,
// deadzone_upperbound, deadzone_lowerbound, livezone_lowerbound, threshold) and
// `ButtonAxisSettings` (high, low, threshold), and the component `GamepadSettings` (the three
// default records, then the maps button_settings, axis_settings and button_axis_settings).
//
// - Equality: `AxisSettings` only against a concrete `AxisSettings` with equal floats; the other
//   three field by field, by name, against any struct with the same number of fields (so a
//   dynamic copy of a `ButtonSettings` equals it). No hash. Debug text and clone are the type's
//   own.
// - `from_reflect`: any struct converts, starting from the default and replacing each field found
//   by name that converts (the maps by the fixed-seed map reflection); anything else gives nothing.
// - Registrations: the pointer views, conversion and the default; `GamepadSettings` then its
//   component function table. Each registers its field types in field order (the records f32;
//   `GamepadSettings` the three records and the three maps, which register their keys and values).
//   Each has a start-up registration node.

#include "kelvra_input/gamepad/settings.hpp"
#include "kelvra_input/reflect/gamepad.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_input::gamepad {

inline constexpr kelvra_reflect::Traits GAMEPAD_SETTINGS_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_STRUCT(ButtonSettings, KELVRA_NAMED_PATH("kelvra_input::gamepad", "ButtonSettings"),
                      GAMEPAD_SETTINGS_TRAITS, field("press_threshold", &ButtonSettings::press_threshold),
                      field("release_threshold", &ButtonSettings::release_threshold))
KELVRA_REFLECT_STRUCT(AxisSettings, KELVRA_NAMED_PATH("kelvra_input::gamepad", "AxisSettings"),
                      GAMEPAD_SETTINGS_TRAITS | kelvra_reflect::Traits::PartialEq,
                      field("livezone_upperbound", &AxisSettings::livezone_upperbound),
                      field("deadzone_upperbound", &AxisSettings::deadzone_upperbound),
                      field("deadzone_lowerbound", &AxisSettings::deadzone_lowerbound),
                      field("livezone_lowerbound", &AxisSettings::livezone_lowerbound),
                      field("threshold", &AxisSettings::threshold))
KELVRA_REFLECT_STRUCT(ButtonAxisSettings, KELVRA_NAMED_PATH("kelvra_input::gamepad", "ButtonAxisSettings"),
                      GAMEPAD_SETTINGS_TRAITS, field("high", &ButtonAxisSettings::high),
                      field("low", &ButtonAxisSettings::low),
                      field("threshold", &ButtonAxisSettings::threshold))
KELVRA_REFLECT_STRUCT(GamepadSettings, KELVRA_NAMED_PATH("kelvra_input::gamepad", "GamepadSettings"),
                      GAMEPAD_SETTINGS_TRAITS,
                      field("default_button_settings", &GamepadSettings::default_button_settings),
                      field("default_axis_settings", &GamepadSettings::default_axis_settings),
                      field("default_button_axis_settings", &GamepadSettings::default_button_axis_settings),
                      field("button_settings", &GamepadSettings::button_settings),
                      field("axis_settings", &GamepadSettings::axis_settings),
                      field("button_axis_settings", &GamepadSettings::button_axis_settings))

}  // namespace kelvra_input::gamepad

// The registrations, compiled once in gamepad_components_reflect.cpp; the component's is its
// declared type data, then the component function table.
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(ButtonSettings)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(AxisSettings)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(ButtonAxisSettings)
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(GamepadSettings)
