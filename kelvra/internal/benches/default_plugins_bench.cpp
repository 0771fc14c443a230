#include "kelvra_internal/default_plugins.hpp"

#include <benchmark/benchmark.h>
#include <kelvra_app/app.hpp>

namespace {

// One frame of an app built from the default group, with no entities and
// nothing of the game's own.
void BM_DefaultPluginsUpdate(benchmark::State& state) {
  kelvra_app::App app;
  app.add_plugins(kelvra_internal::DefaultPlugins());
  while (app.plugins_state() == kelvra_app::PluginPhase::Pending) {
  }
  app.finish();
  app.cleanup();
  app.update();  // start-up schedules and the first builds
  for (auto _ : state) app.update();
}
BENCHMARK(BM_DefaultPluginsUpdate);

}  // namespace
