#include "kelvra_os_window/runner.hpp"

#include "kelvra_os_window/accessibility.hpp"
#include "kelvra_os_window/cursor.hpp"
#include "kelvra_os_window/cursor_updates.hpp"
#include "kelvra_os_window/event_translation.hpp"
#include "kelvra_os_window/os_window_plugin.hpp"
#include "kelvra_os_window/os_window_settings.hpp"
#include "kelvra_os_window/os_windows.hpp"
#include "kelvra_os_window/system.hpp"
#include "kelvra_os_window/wake_up.hpp"

#include <gtest/gtest.h>
#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_input/input_plugin.hpp>
#include <kelvra_input/mouse.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_window/event/window_event.hpp>
#include <kelvra_window/window_plugin.hpp>
#include <platform/event_loop/testing/scripted_event_loop.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_os_window::runner_test {

namespace el = platform::event_loop;
using el::testing::Batch;
using el::testing::Script;
using el::testing::ScriptedEventLoop;
using el::testing::ScriptedLoopRecord;
using el::testing::ScriptedWindowEvent;
using el::testing::WaitEnd;
using kelvra_app::App;
using kelvra_app::AppExit;
using kelvra_window::event::AppLifecycle;
using kelvra_window::event::WindowEvent;
using Journal = std::shared_ptr<std::vector<std::string>>;

// Empties this thread's window registry around a test.
struct RegistryReset {
  RegistryReset() { clear(); }
  ~RegistryReset() { clear(); }
  static void clear() {
    const os_windows::OsWindowsBorrow windows;
    *windows = os_windows::OsWindows{};
  }
};

std::vector<Batch> empty_batches(std::size_t count) { return std::vector<Batch>(count); }

Script script_of(std::vector<Batch> batches) {
  Script script;
  script.batches = std::move(batches);
  return script;
}

// An app with the window model and the runner on a scripted loop. Without `window` no primary
// window is spawned, and having no window does not end the app.
struct RunnerApp {
  RegistryReset reset;
  std::optional<ScriptedLoopRecord> record;
  App app;
  std::shared_ptr<int> updates = std::make_shared<int>(0);

  explicit RunnerApp(Script script, std::optional<kelvra_window::window::Window> window = std::nullopt,
                     std::optional<OsWindowSettings> settings = std::nullopt) {
    if (settings.has_value()) app.insert_resource(*settings);
    OsWindowPlugin runner;
    runner.make_event_loop = [this, script = std::move(script)]() mutable {
      auto loop = std::make_unique<ScriptedEventLoop>(std::move(script));
      record = loop->record();
      return platform::base::Expected<std::unique_ptr<el::EventLoop>, el::EventLoopError>(std::move(loop));
    };
    kelvra_window::WindowPlugin windows;
    if (!window.has_value()) windows.exit_policy = kelvra_window::WindowExitPolicy::Never;
    windows.primary_window_settings = std::move(window);
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_input::InputPlugin{}, std::move(windows),
                    kelvra_a11y::AccessibilityPlugin{}, std::move(runner));
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system([updates = updates] { ++*updates; }));
  }

  // Ends the app with `exit` in its `count`th update (or the next, as the two systems are unordered).
  void exit_in_update(int count, AppExit exit) {
    app.add_systems(
        kelvra_app::Update{},
        kelvra_ecs::into_system([updates = updates, count, exit](kelvra_ecs::MessageWriter<AppExit> out) {
          if (*updates >= count) out.write(exit);
        }));
  }
};

kelvra_window::window::Window visible_window() { return kelvra_window::window::Window{}; }

std::size_t count_calls(const ScriptedLoopRecord& record, const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(record.calls().begin(), record.calls().end(),
                    [&](const el::testing::WindowCall& call) { return call.text == text; }));
}

TEST(OsWindowRunner, WithoutEventsOnlyTheFiveStartUpCallbacksAndAnElapsedWaitUpdate) {
  // No window: every wanted update runs. After the first callback the unfocused mode waits until a
  // deadline that the next batches come before, except the last one.
  std::vector<Batch> batches = empty_batches(8);
  batches.back().wait_end = WaitEnd::TimedOut;
  OsWindowSettings settings;
  settings.while_unfocused =
      OsUpdateMode::OnDemand{platform::base::Duration::from_secs(3600), false, true, true};
  RunnerApp runner(script_of(batches), std::nullopt, settings);
  const platform::log::CaptureLogs logs;

  const AppExit exit = runner.app.run();

  EXPECT_EQ(*runner.updates, 6);
  EXPECT_EQ(runner.record->batches_run(), 8u);
  EXPECT_EQ(runner.record->control_flows().front().kind, el::ControlFlow::Kind::WaitUntil);
  // The script ran out without an exit.
  EXPECT_EQ(exit, AppExit::from_code(1));
  std::vector<std::string> errors;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Error && record.target == "kelvra_os_window::state")
      errors.push_back(record.message);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"Failed to receive an app exit code! This is a bug"});
}

TEST(OsWindowRunner, ReturnsTheExitOfTheFirstUpdateThatWroteOneAndReleasesTheWindows) {
  RunnerApp runner(script_of(empty_batches(20)), visible_window());
  runner.exit_in_update(3, AppExit::from_code(7));
  auto lifecycle = std::make_shared<std::vector<AppLifecycle>>();
  runner.app.add_systems(kelvra_app::Update{},
                         kelvra_ecs::into_system([lifecycle](kelvra_ecs::MessageReader<WindowEvent> events) {
                           for (const WindowEvent& event : events.read()) {
                             if (const auto* state = std::get_if<AppLifecycle>(&event))
                               lifecycle->push_back(*state);
                           }
                         }));

  const AppExit exit = runner.app.run();

  EXPECT_EQ(exit, AppExit::from_code(7));
  EXPECT_GE(*runner.updates, 3);
  EXPECT_LE(*runner.updates, 4);
  // A visible window: each update after the first waits for the redraw the one before asked for.
  EXPECT_EQ(runner.record->batches_run(), static_cast<std::size_t>(*runner.updates));
  // The start-up resume is announced once, in the first update.
  EXPECT_EQ(*lifecycle, std::vector<AppLifecycle>{AppLifecycle::Running});
  // The exiting world took its window with it, and the registry let the OS window go.
  EXPECT_EQ(runner.record->live_windows(), 0u);
  EXPECT_EQ(os_windows::OsWindowsSharedBorrow()->len(), 0u);
}

TEST(OsWindowRunner, AWakeUpFromAnotherThreadWakesTheWaitingLoopAndReachesTheWorld) {
  struct Case {
    bool on_user_events;
    int updates_after_start;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
    OsWindowSettings settings;
    settings.while_unfocused =
        OsUpdateMode::OnDemand{platform::base::Duration::from_secs(3600), false, c.on_user_events, false};
    RunnerApp runner(script_of(empty_batches(7)), std::nullopt, settings);
    auto wake_ups = std::make_shared<std::size_t>(0);
    auto runs = std::make_shared<int>(0);
    runner.app.add_systems(
        kelvra_app::Update{},
        kelvra_ecs::into_system([runs, wake_ups](kelvra_ecs::Res<EventLoopProxyWrapper> proxy,
                                                 kelvra_ecs::MessageReader<WakeUp> woken) {
          for (const WakeUp& woke : woken.read()) {
            (void)woke;
            ++*wake_ups;
          }
          if (++*runs == 5) {
            std::thread sender([&proxy] { EXPECT_TRUE(proxy->proxy.send_event(el::WakeUp{}).has_value()); });
            sender.join();
          }
        }));

    (void)runner.app.run();

    // Five start-up updates; the wake-up comes in the sixth batch, and updates only when it counts.
    EXPECT_EQ(*runner.updates, 5 + c.updates_after_start) << c.on_user_events;
    EXPECT_EQ(*wake_ups, static_cast<std::size_t>(c.updates_after_start)) << c.on_user_events;
    ASSERT_EQ(runner.record->batches_run(), 7u);
  }
}

TEST(OsWindowRunner, LosingTheFocusSwitchesToTheUnfocusedModeWithADeadlineFromThatFrame) {
  constexpr el::WindowId FIRST{1};
  std::vector<Batch> batches = empty_batches(10);
  batches[1].items.push_back(ScriptedWindowEvent{FIRST, el::window_event::Focused{true}});
  batches[6].items.push_back(ScriptedWindowEvent{FIRST, el::window_event::Focused{false}});
  RunnerApp runner(script_of(batches), visible_window());

  (void)runner.app.run();

  const std::vector<el::ControlFlow>& flows = runner.record->control_flows();
  ASSERT_EQ(flows.size(), 10u);
  // Focused with a visible window: wait for the events, redrawing every callback.
  for (std::size_t batch = 1; batch < 6; ++batch)
    EXPECT_EQ(flows[batch].kind, el::ControlFlow::Kind::Wait) << batch;
  EXPECT_EQ(flows[6].kind, el::ControlFlow::Kind::WaitUntil);
  EXPECT_GT(flows[6].until, el::Clock::now() + std::chrono::milliseconds(1) - std::chrono::seconds(5));
  // The first batch counts as a mode change too (the runner starts as if focused).
  EXPECT_GE(count_calls(*runner.record, "request_redraw()"), 7u);
}

TEST(OsWindowRunner, AWaitTooLargeToRepresentLeavesTheControlFlowAlone) {
  OsWindowSettings settings;
  settings.while_unfocused = OsUpdateMode::OnDemand{platform::base::Duration::MAX, true, true, true};
  RunnerApp runner(script_of(empty_batches(3)), std::nullopt, settings);

  (void)runner.app.run();

  for (const el::ControlFlow& flow : runner.record->control_flows()) EXPECT_EQ(flow, el::ControlFlow::wait());
  // A wait that never ends counts as elapsed at every wake-up.
  EXPECT_EQ(*runner.updates, 3);
}

TEST(OsWindowRunner, SuspendedAppsUpdateOnceAndAskForNoRedrawUntilResumed) {
  std::vector<Batch> batches = empty_batches(9);
  batches[5].items.push_back(el::testing::ScriptedSuspended{});
  batches[7].items.push_back(el::testing::ScriptedResumed{});
  RunnerApp runner(script_of(batches), visible_window());

  (void)runner.app.run();

  // Five start-up updates paced by redraws, one on entering Suspended, one on resuming.
  EXPECT_EQ(*runner.updates, 7);
  // No redraw was asked for while suspended.
  EXPECT_EQ(count_calls(*runner.record, "request_redraw()"), 7u);
}

TEST(OsWindowRunner, DeviceMotionBecomesAMouseMotionOfTheNextUpdate) {
  std::vector<Batch> batches = empty_batches(2);
  batches[1].items.push_back(
      el::testing::ScriptedDeviceEvent{el::DeviceId{3}, el::device_event::MouseMotion{1.5, -2.0}});
  RunnerApp runner(script_of(batches));
  auto motions = std::make_shared<std::vector<kelvra_input::mouse::MouseMotion>>();
  runner.app.add_systems(
      kelvra_app::Update{},
      kelvra_ecs::into_system([motions](kelvra_ecs::MessageReader<kelvra_input::mouse::MouseMotion> read) {
        for (const auto& motion : read.read()) motions->push_back(motion);
      }));

  (void)runner.app.run();

  const std::vector<kelvra_input::mouse::MouseMotion> expected = {{vecmath::Vec2{1.5F, -2.0F}}};
  EXPECT_EQ(*motions, expected);
}

TEST(OsWindowRunner, AnAppWhosePrimaryWindowIsRefusedEndsAtOnceSayingWhy) {
  Script script = script_of(empty_batches(20));
  script.refusals = {{"create_window", std::nullopt, el::Error::os("the window could not be created: no visual")}};
  RunnerApp runner(std::move(script), visible_window());
  const platform::log::CaptureLogs logs;

  ::testing::internal::CaptureStderr();
  const AppExit exit = runner.app.run();
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(exit, AppExit::from_code(1));
  EXPECT_EQ(said, "cannot open a display: the window could not be created: no visual\n");
  // The first batch ended the loop: no update ran, nothing was left for later batches.
  EXPECT_EQ(*runner.updates, 0);
  EXPECT_EQ(runner.record->batches_run(), 1u);
  EXPECT_EQ(os_windows::OsWindowsSharedBorrow()->len(), 0u);
  for (const auto& record : logs.records()) EXPECT_NE(record.level, platform::log::Level::Error) << record.message;
}

// Not ready for its first four polls. The first poll queues a task on this thread's local executor,
// which only a tick of the global pools runs.
struct SlowPlugin : kelvra_app::PluginBase<SlowPlugin> {
  explicit SlowPlugin(Journal log) : log(std::move(log)) {}

  void build(App&) override { log->push_back("build"); }
  bool ready(App&) override {
    log->push_back("ready");
    if (polls == 0) {
      kelvra_tasks::TaskPool::spawn_local([log = log] { log->push_back("main-thread task"); }).detach();
    }
    return polls++ >= 4;
  }
  void finish(App&) override { log->push_back("finish"); }
  void cleanup(App&) override { log->push_back("cleanup"); }

  Journal log;
  int polls = 0;
};

TEST(OsWindowRunner, TicksThePoolsOncePerBatchUntilThePluginsAreReady) {
  Journal log = std::make_shared<std::vector<std::string>>();
  RunnerApp runner(script_of(empty_batches(4)));
  runner.app.add_plugins(SlowPlugin(log));
  runner.app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system([log] { log->push_back("update"); }));

  (void)runner.app.run();

  // The first batch's tick runs the task queued by the first poll, before the plugins are ready;
  // a later batch finds them ready, and only from then on do the start-up updates run.
  const auto at = [&](const std::string& entry) {
    return std::find(log->begin(), log->end(), entry) - log->begin();
  };
  EXPECT_LT(at("main-thread task"), at("finish"));
  EXPECT_LT(at("finish"), at("cleanup"));
  EXPECT_EQ(at("cleanup") + 1, at("update"));
  EXPECT_EQ(std::count(log->begin(), log->end(), "update"), 3);
}

TEST(OsWindowPlugin, InsertsItsResourcesKeepsGivenSettingsAndAddsItsPlugins) {
  OsWindowSettings settings;
  settings.while_focused =
      OsUpdateMode::OnDemand{platform::base::Duration::from_millis(5), true, false, false};
  RunnerApp runner(Script{}, std::nullopt, settings);
  App& app = runner.app;

  EXPECT_EQ(app.world().resource<OsWindowSettings>(), settings);
  EXPECT_NE(app.world().get_resource<monitors::OsMonitors>(), nullptr);
  EXPECT_NE(app.world().get_resource<kelvra_ecs::Messages<event_translation::RawOsWindowEvent>>(), nullptr);
  EXPECT_TRUE(app.is_plugin_added("kelvra_os_window::OsWindowPlugin"));
  EXPECT_EQ(app.get_added_plugins<accessibility::AccessibilityBridgePlugin>().size(), 1u);
  EXPECT_EQ(app.get_added_plugins<cursor::OsCursorPlugin>().size(), 1u);
}

// The position of the system made from F in a built schedule.
template <auto F>
std::optional<std::size_t> position_in(const kelvra_ecs::SystemSchedule& schedule) {
  const kelvra_ecs::TypeId type = kelvra_ecs::type_id<decltype(kelvra_ecs::into_system<F>())>();
  for (std::size_t i = 0; i < schedule.systems.size(); ++i) {
    if (schedule.systems[i].system->type_id() == type) return i;
  }
  return std::nullopt;
}

TEST(OsWindowPlugin, ChainsTheFourWindowSystemsInLast) {
  RunnerApp runner(Script{});
  runner.app.finish();
  runner.app.cleanup();
  runner.app.update();  // builds the schedules
  const kelvra_ecs::Schedule* last =
      runner.app.world().resource<kelvra_ecs::Schedules>().get(kelvra_app::Last{}.intern());
  ASSERT_NE(last, nullptr);
  const kelvra_ecs::SystemSchedule& built = last->executable();
  const std::vector<std::optional<std::size_t>> chain = {
      position_in<&os_windows::changed_windows>(built), position_in<&system::changed_cursor_options>(built),
      position_in<&os_windows::despawn_windows>(built),
      position_in<&system::check_keyboard_focus_lost>(built)};
  for (std::size_t link = 0; link + 1 < chain.size(); ++link) {
    ASSERT_TRUE(chain[link] && chain[link + 1]) << link;
    const std::vector<std::size_t>& after = built.system_dependents[*chain[link]];
    EXPECT_NE(std::find(after.begin(), after.end(), *chain[link + 1]), after.end()) << link;
  }
}

TEST(OsWindowPlugin, AnEventLoopThatCannotStartEndsTheRunAtOnceSayingWhy) {
  RegistryReset reset;
  App app;
  OsWindowPlugin runner;
  runner.make_event_loop = [] {
    return platform::base::Expected<std::unique_ptr<el::EventLoop>, el::EventLoopError>(
        platform::base::Unexpected(el::EventLoopError{el::EventLoopError::Kind::Os, "DISPLAY is not set"}));
  };
  auto updates = std::make_shared<int>(0);
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_input::InputPlugin{}, kelvra_window::WindowPlugin{},
                  kelvra_a11y::AccessibilityPlugin{}, std::move(runner));
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system([updates] { ++*updates; }));
  // The app is built as with a loop, so the plugins that follow find what they need.
  EXPECT_NE(app.world().get_resource<monitors::OsMonitors>(), nullptr);
  EXPECT_EQ(app.get_added_plugins<cursor::OsCursorPlugin>().size(), 1u);

  ::testing::internal::CaptureStderr();
  const AppExit exit = app.run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot open a display: DISPLAY is not set\n");
  EXPECT_EQ(exit, AppExit::from_code(1));
  EXPECT_EQ(*updates, 0);
}

TEST(OsWindowPlugin, ASecondEventLoopInOneProcessFailsTheBuild) {
  auto factory = std::make_shared<el::testing::ScriptedEventLoopFactory>();
  const auto plugin = [&] {
    OsWindowPlugin runner;
    runner.make_event_loop = [factory] { return factory->create(Script{}); };
    return runner;
  };
  App first;
  first.add_plugins(plugin());
  App second;
  try {
    second.add_plugins(plugin());
    ADD_FAILURE() << "the second loop was built";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(std::string(panic.what()),
              "Failed to build event loop: an event loop can be created only once per process");
  }
}

}  // namespace kelvra_os_window::runner_test
