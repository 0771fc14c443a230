/*
 * Registers the accessibility bridge with an app: the table of request queues, the action message
 * and the systems that pass requests and tree updates between the app and the OS adapters.
 */
#include "kelvra_os_window/accessibility.hpp"

#include "kelvra_os_window/accessibility/bridge.hpp"

#include <kelvra_a11y/accessibility.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_os_window::accessibility {

void AccessibilityBridgePlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  app.init_resource<OsActionRequestHandlers>();
  app.add_message<kelvra_a11y::ActionRequest>();
  // `window_closed` runs ahead of both other systems, so a closed window's adapter and queue are
  // gone before either is used, and requests still queued for it are dropped. The run condition
  // gates just the node update; polling goes on regardless.
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::group(into_configs(into_system<&poll_receivers>()),
                                    into_configs(into_system<&update_accessibility_nodes>())
                                        .run_if(into_system<&should_update_accessibility_nodes>()),
                                    into_configs(into_system<&window_closed>())
                                        .before(kelvra_ecs::system_type_set<&poll_receivers>())
                                        .before(kelvra_ecs::system_type_set<&update_accessibility_nodes>()))
                      .in_set(kelvra_a11y::AccessibilitySystems(kelvra_a11y::AccessibilitySystems::Update)));
}

}  // namespace kelvra_os_window::accessibility
