#pragma once

// Reflection of the `Gamepad` component, "kelvra_input::gamepad::Gamepad": a struct of the fields
// vendor_id, product_id (optional u16), digital (`ButtonInput<GamepadButton>`) and analog
// (`Axis<GamepadInput>`), in that order.
//
// - Equality field by field, by name, against any struct of four fields; no hash; debug text the
//   component's own. A clone copies field by field through each field's reflected clone, the first
//   failure passed on.
// - `from_reflect`: any struct converts, starting from the default gamepad (its 25 rest values) and
//   replacing each field found by name that converts; `analog` converts only from a struct whose
//   `axis_data` converts, and then replaces the whole map. Anything else gives nothing.
// - Registration: the pointer views, conversion, the component function table and the default, in
//   that order; it registers the optional u16, the button store and the analog store. It has a
//   start-up registration node.

#include "kelvra_input/gamepad/gamepad.hpp"
#include "kelvra_input/reflect/axis.hpp"
#include "kelvra_input/reflect/button_input.hpp"
#include "kelvra_input/reflect/gamepad_settings.hpp"

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_input::gamepad {

KELVRA_REFLECT_STRUCT(Gamepad, KELVRA_NAMED_PATH("kelvra_input::gamepad", "Gamepad"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Debug,
                      field("vendor_id", &Gamepad::vendor_id), field("product_id", &Gamepad::product_id),
                      field("digital", &Gamepad::digital), field("analog", &Gamepad::analog))

}  // namespace kelvra_input::gamepad

// The registration, compiled once in gamepad_components_reflect.cpp: the pointer views,
// conversion, the component function table, then the default.
KELVRA_INPUT_GAMEPAD_RECORD_REGISTRATION(Gamepad)
