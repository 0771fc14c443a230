#pragma once

// The window messages of module kelvra_window::event: what the window runner reports about a
// window's life, its cursor, focus, occlusion, scale factor and theme, input-method text, dropped
// files and the application's lifecycle. Plain values; each names the entity that carries (or
// carried) the window's `Window` component. Reflection: kelvra_window/reflect/event.hpp.
//
// - The records compare field by field: entities by their whole value, floats by IEEE comparison
//   (NaN is unequal to itself, +0 equals -0), optional values when both are absent or both present
//   and equal. Their debug text is the record form, "WindowResized { window: 3v1, width: 640.0,
//   height: 360.0 }"; `RequestRedraw` prints its name alone.
// - `Ime` and `FileDragAndDrop` are a std::variant of one struct per variant, in variant order, so
//   the alternative's index is the variant index. File paths are kept as the bytes the operating
//   system gave (any bytes, not only UTF-8) and compare as paths, component by component ("a//b"
//   equals "a/b").
// - `AppLifecycle` is a plain tag.

#include "kelvra_window/window/settings_enums.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_window::event {

using EventDebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;
using kelvra_window::window::WindowTheme;

// ---- Window lifecycle ----

// The runner created the operating-system window of this window entity.
struct WindowCreated {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const WindowCreated&, const WindowCreated&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The window's inner size changed; `width` and `height` in logical pixels (the physical size
// divided by the window's effective scale factor).
struct WindowResized {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  float width = 0.0F;
  float height = 0.0F;

  friend bool operator==(const WindowResized&, const WindowResized&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The operating system moved the window; `position` in physical pixels.
struct WindowMoved {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  vecmath::IVec2 position{0, 0};

  friend bool operator==(const WindowMoved&, const WindowMoved&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The operating system asked to close the window.
struct WindowCloseRequested {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const WindowCloseRequested&, const WindowCloseRequested&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The window is being closed: it is marked for closing, or the app is exiting.
struct WindowClosing {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const WindowClosing&, const WindowClosing&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The window's `Window` component is gone and its operating-system window removed; the entity
// itself may no longer exist.
struct WindowClosed {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const WindowClosed&, const WindowClosed&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The operating system reported the window destroyed.
struct WindowDestroyed {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const WindowDestroyed&, const WindowDestroyed&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// A request for another redraw. Any two are equal.
struct RequestRedraw {
  friend constexpr bool operator==(const RequestRedraw&, const RequestRedraw&) { return true; }
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// ---- Cursor, focus, occlusion, scale and theme ----

// The cursor moved over the window. `position` in logical pixels; `delta` the logical movement
// since the window's previous cursor position, absent when there was none.
struct CursorMoved {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  vecmath::Vec2 position{0.0F, 0.0F};
  std::optional<vecmath::Vec2> delta;

  friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The cursor entered the window.
struct CursorEntered {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const CursorEntered&, const CursorEntered&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The cursor left the window.
struct CursorLeft {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const CursorLeft&, const CursorLeft&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The window gained (true) or lost (false) focus.
struct WindowFocused {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  bool focused = false;

  friend bool operator==(const WindowFocused&, const WindowFocused&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The window became occluded (true) or visible again (false).
struct WindowOccluded {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  bool occluded = false;

  friend bool operator==(const WindowOccluded&, const WindowOccluded&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The window's effective scale factor changed; `scale_factor` as the operating system reported it.
struct WindowScaleFactorChanged {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  double scale_factor = 0.0;

  friend bool operator==(const WindowScaleFactorChanged&, const WindowScaleFactorChanged&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The operating system reported a scale factor for the window, changed or not.
struct WindowBackendScaleFactorChanged {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  double scale_factor = 0.0;

  friend bool operator==(const WindowBackendScaleFactorChanged&,
                         const WindowBackendScaleFactorChanged&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The operating system's theme for the window changed.
struct WindowThemeChanged {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  WindowTheme theme = WindowTheme::Light;

  friend bool operator==(const WindowThemeChanged&, const WindowThemeChanged&) = default;
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// ---- Input method ----

namespace ime {

// The pre-edit cursor: a pair of byte positions in the pre-edit text, as the runner got them.
using PreeditCursor = std::optional<std::tuple<std::size_t, std::size_t>>;

// The input method's composition text for the window.
struct Preedit {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  std::string value;
  PreeditCursor cursor;

  friend bool operator==(const Preedit&, const Preedit&) = default;
};
// Text the input method commits to the window.
struct Commit {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  std::string value;

  friend bool operator==(const Commit&, const Commit&) = default;
};
// The input method was switched on for the window.
struct Enabled {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const Enabled&, const Enabled&) = default;
};
// The input method was switched off for the window.
struct Disabled {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const Disabled&, const Disabled&) = default;
};

}  // namespace ime

// What the input method does in a window. Equal when the variants and their fields are; the debug
// text is the variant's record form, "Commit { window: 3v1, value: \"a\" }".
struct Ime : std::variant<ime::Preedit, ime::Commit, ime::Enabled, ime::Disabled> {
  using Preedit = ime::Preedit;
  using Commit = ime::Commit;
  using Enabled = ime::Enabled;
  using Disabled = ime::Disabled;
  using variant::variant;

  friend bool operator==(const Ime& a, const Ime& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// ---- File drag and drop ----

namespace file_drag_and_drop {

// A file was dropped on the window.
struct DroppedFile {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  std::filesystem::path path_buf;

  // Same window and the same path, component by component.
  friend bool operator==(const DroppedFile& a, const DroppedFile& b);
};
// A file is being dragged over the window.
struct HoveredFile {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  std::filesystem::path path_buf;

  friend bool operator==(const HoveredFile& a, const HoveredFile& b);
};
// The file that was hovering is no longer over the window.
struct HoveredFileCanceled {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const HoveredFileCanceled&, const HoveredFileCanceled&) = default;
};

}  // namespace file_drag_and_drop

// Files dragged over or dropped on a window. The debug text is the variant's record form with
// `window` then `path_buf`, the path quoted with its invalid bytes escaped.
struct FileDragAndDrop : std::variant<file_drag_and_drop::DroppedFile, file_drag_and_drop::HoveredFile,
                                      file_drag_and_drop::HoveredFileCanceled> {
  using DroppedFile = file_drag_and_drop::DroppedFile;
  using HoveredFile = file_drag_and_drop::HoveredFile;
  using HoveredFileCanceled = file_drag_and_drop::HoveredFileCanceled;
  using variant::variant;

  friend bool operator==(const FileDragAndDrop& a, const FileDragAndDrop& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// ---- Application lifecycle ----

// The application's lifecycle state; the value is the variant index.
enum class AppLifecycle : std::uint8_t {
  Idle = 0,
  Running = 1,
  WillSuspend = 2,
  Suspended = 3,
  WillResume = 4
};

}  // namespace kelvra_window::event
