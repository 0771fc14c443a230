/*
 * Ends the app when its windows are gone and closes windows on request. The two exit systems
 * differ only in which windows they count, and both report success through an AppExit message.
 * Closing takes two runs of close_when_requested: the first marks the window with ClosingWindow,
 * the next despawns it.
 */
#include "kelvra_window/system.hpp"

#include <platform/log/log.hpp>

namespace kelvra_window::system {

void exit_on_all_closed(kelvra_ecs::MessageWriter<kelvra_app::AppExit> app_exit,
                        kelvra_ecs::Query<const window::Window&> windows) {
  // The test is for absence, not for a closing event, so it also holds when no window was ever
  // spawned.
  if (!windows.is_empty()) return;
  platform::log::info(LOG_TARGET, "No windows are open, exiting");
  app_exit.write(kelvra_app::AppExit::success());
}

void exit_on_primary_closed(
    kelvra_ecs::MessageWriter<kelvra_app::AppExit> app_exit,
    kelvra_ecs::Query<std::tuple<>,
                      std::tuple<kelvra_ecs::With<window::Window>, kelvra_ecs::With<window::PrimaryWindow>>>
        windows) {
  if (!windows.is_empty()) return;
  platform::log::info(LOG_TARGET, "Primary window was closed, exiting");
  app_exit.write(kelvra_app::AppExit::success());
}

void close_when_requested(
    kelvra_ecs::Commands commands, kelvra_ecs::MessageReader<event::WindowCloseRequested> closed,
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<window::ClosingWindow>> closing) {
  // Despawning comes before marking, so a window marked in this run survives until the next one
  // and other systems can still see it with its marker.
  for (const kelvra_ecs::Entity entity : closing.iter()) commands.entity(entity).despawn();
  for (const event::WindowCloseRequested& request : closed.read()) {
    // A request for an entity that is gone is skipped silently.
    if (auto found = commands.get_entity(request.window)) found->try_insert(window::ClosingWindow{});
  }
}

}  // namespace kelvra_window::system
