#include "platform/log/env_filter.hpp"
#include "platform/log/filter_layer.hpp"
#include "platform/log/global_subscriber.hpp"
#include "platform/log/log.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/registry.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace platform::log;

constexpr const char* DEFAULT_FILTER = "INFO,platform::gpu=error,platform::shader=warn";

// The engine's default set-up: the bridge and a registry with the default
// filter and an output layer that drops what it receives.
void install_default_stack() {
  static const bool installed = [] {
    auto registry = std::make_unique<Registry>();
    registry->with(std::make_unique<FilterLayer>(EnvFilter::parse_lossy(DEFAULT_FILTER)))
        .with(std::make_unique<Layer>());
    (void)install_global_subscriber(std::move(registry));
    (void)install_logger(subscriber_bridge());
    return true;
  }();
  benchmark::DoNotOptimize(installed);
}

// A debug call with nothing installed: one load of the level ceiling.
void BM_DebugCallNothingInstalled(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    debug("kelvra_ecs::schedule::schedule", "value {}", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DebugCallNothingInstalled);

// A debug call under the default filter: above the ceiling, so no lookup.
void BM_DebugCallDefaultFilter(benchmark::State& state) {
  install_default_stack();
  int value = 0;
  for (auto _ : state) {
    debug("kelvra_ecs::schedule::schedule", "value {}", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DebugCallDefaultFilter);

// A warning of the GPU layer: under the ceiling, decided by the per-target
// directive through the bridge, the registry and the filter layer.
void BM_FilteredWarnCheckDefaultFilter(benchmark::State& state) {
  install_default_stack();
  for (auto _ : state) benchmark::DoNotOptimize(enabled(Level::Warn, "platform::gpu::device"));
}
BENCHMARK(BM_FilteredWarnCheckDefaultFilter);

// The filter alone, on the scanning and the hashing lookup.
void BM_EnvFilterLookup(benchmark::State& state) {
  std::string text = DEFAULT_FILTER;
  for (int i = 0; i < state.range(0); ++i) text += ",filler" + std::to_string(i) + "=off";
  const EnvFilter filter = EnvFilter::parse_lossy(text);
  for (auto _ : state) benchmark::DoNotOptimize(filter.enabled(Level::Warn, "platform::gpu::device"));
}
BENCHMARK(BM_EnvFilterLookup)->Arg(0)->Arg(64);

}  // namespace
