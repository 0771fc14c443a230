#pragma once

// An OS window: the attributes it is made from and the operations on a live one.
//
// Every operation must be called on the thread that runs the event loop. The window object itself
// may be destroyed on any thread; off that thread, the OS window is closed by the loop's next batch.

#include "platform/base/expected.hpp"
#include "platform/event_loop/cursor.hpp"
#include "platform/event_loop/error.hpp"
#include "platform/event_loop/event.hpp"
#include "platform/event_loop/geometry.hpp"
#include "platform/event_loop/monitor.hpp"
#include "platform/event_loop/raw_handle.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform::event_loop {

namespace fullscreen {
// Exclusive fullscreen in one video mode of its monitor.
struct Exclusive {
  VideoMode mode;
  friend bool operator==(const Exclusive&, const Exclusive&) = default;
};
// A borderless window covering a monitor; none lets the platform choose it.
struct Borderless {
  std::optional<MonitorHandle> monitor;
  friend bool operator==(const Borderless&, const Borderless&) = default;
};
}  // namespace fullscreen
using Fullscreen = std::variant<fullscreen::Exclusive, fullscreen::Borderless>;

enum class WindowLevel : std::uint8_t { AlwaysOnBottom, Normal, AlwaysOnTop };

// The title-bar buttons a window offers.
struct WindowButtons {
  enum Bits : std::uint8_t { CLOSE = 1 << 0, MINIMIZE = 1 << 1, MAXIMIZE = 1 << 2 };
  std::uint8_t bits = CLOSE | MINIMIZE | MAXIMIZE;
  friend bool operator==(const WindowButtons&, const WindowButtons&) = default;
};

// The edge or corner a user resize starts from.
enum class ResizeDirection : std::uint8_t {
  East,
  North,
  NorthEast,
  NorthWest,
  South,
  SouthEast,
  SouthWest,
  West
};

// What a window is made from. Fields left at their defaults keep the platform's defaults.
struct WindowAttributes {
  std::string title = "window";
  std::optional<Size> inner_size;  // none: 800 × 600 logical
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  std::optional<Position> position;  // none: the platform places the window
  bool resizable = true;
  WindowButtons enabled_buttons;
  bool decorations = true;
  bool transparent = false;  // this layer always makes opaque windows
  bool visible = true;
  bool active = true;  // takes the focus when shown
  bool maximized = false;
  std::optional<Fullscreen> fullscreen;
  WindowLevel window_level = WindowLevel::Normal;
  std::optional<Theme> preferred_theme;
  bool ime_allowed = false;
  CursorIcon cursor = CursorIcon::Default;
};

// A live OS window. Implemented by the platform layer and by the scripted loop of the tests.
class Window {
 public:
  virtual ~Window() = default;

  [[nodiscard]] virtual WindowId id() const = 0;

  // ---- Handles for the GPU layer ----
  [[nodiscard]] virtual platform::base::Expected<RawWindowHandle, HandleError> raw_window_handle() const = 0;
  [[nodiscard]] virtual platform::base::Expected<RawDisplayHandle, HandleError> raw_display_handle()
      const = 0;

  // ---- Drawing ----
  // Delivers `RedrawRequested` to this window in the loop's next batch (once, however often asked).
  virtual void request_redraw() = 0;
  [[nodiscard]] virtual double scale_factor() const = 0;
  // The platform's theme for the window; none when it does not tell.
  [[nodiscard]] virtual std::optional<Theme> theme() const = 0;
  // Forces a theme, none to follow the system.
  virtual void set_theme(std::optional<Theme> theme) = 0;

  // ---- Title, size and position ----
  virtual void set_title(const std::string& title) = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  [[nodiscard]] virtual PhysicalSize<std::uint32_t> inner_size() const = 0;
  [[nodiscard]] virtual PhysicalSize<std::uint32_t> outer_size() const = 0;
  // Asks for a new inner size; the new size when it took effect at once, else none (a `Resized`
  // event follows when it does).
  virtual std::optional<PhysicalSize<std::uint32_t>> request_inner_size(Size size) = 0;
  virtual void set_min_inner_size(std::optional<Size> size) = 0;
  virtual void set_max_inner_size(std::optional<Size> size) = 0;
  [[nodiscard]] virtual platform::base::Expected<PhysicalPosition<std::int32_t>, Error> inner_position()
      const = 0;
  [[nodiscard]] virtual platform::base::Expected<PhysicalPosition<std::int32_t>, Error> outer_position()
      const = 0;
  virtual void set_outer_position(Position position) = 0;

  // ---- State ----
  virtual void set_visible(bool visible) = 0;
  // None when the platform cannot tell.
  [[nodiscard]] virtual std::optional<bool> is_visible() const = 0;
  virtual void set_resizable(bool resizable) = 0;
  [[nodiscard]] virtual bool is_resizable() const = 0;
  virtual void set_decorations(bool decorations) = 0;
  [[nodiscard]] virtual bool is_decorated() const = 0;
  virtual void set_enabled_buttons(WindowButtons buttons) = 0;
  [[nodiscard]] virtual WindowButtons enabled_buttons() const = 0;
  virtual void set_maximized(bool maximized) = 0;
  [[nodiscard]] virtual bool is_maximized() const = 0;
  virtual void set_minimized(bool minimized) = 0;
  // None when the platform cannot tell.
  [[nodiscard]] virtual std::optional<bool> is_minimized() const = 0;
  virtual void set_fullscreen(std::optional<Fullscreen> fullscreen) = 0;
  [[nodiscard]] virtual std::optional<Fullscreen> fullscreen() const = 0;
  virtual platform::base::Expected<void, Error> set_window_level(WindowLevel level) = 0;
  virtual void focus_window() = 0;
  [[nodiscard]] virtual bool has_focus() const = 0;
  // Starts a move or a resize driven by the user's pointer.
  virtual platform::base::Expected<void, Error> drag_window() = 0;
  virtual platform::base::Expected<void, Error> drag_resize_window(ResizeDirection direction) = 0;

  // ---- Input method ----
  virtual void set_ime_allowed(bool allowed) = 0;
  // The area the input method's candidates avoid: a position and a size.
  virtual void set_ime_cursor_area(Position position, Size size) = 0;

  // ---- Cursor ----
  virtual void set_cursor(CursorIcon icon) = 0;
  virtual void set_cursor_visible(bool visible) = 0;
  virtual platform::base::Expected<void, Error> set_cursor_grab(CursorGrabMode mode) = 0;
  // Whether the window takes mouse input; false lets clicks through.
  virtual platform::base::Expected<void, Error> set_cursor_hittest(bool hittest) = 0;
  virtual platform::base::Expected<void, Error> set_cursor_position(Position position) = 0;

  // ---- Monitors ----
  [[nodiscard]] virtual std::optional<MonitorHandle> current_monitor() const = 0;
  [[nodiscard]] virtual std::optional<MonitorHandle> primary_monitor() const = 0;
};

}  // namespace platform::event_loop
