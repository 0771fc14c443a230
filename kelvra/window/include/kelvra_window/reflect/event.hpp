#pragma once

// Reflection of the window messages and of `WindowEvent`, module "kelvra_window::event" (type path:
// the module, "::" and the type name; short path and ident: the type name).
//
// - The seventeen records are structs with their fields in declaration order (`RequestRedraw` has
//   none). Equal by reflection only to a concrete value of the same type with equal fields, so a
//   dynamic copy is unequal; no hash; their own debug text and copy. `from_reflect` needs every
//   field in a form that converts (any struct gives a `RequestRedraw`).
// - `Ime` and `FileDragAndDrop` are enums of struct variants, `AppLifecycle` of unit variants,
//   `WindowEvent` of 27 tuple variants of one field, the message of the same name. All four: their
//   own equality, debug text and copy; hashed by the type, the variant name, the variant shape and
//   each field's hash (none for a `WindowEvent` whose payload has none).
// - `try_apply` and `from_reflect` go by the source's variant name. The same name applies the
//   source's fields in place; another name builds the new variant field by field in declaration
//   order (struct variants by name, tuple variants by position), each field converted with its
//   type's `from_reflect`: a missing field is MissingEnumField (".0" for a tuple field), one that
//   does not convert MismatchedTypes (the field's path, then the field type's), an unknown name
//   UnknownVariant; a failed switch leaves the value as it was. `from_reflect` gives none
//   for a name that is no variant.
// - Registration: the pointer views, then conversion; no default. Dependencies: the distinct field
//   types in order of first appearance (`WindowEvent`: its 27 payload types in variant order).

#include "kelvra_window/event/window_event.hpp"
#include "kelvra_window/reflect/settings_enums.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_input/reflect/gestures.hpp>
#include <kelvra_input/reflect/keyboard_messages.hpp>
#include <kelvra_input/reflect/mouse.hpp>
#include <kelvra_input/reflect/touch.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_window::event {

inline constexpr kelvra_reflect::Traits EVENT_RECORD_TRAITS =
    kelvra_reflect::Traits::Debug | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone;

#define KELVRA_WINDOW_EVENT_PATH(NAME) KELVRA_NAMED_PATH("kelvra_window::event", NAME)

KELVRA_REFLECT_STRUCT(WindowResized, KELVRA_WINDOW_EVENT_PATH("WindowResized"), EVENT_RECORD_TRAITS,
                      field("window", &WindowResized::window), field("width", &WindowResized::width),
                      field("height", &WindowResized::height))
KELVRA_REFLECT_STRUCT(WindowCreated, KELVRA_WINDOW_EVENT_PATH("WindowCreated"), EVENT_RECORD_TRAITS,
                      field("window", &WindowCreated::window))
KELVRA_REFLECT_STRUCT(WindowCloseRequested, KELVRA_WINDOW_EVENT_PATH("WindowCloseRequested"),
                      EVENT_RECORD_TRAITS, field("window", &WindowCloseRequested::window))
KELVRA_REFLECT_STRUCT(WindowClosed, KELVRA_WINDOW_EVENT_PATH("WindowClosed"), EVENT_RECORD_TRAITS,
                      field("window", &WindowClosed::window))
KELVRA_REFLECT_STRUCT(WindowClosing, KELVRA_WINDOW_EVENT_PATH("WindowClosing"), EVENT_RECORD_TRAITS,
                      field("window", &WindowClosing::window))
KELVRA_REFLECT_STRUCT(WindowDestroyed, KELVRA_WINDOW_EVENT_PATH("WindowDestroyed"), EVENT_RECORD_TRAITS,
                      field("window", &WindowDestroyed::window))
KELVRA_REFLECT_STRUCT(CursorMoved, KELVRA_WINDOW_EVENT_PATH("CursorMoved"), EVENT_RECORD_TRAITS,
                      field("window", &CursorMoved::window), field("position", &CursorMoved::position),
                      field("delta", &CursorMoved::delta))
KELVRA_REFLECT_STRUCT(CursorEntered, KELVRA_WINDOW_EVENT_PATH("CursorEntered"), EVENT_RECORD_TRAITS,
                      field("window", &CursorEntered::window))
KELVRA_REFLECT_STRUCT(CursorLeft, KELVRA_WINDOW_EVENT_PATH("CursorLeft"), EVENT_RECORD_TRAITS,
                      field("window", &CursorLeft::window))
KELVRA_REFLECT_STRUCT(WindowFocused, KELVRA_WINDOW_EVENT_PATH("WindowFocused"), EVENT_RECORD_TRAITS,
                      field("window", &WindowFocused::window), field("focused", &WindowFocused::focused))
KELVRA_REFLECT_STRUCT(RequestRedraw, KELVRA_WINDOW_EVENT_PATH("RequestRedraw"), EVENT_RECORD_TRAITS)
KELVRA_REFLECT_STRUCT(WindowOccluded, KELVRA_WINDOW_EVENT_PATH("WindowOccluded"), EVENT_RECORD_TRAITS,
                      field("window", &WindowOccluded::window), field("occluded", &WindowOccluded::occluded))
KELVRA_REFLECT_STRUCT(WindowScaleFactorChanged, KELVRA_WINDOW_EVENT_PATH("WindowScaleFactorChanged"),
                      EVENT_RECORD_TRAITS, field("window", &WindowScaleFactorChanged::window),
                      field("scale_factor", &WindowScaleFactorChanged::scale_factor))
KELVRA_REFLECT_STRUCT(WindowBackendScaleFactorChanged,
                      KELVRA_WINDOW_EVENT_PATH("WindowBackendScaleFactorChanged"), EVENT_RECORD_TRAITS,
                      field("window", &WindowBackendScaleFactorChanged::window),
                      field("scale_factor", &WindowBackendScaleFactorChanged::scale_factor))
KELVRA_REFLECT_STRUCT(WindowMoved, KELVRA_WINDOW_EVENT_PATH("WindowMoved"), EVENT_RECORD_TRAITS,
                      field("window", &WindowMoved::window), field("position", &WindowMoved::position))
KELVRA_REFLECT_STRUCT(WindowThemeChanged, KELVRA_WINDOW_EVENT_PATH("WindowThemeChanged"), EVENT_RECORD_TRAITS,
                      field("window", &WindowThemeChanged::window),
                      field("theme", &WindowThemeChanged::theme))

#undef KELVRA_WINDOW_EVENT_PATH

}  // namespace kelvra_window::event

// The four enums' operations are written out in src/reflect/.
namespace kelvra_window::event::event_reflect {

inline constexpr kelvra_reflect::NamedPath IME_PATH = KELVRA_NAMED_PATH("kelvra_window::event", "Ime");
inline constexpr kelvra_reflect::NamedPath FILE_DRAG_AND_DROP_PATH =
    KELVRA_NAMED_PATH("kelvra_window::event", "FileDragAndDrop");
inline constexpr kelvra_reflect::NamedPath APP_LIFECYCLE_PATH =
    KELVRA_NAMED_PATH("kelvra_window::event", "AppLifecycle");
inline constexpr kelvra_reflect::NamedPath WINDOW_EVENT_PATH =
    KELVRA_NAMED_PATH("kelvra_window::event", "WindowEvent");

extern const kelvra_reflect::ReflectTable IME_TABLE;
extern const kelvra_reflect::ReflectTable FILE_DRAG_AND_DROP_TABLE;
extern const kelvra_reflect::ReflectTable APP_LIFECYCLE_TABLE;
extern const kelvra_reflect::ReflectTable WINDOW_EVENT_TABLE;

const kelvra_reflect::TypeInfo& ime_type_info();
const kelvra_reflect::TypeInfo& file_drag_and_drop_type_info();
const kelvra_reflect::TypeInfo& app_lifecycle_type_info();
const kelvra_reflect::TypeInfo& window_event_type_info();

std::optional<Ime> ime_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<FileDragAndDrop> file_drag_and_drop_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<AppLifecycle> app_lifecycle_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<WindowEvent> window_event_from_reflect(kelvra_reflect::PartialReflectRef value);

kelvra_reflect::TypeRegistration ime_registration();
kelvra_reflect::TypeRegistration file_drag_and_drop_registration();
kelvra_reflect::TypeRegistration app_lifecycle_registration();
kelvra_reflect::TypeRegistration window_event_registration();

void register_ime_dependencies(kelvra_reflect::TypeRegistry& registry);
void register_file_drag_and_drop_dependencies(kelvra_reflect::TypeRegistry& registry);
void register_window_event_dependencies(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_window::event::event_reflect

#define KELVRA_WINDOW_EVENT_ENUM_LINK(TYPE, PREFIX, PATH, TABLE, DEPENDENCIES)                               \
  template <>                                                                                                \
  struct kelvra_reflect::TypePath<kelvra_window::event::TYPE>                                                \
      : NamedTypePath<kelvra_window::event::event_reflect::PATH> {};                                         \
  template <>                                                                                                \
  struct kelvra_reflect::Typed<kelvra_window::event::TYPE> {                                                 \
    static const TypeInfo& type_info() { return kelvra_window::event::event_reflect::PREFIX##_type_info(); } \
  };                                                                                                         \
  template <>                                                                                                \
  struct kelvra_reflect::ReflectTableOf<kelvra_window::event::TYPE> {                                        \
    static constexpr const ReflectTable* get() { return &kelvra_window::event::event_reflect::TABLE; }       \
  };                                                                                                         \
  template <>                                                                                                \
  struct kelvra_reflect::FromReflect<kelvra_window::event::TYPE> {                                           \
    static std::optional<kelvra_window::event::TYPE> from_reflect(PartialReflectRef value) {                 \
      return kelvra_window::event::event_reflect::PREFIX##_from_reflect(value);                              \
    }                                                                                                        \
  };                                                                                                         \
  template <>                                                                                                \
  struct kelvra_reflect::GetTypeRegistration<kelvra_window::event::TYPE> {                                   \
    static TypeRegistration get_type_registration() {                                                        \
      return kelvra_window::event::event_reflect::PREFIX##_registration();                                   \
    }                                                                                                        \
    static void register_type_dependencies([[maybe_unused]] TypeRegistry& registry) { DEPENDENCIES; }        \
  };

KELVRA_WINDOW_EVENT_ENUM_LINK(Ime, ime, IME_PATH, IME_TABLE,
                              kelvra_window::event::event_reflect::register_ime_dependencies(registry))
KELVRA_WINDOW_EVENT_ENUM_LINK(
    FileDragAndDrop, file_drag_and_drop, FILE_DRAG_AND_DROP_PATH, FILE_DRAG_AND_DROP_TABLE,
    kelvra_window::event::event_reflect::register_file_drag_and_drop_dependencies(registry))
KELVRA_WINDOW_EVENT_ENUM_LINK(AppLifecycle, app_lifecycle, APP_LIFECYCLE_PATH, APP_LIFECYCLE_TABLE, (void)0)
KELVRA_WINDOW_EVENT_ENUM_LINK(
    WindowEvent, window_event, WINDOW_EVENT_PATH, WINDOW_EVENT_TABLE,
    kelvra_window::event::event_reflect::register_window_event_dependencies(registry))

#undef KELVRA_WINDOW_EVENT_ENUM_LINK
