#pragma once

// Reflection of the window settings enums of module kelvra_window::window, each under
// "kelvra_window::window::<name>" (short path and ident: the name), and of the optional window
// theme, "std::Option<kelvra_window::window::WindowTheme>".
//
// - Variants in index order; payload variants are tuple variants of unnamed fields:
//   `WindowMode` Windowed; BorderlessFullscreen(MonitorSelection); Fullscreen(MonitorSelection,
//   VideoModeSelection). `WindowPosition` Automatic; Centered(MonitorSelection); At(IVec2).
//   `MonitorSelection` Current; Primary; Index(usize); Entity(Entity). `VideoModeSelection`
//   Current; Specific(VideoMode). `WindowRef` Primary; Entity(Entity). The unit enums
//   `PresentMode`, `CompositeAlphaMode`, `WindowLevel`, `WindowTheme`, `CursorGrabMode` and
//   `ScreenEdge` as declared in window/settings_enums.hpp.
// - Hash: `PresentMode` and `CompositeAlphaMode` their own (the type, then the variant index);
//   the others the generic enum hash (the type, the variant name and shape, each field's hash),
//   so a `Specific` video mode, which holds a `VideoMode`, has none.
// - Equality: `ScreenEdge` and `WindowRef` the generic enum equality (an enum of the same variant
//   name and shape whose fields compare equal, a dynamic one too); the others their own (a
//   concrete value of the same type only). Debug text: the variant name, a tuple variant's fields'
//   texts in parentheses ("Centered(Primary)"). A clone is a copy.
// - `try_apply` and `from_reflect` go by the source's variant name and field positions. The current
//   variant's name applies the source's fields in place; another name builds that variant with
//   each field converted by its type's `from_reflect` (MissingEnumField ".i", MismatchedTypes to the
//   field type's path), leaving the value unchanged on failure; an unknown name is UnknownVariant,
//   and none in `from_reflect`.
// - Registration: the pointer views, then conversion; `CursorGrabMode` (None) and `WindowRef`
//   (Primary) then their default. Dependencies: `WindowMode` MonitorSelection,
//   VideoModeSelection; `WindowPosition` MonitorSelection, IVec2; `MonitorSelection` usize,
//   Entity; `VideoModeSelection` VideoMode; `WindowRef` Entity. Each enum has a start-up
//   registration node; the optional theme enters as a dependency of the types holding it.
//
// The operations are compiled once, in the library; this header only names them (the optional
// theme's are the core's optional-value operations).

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_window/reflect/monitor.hpp"
#include "kelvra_window/window/settings_enums.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>

#include <optional>

namespace kelvra_window::window::settings_reflect {

inline constexpr kelvra_reflect::NamedPath WINDOW_MODE_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "WindowMode");
inline constexpr kelvra_reflect::NamedPath PRESENT_MODE_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "PresentMode");
inline constexpr kelvra_reflect::NamedPath WINDOW_LEVEL_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "WindowLevel");
inline constexpr kelvra_reflect::NamedPath WINDOW_THEME_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "WindowTheme");
inline constexpr kelvra_reflect::NamedPath CURSOR_GRAB_MODE_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "CursorGrabMode");
inline constexpr kelvra_reflect::NamedPath WINDOW_POSITION_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "WindowPosition");
inline constexpr kelvra_reflect::NamedPath MONITOR_SELECTION_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "MonitorSelection");
inline constexpr kelvra_reflect::NamedPath COMPOSITE_ALPHA_MODE_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "CompositeAlphaMode");
inline constexpr kelvra_reflect::NamedPath VIDEO_MODE_SELECTION_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "VideoModeSelection");
inline constexpr kelvra_reflect::NamedPath SCREEN_EDGE_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "ScreenEdge");
inline constexpr kelvra_reflect::NamedPath WINDOW_REF_PATH =
    KELVRA_NAMED_PATH("kelvra_window::window", "WindowRef");

extern const kelvra_reflect::ReflectTable WINDOW_MODE_TABLE;
extern const kelvra_reflect::ReflectTable PRESENT_MODE_TABLE;
extern const kelvra_reflect::ReflectTable WINDOW_LEVEL_TABLE;
extern const kelvra_reflect::ReflectTable WINDOW_THEME_TABLE;
extern const kelvra_reflect::ReflectTable CURSOR_GRAB_MODE_TABLE;
extern const kelvra_reflect::ReflectTable WINDOW_POSITION_TABLE;
extern const kelvra_reflect::ReflectTable MONITOR_SELECTION_TABLE;
extern const kelvra_reflect::ReflectTable COMPOSITE_ALPHA_MODE_TABLE;
extern const kelvra_reflect::ReflectTable VIDEO_MODE_SELECTION_TABLE;
extern const kelvra_reflect::ReflectTable SCREEN_EDGE_TABLE;
extern const kelvra_reflect::ReflectTable WINDOW_REF_TABLE;

}  // namespace kelvra_window::window::settings_reflect

#define KELVRA_WINDOW_SETTINGS_ENUM_LINK(TYPE, PATH, TABLE)              \
  template <>                                                            \
  struct kelvra_reflect::TypePath<kelvra_window::window::TYPE>           \
      : NamedTypePath<kelvra_window::window::settings_reflect::PATH> {}; \
  KELVRA_REFLECT_LINK(kelvra_window::window::TYPE, kelvra_window::window::settings_reflect::TABLE)

KELVRA_WINDOW_SETTINGS_ENUM_LINK(WindowMode, WINDOW_MODE_PATH, WINDOW_MODE_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(PresentMode, PRESENT_MODE_PATH, PRESENT_MODE_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(WindowLevel, WINDOW_LEVEL_PATH, WINDOW_LEVEL_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(WindowTheme, WINDOW_THEME_PATH, WINDOW_THEME_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(CursorGrabMode, CURSOR_GRAB_MODE_PATH, CURSOR_GRAB_MODE_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(WindowPosition, WINDOW_POSITION_PATH, WINDOW_POSITION_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(MonitorSelection, MONITOR_SELECTION_PATH, MONITOR_SELECTION_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(CompositeAlphaMode, COMPOSITE_ALPHA_MODE_PATH, COMPOSITE_ALPHA_MODE_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(VideoModeSelection, VIDEO_MODE_SELECTION_PATH, VIDEO_MODE_SELECTION_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(ScreenEdge, SCREEN_EDGE_PATH, SCREEN_EDGE_TABLE)
KELVRA_WINDOW_SETTINGS_ENUM_LINK(WindowRef, WINDOW_REF_PATH, WINDOW_REF_TABLE)

#undef KELVRA_WINDOW_SETTINGS_ENUM_LINK
