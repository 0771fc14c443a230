/*
 * Brings the OS window in line with an edited Window component by comparing it field by field with
 * CachedWindow, the copy that was last brought in line. A setter is called where the two differ,
 * for some settings after also asking the OS window for its present state. Requests in the
 * component's internal part, such as maximizing or dragging, are fetched with take_ calls instead
 * of being compared. A size granted at once is fed back through react_to_resize, and at the end
 * the whole component becomes the new cached copy.
 */
#include "kelvra_os_window/converters.hpp"
#include "kelvra_os_window/os_windows.hpp"
#include "kelvra_os_window/state.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_window/reflect/settings_enums.hpp>
#include <platform/log/log.hpp>

#include <cmath>
#include <optional>
#include <variant>

namespace kelvra_os_window::os_windows {

namespace el = platform::event_loop;
using kelvra_ecs::Entity;
using kelvra_window::window::Window;
using kelvra_window::window::WindowMode;

namespace {

// The directions are mapped case by case, so neither enumeration depends on the order of the
// other. A value outside the named ones falls out of the switch and gives none, which makes the
// caller skip the drag.
std::optional<el::ResizeDirection> to_os(kelvra_math::CompassOctant octant) {
  using kelvra_math::CompassOctant;
  switch (octant) {
    case CompassOctant::North:
      return el::ResizeDirection::North;
    case CompassOctant::NorthEast:
      return el::ResizeDirection::NorthEast;
    case CompassOctant::East:
      return el::ResizeDirection::East;
    case CompassOctant::SouthEast:
      return el::ResizeDirection::SouthEast;
    case CompassOctant::South:
      return el::ResizeDirection::South;
    case CompassOctant::SouthWest:
      return el::ResizeDirection::SouthWest;
    case CompassOctant::West:
      return el::ResizeDirection::West;
    case CompassOctant::NorthWest:
      return el::ResizeDirection::NorthWest;
  }
  return std::nullopt;
}

// Normal leaves the switch and shares the final return, which also answers for a value outside the
// enumeration.
el::WindowLevel to_os(kelvra_window::window::WindowLevel level) {
  switch (level) {
    case kelvra_window::window::WindowLevel::AlwaysOnBottom:
      return el::WindowLevel::AlwaysOnBottom;
    case kelvra_window::window::WindowLevel::AlwaysOnTop:
      return el::WindowLevel::AlwaysOnTop;
    case kelvra_window::window::WindowLevel::Normal:
      break;
  }
  return el::WindowLevel::Normal;
}

// Rejects zero, negative, subnormal, infinite and NaN values, so a factor that passes can serve as
// a divisor: 1.25 passes, 0 does not.
bool positive_normal(float value) { return std::isnormal(value) && value > 0.0F; }

// The desired fullscreen state of `mode`, or none to leave the OS window as it is.
std::optional<std::optional<el::Fullscreen>> desired_fullscreen(const WindowMode& mode, el::Window& window,
                                                                const monitors::OsMonitors& monitors) {
  // The outer optional is filled and the inner one empty, which tells the caller to end
  // fullscreen. An empty outer one, as returned below when no video mode is found, means that no
  // call is made.
  if (std::holds_alternative<WindowMode::Windowed>(mode)) return std::optional<el::Fullscreen>{};
  if (const auto* borderless = std::get_if<WindowMode::BorderlessFullscreen>(&mode)) {
    // The result of select_monitor goes in as it is, even when it holds no monitor. This branch
    // needs no video mode and so has no failure path.
    return std::optional<el::Fullscreen>{el::fullscreen::Borderless{
        select_monitor(monitors, window.primary_monitor(), window.current_monitor(), borderless->field0)}};
  }
  const auto& fullscreen = std::get<WindowMode::Fullscreen>(mode);
  const std::optional<el::MonitorHandle> monitor =
      select_monitor(monitors, window.primary_monitor(), window.current_monitor(), fullscreen.field0);
  std::optional<el::VideoMode> video_mode;
  // A missing monitor and a monitor without a matching mode end alike: video_mode stays empty and
  // the warning covers both.
  if (monitor.has_value()) video_mode = get_selected_videomode(*monitor, fullscreen.field1);
  if (!video_mode.has_value()) {
    platform::log::warn(LOG_TARGET, "Could not find valid fullscreen video mode for {} {}",
                        kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(fullscreen.field0)),
                        kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(fullscreen.field1)));
    return std::nullopt;
  }
  return std::optional<el::Fullscreen>{el::fullscreen::Exclusive{std::move(*video_mode)}};
}

}  // namespace

// The order of the steps matters: the size is handled before the position, because
// os_window_position is given the current resolution, and the cache is overwritten last, because
// the comparisons read it.
void changed_windows(
    kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Mut<Window>, kelvra_ecs::Mut<CachedWindow>>,
                      kelvra_ecs::Changed<Window>>
        changed,
    kelvra_ecs::Res<monitors::OsMonitors> monitors,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowResized> window_resized,
    kelvra_ecs::NonSendMarker) {
  const OsWindowsSharedBorrow os_windows;
  for (auto [entity, window, cache] : changed.iter()) {
    const WindowWrapper* wrapper = os_windows->get_window(entity);
    if (wrapper == nullptr) continue;
    el::Window& os_window = **wrapper;
    const Window& now = *window;
    const Window& was = cache->window;

    if (now.title != was.title) os_window.set_title(now.title);

    if (now.mode != was.mode) {
      if (auto desired = desired_fullscreen(now.mode, os_window, *monitors)) {
        // Compared with the real state as well, so a window that is already in the wanted mode is
        // not switched again.
        if (*desired != os_window.fullscreen()) os_window.set_fullscreen(std::move(*desired));
      }
    }

    if (now.resolution != was.resolution) {
      std::uint32_t width = now.resolution.physical_width;
      std::uint32_t height = now.resolution.physical_height;
      // Unusable factors are not computed with: such an override counts as absent, such a base as 1.
      const auto usable_override = [](const std::optional<float>& factor) {
        return factor.has_value() && positive_normal(*factor) ? factor : std::nullopt;
      };
      const float base = positive_normal(now.resolution.scale_factor) ? now.resolution.scale_factor : 1.0F;
      const std::optional<float> old_override = usable_override(was.resolution.scale_factor_override);
      const std::optional<float> new_override = usable_override(now.resolution.scale_factor_override);
      const float old_base =
          positive_normal(was.resolution.scale_factor) ? was.resolution.scale_factor : 1.0F;
      // The size is in physical pixels of the old factor, so it is divided by that and multiplied
      // by the new one: 800 wide, going from no override at base 1 to an override of 1.5, becomes
      // 800 / 1 * 1.5 = 1200. Without an old override the divisor is the present base, so a change
      // of the base alone divides and multiplies by the same number and keeps the size.
      const float old_divisor = old_override.value_or(base);
      const float new_factor = new_override.value_or(base);
      if (new_override.value_or(base) != old_override.value_or(old_base) && !os_window.is_maximized()) {
        const auto rescale = [&](std::uint32_t physical) {
          const float logical = static_cast<float>(physical) / old_divisor;
          // Rounded before narrowing: 333 pixels going from factor 1 to 1.5 give 499.5 and so 500.
          return converters::saturating_float_to_int<std::uint32_t>(
              std::round(double{logical} * double{new_factor}));
        };
        width = rescale(width);
        height = rescale(height);
      }
      if (width != was.resolution.physical_width || height != was.resolution.physical_height) {
        // A returned size is acted on here, and it is that size, not the requested one, which
        // react_to_resize gets. Without one nothing is reported at this point.
        if (auto resized = os_window.request_inner_size(el::PhysicalSize<std::uint32_t>{width, height})) {
          state::react_to_resize(entity, window, resized->width, resized->height, window_resized);
        }
      }
    }

    // An absent position moves nothing. Positions reported by the OS reach the cache in
    // translate_window_event, so they show no difference here and the pointer is not moved to them
    // again.
    if (const auto cursor = window->physical_cursor_position();
        cursor.has_value() && cursor != cache->window.physical_cursor_position()) {
      const el::PhysicalPosition<std::int32_t> target{
          converters::saturating_float_to_int<std::int32_t>(std::round(cursor->x)),
          converters::saturating_float_to_int<std::int32_t>(std::round(cursor->y))};
      if (auto moved = os_window.set_cursor_position(target); !moved.has_value()) {
        platform::log::error(LOG_TARGET, "could not set cursor position: {}", moved.error().to_string());
      }
    }

    // Both names refer to the same objects as the ones above, so whatever react_to_resize did to
    // the window is seen from here on.
    const Window& current = *window;
    const Window& cached = cache->window;
    if (current.decorations != cached.decorations && current.decorations != os_window.is_decorated()) {
      os_window.set_decorations(current.decorations);
    }
    if (current.resizable != cached.resizable && current.resizable != os_window.is_resizable()) {
      os_window.set_resizable(current.resizable);
    }
    // The flags travel as one mask, so a change to one button sends the state of the others too:
    // close and maximize without minimize give CLOSE | MAXIMIZE.
    if (current.enabled_buttons != cached.enabled_buttons) {
      std::uint8_t bits = 0;
      if (current.enabled_buttons.close) bits |= el::WindowButtons::CLOSE;
      if (current.enabled_buttons.minimize) bits |= el::WindowButtons::MINIMIZE;
      if (current.enabled_buttons.maximize) bits |= el::WindowButtons::MAXIMIZE;
      os_window.set_enabled_buttons(el::WindowButtons{bits});
    }
    if (current.resize_constraints != cached.resize_constraints) {
      // The OS gets the checked values, while the component keeps its constraints as they were
      // written.
      const auto constraints = current.resize_constraints.check_constraints();
      os_window.set_min_inner_size(el::LogicalSize<double>{constraints.min_width, constraints.min_height});
      if (std::isfinite(constraints.max_width) && std::isfinite(constraints.max_height)) {
        os_window.set_max_inner_size(el::LogicalSize<double>{constraints.max_width, constraints.max_height});
      }
    }
    if (current.position != cached.position) {
      if (auto target = os_window_position(current.position, current.resolution, *monitors,
                                           os_window.primary_monitor(), os_window.current_monitor())) {
        auto outer = os_window.outer_position();
        // If the outer position cannot be read, the move is made anyway, since nothing shows that
        // the window is already there.
        if (!outer.has_value() || *outer != *target) os_window.set_outer_position(*target);
      }
    }

    // The take_ calls and the transparency reset below need write access, which the const names
    // above do not give.
    Window& edited = window.get_mut();
    if (const auto maximize = edited.internal.take_maximize_request()) os_window.set_maximized(*maximize);
    if (const auto minimize = edited.internal.take_minimize_request()) os_window.set_minimized(*minimize);
    if (edited.internal.take_move_request()) {
      if (auto dragged = os_window.drag_window(); !dragged.has_value()) {
        platform::log::warn(LOG_TARGET,
                            "The window shell returned an error while attempting to drag the window: {}",
                            dragged.error().to_string());
      }
    }
    if (const auto octant = edited.internal.take_resize_request()) {
      if (const auto direction = to_os(*octant)) {
        if (auto dragged = os_window.drag_resize_window(*direction); !dragged.has_value()) {
          platform::log::warn(
              LOG_TARGET, "The window shell returned an error while attempting to drag-resize the window: {}",
              dragged.error().to_string());
        }
      }
    }
    // Gaining focus is passed on, but clearing the field makes no call.
    if (edited.focused && !cached.focused) os_window.focus_window();
    if (edited.window_level != cached.window_level)
      (void)os_window.set_window_level(to_os(edited.window_level));
    if (edited.transparent != cached.transparent) {
      // Put back before the copy at the end, so component and cache agree and the same edit does
      // not warn twice.
      edited.transparent = cached.transparent;
      platform::log::warn(
          LOG_TARGET, "The window shell does not support changing transparency after the window is created");
    }
    if (edited.ime_enabled != cached.ime_enabled) os_window.set_ime_allowed(edited.ime_enabled);
    if (edited.ime_position != cached.ime_position) {
      os_window.set_ime_cursor_area(el::LogicalPosition<double>{edited.ime_position.x, edited.ime_position.y},
                                    el::PhysicalSize<std::uint32_t>{10, 10});
    }
    if (edited.window_theme != cached.window_theme) {
      // An empty theme is a request of its own: it is handed to set_theme and does not skip the
      // call.
      std::optional<el::Theme> theme;
      if (edited.window_theme.has_value()) {
        theme = *edited.window_theme == kelvra_window::window::WindowTheme::Dark ? el::Theme::Dark
                                                                                 : el::Theme::Light;
      }
      os_window.set_theme(theme);
    }
    if (edited.visible != cached.visible) os_window.set_visible(edited.visible);

    // Has to come last: cached refers to this very object, and the comparisons above would find no
    // difference after it.
    cache.get_mut().window = edited;
  }
}

}  // namespace kelvra_os_window::os_windows
