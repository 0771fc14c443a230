#pragma once

// The small records of a window's settings, module kelvra_window::window.
//
// - `WindowResolution`: the content area in physical pixels and the scale factor the system
//   reports, with an optional override that takes precedence over it.
// - `WindowResizeConstraints`: the limits of the logical size; `check_constraints` corrects
//   inconsistent limits and warns once per corrected axis.
// - `EnabledButtons`: which of the title bar's minimize, maximize and close buttons are enabled.
// - `InternalWindowState`: one-shot requests of game code to the window runner (each read and
//   cleared in one step by its `take_*` operation), and the cursor position the runner records.
// - `CursorOptions`: a component beside every `Window`: cursor visibility, grab mode, hit test.
//
// All are plain values. Equality is field by field with floats compared as floats, so a record
// holding a NaN is not equal to itself. Debug forms ("WindowResolution { physical_width: 1280, ...
// }") are written through reflection (kelvra_window/reflect/window.hpp), which this header does
// not include.

#include "kelvra_window/window/settings_enums.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_math/compass.hpp>

#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_window::window {

using DebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// The size of a window's content area in physical pixels and its scale factor.
struct WindowResolution {
  std::uint32_t physical_width = 1280;
  std::uint32_t physical_height = 720;
  // Chosen by the application; takes precedence over `scale_factor` when present.
  std::optional<float> scale_factor_override;
  // The factor the operating system reports for the window.
  float scale_factor = 1.0F;

  // The override when present, else the system's factor.
  [[nodiscard]] float effective_scale_factor() const noexcept {
    return scale_factor_override.value_or(scale_factor);
  }
  [[nodiscard]] float width() const noexcept {
    return static_cast<float>(physical_width) / effective_scale_factor();
  }
  [[nodiscard]] float height() const noexcept {
    return static_cast<float>(physical_height) / effective_scale_factor();
  }
  [[nodiscard]] vecmath::Vec2 size() const noexcept { return vecmath::Vec2{width(), height()}; }
  [[nodiscard]] vecmath::UVec2 physical_size() const noexcept {
    return vecmath::UVec2{physical_width, physical_height};
  }

  void set_physical_resolution(std::uint32_t width, std::uint32_t height) noexcept {
    physical_width = width;
    physical_height = height;
  }
  void set_scale_factor(float factor) noexcept { scale_factor = factor; }
  void set_scale_factor_override(std::optional<float> factor) noexcept { scale_factor_override = factor; }

  friend bool operator==(const WindowResolution&, const WindowResolution&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The limits of a window's logical size.
struct WindowResizeConstraints {
  float min_width = 180.0F;
  float min_height = 120.0F;
  float max_width = std::numeric_limits<float>::infinity();
  float max_height = std::numeric_limits<float>::infinity();

  // A corrected copy: each minimum at least 1 (NaN becomes 1), each maximum below its minimum
  // raised to it with a warning ("The given maximum width {} is smaller than the minimum width {}",
  // then the same for the height), target "kelvra_window::window". A NaN maximum stays as it is.
  [[nodiscard]] WindowResizeConstraints check_constraints() const;

  friend bool operator==(const WindowResizeConstraints&, const WindowResizeConstraints&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The title-bar buttons that are enabled.
struct EnabledButtons {
  bool minimize = true;
  bool maximize = true;
  bool close = true;

  friend bool operator==(const EnabledButtons&, const EnabledButtons&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// Requests of game code that the window runner reads and clears when it next applies the window's
// changes, and the cursor position it records.
struct InternalWindowState {
  // Present: minimize (true) or restore from minimized (false).
  std::optional<bool> minimize_request;
  // Present: maximize (true) or restore from maximized (false).
  std::optional<bool> maximize_request;
  // True: start moving the window with the pointer.
  bool drag_move_request = false;
  // Present: start resizing the window with the pointer from this edge or corner.
  std::optional<kelvra_math::CompassOctant> drag_resize_request;
  // The cursor's last position inside the window in physical pixels, from the content area's
  // top-left corner; absent while the cursor is outside.
  std::optional<vecmath::DVec2> physical_cursor_position;

  // Each request read and cleared in one step.
  [[nodiscard]] std::optional<bool> take_minimize_request() noexcept {
    return std::exchange(minimize_request, std::nullopt);
  }
  [[nodiscard]] std::optional<bool> take_maximize_request() noexcept {
    return std::exchange(maximize_request, std::nullopt);
  }
  [[nodiscard]] bool take_move_request() noexcept { return std::exchange(drag_move_request, false); }
  [[nodiscard]] std::optional<kelvra_math::CompassOctant> take_resize_request() noexcept {
    return std::exchange(drag_resize_request, std::nullopt);
  }

  friend bool operator==(const InternalWindowState&, const InternalWindowState&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The cursor settings of one window, a component beside its `Window`.
struct CursorOptions {
  // The cursor is shown while over the window.
  bool visible = true;
  CursorGrabMode grab_mode = CursorGrabMode::None;
  // The window takes part in the system's pointer hit testing; false lets pointer input pass
  // through to what lies behind it.
  bool hit_test = true;

  friend bool operator==(const CursorOptions&, const CursorOptions&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CursorOptions>();
  }
};

}  // namespace kelvra_window::window
