// The reflection of the window component and its cursor options, with their debug texts.

#include "kelvra_window/reflect/window.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include "reflect/window_struct_ops.hpp"

#include <string_view>

namespace kelvra_window::window {

namespace {

using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;

// Supplies what WindowStructOps needs to know about Window. TABLE is a reference bound to
// WINDOW_TABLE, which is defined further down and is itself built from WindowOps, so only the
// table's declaration may be relied on here. The ops compare a source against TABLE to recognise a
// concrete Window and copy it whole.
struct WindowOwn {
  static constexpr const ReflectTable& TABLE = window_reflection::WINDOW_TABLE;
  static std::string_view debug_name() { return "Window"; }
};
using WindowOps = WindowStructOps<Window, WindowOwn>;

// Plays the same part for CursorOptions. It must name the table built from CursorOptionsOps,
// because that table is how a concrete CursorOptions is told from other sources.
struct CursorOptionsOwn {
  static constexpr const ReflectTable& TABLE = window_reflection::CURSOR_OPTIONS_TABLE;
  static std::string_view debug_name() { return "CursorOptions"; }
};
using CursorOptionsOps = WindowStructOps<CursorOptions, CursorOptionsOwn>;

// One cell for each type, handed to declared_type_info by the matching type_info() below.
// constinit makes the compiler reject any initialiser that would run at start-up, so the cells can
// be used from other static initialisers whatever the link order.
constinit kelvra_reflect::OnceCell<TypeInfo> window_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> cursor_options_info_cell;

}  // namespace

namespace window_reflection {

// Constant-initialised for the same reason as the cells: the reference in WindowOwn is valid
// before any dynamic initialiser has run.
constinit const ReflectTable WINDOW_TABLE = kelvra_reflect::make_reflect_table<WindowOps>();
constinit const ReflectTable CURSOR_OPTIONS_TABLE = kelvra_reflect::make_reflect_table<CursorOptionsOps>();

}  // namespace window_reflection

// The text is produced through the reflection view of the value, so it follows the reflected
// description and not a separate list kept here.
DebugResult Window::debug(kelvra_reflect::Formatter& f) const {
  return kelvra_reflect::as_partial_reflect(*this).debug(f);
}
DebugResult CursorOptions::debug(kelvra_reflect::Formatter& f) const {
  return kelvra_reflect::as_partial_reflect(*this).debug(f);
}

}  // namespace kelvra_window::window

namespace kelvra_reflect {

namespace window = kelvra_window::window;

// ---- Window ----

const TypeInfo& Typed<window::Window>::type_info() {
  // The cell must be the one reserved for Window; the two cells have the same C++ type, so the
  // compiler would not notice a swap.
  return declared_type_info<window::Window>(window::window_info_cell);
}
std::optional<window::Window> FromReflect<window::Window>::from_reflect(PartialReflectRef value) {
  // A concrete Window is copied whole. Any other struct view is read field by field by name, and a
  // source that is not a struct gives nullopt.
  return window::WindowOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<window::Window>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<window::Window>();
}
void GetTypeRegistration<window::Window>::register_type_dependencies(TypeRegistry& registry) {
  // A type that appears inside an optional or a tuple is listed here in that wrapped form, since
  // the wrapped type is a reflected type of its own. Keep the list in step with the types of
  // Window's reflected fields.
  registry.register_type<window::PresentMode>();
  registry.register_type<window::WindowMode>();
  registry.register_type<window::WindowPosition>();
  registry.register_type<window::WindowResolution>();
  registry.register_type<std::string>();
  registry.register_type<std::optional<std::string>>();
  registry.register_type<window::CompositeAlphaMode>();
  registry.register_type<window::WindowResizeConstraints>();
  registry.register_type<bool>();
  registry.register_type<window::EnabledButtons>();
  registry.register_type<window::WindowLevel>();
  registry.register_type<window::InternalWindowState>();
  registry.register_type<vecmath::Vec2>();
  registry.register_type<std::optional<window::WindowTheme>>();
  registry.register_type<std::optional<platform::base::NonZero<u32>>>();
  registry.register_type<std::optional<std::tuple<u8, u8>>>();
  registry.register_type<window::ScreenEdge>();
}

// ---- CursorOptions ----

const TypeInfo& Typed<window::CursorOptions>::type_info() {
  return declared_type_info<window::CursorOptions>(window::cursor_options_info_cell);
}
std::optional<window::CursorOptions> FromReflect<window::CursorOptions>::from_reflect(
    PartialReflectRef value) {
  return window::CursorOptionsOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<window::CursorOptions>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<window::CursorOptions>();
}
void GetTypeRegistration<window::CursorOptions>::register_type_dependencies(TypeRegistry& registry) {
  // One registration of bool serves every bool field of CursorOptions.
  registry.register_type<bool>();
  registry.register_type<window::CursorGrabMode>();
}

}  // namespace kelvra_reflect
