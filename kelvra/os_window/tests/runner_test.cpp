#include "kelvra_os_window/runner.hpp"

#include "kelvra_os_window/accessibility.hpp"
#include "kelvra_os_window/cursor.hpp"
#include "kelvra_os_window/os_window_plugin.hpp"

#include <gtest/gtest.h>
#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_window/event/messages.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kelvra_os_window::runner_test {

using kelvra_app::App;
using kelvra_app::AppExit;
using Journal = std::shared_ptr<std::vector<std::string>>;

void ensure_global_pools() {
  const auto one_worker = [] { return kelvra_tasks::TaskPoolBuilder().worker_count(1).build(); };
  kelvra_tasks::ComputeTaskPool::get_or_init(one_worker);
  kelvra_tasks::AsyncComputeTaskPool::get_or_init(one_worker);
  kelvra_tasks::IoTaskPool::get_or_init(one_worker);
}

// Not ready for its first two polls. The first poll queues a task on this
// thread's local executor, which only a tick of the global pools runs.
struct SlowPlugin : kelvra_app::PluginBase<SlowPlugin> {
  explicit SlowPlugin(Journal log) : log(std::move(log)) {}

  void build(App&) override { log->push_back("build"); }
  bool ready(App&) override {
    log->push_back("ready");
    if (polls == 0) {
      kelvra_tasks::TaskPool::spawn_local([log = log] { log->push_back("main-thread task"); }).detach();
    }
    return polls++ >= 2;
  }
  void finish(App&) override { log->push_back("finish"); }
  void cleanup(App&) override { log->push_back("cleanup"); }

  Journal log;
  int polls = 0;
};

TEST(OsWindowRunner, TicksPoolsUntilReadyThenUpdatesUntilAnExitIsWritten) {
  ensure_global_pools();
  Journal log = std::make_shared<std::vector<std::string>>();
  App app;
  // What the window and accessibility plugins give a full app.
  app.add_message<kelvra_window::event::WindowClosed>();
  app.add_plugins(kelvra_a11y::AccessibilityPlugin{});
  app.add_plugins(OsWindowPlugin{}, SlowPlugin(log));
  EXPECT_EQ(app.get_added_plugins<accessibility::AccessibilityBridgePlugin>().size(), 1u);
  EXPECT_EQ(app.get_added_plugins<cursor::OsCursorPlugin>().size(), 1u);

  auto updates = std::make_shared<int>(0);
  app.add_systems(kelvra_app::Update{},
                  kelvra_ecs::into_system([log, updates](kelvra_ecs::MessageWriter<AppExit> exit) {
                    log->push_back("update " + std::to_string(++*updates));
                    if (*updates == 3) exit.write(AppExit::from_code(7));
                  }));

  const AppExit exit = app.run();

  EXPECT_EQ(exit, AppExit::from_code(7));
  // The start-up poll and the first loop poll answer false; only the tick
  // after the loop poll runs the queued task; the third poll answers true.
  const std::vector<std::string> expected = {"build",   "ready",    "ready",    "main-thread task",
                                             "ready",   "finish",   "cleanup",  "update 1",
                                             "update 2", "update 3"};
  EXPECT_EQ(*log, expected);
}

}  // namespace kelvra_os_window::runner_test
