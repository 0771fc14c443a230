#include "kelvra_app/app.hpp"

#include <benchmark/benchmark.h>

// The cost of making an application: the default one (schedules, the main
// schedule plugin, the message systems and the shared type registry filled
// with the start-up registrations) against an empty one.
namespace {

void app_default(benchmark::State& state) {
  for (auto _ : state) {
    kelvra_app::App app;
    benchmark::DoNotOptimize(&app);
  }
}
BENCHMARK(app_default);

void app_empty(benchmark::State& state) {
  for (auto _ : state) {
    kelvra_app::App app = kelvra_app::App::empty();
    benchmark::DoNotOptimize(&app);
  }
}
BENCHMARK(app_empty);

}  // namespace
