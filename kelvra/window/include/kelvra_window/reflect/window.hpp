#pragma once

// Reflection of the two window components, structs of module "kelvra_window::window":
//
// - `Window`: its 39 fields in declaration order. `CursorOptions`: visible, grab_mode, hit_test.
// - Equality field by field: the other value must be a struct of as many fields (39 or 3), each of
//   its fields named as one of ours and equal by that field's reflected equality; so a dynamic
//   struct of reflected copies of the fields is equal, while a `to_dynamic` copy is not (the enum
//   fields equal only concrete values).
// - No hash. Debug text: the type's own, "Window { present_mode: Fifo, mode: Windowed, ... }",
//   each field in its own debug form (see reflect/records.hpp for the float texts).
// - Built from any struct, starting from the default (for `Window` that computes the default
//   title), each field by name where it converts; a non-struct converts to nothing.
// - Registrations: pointer views, conversion, the component record, the default. Dependencies of
//   `Window`: PresentMode, WindowMode, WindowPosition, WindowResolution, String, Option<String>,
//   CompositeAlphaMode, WindowResizeConstraints, bool, EnabledButtons, WindowLevel,
//   InternalWindowState, Vec2, Option<WindowTheme>, Option<NonZeroU32>, Option<(u8, u8)>,
//   ScreenEdge; of `CursorOptions`: bool, CursorGrabMode. Both have start-up nodes.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_window/reflect/records.hpp"
#include "kelvra_window/reflect/settings_enums.hpp"
#include "kelvra_window/window/window.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_window::window {

KELVRA_REFLECT_STRUCT(
    Window, KELVRA_NAMED_PATH("kelvra_window::window", "Window"),
    Traits::Default | Traits::Clone | Traits::Debug, field("present_mode", &Window::present_mode),
    field("mode", &Window::mode), field("position", &Window::position),
    field("resolution", &Window::resolution), field("title", &Window::title), field("name", &Window::name),
    field("composite_alpha_mode", &Window::composite_alpha_mode),
    field("resize_constraints", &Window::resize_constraints), field("resizable", &Window::resizable),
    field("enabled_buttons", &Window::enabled_buttons), field("decorations", &Window::decorations),
    field("transparent", &Window::transparent), field("focused", &Window::focused),
    field("window_level", &Window::window_level), field("canvas", &Window::canvas),
    field("fit_canvas_to_parent", &Window::fit_canvas_to_parent),
    field("prevent_default_event_handling", &Window::prevent_default_event_handling),
    field("internal", &Window::internal), field("ime_enabled", &Window::ime_enabled),
    field("ime_position", &Window::ime_position), field("window_theme", &Window::window_theme),
    field("visible", &Window::visible), field("skip_taskbar", &Window::skip_taskbar),
    field("clip_children", &Window::clip_children),
    field("desired_maximum_frame_latency", &Window::desired_maximum_frame_latency),
    field("recognize_pinch_gesture", &Window::recognize_pinch_gesture),
    field("recognize_rotation_gesture", &Window::recognize_rotation_gesture),
    field("recognize_doubletap_gesture", &Window::recognize_doubletap_gesture),
    field("recognize_pan_gesture", &Window::recognize_pan_gesture),
    field("movable_by_window_background", &Window::movable_by_window_background),
    field("fullsize_content_view", &Window::fullsize_content_view), field("has_shadow", &Window::has_shadow),
    field("titlebar_shown", &Window::titlebar_shown),
    field("titlebar_transparent", &Window::titlebar_transparent),
    field("titlebar_show_title", &Window::titlebar_show_title),
    field("titlebar_show_buttons", &Window::titlebar_show_buttons),
    field("prefers_home_indicator_hidden", &Window::prefers_home_indicator_hidden),
    field("prefers_status_bar_hidden", &Window::prefers_status_bar_hidden),
    field("preferred_screen_edges_deferring_system_gestures",
          &Window::preferred_screen_edges_deferring_system_gestures))

KELVRA_REFLECT_STRUCT(CursorOptions, KELVRA_NAMED_PATH("kelvra_window::window", "CursorOptions"),
                      Traits::Default | Traits::Clone | Traits::Debug,
                      field("visible", &CursorOptions::visible),
                      field("grab_mode", &CursorOptions::grab_mode),
                      field("hit_test", &CursorOptions::hit_test))

}  // namespace kelvra_window::window

namespace kelvra_window::window::window_reflection {
extern const kelvra_reflect::ReflectTable WINDOW_TABLE;
extern const kelvra_reflect::ReflectTable CURSOR_OPTIONS_TABLE;
}  // namespace kelvra_window::window::window_reflection

KELVRA_REFLECT_LINK(kelvra_window::window::Window, kelvra_window::window::window_reflection::WINDOW_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::window::CursorOptions,
                    kelvra_window::window::window_reflection::CURSOR_OPTIONS_TABLE)
