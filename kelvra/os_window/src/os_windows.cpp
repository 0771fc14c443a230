/*
 * Turns window entities into OS windows and keeps the thread's record of which entity owns which
 * window. Creation translates the window component into attributes, opens the window hidden,
 * prepares accessibility, shows it, and then writes the theme and scale factor the OS reports back
 * into the component. The record is thread-local and reached through borrow objects that panic on
 * conflicting use. Helpers choose monitors, video modes and positions, and replace scale factors
 * that would break the arithmetic.
 */
#include "kelvra_os_window/os_windows.hpp"

#include "kelvra_os_window/accessibility/adapter.hpp"
#include "kelvra_os_window/converters.hpp"
#include "kelvra_os_window/system.hpp"

#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/reflect/settings_enums.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_os_window::os_windows {

namespace el = platform::event_loop;
using kelvra_ecs::Entity;
using kelvra_window::raw_handle::RawHandleWrapper;
using kelvra_window::raw_handle::RawHandleWrapperHolder;
using kelvra_window::window::CursorGrabMode;
using kelvra_window::window::CursorOptions;
using kelvra_window::window::MonitorSelection;
using kelvra_window::window::VideoModeSelection;
using kelvra_window::window::Window;
using kelvra_window::window::WindowMode;
using kelvra_window::window::WindowPosition;
using kelvra_window::window::WindowResolution;

namespace {

// The window record with its borrow state. The borrow types keep one rule: while `exclusive` is
// set, `shared` is 0, and while `shared` is above 0, `exclusive` is false.
struct OsWindowsCell {
  OsWindows windows;
  bool exclusive = false;
  std::size_t shared = 0;
};

// The thread's own: it ends with its thread.
PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
thread_local OsWindowsCell OS_WINDOWS;
PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END

// Also as the 32-bit float the window keeps.
bool positive_normal(double value) {
  // Both widths are tested because a value can be normal as a double and not as a float: 1e-40
  // passes the first test but is subnormal in 32 bits, and so is refused.
  return std::isnormal(value) && value > 0.0 && std::isnormal(static_cast<float>(value));
}

// Replaces the scale factors of one window that cannot be computed with, warning once.
class ScaleFactorGuard {
 public:
  explicit ScaleFactorGuard(Entity entity) : entity_(entity) {}

  // Falls back to 1, which leaves sizes unchanged when multiplied or divided by it.
  double os_factor(double factor) {
    if (positive_normal(factor)) return factor;
    warn(factor);
    return 1.0;
  }
  // An absent override is valid and passes through silently. An unusable one becomes absent, so
  // the base factor applies instead of a made-up override.
  std::optional<float> override_factor(std::optional<float> factor) {
    if (!factor.has_value() || (std::isnormal(*factor) && *factor > 0.0F)) return factor;
    warn(*factor);
    return std::nullopt;
  }
  // Whether building the window's attributes has warned about `resolution` already.
  static bool warns_about(const WindowResolution& resolution) {
    // Has to accept the same values as `usable` below, or a window would be warned about twice or
    // not at all.
    const auto usable = [](float factor) { return std::isnormal(factor) && factor > 0.0F; };
    return (resolution.scale_factor_override.has_value() && !usable(*resolution.scale_factor_override)) ||
           !usable(resolution.scale_factor);
  }
  void mark_warned() { warned_ = true; }
  // `resolution` with an unusable override dropped and an unusable base factor set to 1.
  WindowResolution usable(WindowResolution resolution) {
    // The override is checked first, so when both factors are unusable the one warning names the
    // override.
    resolution.scale_factor_override = override_factor(resolution.scale_factor_override);
    resolution.scale_factor = static_cast<float>(os_factor(resolution.scale_factor));
    return resolution;
  }

 private:
  void warn(double factor) {
    if (warned_) return;
    // Shared by the override and base checks, so one guard logs at most one warning however many
    // factors it replaces.
    warned_ = true;
    platform::log::warn(LOG_TARGET, "Ignoring the scale factor {} of window {}: not a positive normal number",
                        factor, entity_);
  }

  Entity entity_;
  bool warned_ = false;
};

// Finds the top-left corner that centres the window on `monitor`, in physical pixels. For a
// 1280x720 window with factor 1 on a 1920x1080 monitor at (1920, 0), the gaps are 640 and 360, so
// the result is (2240, 180).
std::optional<el::PhysicalPosition<std::int32_t>> centered_position(const WindowResolution& resolution,
                                                                    const el::MonitorHandle& monitor) {
  // This is the factor the window would have on the target monitor, which can differ from the one
  // its current size was computed with. An override wins over the monitor's own factor, and an
  // unusable monitor factor counts as 1.
  const double s = resolution.scale_factor_override.has_value()
                       ? static_cast<double>(*resolution.scale_factor_override)
                       : (positive_normal(monitor.scale_factor) ? monitor.scale_factor : 1.0);
  const float effective = resolution.effective_scale_factor();
  const float logical_width = static_cast<float>(resolution.physical_width) / effective;
  const float logical_height = static_cast<float>(resolution.physical_height) / effective;
  // The size is taken back to logical units and scaled for the target: 1280 pixels at factor 1
  // become 2560 on a monitor with factor 2.
  const auto width =
      converters::saturating_float_to_int<std::uint32_t>(std::round(double{logical_width} * s));
  const auto height =
      converters::saturating_float_to_int<std::uint32_t>(std::round(double{logical_height} * s));
  // The sizes are unsigned, so subtracting a larger window would wrap around. A window wider than
  // the monitor gets a gap of 0 and starts at the monitor's left edge.
  const double gap_x = monitor.size.width > width ? double(monitor.size.width - width) : 0.0;
  const double gap_y = monitor.size.height > height ? double(monitor.size.height - height) : 0.0;
  const double x = std::round(gap_x / 2.0 + monitor.position.x);
  const double y = std::round(gap_y / 2.0 + monitor.position.y);
  return el::PhysicalPosition<std::int32_t>{converters::saturating_float_to_int<std::int32_t>(x),
                                            converters::saturating_float_to_int<std::int32_t>(y)};
}

el::CursorGrabMode to_os(CursorGrabMode mode) {
  switch (mode) {
    case CursorGrabMode::Confined:
      return el::CursorGrabMode::Confined;
    case CursorGrabMode::Locked:
      return el::CursorGrabMode::Locked;
    case CursorGrabMode::None:
      break;
  }
  return el::CursorGrabMode::None;
}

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

// Goes through logical units and back at the same factor, rounding away the float error: 1280 at
// 1.5 is about 853.33 logical and comes back as 1280. `s` must not be zero; the caller passes an
// override that `ScaleFactorGuard` has already checked.
std::uint32_t scaled_size(std::uint32_t physical, float s) {
  const float logical = static_cast<float>(physical) / s;
  return converters::saturating_float_to_int<std::uint32_t>(std::round(double{logical} * double{s}));
}

}  // namespace

std::string DisplayInfo::to_string() const {
  // A missing refresh rate prints as 0.000. The remainder is padded to three digits, so 60005
  // millihertz reads 60.005 and not 60.5.
  const std::uint32_t millihertz = refresh_rate_millihertz.value_or(0);
  return fmt::format(
      "Display information:  Window physical resolution: {}x{}  Window logical resolution: {}x{}  Monitor "
      "name: {}  "
      "Scale factor: {}  Refresh rate (Hz): {}.{:03}",
      window_physical_width, window_physical_height, window_logical_width, window_logical_height,
      monitor_name.value_or(""), scale_factor.value_or(0.0), millihertz / 1000, millihertz % 1000);
}

// Takes the thread's record for changing it, which requires that no other borrow of either kind is
// alive on this thread. A nested borrow panics instead of waiting, so keep the object's scope
// short and do not call code that borrows again.
OsWindowsBorrow::OsWindowsBorrow() : windows_(&OS_WINDOWS.windows) {
  if (OS_WINDOWS.exclusive || OS_WINDOWS.shared != 0)
    platform::base::panic("the OS windows are already borrowed");
  OS_WINDOWS.exclusive = true;
}

OsWindowsBorrow::~OsWindowsBorrow() { OS_WINDOWS.exclusive = false; }

// Several shared borrows may overlap. The count, lowered again by the destructor, is what stops an
// exclusive borrow while any of them lives.
OsWindowsSharedBorrow::OsWindowsSharedBorrow() : windows_(&OS_WINDOWS.windows) {
  if (OS_WINDOWS.exclusive) platform::base::panic("the OS windows are already borrowed exclusively");
  ++OS_WINDOWS.shared;
}

OsWindowsSharedBorrow::~OsWindowsSharedBorrow() { --OS_WINDOWS.shared; }

// Needs both the entity's id and the window stored under that id; null means that one of them is
// missing. The pointer refers into the record, so it must not be used after the window is removed.
const WindowWrapper* OsWindows::get_window(Entity entity) const {
  const auto id = entity_to_window_id.find(entity);
  if (id == entity_to_window_id.end()) return nullptr;
  const auto window = windows.find(id->second);
  return window == windows.end() ? nullptr : &window->second;
}

std::optional<Entity> OsWindows::get_window_entity(el::WindowId id) const {
  const auto found = window_id_to_entity.find(id);
  if (found == window_id_to_entity.end()) return std::nullopt;
  return found->second;
}

// Forgets the entity in both directions and hands the window to the caller, who then decides how
// long it lives. An unknown entity changes nothing and gives an empty result.
std::optional<WindowWrapper> OsWindows::remove_window(Entity entity) {
  const auto id = entity_to_window_id.find(entity);
  if (id == entity_to_window_id.end()) return std::nullopt;
  // Copied out because erasing the entry invalidates the iterator, while the id is still needed
  // for the other two maps.
  const el::WindowId window_id = id->second;
  entity_to_window_id.erase(id);
  window_id_to_entity.erase(window_id);
  const auto window = windows.find(window_id);
  if (window == windows.end()) return std::nullopt;
  WindowWrapper removed = std::move(window->second);
  windows.erase(window);
  return removed;
}

// Resolves a selection to a handle, or to nothing when it names no known monitor. `primary` and
// `current` come from the caller; an index or entity is looked up in the stored monitor list.
std::optional<el::MonitorHandle> select_monitor(const monitors::OsMonitors& monitors,
                                                std::optional<el::MonitorHandle> primary,
                                                std::optional<el::MonitorHandle> current,
                                                const MonitorSelection& selection) {
  return std::visit(
      [&](const auto& chosen) -> std::optional<el::MonitorHandle> {
        using S = std::decay_t<decltype(chosen)>;
        // Callers that are still creating a window have no current monitor and pass none, so this
        // choice warns and gives an empty result there.
        if constexpr (std::is_same_v<S, MonitorSelection::Current>) {
          if (!current.has_value()) {
            platform::log::warn(
                LOG_TARGET,
                "Can't select current monitor on window creation or cannot find current monitor!");
          }
          return current;
        } else if constexpr (std::is_same_v<S, MonitorSelection::Primary>) {
          return primary;
        } else if constexpr (std::is_same_v<S, MonitorSelection::Index>) {
          // The index counts positions in the stored list, not an OS number. Removing a monitor
          // shifts the later ones down: after entry 0 goes, index 1 means what was index 2.
          if (chosen.field0 < monitors.monitors.size()) return monitors.monitors[chosen.field0].first;
          return std::nullopt;
        } else {
          for (const auto& [handle, entity] : monitors.monitors) {
            if (entity == chosen.field0) return handle;
          }
          return std::nullopt;
        }
      },
      static_cast<const MonitorSelection::variant&>(selection));
}

// An empty result means no position is requested, which happens for automatic placement and when
// the monitor to centre on cannot be found.
std::optional<el::PhysicalPosition<std::int32_t>> os_window_position(
    const WindowPosition& position, const WindowResolution& resolution, const monitors::OsMonitors& monitors,
    std::optional<el::MonitorHandle> primary, std::optional<el::MonitorHandle> current) {
  // An explicit position is used as it stands, without scaling or a check that it lies on a
  // monitor.
  if (const auto* at = std::get_if<WindowPosition::At>(&position)) {
    return el::PhysicalPosition<std::int32_t>{at->field0.x, at->field0.y};
  }
  const auto* centered = std::get_if<WindowPosition::Centered>(&position);
  if (centered == nullptr) return std::nullopt;
  const std::optional<el::MonitorHandle> monitor =
      select_monitor(monitors, std::move(primary), std::move(current), centered->field0);
  if (!monitor.has_value()) {
    platform::log::warn(LOG_TARGET, "Couldn't get monitor selected with: {}",
                        kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(centered->field0)));
    return std::nullopt;
  }
  return centered_position(resolution, *monitor);
}

// Looks for the listed mode that matches the monitor's present size and refresh rate. Without a
// known refresh rate there is nothing to match, so the result is empty.
std::optional<el::VideoMode> get_current_videomode(const el::MonitorHandle& monitor) {
  if (!monitor.refresh_rate_millihertz.has_value()) return std::nullopt;
  std::optional<el::VideoMode> best;
  for (const el::VideoMode& mode : monitor.video_modes) {
    if (mode.size != monitor.size || mode.refresh_rate_millihertz != *monitor.refresh_rate_millihertz)
      continue;
    // The greatest bit depth wins, and a later mode replaces an equal one: of depths 24, 30 and
    // 30, the last is returned.
    if (!best.has_value() || mode.bit_depth >= best->bit_depth) best = mode;
  }
  return best;
}

std::optional<el::VideoMode> get_selected_videomode(const el::MonitorHandle& monitor,
                                                    const VideoModeSelection& selection) {
  const auto* specific = std::get_if<VideoModeSelection::Specific>(&selection);
  // A selection other than a specific mode means the monitor's current one.
  if (specific == nullptr) return get_current_videomode(monitor);
  const kelvra_window::monitor::VideoMode& wanted = specific->field0;
  for (const el::VideoMode& mode : monitor.video_modes) {
    // Size, rate and depth must match exactly, with no nearest match: a request for 60000
    // millihertz does not accept a mode of 59940. A miss gives an empty result and does not fall
    // back to the current mode.
    if (mode.size.width == wanted.physical_size.x && mode.size.height == wanted.physical_size.y &&
        mode.refresh_rate_millihertz == wanted.refresh_rate_millihertz &&
        mode.bit_depth == wanted.bit_depth) {
      return mode;
    }
  }
  return std::nullopt;
}

// Tries the requested grab and, if the OS refuses it, the other kind of grab: Confined falls back
// to Locked and Locked to Confined. Success may therefore leave the cursor in a different mode
// than requested. Releasing the cursor has no substitute and is tried once.
platform::base::Expected<void, el::Error> attempt_grab(el::Window& window, CursorGrabMode grab_mode) {
  const el::CursorGrabMode first = to_os(grab_mode);
  auto result = window.set_cursor_grab(first);
  if (result.has_value()) return result;
  if (grab_mode != CursorGrabMode::None) {
    const el::CursorGrabMode second =
        grab_mode == CursorGrabMode::Confined ? el::CursorGrabMode::Locked : el::CursorGrabMode::Confined;
    result = window.set_cursor_grab(second);
    if (result.has_value()) return result;
  }
  // After two failed attempts, the logged and returned error is that of the second.
  platform::log::error(LOG_TARGET, "Unable to {} cursor: {}",
                       grab_mode == CursorGrabMode::None ? "ungrab" : "grab", result.error().to_string());
  return result;
}

platform::base::Expected<RawHandleWrapper, el::HandleError> make_raw_handle_wrapper(
    const WindowWrapper& window) {
  // This shared pointer travels inside the wrapper next to the raw handles, which carry no
  // ownership themselves.
  std::shared_ptr<const void> share = window.share();
  auto window_handle = window->raw_window_handle();
  // Either handle can fail on its own, and the first error is returned, so a wrapper is not built
  // with half its handles.
  if (!window_handle.has_value()) return platform::base::Unexpected(window_handle.error());
  auto display_handle = window->raw_display_handle();
  if (!display_handle.has_value()) return platform::base::Unexpected(display_handle.error());
  return RawHandleWrapper(std::move(share),
                          kelvra_window::raw_handle::RawWindowHandle{window_handle->xlib_window},
                          kelvra_window::raw_handle::RawDisplayHandle{display_handle->xlib_display});
}

// Translates the window component into creation attributes without changing the component. Size
// and position are set in windowed mode; the fullscreen modes choose a monitor instead.
el::WindowAttributes window_attributes(Entity entity, const Window& window,
                                       const monitors::OsMonitors& monitors,
                                       const std::optional<el::MonitorHandle>& primary) {
  ScaleFactorGuard guard(entity);
  // Everything below uses this cleaned copy, because the size calculations divide by its factors.
  const WindowResolution resolution = guard.usable(window.resolution);

  el::WindowAttributes attributes;
  // `create_window` applies the requested visibility later, once accessibility has been prepared.
  // Creating it visible would show the window too early.
  attributes.visible = false;
  std::optional<el::MonitorHandle> selected;

  if (std::holds_alternative<WindowMode::Windowed>(window.mode)) {
    // No window exists yet, so there is no current monitor to offer.
    if (auto position = os_window_position(window.position, resolution, monitors, primary, std::nullopt)) {
      attributes.position = *position;
    }
    // With an override the size is given in physical pixels, so the OS factor does not alter it.
    // Otherwise it is given in logical units, leaving the conversion to the factor the OS applies.
    if (resolution.scale_factor_override.has_value()) {
      const float s = *resolution.scale_factor_override;
      attributes.inner_size = el::PhysicalSize<std::uint32_t>{scaled_size(resolution.physical_width, s),
                                                              scaled_size(resolution.physical_height, s)};
    } else {
      attributes.inner_size = el::LogicalSize<double>{
          double{static_cast<float>(resolution.physical_width) / resolution.scale_factor},
          double{static_cast<float>(resolution.physical_height) / resolution.scale_factor}};
    }
  } else if (const auto* borderless = std::get_if<WindowMode::BorderlessFullscreen>(&window.mode)) {
    selected = select_monitor(monitors, primary, std::nullopt, borderless->field0);
    // An empty selection is passed on, so the window still asks for borderless fullscreen without
    // naming a monitor.
    attributes.fullscreen = el::fullscreen::Borderless{selected};
  } else if (const auto* fullscreen = std::get_if<WindowMode::Fullscreen>(&window.mode)) {
    selected = select_monitor(monitors, primary, std::nullopt, fullscreen->field0);
    std::optional<el::VideoMode> mode;
    // If the monitor or the mode is missing, the fullscreen attribute stays unset and creation
    // goes on after the warning, without a requested size or position either.
    if (selected.has_value()) mode = get_selected_videomode(*selected, fullscreen->field1);
    if (mode.has_value()) {
      attributes.fullscreen = el::fullscreen::Exclusive{std::move(*mode)};
    } else {
      platform::log::warn(
          LOG_TARGET, "Could not find valid fullscreen video mode for {} {}",
          kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(fullscreen->field0)),
          kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(fullscreen->field1)));
    }
  }

  attributes.resizable = window.resizable;
  std::uint8_t buttons = 0;
  if (window.enabled_buttons.close) buttons |= el::WindowButtons::CLOSE;
  if (window.enabled_buttons.minimize) buttons |= el::WindowButtons::MINIMIZE;
  if (window.enabled_buttons.maximize) buttons |= el::WindowButtons::MAXIMIZE;
  attributes.enabled_buttons = el::WindowButtons{buttons};
  attributes.decorations = window.decorations;
  attributes.transparent = window.transparent;
  attributes.active = window.focused;
  attributes.window_level = to_os(window.window_level);
  // With no theme in the component, the preference is left unset.
  if (window.window_theme.has_value()) {
    attributes.preferred_theme =
        *window.window_theme == kelvra_window::window::WindowTheme::Dark ? el::Theme::Dark : el::Theme::Light;
  }

  DisplayInfo info;
  info.window_physical_width = resolution.physical_width;
  info.window_physical_height = resolution.physical_height;
  info.window_logical_width = resolution.width();
  info.window_logical_height = resolution.height();
  // In windowed mode no monitor is selected, so the log line shows an empty name and zeros for
  // scale and refresh rate.
  if (selected.has_value()) {
    info.monitor_name = selected->name;
    info.scale_factor = selected->scale_factor;
    info.refresh_rate_millihertz = selected->refresh_rate_millihertz;
  }
  platform::log::debug(LOG_TARGET, "{}", info.to_string());

  const kelvra_window::window::WindowResizeConstraints constraints =
      window.resize_constraints.check_constraints();
  attributes.min_inner_size = el::LogicalSize<double>{constraints.min_width, constraints.min_height};
  // The maximum is set as a pair: if either side is infinite, for example 800 wide with unlimited
  // height, no maximum is requested.
  if (std::isfinite(constraints.max_width) && std::isfinite(constraints.max_height)) {
    attributes.max_inner_size = el::LogicalSize<double>{constraints.max_width, constraints.max_height};
  }
  attributes.title = window.title;
  return attributes;
}

// Opens the OS window, applies the settings that need a live window, and records it last. If the
// OS refuses the window, the record is untouched and the error goes to the caller. Failures to
// grab the cursor or set its hit test are logged and do not undo the creation.
platform::base::Expected<const WindowWrapper*, el::Error> OsWindows::create_window(
    el::ActiveEventLoop& event_loop, Entity entity, const Window& window, const CursorOptions& cursor_options,
    accessibility::AccessibilityAdapters& adapters, accessibility::OsActionRequestHandlers& handlers,
    const kelvra_a11y::AccessibilityRequested& accessibility_requested,
    const monitors::OsMonitors& monitors) {
  auto created =
      event_loop.create_window(window_attributes(entity, window, monitors, event_loop.primary_monitor()));
  if (!created.has_value()) return platform::base::Unexpected(std::move(created.error()));
  std::unique_ptr<el::Window> os_window = std::move(*created);

  // The adapter must exist before the OS first shows the window.
  accessibility::prepare_accessibility_for_window(event_loop, *os_window, entity, window.title,
                                                  accessibility_requested, adapters, handlers);
  os_window->set_visible(window.visible);
  // The result can be dropped because `attempt_grab` logs its own failure.
  if (cursor_options.grab_mode != CursorGrabMode::None)
    (void)attempt_grab(*os_window, cursor_options.grab_mode);
  os_window->set_cursor_visible(cursor_options.visible);
  if (!cursor_options.hit_test) {
    if (auto hit = os_window->set_cursor_hittest(false); !hit.has_value()) {
      platform::log::warn(LOG_TARGET, "Could not set cursor hit test for window {}: {}", window.title,
                          hit.error().to_string());
    }
  }

  // The id is read before the window is moved into its wrapper. The three maps are then filled
  // together, since lookups by entity go through the id.
  const el::WindowId id = os_window->id();
  entity_to_window_id.insert_or_assign(entity, id);
  window_id_to_entity.insert_or_assign(id, entity);
  windows.insert_or_assign(id, WindowWrapper(std::move(os_window)));
  return &windows.at(id);
}

// Opens an OS window for newly added window components that have none yet, then completes their
// entities and announces them. A refused primary window is returned as an error; any other refusal
// panics.
platform::base::Expected<void, el::Error> create_windows(el::ActiveEventLoop& event_loop, kelvra_ecs::World& world) {
  using NewWindows =
      kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Mut<Window>, const CursorOptions&,
                                   kelvra_ecs::Option<const RawHandleWrapperHolder&>,
                                   kelvra_ecs::Has<kelvra_window::window::PrimaryWindow>>,
                        kelvra_ecs::Added<Window>>;
  kelvra_ecs::SystemState<
      kelvra_ecs::Commands, NewWindows, kelvra_ecs::MessageWriter<kelvra_window::event::WindowCreated>,
      kelvra_ecs::ResMut<accessibility::OsActionRequestHandlers>,
      kelvra_ecs::Res<kelvra_a11y::AccessibilityRequested>, kelvra_ecs::Res<monitors::OsMonitors>>
      state(world);
  std::optional<el::Error> primary_refused;
  {
    // This scope ends the borrows before the queued commands are applied. Code run by those
    // commands could otherwise meet a record that is still exclusively borrowed, which panics.
    auto [commands, new_windows, created, handlers, requested, monitors] = state.get(world);
    const OsWindowsBorrow os_windows;
    const accessibility::AccessibilityAdaptersBorrow adapters;
    for (auto [entity, window, cursor_options, holder, primary] : new_windows.iter()) {
      // A component that was removed and added again counts as added, though its entity may still
      // own a window.
      if (os_windows->get_window(entity) != nullptr) continue;
      platform::log::info(system::LOG_TARGET, "Creating new window {} ({})", window->title, entity);
      // The change is marked by hand because the handlers are passed below in a way that bypasses
      // change detection.
      handlers.set_changed();
      // One warning per window: creation has warned already when the window's own factors are unusable.
      ScaleFactorGuard guard(entity);
      if (ScaleFactorGuard::warns_about(window->resolution)) guard.mark_warned();
      auto made = os_windows->create_window(event_loop, entity, *window, cursor_options, *adapters,
                                            handlers.bypass_change_detection(), *requested, *monitors);
      if (!made.has_value()) {
        // Without its primary window the app has nothing to show: the caller ends it.
        if (primary) {
          primary_refused = std::move(made.error());
          // Leaves the loop but not the function: windows made before this one still get their
          // commands applied before the error is returned.
          break;
        }
        platform::base::panic(fmt::format("the OS refused to create a window: {}", made.error().to_string()));
      }
      const WindowWrapper& wrapper = **made;

      Window& settings = window.get_mut();
      if (const std::optional<el::Theme> theme = wrapper->theme()) {
        settings.window_theme = *theme == el::Theme::Dark ? kelvra_window::window::WindowTheme::Dark
                                                          : kelvra_window::window::WindowTheme::Light;
      }
      // The OS may report an unusable factor too, and it is replaced by 1 before it reaches the
      // component.
      const auto factor = static_cast<float>(guard.os_factor(wrapper->scale_factor()));
      settings.resolution.scale_factor = factor;
      // The stored physical size is multiplied by the reported factor: a width of 1280 becomes
      // 2560 at factor 2.
      settings.resolution.physical_width = converters::saturating_float_to_int<std::uint32_t>(
          static_cast<float>(settings.resolution.physical_width) * factor);
      settings.resolution.physical_height = converters::saturating_float_to_int<std::uint32_t>(
          static_cast<float>(settings.resolution.physical_height) * factor);

      // The cached window is copied after the theme, factor and size are written back, so it
      // starts equal to the component. Copying it earlier would make those values look like later
      // changes.
      commands.entity(entity).insert(kelvra_ecs::bundle(
          CachedWindow{settings}, CachedCursorOptions{cursor_options}, system::OsWindowPressedKeys{}));
      // Without raw handles the window stays open and is still announced; its entity just gets no
      // handle component.
      if (auto handles = make_raw_handle_wrapper(wrapper); handles.has_value()) {
        // The component gets a copy first, because the holder below takes the original by move.
        commands.entity(entity).insert(RawHandleWrapper(*handles));
        if (holder != nullptr) {
          // Copies of a holder share its slot.
          RawHandleWrapperHolder slot = *holder;
          slot.set(std::move(*handles));
        }
      }
      created.write(kelvra_window::event::WindowCreated{entity});
    }
  }
  // Inserts the queued components into the world. This comes before the error return, so windows
  // that did open are complete even when the primary one was refused.
  state.apply(world);
  if (primary_refused.has_value()) return platform::base::Unexpected(std::move(*primary_refused));
  return {};
}

}  // namespace kelvra_os_window::os_windows
