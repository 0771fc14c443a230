#pragma once

// Reflection of the root picking types, module "kelvra_picking" (package "kelvra_picking", the
// whole module path).
//
// - `Pickable`: a struct of "should_block_lower" and "is_hoverable"; its own equality and debug
//   text; no hash; default both true.
// - `PickingSettings`: a struct of "is_enabled", "is_input_enabled", "is_hover_enabled" and
//   "is_window_picking_enabled"; compared by fields, its own debug text, no hash; default all true.

#include "kelvra_picking/picking.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_picking {

KELVRA_REFLECT_STRUCT(Pickable, KELVRA_NAMED_PATH("kelvra_picking", "Pickable"),
                      Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug,
                      field("should_block_lower", &Pickable::should_block_lower),
                      field("is_hoverable", &Pickable::is_hoverable))

KELVRA_REFLECT_STRUCT(PickingSettings, KELVRA_NAMED_PATH("kelvra_picking", "PickingSettings"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("is_enabled", &PickingSettings::is_enabled),
                      field("is_input_enabled", &PickingSettings::is_input_enabled),
                      field("is_hover_enabled", &PickingSettings::is_hover_enabled),
                      field("is_window_picking_enabled", &PickingSettings::is_window_picking_enabled))

}  // namespace kelvra_picking

// The registrations add the component or resource operations and the default
// (src/reflect/picking_registrations.cpp).
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::Pickable>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::Pickable> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_picking::PickingSettings>
    : kelvra_reflect::DeclaredRegistration<kelvra_picking::PickingSettings> {
  static TypeRegistration get_type_registration();
};
