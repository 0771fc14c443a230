/*
 * Sets up windowing in an app from the plugin's settings. It adds the window messages, spawns the
 * primary window if one is configured, then adds the systems that the exit policy and the close
 * setting ask for.
 */
#include "kelvra_window/window_plugin.hpp"

#include "kelvra_window/event.hpp"
#include "kelvra_window/raw_handle.hpp"
#include "kelvra_window/system.hpp"
#include "kelvra_window/window/components.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/bundle/bundle.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <utility>

namespace kelvra_window {

void WindowPlugin::build(kelvra_app::App& app) {
  event::add_window_messages(app);

  if (primary_window_settings) {
    // The settings are copied into the component, so the plugin keeps its own.
    kelvra_ecs::EntityWorldMut primary = app.world().spawn(window::Window(*primary_window_settings));
    primary.insert(kelvra_ecs::bundle(window::PrimaryWindow{}, raw_handle::RawHandleWrapperHolder{}));
    // Spawning the Window has already brought in default cursor options; this insertion replaces
    // them. Cursor settings have no effect without primary window settings, as there is no entity
    // to hold them.
    if (primary_cursor_settings) primary.insert(window::CursorOptions(*primary_cursor_settings));
  }

  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  switch (exit_policy) {
    case WindowExitPolicy::WhenPrimaryClosed:
      app.add_systems(kelvra_app::PostUpdate{}, into_configs(into_system<&system::exit_on_primary_closed>()));
      break;
    case WindowExitPolicy::WhenAllClosed:
      app.add_systems(kelvra_app::PostUpdate{}, into_configs(into_system<&system::exit_on_all_closed>()));
      break;
    // No exit system is added, so closing windows does not end the app through this plugin.
    case WindowExitPolicy::Never:
      break;
  }
  if (close_windows_on_request) {
    app.add_systems(kelvra_app::Update{}, into_configs(into_system<&system::close_when_requested>()));
  }
}

}  // namespace kelvra_window
