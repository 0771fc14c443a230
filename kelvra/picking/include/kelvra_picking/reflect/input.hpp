#pragma once

// Reflection of `PointerInputSettings` ("kelvra_picking::input::PointerInputSettings"): a struct of
// "is_touch_enabled" and "is_mouse_enabled", compared and printed by fields, no hash; default both
// true.

#include "kelvra_picking/input.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_picking::input {

KELVRA_REFLECT_STRUCT(PointerInputSettings,
                      KELVRA_NAMED_PATH("kelvra_picking::input", "PointerInputSettings"),
                      Traits::Default | Traits::Clone,
                      field("is_touch_enabled", &PointerInputSettings::is_touch_enabled),
                      field("is_mouse_enabled", &PointerInputSettings::is_mouse_enabled))

}  // namespace kelvra_picking::input

// The registration adds the resource operations and the default (src/reflect/picking_registrations.cpp).
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::input::PointerInputSettings>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::input::PointerInputSettings> {
  static TypeRegistration get_type_registration();
};
