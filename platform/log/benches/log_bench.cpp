#include "platform/log/env_filter.hpp"
#include "platform/log/escaped.hpp"
#include "platform/log/filter_layer.hpp"
#include "platform/log/global_subscriber.hpp"
#include "platform/log/log.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/registry.hpp"
#include "platform/log/text_layer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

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

// An info record delivered through the default stack (the bridge, the registry, the filter layer and
// an output layer that drops it): the formatting, and the facade's pass over the message for control
// characters.
constexpr const char* RELOADED_PATH = "models/forest/trees/oak_01.gltf#Mesh0/Primitive0";

void BM_InfoRecordDelivered(benchmark::State& state) {
  install_default_stack();
  for (auto _ : state) info("kelvra_asset::server::loaders", "Reloaded {}", RELOADED_PATH);
}
BENCHMARK(BM_InfoRecordDelivered);

// The same with the path formatted as outside text.
void BM_InfoRecordDeliveredEscapedArgument(benchmark::State& state) {
  install_default_stack();
  for (auto _ : state) info("kelvra_asset::server::loaders", "Reloaded {}", escaped(RELOADED_PATH));
}
BENCHMARK(BM_InfoRecordDeliveredEscapedArgument);

// For scale: the formatted-text output layer writing one such record (time, level, target and
// message) to /dev/null.
void BM_TextLayerWritesARecord(benchmark::State& state) {
  std::FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) {
    state.SkipWithError("/dev/null cannot be opened");
    return;
  }
  {
    const LayerBox layer = text_layer(out, false);
    const Record record{Level::Info, "kelvra_asset::server::loaders", std::string("Reloaded ") + RELOADED_PATH};
    for (auto _ : state) layer->on_record(record);
  }
  std::fclose(out);
}
BENCHMARK(BM_TextLayerWritesARecord);

}  // namespace
