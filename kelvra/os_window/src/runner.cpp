#include "kelvra_os_window/runner.hpp"

#include <kelvra_tasks/usages.hpp>

namespace kelvra_os_window {

using kelvra_app::PluginPhase;

kelvra_app::AppExit os_window_runner(kelvra_app::App app) {
  if (app.plugins_state() == PluginPhase::Ready) {
    app.finish();
    app.cleanup();
  }
  for (;;) {
    // Once cleaned up the phase is stored, so this no longer polls `ready`.
    const PluginPhase phase = app.plugins_state();
    if (phase != PluginPhase::CleanedUp) {
      if (phase != PluginPhase::Ready) {
        kelvra_tasks::tick_global_task_pools_on_main_thread();
        continue;
      }
      app.finish();
      app.cleanup();
    }
    app.update();
    if (const auto exit = app.should_exit()) return *exit;
  }
}

}  // namespace kelvra_os_window
