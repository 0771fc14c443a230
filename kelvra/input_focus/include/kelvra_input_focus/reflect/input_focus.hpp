#pragma once

// Reflection of the focus resources, module "kelvra_input_focus".
//
// - `InputFocus`: a tuple struct whose field 0 is the optional entity
//   ("std::Option<kelvra_ecs::entity::Entity>"). Compared field by field through the optional
//   entity's equality; built from any tuple struct, a missing or unconvertible field 0 giving no
//   focus. Type data: pointer views, conversion, default (no focus), resource operations.
// - `InputFocusVisible`: a tuple struct whose field 0 is a `bool`. Compared field by field; built
//   only from a tuple struct whose field 0 is a `bool`. Type data: pointer views, conversion,
//   resource operations (no default).
// - Both print their own debug text and clone by copy; neither has a reflected hash. Each has a
//   start-up registration node; the optional entity and `bool` enter as their field types.

#include "kelvra_input_focus/input_focus.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_input_focus {

KELVRA_REFLECT_TUPLE_STRUCT(InputFocus, KELVRA_NAMED_PATH("kelvra_input_focus", "InputFocus"),
                            Traits::Default | Traits::Clone | Traits::Debug, field(&InputFocus::entity))
KELVRA_REFLECT_TUPLE_STRUCT(InputFocusVisible, KELVRA_NAMED_PATH("kelvra_input_focus", "InputFocusVisible"),
                            Traits::Clone | Traits::Debug, field(&InputFocusVisible::visible))

}  // namespace kelvra_input_focus

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::InputFocus>
    : kelvra_reflect::DeclaredRegistration<kelvra_input_focus::InputFocus> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::InputFocusVisible>
    : kelvra_reflect::DeclaredRegistration<kelvra_input_focus::InputFocusVisible> {
  static TypeRegistration get_type_registration();
};
