#pragma once

// Reflection of the window records and markers, all structs of module "kelvra_window::window" but
// `NormalizedWindowRef`, a tuple struct of one `Entity` (type path: the module, "::" and the type
// name; short path and ident: the type name).
//
// - `WindowResolution` (physical_width, physical_height, scale_factor_override, scale_factor),
//   `WindowResizeConstraints` (min_width, min_height, max_width, max_height), `EnabledButtons`
//   (minimize, maximize, close) and `InternalWindowState` (minimize_request, maximize_request,
//   drag_move_request, drag_resize_request, physical_cursor_position): equal by reflection only to
//   a concrete value of their own type with equal fields (a dynamic copy is unequal); no hash;
//   built from any struct, starting from the default, each field by name where it converts.
// - `PrimaryWindow`: no fields; equal to every `PrimaryWindow`; built from any struct; its debug
//   text is "PrimaryWindow".
// - `NormalizedWindowRef`: equal to one of the same entity; hashed by the type and the entity's 64
//   bits; built only from a tuple struct whose field 0 converts to an `Entity`; no default.
// - Debug texts are the types' own: the name, then each field with its debug text in braces
//   ("EnabledButtons { minimize: true, maximize: true, close: false }"), an absent optional as
//   None, a present one as Some(...), floats as their shortest round-trip text with ".0" for whole
//   numbers, "inf", "-inf" and "NaN".
// - Registrations: pointer views, conversion, then (PrimaryWindow) the component record, then the
//   default (not for NormalizedWindowRef). Dependencies: the field types in order of appearance
//   (none for the marker and the reference). Each has a start-up node.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_window/window/components.hpp"
#include "kelvra_window/window/records.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_math/reflect/compass.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_window::window {

inline constexpr kelvra_reflect::Traits WINDOW_VALUE_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone |
    kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_STRUCT(WindowResolution, KELVRA_NAMED_PATH("kelvra_window::window", "WindowResolution"),
                      WINDOW_VALUE_TRAITS, field("physical_width", &WindowResolution::physical_width),
                      field("physical_height", &WindowResolution::physical_height),
                      field("scale_factor_override", &WindowResolution::scale_factor_override),
                      field("scale_factor", &WindowResolution::scale_factor))
KELVRA_REFLECT_STRUCT(WindowResizeConstraints,
                      KELVRA_NAMED_PATH("kelvra_window::window", "WindowResizeConstraints"),
                      WINDOW_VALUE_TRAITS, field("min_width", &WindowResizeConstraints::min_width),
                      field("min_height", &WindowResizeConstraints::min_height),
                      field("max_width", &WindowResizeConstraints::max_width),
                      field("max_height", &WindowResizeConstraints::max_height))
KELVRA_REFLECT_STRUCT(EnabledButtons, KELVRA_NAMED_PATH("kelvra_window::window", "EnabledButtons"),
                      WINDOW_VALUE_TRAITS, field("minimize", &EnabledButtons::minimize),
                      field("maximize", &EnabledButtons::maximize), field("close", &EnabledButtons::close))
KELVRA_REFLECT_STRUCT(InternalWindowState, KELVRA_NAMED_PATH("kelvra_window::window", "InternalWindowState"),
                      WINDOW_VALUE_TRAITS, field("minimize_request", &InternalWindowState::minimize_request),
                      field("maximize_request", &InternalWindowState::maximize_request),
                      field("drag_move_request", &InternalWindowState::drag_move_request),
                      field("drag_resize_request", &InternalWindowState::drag_resize_request),
                      field("physical_cursor_position", &InternalWindowState::physical_cursor_position))
KELVRA_REFLECT_STRUCT(PrimaryWindow, KELVRA_NAMED_PATH("kelvra_window::window", "PrimaryWindow"),
                      WINDOW_VALUE_TRAITS)
KELVRA_REFLECT_TUPLE_STRUCT(NormalizedWindowRef,
                            KELVRA_NAMED_PATH("kelvra_window::window", "NormalizedWindowRef"),
                            Traits::PartialEq | Traits::Clone | Traits::Debug,
                            field(&NormalizedWindowRef::entity))

}  // namespace kelvra_window::window

// The Reflect tables, defined with the operations in the library.
namespace kelvra_window::window::window_reflection {
extern const kelvra_reflect::ReflectTable WINDOW_RESOLUTION_TABLE;
extern const kelvra_reflect::ReflectTable WINDOW_RESIZE_CONSTRAINTS_TABLE;
extern const kelvra_reflect::ReflectTable ENABLED_BUTTONS_TABLE;
extern const kelvra_reflect::ReflectTable INTERNAL_WINDOW_STATE_TABLE;
extern const kelvra_reflect::ReflectTable PRIMARY_WINDOW_TABLE;
extern const kelvra_reflect::ReflectTable NORMALIZED_WINDOW_REF_TABLE;
}  // namespace kelvra_window::window::window_reflection

KELVRA_REFLECT_LINK(kelvra_window::window::WindowResolution,
                    kelvra_window::window::window_reflection::WINDOW_RESOLUTION_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::window::WindowResizeConstraints,
                    kelvra_window::window::window_reflection::WINDOW_RESIZE_CONSTRAINTS_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::window::EnabledButtons,
                    kelvra_window::window::window_reflection::ENABLED_BUTTONS_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::window::InternalWindowState,
                    kelvra_window::window::window_reflection::INTERNAL_WINDOW_STATE_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::window::PrimaryWindow,
                    kelvra_window::window::window_reflection::PRIMARY_WINDOW_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::window::NormalizedWindowRef,
                    kelvra_window::window::window_reflection::NORMALIZED_WINDOW_REF_TABLE)
