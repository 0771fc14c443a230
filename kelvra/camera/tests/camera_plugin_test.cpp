/*
 * Checks what adding CameraPlugin does to an App: which clear colour the world ends up with, which
 * plugins are recorded, and where the build stops when one of them is there already. Each case
 * builds its own App, so no plugin or resource carries over. A refused add_plugins shows up as
 * text caught by panic_text, and the same App is then inspected for what was added before the
 * stop. The last test stands apart and covers the identity of the CameraUpdateSystems label.
 */
#include "kelvra_camera/camera_plugin.hpp"

#include "kelvra_camera/camera_update_systems.hpp"
#include "kelvra_camera/clear_color/clear_color.hpp"
#include "kelvra_camera/projection/projection_plugin.hpp"
#include "kelvra_camera/visibility/plugins.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/label/intern.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace camera_plugin_test {

using kelvra_camera::CameraPlugin;
using kelvra_camera::CameraUpdateSystems;
using kelvra_camera::clear_color::ClearColor;
using kelvra_camera::projection::CameraProjectionPlugin;
using kelvra_camera::visibility::VisibilityPlugin;
using kelvra_camera::visibility::range::VisibilityRangePlugin;
using platform::testing::panic_text;

// These strings are used as keys for is_plugin_added and, for the last two, also as part of the
// expected panic message, so they must match the plugin names character for character.
constexpr const char* PROJECTION = "kelvra_camera::projection::CameraProjectionPlugin";
constexpr const char* VISIBILITY = "kelvra_camera::visibility::VisibilityPlugin";
constexpr const char* VISIBILITY_RANGE = "kelvra_camera::visibility::range::VisibilityRangePlugin";

// Runs the label through a fresh LabelHasher, so that two labels can be compared by hash alone,
// apart from dyn_eq.
std::uint64_t label_hash(const kelvra_ecs::Label& label) {
  kelvra_ecs::LabelHasher hasher;
  label.dyn_hash(hasher);
  return hasher.finish();
}

}  // namespace camera_plugin_test

using namespace camera_plugin_test;

TEST(CameraPlugin, AddsTheDefaultClearColorWhenTheWorldHasNone) {
  kelvra_app::App app;
  // Read before the plugin is added. Both resource ticks are compared with it below, which shows
  // that the colour was inserted at the tick the world already had.
  const kelvra_ecs::Tick tick = app.world().change_tick();
  app.add_plugins(CameraPlugin{});
  const ClearColor* clear = app.world().get_resource<ClearColor>();
  ASSERT_NE(clear, nullptr);
  // get_if gives null unless the colour is held as Srgba, so the colour space is pinned as well as
  // the numbers.
  const auto* srgba = clear->field0.get_if<kelvra_color::Srgba>();
  ASSERT_NE(srgba, nullptr);
  EXPECT_EQ(*srgba, (kelvra_color::Srgba{0.16862746F, 0.17254902F, 0.18431373F, 1.0F}));
  const auto ticks = app.world().get_resource_change_ticks<ClearColor>();
  ASSERT_TRUE(ticks.has_value());
  EXPECT_EQ(ticks->added, tick);
  EXPECT_EQ(ticks->changed, tick);
}

TEST(CameraPlugin, KeepsAClearColorInsertedBefore) {
  kelvra_app::App app;
  const ClearColor own{kelvra_color::Color(kelvra_color::Srgba{1.0F, 0.0F, 0.5F, 0.25F})};
  // The resource has to go in before the plugin. Its four channels all differ from the default
  // colour, so an overwrite by the plugin could not go unnoticed.
  app.insert_resource(ClearColor(own));
  app.add_plugins(CameraPlugin{});
  ASSERT_NE(app.world().get_resource<ClearColor>(), nullptr);
  EXPECT_EQ(*app.world().get_resource<ClearColor>(), own);
}

TEST(CameraPlugin, AddsItsThreePluginsAndIsUnique) {
  kelvra_app::App app;
  app.add_plugins(CameraPlugin{});
  for (const char* name : {"kelvra_camera::CameraPlugin", PROJECTION, VISIBILITY, VISIBILITY_RANGE}) {
    EXPECT_TRUE(app.is_plugin_added(name)) << name;
  }
  EXPECT_EQ(app.get_added_plugins<CameraProjectionPlugin>().size(), 1U);
  EXPECT_EQ(app.get_added_plugins<VisibilityPlugin>().size(), 1U);
  EXPECT_EQ(app.get_added_plugins<VisibilityRangePlugin>().size(), 1U);

  EXPECT_EQ(CameraPlugin{}.name(), "kelvra_camera::CameraPlugin");
  EXPECT_TRUE(CameraPlugin{}.is_unique());
  EXPECT_TRUE(CameraPlugin{}.ready(app));
  // The app already holds a CameraPlugin, so the second add panics with the plugin's name instead
  // of being ignored.
  EXPECT_EQ(panic_text([&] { app.add_plugins(CameraPlugin{}); }),
            "Error adding plugin kelvra_camera::CameraPlugin: : plugin was already added in application");
}

// The three are built one after another: a duplicate stops the build at its place, with the
// plugins before it already added and those after it not.
TEST(CameraPlugin, StopsAtAPluginAddedBefore) {
  // The two flags give the state after the stopped build and count the plugin that was added by
  // hand.
  struct Case {
    std::string duplicate;
    bool visibility_added;
    bool range_added;
  };
  // With VisibilityPlugin present, projection is added, the build stops at visibility and range
  // stays out. With VisibilityRangePlugin present, projection and visibility both go in before the
  // stop at range.
  const Case cases[] = {
      {VISIBILITY, true, false},
      {VISIBILITY_RANGE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duplicate);
    kelvra_app::App app;
    if (c.duplicate == std::string(VISIBILITY)) {
      app.add_plugins(VisibilityPlugin{});
    } else {
      app.add_plugins(VisibilityRangePlugin{});
    }
    EXPECT_EQ(panic_text([&] { app.add_plugins(CameraPlugin{}); }),
              "Error adding plugin " + c.duplicate + ": : plugin was already added in application");
    EXPECT_TRUE(app.is_plugin_added(PROJECTION));
    EXPECT_EQ(app.is_plugin_added(VISIBILITY), c.visibility_added);
    EXPECT_EQ(app.is_plugin_added(VISIBILITY_RANGE), c.range_added);
    // The refused duplicate leaves no second entry: the count is 1 whether the plugin came from
    // the test or from the build.
    EXPECT_EQ(app.get_added_plugins<VisibilityPlugin>().size(), 1U);
    EXPECT_EQ(app.get_added_plugins<VisibilityRangePlugin>().size(), c.range_added ? 1U : 0U);
  }
}

TEST(CameraUpdateSystems, IsOneSetNamedByItsType) {
  const CameraUpdateSystems a;
  const CameraUpdateSystems b;
  EXPECT_TRUE(a.dyn_eq(b));
  EXPECT_EQ(label_hash(a), label_hash(b));
  // Separately constructed labels intern to the same value, in line with their equal hashes and
  // dyn_eq.
  EXPECT_EQ(a.intern(), b.intern());
  using kelvra_camera::visibility::VisibilitySystems;
  EXPECT_FALSE(a.dyn_eq(VisibilitySystems(VisibilitySystems::UpdateFrusta)));
  // The clone is held through the SystemSet base, so its equality and interning are checked
  // through the virtual interface.
  const std::unique_ptr<kelvra_ecs::SystemSet> clone = a.dyn_clone();
  EXPECT_TRUE(clone->dyn_eq(a));
  EXPECT_EQ(clone->intern(), a.intern());
  EXPECT_FALSE(a.is_anonymous());
  EXPECT_EQ(a.system_type(), std::nullopt);
  EXPECT_EQ(a.debug_text(), "CameraUpdateSystems");
}
