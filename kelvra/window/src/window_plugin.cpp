#include "kelvra_window/window_plugin.hpp"

#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/event/window_event.hpp"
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
  using namespace event;
  app.add_message<WindowEvent>();
  app.add_message<WindowResized>();
  app.add_message<WindowCreated>();
  app.add_message<WindowClosing>();
  app.add_message<WindowClosed>();
  app.add_message<WindowCloseRequested>();
  app.add_message<WindowDestroyed>();
  app.add_message<RequestRedraw>();
  app.add_message<CursorMoved>();
  app.add_message<CursorEntered>();
  app.add_message<CursorLeft>();
  app.add_message<Ime>();
  app.add_message<WindowFocused>();
  app.add_message<WindowOccluded>();
  app.add_message<WindowScaleFactorChanged>();
  app.add_message<WindowBackendScaleFactorChanged>();
  app.add_message<FileDragAndDrop>();
  app.add_message<WindowMoved>();
  app.add_message<WindowThemeChanged>();
  app.add_message<AppLifecycle>();

  if (primary_window_settings) {
    kelvra_ecs::EntityWorldMut primary = app.world().spawn(window::Window(*primary_window_settings));
    primary.insert(kelvra_ecs::bundle(window::PrimaryWindow{}, raw_handle::RawHandleWrapperHolder{}));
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
    case WindowExitPolicy::Never:
      break;
  }
  if (close_windows_on_request) {
    app.add_systems(kelvra_app::Update{}, into_configs(into_system<&system::close_when_requested>()));
  }
}

}  // namespace kelvra_window
