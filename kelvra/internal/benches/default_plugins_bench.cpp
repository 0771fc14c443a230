#include "kelvra_internal/default_plugins.hpp"

#include <benchmark/benchmark.h>
#include <kelvra_app/app.hpp>

#include <cstdlib>

namespace {

// The app is made once: its window runner makes the process's one event loop, on the driver
// without a display.
kelvra_app::App& default_app() {
  static kelvra_app::App app;
  static const bool built = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    app.add_plugins(kelvra_internal::DefaultPlugins());
    while (app.plugins_state() == kelvra_app::PluginPhase::Pending) {
    }
    app.finish();
    app.cleanup();
    app.update();  // start-up schedules and the first builds
    return true;
  }();
  (void)built;
  return app;
}

// One frame of an app built from the default group, with no entities and nothing of the game's own.
void BM_DefaultPluginsUpdate(benchmark::State& state) {
  kelvra_app::App& app = default_app();
  for (auto _ : state) app.update();
}
BENCHMARK(BM_DefaultPluginsUpdate);

}  // namespace
