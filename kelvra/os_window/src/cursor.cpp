/*
 * Registers the cursor handling with the app: update_cursors runs in the Last schedule, while
 * on_remove_cursor_icon becomes a world observer that reacts to a removed CursorIcon.
 */
#include "kelvra_os_window/cursor.hpp"

#include "kelvra_os_window/cursor_updates.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_os_window::cursor {

void OsCursorPlugin::build(kelvra_app::App& app) {
  app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&update_cursors>());
  app.world().add_observer(kelvra_ecs::into_system<&on_remove_cursor_icon>());
}

}  // namespace kelvra_os_window::cursor
