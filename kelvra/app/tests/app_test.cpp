/*
 * Checks how an app takes plugins through build, ready, finish and cleanup, how it decides to
 * exit, and what type registry it starts with. Small plugins leave traces that outlive them, such
 * as journal lines, counters and static members, because the app takes ownership of the plugins.
 * Tests of failures catch the panic as text and then check that the app's bookkeeping still holds.
 * App::empty() is used where the default setup would not matter or must be absent.
 */
#include "kelvra_app/app.hpp"

#include "app_support.hpp"

#include "kelvra_app/main_schedule.hpp"

#include <gtest/gtest.h>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/hierarchy.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/base/panic.hpp>
#include <platform/testing/panic_text.hpp>

#include <string>
#include <vector>

namespace kelvra_app::app_test {

using testing::journal;
using testing::Journal;
using testing::Recorder;

using platform::testing::panic_text;

struct OnlyBuild : PluginBase<OnlyBuild> {
  void build(App&) override {}
};

// Not unique, so one app may hold several. The count lives outside the plugin and must outlive its
// build.
struct Repeatable : PluginBase<Repeatable> {
  explicit Repeatable(int* builds) : builds(builds) {}
  void build(App&) override { ++*builds; }
  bool is_unique() const override { return false; }
  int* builds;
};

// Adds Recorder<1> while it builds.
struct Outer : PluginBase<Outer> {
  explicit Outer(Journal log) : log(std::move(log)) {}
  void build(App& app) override {
    log->push_back("outer build begins");
    // The journal is a shared pointer, so both plugins write to one list and their lines
    // interleave in call order.
    app.add_plugins(Recorder<1>(log, "inner"));
    log->push_back("outer build ends");
  }
  bool ready(App&) override {
    log->push_back("outer ready");
    return true;
  }
  void finish(App&) override { log->push_back("outer finish"); }
  void cleanup(App&) override { log->push_back("outer cleanup"); }
  Journal log;
};

// Makes one-worker pools for the tests that use the default runner. A pool that an earlier test in
// the process has made is kept as it is, so the calls can be repeated.
void ensure_global_pools() {
  kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPoolBuilder().worker_count(1).build(); });
  kelvra_tasks::AsyncComputeTaskPool::get_or_init(
      [] { return kelvra_tasks::TaskPoolBuilder().worker_count(1).build(); });
  kelvra_tasks::IoTaskPool::get_or_init([] { return kelvra_tasks::TaskPoolBuilder().worker_count(1).build(); });
}

TEST(AppPlugin, DefaultsOfAPluginThatOnlyBuilds) {
  OnlyBuild plugin;
  App app = App::empty();
  EXPECT_EQ(plugin.name(), "kelvra_app::app_test::OnlyBuild");
  EXPECT_TRUE(plugin.ready(app));
  EXPECT_TRUE(plugin.is_unique());
  plugin.finish(app);
  plugin.cleanup(app);

  BoxedPlugin boxed = std::make_unique<OnlyBuild>();
  // A downcast to the plugin's own type gives the same object, and to another type gives null.
  EXPECT_EQ(boxed->downcast<OnlyBuild>(), boxed.get());
  EXPECT_EQ(boxed->downcast<Repeatable>(), nullptr);
  EXPECT_EQ(MainSchedulePlugin().name(), "kelvra_app::main_schedule::MainSchedulePlugin");
  EXPECT_EQ(app::HokeyPokey().name(), "kelvra_app::app::HokeyPokey");
  EXPECT_EQ(plugin::PlaceholderPlugin().name(), "kelvra_app::plugin::PlaceholderPlugin");
}

TEST(AppPlugin, PhaseIsPendingUntilEveryPluginIsReadyAndStaysReadyUntilFinish) {
  Journal log = journal();
  App app;
  // The recorder refuses one poll. The first plugins_state() tests 0 >= 1 and stays Pending, the
  // second tests 1 >= 1 and becomes Ready. Reading phase() in between does not poll, or that
  // refusal would already be used up.
  app.add_plugins(Recorder<0>(log, "a", 1));
  EXPECT_EQ(app.main().phase(), PluginPhase::Pending);
  EXPECT_EQ(app.plugins_state(), PluginPhase::Pending);
  EXPECT_EQ(app.plugins_state(), PluginPhase::Ready);
  EXPECT_EQ(app.plugins_state(), PluginPhase::Ready);
  app.finish();
  EXPECT_EQ(app.plugins_state(), PluginPhase::Finished);
  app.cleanup();
  EXPECT_EQ(app.plugins_state(), PluginPhase::CleanedUp);
}

TEST(AppPlugin, NestedPluginBuildsInsideItsParentAndIsVisitedAfterIt) {
  Journal log = journal();
  App app = App::empty();
  // The outer plugin has its place in the list before its build runs, so the inner one lands
  // behind it, although the inner build ends first. Ready, finish and cleanup then follow the
  // list: outer, inner, last.
  app.add_plugins(Outer(log), Recorder<2>(log, "last"));
  ASSERT_EQ(app.plugins_state(), PluginPhase::Ready);
  app.finish();
  app.cleanup();
  const std::vector<std::string> expected = {
      "outer build begins", "inner build",  "outer build ends", "last build",    "outer ready",
      "inner ready",        "last ready",   "outer finish",     "inner finish",  "last finish",
      "outer cleanup",      "inner cleanup", "last cleanup"};
  EXPECT_EQ(*log, expected);
}

TEST(AppPlugin, RunOnceTicksThePoolsWhileAPluginIsNotReady) {
  ensure_global_pools();
  Journal log = journal();
  App app = App::empty();
  app.add_plugins(Recorder<0>(log, "slow", 2));
  // With no runner set, the default one polls until the plugin is ready, then finishes and cleans
  // up before it returns success.
  const AppExit exit = app.run();
  EXPECT_TRUE(exit.is_success());
  // Polls by add_plugins' phase check are not counted: the plugin was not
  // registered yet. Two answers of false, then true.
  const std::vector<std::string> expected = {"slow build", "slow ready", "slow ready", "slow ready", "slow finish",
                                             "slow cleanup"};
  EXPECT_EQ(*log, expected);
}

TEST(AppPlugin, DuplicateUniquePluginAbortsWithItsName) {
  App app = App::empty();
  app.add_plugins(OnlyBuild());
  EXPECT_EQ(panic_text([&] { app.add_plugins(OnlyBuild()); }),
            "Error adding plugin kelvra_app::app_test::OnlyBuild: : plugin was already added in "
            "application");
  // The boxed form reports the duplicate as an error value where add_plugins panics.
  auto again = app.add_boxed_plugin(std::make_unique<OnlyBuild>());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().plugin_name, "kelvra_app::app_test::OnlyBuild");

  int builds = 0;
  app.add_plugins(Repeatable(&builds), Repeatable(&builds));
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(app.get_added_plugins<Repeatable>().size(), 2u);
}

TEST(AppPlugin, NoPluginsAfterFinish) {
  App app = App::empty();
  app.finish();
  EXPECT_EQ(panic_text([&] { app.add_plugins(OnlyBuild()); }),
            "Plugins cannot be added after App::cleanup() or App::finish() has been called.");
  // The refused plugin leaves no entry behind.
  EXPECT_TRUE(app.get_added_plugins<OnlyBuild>().empty());
}

struct Failing : PluginBase<Failing> {
  void build(App&) override { platform::base::panic("build failed"); }
};

TEST(AppPlugin, AbortingBuildKeepsTheBookkeeping) {
  App app = App::empty();
  EXPECT_EQ(panic_text([&] { app.add_plugins(Failing()); }), "build failed");
  // The depth must return to 0 even when the build is left by a panic; otherwise the update below
  // would be refused as a call made during a build.
  EXPECT_EQ(app.main().build_depth(), 0u);
  // The name stays registered although the build failed.
  EXPECT_TRUE(app.is_plugin_added("kelvra_app::app_test::Failing"));
  // The app is still usable: the placeholder answers ready.
  EXPECT_EQ(app.plugins_state(), PluginPhase::Ready);
  app.update();
}

struct UpdatesWhileBuilding : PluginBase<UpdatesWhileBuilding> {
  void build(App& app) override { app.update(); }
};
struct RunsWhileBuilding : PluginBase<RunsWhileBuilding> {
  void build(App& app) override { (void)app.run(); }
};

TEST(AppPlugin, UpdateOrRunInsideABuildAborts) {
  App app;
  // The message names App, not SubApp, so the app's own check fires before the call reaches the
  // sub-app's.
  EXPECT_EQ(panic_text([&] { app.add_plugins(UpdatesWhileBuilding()); }),
            "App::update() was called while a plugin was building.");
  EXPECT_EQ(panic_text([&] { app.add_plugins(RunsWhileBuilding()); }),
            "App::run() was called while a plugin was building.");
}

// Looks itself up while it finishes.
struct SelfSeeker : PluginBase<SelfSeeker> {
  void build(App&) override {}
  void finish(App& app) override { seen_during_finish = app.get_added_plugins<SelfSeeker>().size(); }
  // Static, because the plugin itself is moved into the app. It starts at 99 so that the expected
  // 0 can only come from finish having run.
  static inline std::size_t seen_during_finish = 99;
};

struct PanicsInFinish : PluginBase<PanicsInFinish> {
  void build(App&) override {}
  void finish(App&) override { platform::base::panic("finish failed"); }
};

TEST(AppPlugin, FinishHidesThePluginAndPutsItBackAfterAPanic) {
  App app = App::empty();
  // The order matters: the seeker has to finish before the other plugin's panic ends the pass.
  app.add_plugins(SelfSeeker(), PanicsInFinish());
  EXPECT_EQ(panic_text([&] { app.finish(); }), "finish failed");
  // While a plugin's finish runs, it is out of the list, so a search for its own type finds
  // nothing.
  EXPECT_EQ(SelfSeeker::seen_during_finish, 0u);
  EXPECT_EQ(app.get_added_plugins<SelfSeeker>().size(), 1u);
  // The plugin whose finish panicked is put back too, not just the one that finished normally.
  EXPECT_EQ(app.get_added_plugins<PanicsInFinish>().size(), 1u);
}

struct NeverReady : PluginBase<NeverReady> {
  void build(App&) override {}
  bool ready(App&) override { platform::base::panic("ready failed"); }
};

TEST(AppPlugin, PollThatPanicsKeepsThePluginList) {
  App app = App::empty();
  app.add_plugins(OnlyBuild());
  // Adding does not poll the new plugin, so its panicking ready is first reached by
  // plugins_state() below.
  EXPECT_EQ(panic_text([&] { app.add_plugins(NeverReady()); }), "<no panic>");
  EXPECT_EQ(panic_text([&] { (void)app.plugins_state(); }), "ready failed");
  EXPECT_EQ(app.get_added_plugins<OnlyBuild>().size(), 1u);
  EXPECT_EQ(app.get_added_plugins<NeverReady>().size(), 1u);
}

TEST(AppExitDecision, FirstErrorWinsThenSuccessThenNothing) {
  App app;
  EXPECT_EQ(app.should_exit(), std::nullopt);
  auto& messages = app.world().resource_mut<kelvra_ecs::Messages<AppExit>>();
  messages.write(AppExit::success());
  EXPECT_EQ(app.should_exit(), AppExit::success());
  // The messages are now success, 3 and 5. The first error wins, over the success written before
  // it and the error written after it.
  messages.write(AppExit::from_code(3));
  messages.write(AppExit::from_code(5));
  EXPECT_EQ(app.should_exit(), AppExit::from_code(3));

  App bare = App::empty();
  // An app without the default setup gives no exit either, rather than panicking.
  EXPECT_EQ(bare.should_exit(), std::nullopt);
}

TEST(AppExitDecision, RunReturnsTheRunnersExitAndLeavesAnEmptyApp) {
  App app;
  app.insert_resource(int{7});
  // The runner receives the whole app by value, so the resource inserted above travels with it.
  app.set_runner([](App moved) {
    EXPECT_EQ(moved.world().resource<int>(), 7);
    return AppExit::from_code(42);
  });
  EXPECT_EQ(app.run(), AppExit::from_code(42));
  // What stays behind in `app` is an empty app, with neither the resource nor an update schedule.
  EXPECT_FALSE(app.world().contains_resource<int>());
  EXPECT_FALSE(app.main().update_schedule().has_value());
}

TEST(AppExitDecision, MessageWrittenInUpdateEndsTheDefaultRunner) {
  ensure_global_pools();
  App app;
  // The exit is written in the first update, so the default runner, which would otherwise go on,
  // returns that code.
  app.add_systems(Update{}, kelvra_ecs::into_system([](kelvra_ecs::MessageWriter<AppExit> exit) {
                    exit.write(AppExit::from_code(9));
                  }));
  const AppExit exit = app.run();
  EXPECT_EQ(exit.exit_code(), 9);
}

// Reads the shared registry while it builds.
struct RegistryProbe : PluginBase<RegistryProbe> {
  explicit RegistryProbe(bool* found) : found(found) {}
  void build(App& app) override {
    const auto* types = app.world().get_resource<kelvra_ecs::reflect::AppTypeRegistry>();
    *found = types != nullptr && types->read()->contains<kelvra_ecs::ChildOf>();
    // Registers a type that the test looks for afterwards, to show that the plugin wrote into the
    // app's registry and not into a copy.
    if (types != nullptr) types->write()->register_type<std::vector<kelvra_ecs::ChildOf>>();
  }
  bool* found;
};

TEST(App, DefaultHoldsTheSharedTypeRegistryFilledBeforeThePlugins) {
  using kelvra_ecs::reflect::AppTypeRegistry;
  // The registry belongs to the default setup; an empty app has none.
  EXPECT_FALSE(App::empty().world().contains_resource<AppTypeRegistry>());

  App app;
  const auto* types = app.world().get_resource<AppTypeRegistry>();
  ASSERT_NE(types, nullptr);
  {
    // The inner block ends this read access before the plugin below asks for write access to the
    // same registry.
    const auto registry = types->read();
    EXPECT_TRUE(registry->contains<bool>());
    EXPECT_TRUE(registry->contains<std::string>());
    EXPECT_TRUE(registry->contains<kelvra_ecs::ChildOf>());
    EXPECT_TRUE(registry->contains<kelvra_ecs::Children>());
    EXPECT_TRUE(registry->contains<kelvra_ecs::Entity>());
  }

  // A plugin finds the registry filled and registers into the app's one.
  bool found = false;
  app.add_plugins(RegistryProbe(&found));
  EXPECT_TRUE(found);
  EXPECT_TRUE(app.world().resource<AppTypeRegistry>().read()->contains<std::vector<kelvra_ecs::ChildOf>>());
  // Compares the handles: building the plugin must not have replaced the registry found at the
  // start.
  EXPECT_EQ(app.world().resource<AppTypeRegistry>().registry, types->registry);
}

}  // namespace kelvra_app::app_test
