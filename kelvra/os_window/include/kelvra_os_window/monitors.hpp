#pragma once
// The displays the window runner knows, module kelvra_os_window::system: `OsMonitors` and
// `create_monitors`, which keeps one `Monitor` entity per attached display.
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_window/monitor.hpp>
#include <platform/event_loop/event_loop.hpp>
#include <platform/event_loop/monitor.hpp>

#include <utility>
#include <vector>

namespace kelvra_os_window::monitors {

// Every known display with the entity of its `Monitor`, in the order they were first seen; a
// `MonitorSelection::Index` counts in this order.
struct OsMonitors {
  std::vector<std::pair<platform::event_loop::MonitorHandle, kelvra_ecs::Entity>> monitors;
};

// The `Monitor` of one display, from the layer's snapshot (whose position is already in physical
// pixels).
[[nodiscard]] kelvra_window::monitor::Monitor monitor_of(const platform::event_loop::MonitorHandle& handle);

// Spawns a `Monitor` entity for each display not yet in `monitors` (the primary one also gets
// `PrimaryMonitor`), appending it, and despawns the entities of displays no longer attached,
// logging "Monitor removed {}". The survivors keep their order. `monitors` is marked changed on
// every call.
void create_monitors(const platform::event_loop::ActiveEventLoop& event_loop, kelvra_ecs::Commands& commands,
                     kelvra_ecs::ResMut<OsMonitors>& monitors);

}  // namespace kelvra_os_window::monitors
