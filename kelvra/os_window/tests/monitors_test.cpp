/*
 * Checks that create_monitors keeps one entity per display, and that DisplayInfo prints its
 * numbers in the expected form. MonitorFixture pairs a scripted event loop, whose displays a test
 * can swap, with a world holding OsMonitors. A test calls create, which runs create_monitors and
 * applies its commands, and then reads the ordered pairs of display and entity. Entities exist
 * only after those commands are applied, so a test reads them after create has returned.
 */
#include "kelvra_os_window/monitors.hpp"

#include "kelvra_os_window/os_windows.hpp"

#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/event_loop/testing/scripted_event_loop.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_os_window::monitors_test {

namespace el = platform::event_loop;
using el::testing::Script;
using el::testing::ScriptedEventLoop;
using kelvra_ecs::Entity;
using kelvra_window::monitor::Monitor;
using kelvra_window::monitor::PrimaryMonitor;
using kelvra_window::monitor::VideoMode;
using monitors::OsMonitors;

// The key tells displays apart in these tests, and the name repeats it so that results are easy to
// read.
el::MonitorHandle display(std::string key) {
  el::MonitorHandle handle;
  handle.key = key;
  handle.name = key;
  handle.size = {1920, 1080};
  handle.refresh_rate_millihertz = 59940;
  return handle;
}

// A world with `OsMonitors` and a scripted loop showing `displays`.
struct MonitorFixture {
  ScriptedEventLoop loop;
  kelvra_ecs::World world;

  // primary is an index into displays. It defaults to the first one; nullopt means that no display
  // is primary.
  explicit MonitorFixture(std::vector<el::MonitorHandle> displays, std::optional<std::size_t> primary = 0)
      : loop(Script{}) {
    loop.set_monitors(std::move(displays), primary);
    world.insert_resource(OsMonitors{});
  }

  // One call, its commands applied; whether `OsMonitors` was marked changed.
  bool create() {
    kelvra_ecs::SystemState<kelvra_ecs::Commands, kelvra_ecs::ResMut<OsMonitors>> state(world);
    bool changed = false;
    {
      // Both parameters borrow from the world, so they live in an inner scope that ends before the
      // commands are applied. The changed flag has to be read inside it, while monitors still
      // exists.
      auto [commands, monitors] = state.get(world);
      monitors::create_monitors(loop, commands, monitors);
      changed = monitors.is_changed();
    }
    // Spawns and despawns are merely queued until this point.
    state.apply(world);
    return changed;
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& [handle, entity] : world.resource<OsMonitors>().monitors) out.push_back(handle.key);
    return out;
  }
  Entity entity_at(std::size_t index) { return world.resource<OsMonitors>().monitors.at(index).second; }
};

TEST(CreateMonitors, SpawnsOneEntityPerDisplayAndMarksThePrimary) {
  // Gives every field that gets copied a value of its own, including a negative position as for a
  // display placed left of the origin.
  el::MonitorHandle first = display("left");
  first.position = {-1920, 0};
  first.scale_factor = 2.0;
  first.video_modes = {el::VideoMode{{1920, 1080}, 32, 59940, "left"}};
  el::MonitorHandle second = display("right");
  second.name = std::nullopt;
  second.refresh_rate_millihertz = std::nullopt;
  MonitorFixture fixture({first, second}, 1);

  EXPECT_TRUE(fixture.create());

  ASSERT_EQ(fixture.keys(), (std::vector<std::string>{"left", "right"}));
  auto left = fixture.world.entity(fixture.entity_at(0));
  ASSERT_NE(left.get<Monitor>(), nullptr);
  // Compares the whole component. The video mode keeps its size, depth and rate but not the "left"
  // tag of the display it came from.
  EXPECT_EQ(*left.get<Monitor>(),
            (Monitor{.name = "left",
                     .physical_height = 1080,
                     .physical_width = 1920,
                     .physical_position = vecmath::IVec2{-1920, 0},
                     .refresh_rate_millihertz = 59940,
                     .scale_factor = 2.0,
                     .video_modes = {VideoMode{vecmath::UVec2{1920, 1080}, 32, 59940}}}));
  EXPECT_EQ(left.get<PrimaryMonitor>(), nullptr);
  auto right = fixture.world.entity(fixture.entity_at(1));
  EXPECT_NE(right.get<PrimaryMonitor>(), nullptr);
  // Values the OS does not report stay empty instead of turning into an empty name or a rate of 0.
  EXPECT_EQ(right.get<Monitor>()->name, std::nullopt);
  EXPECT_EQ(right.get<Monitor>()->refresh_rate_millihertz, std::nullopt);
}

TEST(CreateMonitors, FollowsDisplaysPluggedInAndOut) {
  MonitorFixture fixture({display("a"), display("b")});
  fixture.create();
  // Remembered now, because the next change moves b from index 1 to index 0 and removes a.
  const Entity a = fixture.entity_at(0);
  const Entity b = fixture.entity_at(1);

  // The same displays again: nothing spawned or despawned, the resource still marked.
  EXPECT_TRUE(fixture.create());
  EXPECT_EQ(fixture.world.entities().len(), 2U);

  platform::log::CaptureLogs logs;
  fixture.loop.set_monitors({display("b"), display("c")}, 1);
  fixture.create();

  ASSERT_EQ(fixture.keys(), (std::vector<std::string>{"b", "c"}));
  // b keeps its entity although its index changed: displays are matched by identity, not by their
  // place in the list.
  EXPECT_EQ(fixture.entity_at(0), b);
  EXPECT_FALSE(fixture.world.get_entity(a).has_value());
  auto c = fixture.world.entity(fixture.entity_at(1));
  EXPECT_NE(c.get<PrimaryMonitor>(), nullptr);
  std::vector<std::string> removed;
  for (const platform::log::Record& record : logs.records()) {
    if (record.target == "kelvra_os_window::system") removed.push_back(record.message);
  }
  // Exactly one removal is logged and it names a. The capture began after the earlier calls, and b
  // and c must add no line.
  EXPECT_EQ(removed, (std::vector<std::string>{fmt::format("Monitor removed {}", a)}));
}

TEST(CreateMonitors, AMonitorEntityDespawnedByTheGameKeepsItsPair) {
  MonitorFixture fixture({display("a")});
  fixture.create();
  const Entity a = fixture.entity_at(0);
  // Removes the entity behind the back of OsMonitors, whose pair still points at it. As the
  // display is still listed, the next call neither drops the pair nor spawns a replacement, so the
  // world stays empty.
  fixture.world.despawn(a);
  fixture.create();
  EXPECT_EQ(fixture.keys(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(fixture.entity_at(0), a);
  EXPECT_EQ(fixture.world.entities().len(), 0U);
}

TEST(DisplayInfo, TextForm) {
  os_windows::DisplayInfo info;
  info.window_physical_width = 2560;
  info.window_physical_height = 1440;
  info.window_logical_width = 1280.0F;
  info.window_logical_height = 720.0F;
  info.monitor_name = "DP-1";
  info.scale_factor = 2.0;
  // Given in thousandths of a hertz and printed with three decimals: 59940 becomes 59.940,
  // trailing zero included.
  info.refresh_rate_millihertz = 59940;
  EXPECT_EQ(
      info.to_string(),
      "Display information:  Window physical resolution: 2560x1440  Window logical resolution: 1280x720  "
      "Monitor name: DP-1  Scale factor: 2  Refresh rate (Hz): 59.940");
  // The remainder 5 has to be padded to three digits; without the padding 60005 would read 60.5.
  info.refresh_rate_millihertz = 60005;
  EXPECT_TRUE(info.to_string().ends_with("Refresh rate (Hz): 60.005"));
}

}  // namespace kelvra_os_window::monitors_test
