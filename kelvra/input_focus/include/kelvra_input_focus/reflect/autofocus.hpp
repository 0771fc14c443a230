#pragma once

// Reflection of the autofocus marker, module "kelvra_input_focus::autofocus".
//
// - `AutoFocus`: a struct without fields. Any struct applies to it (changing nothing), converts into
//   it and, when it has no fields, compares equal to it; any other kind is `MismatchedKinds` to
//   `Struct` and converts into nothing. Debug text "AutoFocus"; clone by copy; no hash.
// - Type data: pointer views, conversion, default, component operations. No dependencies. One
//   start-up registration node.

#include "kelvra_input_focus/autofocus.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_input_focus::autofocus {

KELVRA_REFLECT_STRUCT(AutoFocus, KELVRA_NAMED_PATH("kelvra_input_focus::autofocus", "AutoFocus"),
                      Traits::Default | Traits::Clone | Traits::Debug)

}  // namespace kelvra_input_focus::autofocus

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::AutoFocus>
    : kelvra_reflect::DeclaredRegistration<kelvra_input_focus::AutoFocus> {
  static TypeRegistration get_type_registration();
};
