#pragma once
// The OS windows of the window entities, module kelvra_os_window::os_windows.
//
// - `WindowWrapper`: a shared handle to one OS window; the OS window is destroyed with its last
//   share (the registry's, those inside `RawHandleWrapper`s, the one a closing window keeps for a
//   frame).
// - `OsWindows`: the main thread's registry linking window entities, OS window ids and OS windows,
//   in a per-thread cell reached through `OsWindowsBorrow` (exclusive) or `OsWindowsSharedBorrow`;
//   a borrow that conflicts with a live one stops the program.
// - `CachedWindow`, `CachedCursorOptions`: the settings the OS window was last given, which later
//   changes are compared against.
// - `create_windows`: gives every window entity without one its OS window, writes the OS's theme
//   and scale factor back into the `Window` and equips the entity with the runner's components.
// - The placement helpers `select_monitor`, `os_window_position`, `get_selected_videomode` and
//   `attempt_grab`, also used when settings change later.
//
// Scale factors that are not positive normal numbers are never computed with: an override that is
// not is treated as absent and such an OS (or monitor) factor as 1.0, with one warning per window.
#include "kelvra_os_window/accessibility/adapters.hpp"
#include "kelvra_os_window/cached_window.hpp"
#include "kelvra_os_window/monitors.hpp"

#include <kelvra_a11y/accessibility.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/base/expected.hpp>
#include <platform/event_loop/event_loop.hpp>
#include <platform/event_loop/window.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kelvra_os_window::os_windows {

inline constexpr std::string_view LOG_TARGET = "kelvra_os_window::os_windows";

class WindowWrapper {
 public:
  explicit WindowWrapper(std::unique_ptr<platform::event_loop::Window> window)
      : window_(std::shared_ptr<platform::event_loop::Window>(std::move(window))) {}

  platform::event_loop::Window& operator*() const noexcept { return *window_; }
  platform::event_loop::Window* operator->() const noexcept { return window_.get(); }
  // A share of the OS window that hides its type, as a `RawHandleWrapper` keeps it.
  [[nodiscard]] std::shared_ptr<const void> share() const noexcept { return window_; }
  // How many shares keep the OS window alive.
  [[nodiscard]] long use_count() const noexcept { return window_.use_count(); }

 private:
  std::shared_ptr<platform::event_loop::Window> window_;
};

struct WindowIdHash {
  std::size_t operator()(platform::event_loop::WindowId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

// One type with the translation's copy: what the OS reports is cached where changes are compared.
using kelvra_os_window::CachedWindow;

struct CachedCursorOptions {
  kelvra_window::window::CursorOptions cursor_options;
};

// The window and monitor facts logged when an OS window is made.
struct DisplayInfo {
  std::uint32_t window_physical_width = 0;
  std::uint32_t window_physical_height = 0;
  float window_logical_width = 0.0F;
  float window_logical_height = 0.0F;
  std::optional<std::string> monitor_name;
  std::optional<double> scale_factor;
  std::optional<std::uint32_t> refresh_rate_millihertz;

  // "Display information:  Window physical resolution: 1280x720  Window logical resolution: ..."
  // with an absent name printed empty, an absent factor as 0 and the refresh rate in hertz with three
  // decimals ("59.940"; absent is "0.000").
  [[nodiscard]] std::string to_string() const;
};

class OsWindows {
 public:
  // Makes the OS window of `entity` from its settings, hidden, gives it its accessibility adapter
  // (into `adapters`, its request queue into `handlers`), then shows it as `window.visible` says,
  // applies the cursor options and registers it (replacing an entry under the same OS window id).
  // Answers the registered window, or the OS's refusal (nothing is registered then).
  platform::base::Expected<const WindowWrapper*, platform::event_loop::Error> create_window(platform::event_loop::ActiveEventLoop& event_loop,
                                     kelvra_ecs::Entity entity, const kelvra_window::window::Window& window,
                                     const kelvra_window::window::CursorOptions& cursor_options,
                                     accessibility::AccessibilityAdapters& adapters,
                                     accessibility::OsActionRequestHandlers& handlers,
                                     const kelvra_a11y::AccessibilityRequested& accessibility_requested,
                                     const monitors::OsMonitors& monitors);

  [[nodiscard]] const WindowWrapper* get_window(kelvra_ecs::Entity entity) const;
  [[nodiscard]] std::optional<kelvra_ecs::Entity> get_window_entity(platform::event_loop::WindowId id) const;
  // Forgets the window of `entity` in all three maps; the registry's share when it had one.
  std::optional<WindowWrapper> remove_window(kelvra_ecs::Entity entity);

  [[nodiscard]] std::size_t len() const noexcept { return windows.size(); }

  std::unordered_map<platform::event_loop::WindowId, WindowWrapper, WindowIdHash> windows;
  kelvra_ecs::EntityHashMap<platform::event_loop::WindowId> entity_to_window_id;
  std::unordered_map<platform::event_loop::WindowId, kelvra_ecs::Entity, WindowIdHash> window_id_to_entity;
};

// The exclusive borrow of this thread's `OsWindows`.
class OsWindowsBorrow {
 public:
  OsWindowsBorrow();
  ~OsWindowsBorrow();
  OsWindowsBorrow(const OsWindowsBorrow&) = delete;
  OsWindowsBorrow& operator=(const OsWindowsBorrow&) = delete;

  OsWindows& operator*() const noexcept { return *windows_; }
  OsWindows* operator->() const noexcept { return windows_; }

 private:
  OsWindows* windows_;
};

// A shared borrow of this thread's `OsWindows`, for lookups; several may live at once.
class OsWindowsSharedBorrow {
 public:
  OsWindowsSharedBorrow();
  ~OsWindowsSharedBorrow();
  OsWindowsSharedBorrow(const OsWindowsSharedBorrow&) = delete;
  OsWindowsSharedBorrow& operator=(const OsWindowsSharedBorrow&) = delete;

  const OsWindows& operator*() const noexcept { return *windows_; }
  const OsWindows* operator->() const noexcept { return windows_; }

 private:
  const OsWindows* windows_;
};

// Gives each entity with a `Window` and no OS window yet its OS window (logging "Creating new
// window {} ({})"), writes the OS's theme (when it tells one) and scale factor back into the
// `Window` (the physical size scaled by that factor), inserts `CachedWindow`, `CachedCursorOptions`,
// `OsWindowPressedKeys` and, when the handles can be had, `RawHandleWrapper` (also stored in the
// entity's `RawHandleWrapperHolder`), and writes `WindowCreated`. Each OS window gets its
// accessibility adapter before it is first shown. Needs `OsMonitors`, `OsActionRequestHandlers` and
// `AccessibilityRequested` in the world, and borrows this thread's registry and accessibility adapters
// exclusively for the whole call. When the OS refuses the primary window, the call stops there and
// answers the refusal (what was made before stays); refusing any other window stops the program
// with "the OS refused to create a window: {}".
[[nodiscard]] platform::base::Expected<void, platform::event_loop::Error> create_windows(
    platform::event_loop::ActiveEventLoop& event_loop, kelvra_ecs::World& world);

// The attributes the OS window of `entity` is made from, hidden (it is shown once made), and the
// debug log of its `DisplayInfo`.
[[nodiscard]] platform::event_loop::WindowAttributes window_attributes(
    kelvra_ecs::Entity entity, const kelvra_window::window::Window& window,
    const monitors::OsMonitors& monitors, const std::optional<platform::event_loop::MonitorHandle>& primary);

[[nodiscard]] std::optional<platform::event_loop::MonitorHandle> select_monitor(
    const monitors::OsMonitors& monitors, std::optional<platform::event_loop::MonitorHandle> primary,
    std::optional<platform::event_loop::MonitorHandle> current,
    const kelvra_window::window::MonitorSelection& selection);

// The physical top-left corner a window asks for, none to let the OS place it.
[[nodiscard]] std::optional<platform::event_loop::PhysicalPosition<std::int32_t>> os_window_position(
    const kelvra_window::window::WindowPosition& position,
    const kelvra_window::window::WindowResolution& resolution, const monitors::OsMonitors& monitors,
    std::optional<platform::event_loop::MonitorHandle> primary,
    std::optional<platform::event_loop::MonitorHandle> current);

[[nodiscard]] std::optional<platform::event_loop::VideoMode> get_selected_videomode(
    const platform::event_loop::MonitorHandle& monitor,
    const kelvra_window::window::VideoModeSelection& selection);

// The monitor's mode at its current size and refresh rate with the greatest bit depth (the last of
// equally deep ones); none without a known refresh rate.
[[nodiscard]] std::optional<platform::event_loop::VideoMode> get_current_videomode(
    const platform::event_loop::MonitorHandle& monitor);

// Grabs or releases the cursor, trying the other grab when the first is refused; logs the last
// refusal ("Unable to grab cursor: ...").
platform::base::Expected<void, platform::event_loop::Error> attempt_grab(
    platform::event_loop::Window& window, kelvra_window::window::CursorGrabMode grab_mode);

// The handles of `window` with a share of it, or the layer's reason why there are none.
[[nodiscard]] platform::base::Expected<kelvra_window::raw_handle::RawHandleWrapper,
                                       platform::event_loop::HandleError>
make_raw_handle_wrapper(const WindowWrapper& window);

// Closes the OS windows of entities that lost their `Window`: each run first releases the windows
// forgotten in the run before, writes `WindowClosing` for every `ClosingWindow`, then for each
// entity whose `Window` was removed (logging "Closing window {}") and that has none again, forgets
// its OS window, keeping the share until the next run, and writes `WindowClosed`. On an unread
// `AppExit` every window gets a `WindowClosing`.
void despawn_windows(
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::ClosingWindow>> closing,
    kelvra_ecs::RemovedComponents<kelvra_window::window::Window> removed,
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::Window>> windows,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowClosing> closing_messages,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowClosed> closed_messages,
    kelvra_ecs::Local<std::vector<WindowWrapper>> released,
    kelvra_ecs::MessageReader<kelvra_app::AppExit> exit, kelvra_ecs::NonSendMarker);

// Carries the edits of changed `Window`s over to their OS windows: compares each with its
// `CachedWindow` and calls the OS window only for the fields that differ (decorations,
// resizability and fullscreen also only when the OS window differs), takes the one-shot requests,
// undoes a change of `transparent` with a warning, then makes the cache equal to the `Window`.
// Entities without an OS window are left alone, cache included.
void changed_windows(
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<kelvra_window::window::Window>,
                                 kelvra_ecs::Mut<CachedWindow>>,
                      kelvra_ecs::Changed<kelvra_window::window::Window>>
        changed,
    kelvra_ecs::Res<monitors::OsMonitors> monitors,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowResized> window_resized, kelvra_ecs::NonSendMarker);

}  // namespace kelvra_os_window::os_windows
