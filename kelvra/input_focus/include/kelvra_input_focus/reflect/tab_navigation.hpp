#pragma once

// Reflection of the tab navigation components, module "kelvra_input_focus::tab_navigation".
//
// - `TabIndex`: a tuple struct of one `i32`. Equal by reflection only to a concrete `TabIndex`
//   holding the same number (its own dynamic copy is unequal). Built from any tuple struct, starting
//   from 0 and taking field 0 when it is an `i32`.
// - `TabGroup`: a struct of "order" (`i32`) and "modal" (`bool`). Compared field by field, so a
//   dynamic struct of the same two fields is equal. Built from any struct, starting from the default
//   and taking each field that converts.
// - Both print their own debug text ("TabIndex(-1)", "TabGroup { order: 0, modal: false }"), clone
//   by copy and have no hash. Type data: pointer views, conversion, default, component operations.
//   Dependencies: `i32` (and `bool` for the group). Each has a start-up registration node.

#include "kelvra_input_focus/tab_navigation.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_input_focus::tab_navigation {

KELVRA_REFLECT_TUPLE_STRUCT(TabIndex, KELVRA_NAMED_PATH("kelvra_input_focus::tab_navigation", "TabIndex"),
                            Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug,
                            field(&TabIndex::index))
KELVRA_REFLECT_STRUCT(TabGroup, KELVRA_NAMED_PATH("kelvra_input_focus::tab_navigation", "TabGroup"),
                      Traits::Default | Traits::Clone | Traits::Debug, field("order", &TabGroup::order),
                      field("modal", &TabGroup::modal))

}  // namespace kelvra_input_focus::tab_navigation

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::TabIndex>
    : kelvra_reflect::DeclaredRegistration<kelvra_input_focus::TabIndex> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_input_focus::TabGroup>
    : kelvra_reflect::DeclaredRegistration<kelvra_input_focus::TabGroup> {
  static TypeRegistration get_type_registration();
};
