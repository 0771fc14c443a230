/*
 * Connects the OS window layer to an app: it creates the event loop, registers the resources and
 * messages, chooses the runner and schedules the window systems. The event loop is made first
 * because its outcome decides which runner is installed. Running without a display still yields a
 * fully built app, whose runner just reports the reason, while the other failures panic during the
 * build.
 */
#include "kelvra_os_window/os_window_plugin.hpp"

#include "kelvra_os_window/accessibility.hpp"
#include "kelvra_os_window/cursor.hpp"
#include "kelvra_os_window/cursor_updates.hpp"
#include "kelvra_os_window/event_translation.hpp"
#include "kelvra_os_window/monitors.hpp"
#include "kelvra_os_window/os_window_settings.hpp"
#include "kelvra_os_window/os_windows.hpp"
#include "kelvra_os_window/runner.hpp"
#include "kelvra_os_window/system.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_window/system.hpp>

#include <platform/base/panic.hpp>
#include <platform/event_loop/event_loop.hpp>

#include <fmt/format.h>

#include <utility>

namespace kelvra_os_window {

namespace el = platform::event_loop;

void OsWindowPlugin::build(kelvra_app::App& app) {
  // A caller may supply its own factory through `make_event_loop`; when it is empty the platform's
  // default is used.
  auto created = make_event_loop ? make_event_loop() : el::create_event_loop();
  if (!created.has_value()) {
    switch (created.error().kind) {
      case el::EventLoopError::Kind::NotMainThread:
        // The layer's own message says what went wrong.
        platform::base::panic(created.error().message);
      case el::EventLoopError::Kind::AlreadyCreated:
        platform::base::panic(fmt::format("Failed to build event loop: {}", created.error().message));
      case el::EventLoopError::Kind::Os:
        // No display: the app is built as usual, and its run ends at once, saying why.
        break;
    }
  }

  app.init_resource<monitors::OsMonitors>();
  app.init_resource<OsWindowSettings>();
  app.add_message<event_translation::RawOsWindowEvent>();
  if (created.has_value()) {
    // The lambda owns the event loop and is mutable so that it can move it out. The runner can
    // therefore be called just once.
    app.set_runner([event_loop = std::move(*created)](kelvra_app::App&& driven) mutable {
      return os_window_runner(std::move(driven), std::move(event_loop));
    });
  } else {
    app.set_runner([reason = std::move(created.error().message)](kelvra_app::App&& /*driven*/) {
      return exit_without_display(reason);
    });
  }

  // The chain fixes the order: window changes, cursor options, despawned windows, then the
  // keyboard focus check. Changes are thus handled before windows are removed in the same pass.
  // `ambiguous_with` accepts that `changed_windows` has no fixed order against
  // `exit_on_all_closed`.
  app.add_systems(
      kelvra_app::Last{},
      kelvra_ecs::group(
          kelvra_ecs::into_configs(kelvra_ecs::into_system<&os_windows::changed_windows>())
              .ambiguous_with(kelvra_ecs::system_type_set<&kelvra_window::system::exit_on_all_closed>()),
          kelvra_ecs::into_system<&system::changed_cursor_options>(),
          kelvra_ecs::into_system<&os_windows::despawn_windows>(),
          kelvra_ecs::into_system<&system::check_keyboard_focus_lost>())
          .chain());

  app.add_plugins(AccessibilityBridgePlugin{});
  app.add_plugins(OsCursorPlugin{});
}

}  // namespace kelvra_os_window
