/*
 * Announces closing windows and lets go of OS windows whose Window component was removed. Such an
 * OS window is moved from the shared store into a list local to the system, which is emptied at
 * the start of the next run, so it outlives its WindowClosed message by one run. When the app
 * exits, the windows still present are announced as closing too.
 */
#include "kelvra_os_window/os_windows.hpp"

#include "kelvra_os_window/system.hpp"

#include <platform/log/log.hpp>

#include <optional>
#include <utility>

namespace kelvra_os_window::os_windows {

using kelvra_ecs::Entity;
using kelvra_window::event::WindowClosed;
using kelvra_window::event::WindowClosing;
using kelvra_window::window::ClosingWindow;
using kelvra_window::window::Window;

void despawn_windows(kelvra_ecs::Query<Entity, kelvra_ecs::With<ClosingWindow>> closing,
                     kelvra_ecs::RemovedComponents<Window> removed,
                     kelvra_ecs::Query<Entity, kelvra_ecs::With<Window>> windows,
                     kelvra_ecs::MessageWriter<WindowClosing> closing_messages,
                     kelvra_ecs::MessageWriter<WindowClosed> closed_messages,
                     kelvra_ecs::Local<std::vector<WindowWrapper>> released,
                     kelvra_ecs::MessageReader<kelvra_app::AppExit> exit, kelvra_ecs::NonSendMarker) {
  // The windows forgotten in the previous run are released here, on the main thread.
  released->clear();

  for (const Entity entity : closing.iter()) closing_messages.write(WindowClosing{entity});

  for (const Entity entity : removed.read()) {
    platform::log::info(system::LOG_TARGET, "Closing window {}", entity);
    // The component may have been removed and added again since the last run; the entity then must
    // keep its OS window.
    if (windows.contains(entity)) continue;
    {
      const OsWindowsBorrow os_windows;
      if (std::optional<WindowWrapper> window = os_windows->remove_window(entity)) {
        released->push_back(std::move(*window));
      }
    }
    closed_messages.write(WindowClosed{entity});
  }

  if (!exit.is_empty()) {
    // Marks the exit messages as read, so they cause one round of closing messages.
    exit.clear();
    for (const Entity entity : windows.iter()) closing_messages.write(WindowClosing{entity});
  }
}

}  // namespace kelvra_os_window::os_windows
