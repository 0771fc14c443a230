#pragma once

// The `Window` component, module kelvra_window::window: the settings game code wants a window to
// have, a small block of transient state (`internal`) and the one-shot requests in it.
//
// - Every field has its default as the member initialiser; the title defaults to a copy of
//   `DEFAULT_WINDOW_TITLE`, the executable's file stem computed once per process.
// - Copying copies every field, the three strings included.
// - Every `Window` entity also has a `CursorOptions`: inserting a `Window` without one adds
//   `CursorOptions{}`; a given one is kept.
// - Reflection, the debug form ("Window { present_mode: Fifo, mode: Windowed, ... }") and the
//   registration: kelvra_window/reflect/window.hpp.

#include "kelvra_window/window/records.hpp"
#include "kelvra_window/window/settings_enums.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

#include <platform/base/non_zero.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_window::window {

// The title a window has unless told otherwise: the file stem of the running executable (read
// from /proc/self/exe), computed on first use under a once-only guard and then shared read-only.
struct DefaultWindowTitle {
  [[nodiscard]] const std::string& get() const;
  operator const std::string&() const { return get(); }  // NOLINT(google-explicit-constructor)
};
inline constexpr DefaultWindowTitle DEFAULT_WINDOW_TITLE{};

// The title for an executable at `executable`: its file stem (the file name without its last
// extension; a name that starts with a dot and has no other dot whole), invalid UTF-8 replaced by
// U+FFFD; "App" without a path or a stem.
[[nodiscard]] std::string default_window_title_for(const std::optional<std::filesystem::path>& executable);

struct Window {
  PresentMode present_mode = PresentMode::Fifo;
  WindowMode mode = WindowMode::Windowed{};
  WindowPosition position = WindowPosition::Automatic{};
  WindowResolution resolution;
  std::string title = DEFAULT_WINDOW_TITLE.get();
  std::optional<std::string> name;
  CompositeAlphaMode composite_alpha_mode = CompositeAlphaMode::Auto;
  WindowResizeConstraints resize_constraints;
  bool resizable = true;
  EnabledButtons enabled_buttons;
  bool decorations = true;
  bool transparent = false;
  bool focused = true;
  WindowLevel window_level = WindowLevel::Normal;
  // Selector of an existing canvas element to draw into, on platforms that have one.
  std::optional<std::string> canvas;
  bool fit_canvas_to_parent = false;
  bool prevent_default_event_handling = true;
  // Not a setting: requests consumed by the window runner and the cursor position it records.
  InternalWindowState internal;
  bool ime_enabled = false;
  vecmath::Vec2 ime_position{0.0F, 0.0F};
  // Absent leaves the appearance to the operating system.
  std::optional<WindowTheme> window_theme;
  bool visible = true;
  bool skip_taskbar = false;
  bool clip_children = true;
  // How many frames the surface may queue; absent leaves the choice to the renderer.
  std::optional<platform::base::NonZero<std::uint32_t>> desired_maximum_frame_latency;
  bool recognize_pinch_gesture = false;
  bool recognize_rotation_gesture = false;
  bool recognize_doubletap_gesture = false;
  // Present: pan gestures are recognised, with the recogniser's two touch counts.
  std::optional<std::tuple<std::uint8_t, std::uint8_t>> recognize_pan_gesture;
  bool movable_by_window_background = false;
  bool fullsize_content_view = false;
  bool has_shadow = true;
  bool titlebar_shown = true;
  bool titlebar_transparent = false;
  bool titlebar_show_title = true;
  bool titlebar_show_buttons = true;
  bool prefers_home_indicator_hidden = false;
  bool prefers_status_bar_hidden = false;
  ScreenEdge preferred_screen_edges_deferring_system_gestures = ScreenEdge::None;

  // The recorded cursor position in physical pixels as 32-bit floats, when one is recorded and it
  // lies inside the content area (0 <= x < width, 0 <= y < height, compared as doubles; NaN is
  // outside).
  [[nodiscard]] std::optional<vecmath::Vec2> physical_cursor_position() const noexcept;

  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Window>();
  }
};

}  // namespace kelvra_window::window
