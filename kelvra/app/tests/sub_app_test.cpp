/*
 * Tests sub-apps: their place in the frame, their plugin phases, and the order in which their
 * parts are dropped. Most cases write to a shared journal or vector and compare it with an
 * expected sequence. To add plugins to a sub-app that is not yet in an app, several cases swap it
 * into the main slot of a temporary App, add the plugins there and swap it back out. The drop
 * tests rely on destructors and stop callbacks writing entries, so scopes and assignments in them
 * are part of what is tested.
 */
#include "kelvra_app/sub_app.hpp"

#include "app_support.hpp"

#include "kelvra_app/app.hpp"
#include "kelvra_app/main_schedule.hpp"

#include <gtest/gtest.h>
#include <kelvra_ecs/system/into_system.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kelvra_app::sub_app_test {

using testing::journal;
using testing::Journal;
using testing::Recorder;

struct RenderApp : kelvra_ecs::AppLabelBase<RenderApp> {
  static constexpr std::string_view NAME = "RenderApp";
};
struct AudioApp : kelvra_ecs::AppLabelBase<AudioApp> {
  static constexpr std::string_view NAME = "AudioApp";
};
struct Frame : kelvra_ecs::ScheduleLabelBase<Frame> {
  static constexpr std::string_view NAME = "Frame";
};

// A plain resource used for its change state in the update tests and for its value in the drop
// test.
struct Marker {
  int value = 0;
};

// A sub-app whose extract step and update schedule write to the journal.
SubApp recording_sub_app(Journal log, std::string tag) {
  SubApp sub_app;
  // Names the schedule that update() runs for this sub-app. The label must match the one given to
  // add_systems below, or the "update" entry would never be written.
  sub_app.set_update_schedule(Frame{});
  sub_app.add_systems(Frame{}, kelvra_ecs::into_system([log, tag] { log->push_back(tag + " update"); }));
  sub_app.set_extract([log, tag](kelvra_ecs::World& main, kelvra_ecs::World&) {
    // Changes of the main frame are still visible: its trackers are cleared last.
    const bool changed = main.is_resource_changed<Marker>();
    log->push_back(tag + " extract" + (changed ? " (changed)" : ""));
  });
  return sub_app;
}

TEST(AppSubApp, EachSubAppExtractsThenUpdatesAndMainTrackersClearLast) {
  Journal log = journal();
  App app;
  app.insert_resource(Marker{});
  // Writing through ResMut marks Marker as changed in this frame, which the extract steps then
  // look for.
  app.add_systems(Update{}, kelvra_ecs::into_system([log](kelvra_ecs::ResMut<Marker> marker) {
                    marker->value += 1;
                    log->push_back("main update");
                  }));
  app.insert_sub_app(RenderApp{}, recording_sub_app(log, "render"));
  app.insert_sub_app(AudioApp{}, recording_sub_app(log, "audio"));
  app.update();

  // One main entry plus two for each of the two sub-apps. Asserting the size first keeps the
  // indexing below in range.
  ASSERT_EQ(log->size(), 5u);
  EXPECT_EQ((*log)[0], "main update");
  // Map order is not fixed; each sub-app's two steps are adjacent.
  for (std::size_t i = 1; i < 5; i += 2) {
    // Takes the tag up to the first space, so "render extract (changed)" gives "render", and the
    // next entry must then be "render update".
    const std::string tag = (*log)[i].substr(0, (*log)[i].find(' '));
    EXPECT_EQ((*log)[i], tag + " extract (changed)");
    EXPECT_EQ((*log)[i + 1], tag + " update");
  }
  // Entries 1 and 3 are the two extract lines; they differ only if both sub-apps ran, not one of
  // them twice.
  EXPECT_NE((*log)[1], (*log)[3]);
}

TEST(AppSubApp, WithoutLabelOrExtractOnlyTrackersAreCleared) {
  SubApp sub_app;
  kelvra_ecs::World& world = sub_app.world();
  world.insert_resource(Marker{});
  ASSERT_TRUE(world.is_resource_changed<Marker>());
  // Read before update(), because clearing the trackers makes this tick the world's last change
  // tick. Marker was inserted no later than that, so it stops counting as changed.
  const kelvra_ecs::Tick before = world.change_tick();
  sub_app.extract(world);  // no extract function: nothing happens
  sub_app.update();
  EXPECT_FALSE(world.is_resource_changed<Marker>());
  EXPECT_EQ(world.last_change_tick(), before);
}

TEST(AppSubApp, AddScheduleReplacesTheStoredSchedule) {
  Journal log = journal();
  SubApp sub_app;
  sub_app.set_update_schedule(Frame{});
  sub_app.add_systems(Frame{}, kelvra_ecs::into_system([log] { log->push_back("old"); }));
  kelvra_ecs::Schedule replacement(Frame{});
  replacement.add_systems(kelvra_ecs::into_system([log] { log->push_back("new"); }));
  // The new schedule carries the same Frame label, so it takes the place of the one holding "old"
  // instead of being merged with it.
  sub_app.add_schedule(std::move(replacement));
  sub_app.update();
  EXPECT_EQ(*log, std::vector<std::string>{"new"});
}

// Counts the sub-apps of the app it is given while it is polled or finished.
struct SeesOwnApp : PluginBase<SeesOwnApp> {
  explicit SeesOwnApp(Journal log) : log(std::move(log)) {}
  void build(App&) override {}
  bool ready(App& app) override {
    log->push_back("ready sees " + std::to_string(app.sub_apps().labelled.size()) + " labelled");
    return true;
  }
  void finish(App& app) override {
    log->push_back("finish sees itself " + std::to_string(app.get_added_plugins<SeesOwnApp>().size()) + " times");
  }
  Journal log;
};

// Builds a sub-app that has a plugin of its own and inserts it under RenderApp.
struct AddsToRenderApp : PluginBase<AddsToRenderApp> {
  explicit AddsToRenderApp(Journal log) : log(std::move(log)) {}
  void build(App& app) override {
    SubApp render;
    App inner = App::empty();
    // Puts render into the main slot, so that add_plugins on inner registers SeesOwnApp with
    // render. The second swap takes it back out before inner is dropped; without it the plugin
    // would go with inner.
    std::swap(inner.main(), render);
    inner.add_plugins(SeesOwnApp(log));
    std::swap(inner.main(), render);
    app.insert_sub_app(RenderApp{}, std::move(render));
  }
  Journal log;
};

TEST(AppSubApp, LabelledPluginsSeeOnlyTheirSubAppAndComeBackAfterTheirSteps) {
  Journal log = journal();
  App app = App::empty();
  app.add_plugins(AddsToRenderApp(log));
  // Discards what was logged while adding plugins, so the comparison below covers the later steps
  // alone.
  log->clear();
  EXPECT_EQ(app.plugins_state(), PluginPhase::Ready);
  app.finish();
  app.cleanup();
  // While its step runs, the plugin is given an app whose main sub-app is the render one, hence no
  // labelled sub-apps. The plugin list is out of the sub-app during finish(), hence 0; the size
  // check further down finds 1 once it is back.
  EXPECT_EQ(*log, (std::vector<std::string>{"ready sees 0 labelled", "finish sees itself 0 times"}));
  const SubApp* render = app.get_sub_app(RenderApp{});
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->phase(), PluginPhase::CleanedUp);
  EXPECT_EQ(render->get_added_plugins<SeesOwnApp>().size(), 1u);
  EXPECT_EQ(app.get_sub_app(AudioApp{}), nullptr);
}

TEST(AppSubApp, AppPhaseIsTheLeastOverSubApps) {
  Journal log = journal();
  App app = App::empty();
  SubApp slow;
  {
    App inner = App::empty();
    std::swap(inner.main(), slow);
    // The last argument makes this recorder report not ready on the first poll. The empty main
    // sub-app does not hold the app back, so the Pending result comes from the labelled one.
    inner.add_plugins(Recorder<0>(log, "slow", 1));
    std::swap(inner.main(), slow);
  }
  app.insert_sub_app(RenderApp{}, std::move(slow));
  EXPECT_EQ(app.plugins_state(), PluginPhase::Pending);
  EXPECT_EQ(app.plugins_state(), PluginPhase::Ready);
}

TEST(AppSubApp, InsertedSubAppReceivesTheAppsErrorHandler) {
  App app = App::empty();
  // Set before the insertion, as the inserted sub-app is expected to take over the handler the app
  // has at that point.
  app.set_error_handler(&kelvra_ecs::error::handler::warn);
  app.insert_sub_app(RenderApp{}, SubApp{});
  const auto* handler = app.get_sub_app(RenderApp{})->world().get_resource<kelvra_ecs::DefaultErrorHandler>();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->handler, &kelvra_ecs::error::handler::warn);
  EXPECT_EQ(app.world().resource<kelvra_ecs::DefaultErrorHandler>().handler, &kelvra_ecs::error::handler::warn);
}

// Reads the world it was built into when it is dropped, as a plugin holding
// handles into that world does.
struct ReadsItsWorldWhenDropped : PluginBase<ReadsItsWorldWhenDropped> {
  explicit ReadsItsWorldWhenDropped(std::shared_ptr<std::vector<int>> seen) : seen(std::move(seen)) {}
  // A move copies the raw world pointer but empties seen. Moves therefore have to happen before
  // build(), while world is still null and the moved-from object's destructor does nothing.
  ReadsItsWorldWhenDropped(ReadsItsWorldWhenDropped&&) = default;
  ~ReadsItsWorldWhenDropped() override {
    if (world != nullptr) seen->push_back(world->resource<Marker>().value);
  }
  // The pointer is kept while the sub-app is swapped and moved into another app, so it depends on
  // the World staying at the same address through those moves.
  void build(App& app) override { world = &app.world(); }

  std::shared_ptr<std::vector<int>> seen;
  kelvra_ecs::World* world = nullptr;
};

TEST(AppSubApp, ReplacedSubAppDropsItsPluginsBeforeItsWorld) {
  auto seen = std::make_shared<std::vector<int>>();
  App app = App::empty();
  SubApp render;
  {
    App inner = App::empty();
    std::swap(inner.main(), render);
    inner.insert_resource(Marker{1});
    inner.add_plugins(ReadsItsWorldWhenDropped(seen));
    std::swap(inner.main(), render);
  }
  app.insert_sub_app(RenderApp{}, std::move(render));
  // Inserting under a present label drops the old sub-app.
  app.insert_sub_app(RenderApp{}, SubApp{});
  // A single 1 means the plugin's destructor ran once and could still read Marker from its world,
  // so that world had not gone yet.
  EXPECT_EQ(*seen, std::vector<int>{1});

  // Assigning over a whole app drops its main sub-app the same way.
  app.insert_resource(Marker{2});
  app.add_plugins(ReadsItsWorldWhenDropped(seen));
  app = App::empty();
  EXPECT_EQ(*seen, (std::vector<int>{1, 2}));
}

// A resource that writes "<tag> dropped" when it goes.
struct DropLogged {
  DropLogged(Journal log, std::string tag) : log(std::move(log)), tag(std::move(tag)) {}
  // Leaves the source with an empty journal, which the destructor tests for, so each resource logs
  // its drop once however often it is moved.
  DropLogged(DropLogged&& other) noexcept : log(std::move(other.log)), tag(std::move(other.tag)) {}
  DropLogged& operator=(DropLogged&&) = delete;
  ~DropLogged() {
    if (log) log->push_back(tag + " dropped");
  }
  Journal log;
  std::string tag;
};

TEST(AppSubApp, DroppingAnAppStopsTheWorkOfEverySubAppBeforeAnyOfThemGoes) {
  // Returns a callback that writes the tag when it is called, so the journal shows when each stop
  // ran.
  const auto stop = [](const Journal& log, std::string tag) { return [log, tag] { log->push_back(tag); }; };
  Journal log = journal();
  {
    App app = App::empty();
    app.insert_resource(DropLogged(log, "main resource"));
    app.add_background_stop(stop(log, "main stop 1"));
    app.add_background_stop(stop(log, "main stop 2"));
    SubApp render;
    render.insert_resource(DropLogged(log, "render resource"));
    render.add_background_stop(stop(log, "render stop"));
    app.insert_sub_app(RenderApp{}, std::move(render));
  }
  ASSERT_EQ(log->size(), 5u);
  // The stops of one sub-app run last added first, and all stops come before any resource goes.
  // The other two entries are the resource drops, whose order between themselves is left
  // unchecked.
  EXPECT_EQ(std::vector<std::string>(log->begin(), log->begin() + 3),
            (std::vector<std::string>{"main stop 2", "main stop 1", "render stop"}));

  // A sub-app dropped on its own, and an app assigned over, stop their work first too.
  log->clear();
  {
    SubApp alone;
    alone.insert_resource(DropLogged(log, "alone resource"));
    alone.add_background_stop(stop(log, "alone stop"));
  }
  App app = App::empty();
  app.insert_resource(DropLogged(log, "old resource"));
  app.add_background_stop(stop(log, "old stop"));
  // Assigning over the app drops its old contents here, while app itself stays alive, so both
  // "old" entries are in the journal before the comparison.
  app = App::empty();
  EXPECT_EQ(*log, (std::vector<std::string>{"alone stop", "alone resource dropped", "old stop", "old resource dropped"}));
}

}  // namespace kelvra_app::sub_app_test
