/*
 * Keeps the monitor entities in step with the monitors the event loop reports. A pass matches
 * reported handles against the stored handle and entity pairs, spawns an entity for a handle it
 * has not met, and despawns the entities whose handle was not reported. Known monitors keep their
 * entity and are not refreshed.
 */
#include "kelvra_os_window/monitors.hpp"

#include "kelvra_os_window/system.hpp"

#include <platform/log/log.hpp>

#include <cstddef>
#include <optional>

namespace kelvra_os_window::monitors {

namespace el = platform::event_loop;
using kelvra_window::monitor::Monitor;
using kelvra_window::monitor::PrimaryMonitor;
using kelvra_window::monitor::VideoMode;

Monitor monitor_of(const el::MonitorHandle& handle) {
  Monitor monitor;
  monitor.name = handle.name;
  monitor.physical_width = handle.size.width;
  monitor.physical_height = handle.size.height;
  monitor.physical_position = vecmath::IVec2{handle.position.x, handle.position.y};
  monitor.refresh_rate_millihertz = handle.refresh_rate_millihertz;
  monitor.scale_factor = handle.scale_factor;
  monitor.video_modes.reserve(handle.video_modes.size());
  for (const el::VideoMode& mode : handle.video_modes) {
    monitor.video_modes.push_back(
        VideoMode{.physical_size = vecmath::UVec2{mode.size.width, mode.size.height},
                  .bit_depth = mode.bit_depth,
                  .refresh_rate_millihertz = mode.refresh_rate_millihertz});
  }
  return monitor;
}

void create_monitors(const el::ActiveEventLoop& event_loop, kelvra_ecs::Commands& commands,
                     kelvra_ecs::ResMut<OsMonitors>& monitors) {
  const std::optional<el::MonitorHandle> primary = event_loop.primary_monitor();
  auto& known = monitors.get_mut().monitors;
  // Runs parallel to `known`: entry i says whether monitor i was reported in this pass.
  std::vector<bool> seen(known.size(), false);

  for (el::MonitorHandle& handle : event_loop.available_monitors()) {
    bool found = false;
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (known[i].first == handle) {
        seen[i] = true;
        found = true;
        break;
      }
    }
    if (found) continue;
    auto spawned = commands.spawn(monitor_of(handle));
    // Compared before the handle is moved into `known` below.
    if (primary.has_value() && *primary == handle) spawned.insert(PrimaryMonitor{});
    // Keeps `seen` as long as `known`, so the monitor just added survives the erase below.
    seen.push_back(true);
    known.emplace_back(std::move(handle), spawned.id());
  }

  std::size_t index = 0;
  // The predicate counts its own calls to find the matching flag, so it relies on one call per
  // element, in order. With flags true, false, true, the second monitor is despawned.
  std::erase_if(known, [&](const auto& pair) {
    if (seen[index++]) return false;
    platform::log::info(system::LOG_TARGET, "Monitor removed {}", pair.second);
    commands.entity(pair.second).despawn();
    return true;
  });
}

}  // namespace kelvra_os_window::monitors
