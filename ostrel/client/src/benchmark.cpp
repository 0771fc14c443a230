#include "ostrel_client/benchmark.hpp"

#include "ostrel_client/world.hpp"

#include <platform/fs/write_file.hpp>
#include <platform/json/writer.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <compare>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel_client {

namespace {

std::string json_float(double value) {
  platform::json::Writer writer;
  writer.float64(value);
  return writer.take();
}

std::string json_string(std::string_view text) {
  std::string out;
  platform::json::write_string(out, text);
  return out;
}

// Writes `text` to `path`, replacing what was there as a whole: a write that fails midway (a full
// disk, a file-size limit) leaves the old report as it was and no temporary file; "<path>:
// <reason>" on failure. The open does not wait: a FIFO, a socket, a device or a folder at the path
// is refused at once with its kind, so that the frame that writes the report never blocks.
std::optional<std::string> write_report(const std::filesystem::path& path, const std::string& text) {
  auto written = platform::fs::write_file(path, text, platform::fs::WriteMode::Atomic);
  if (!written) return written.error().message();
  return std::nullopt;
}

}  // namespace

std::size_t benchmark_p95_index(std::size_t samples) noexcept {
  if (samples == 0) return 0;
  return std::min(samples - 1, samples * 95 / 100);
}

std::string benchmark_report(const Benchmark& benchmark, std::uint32_t width, std::uint32_t height,
                             bool compact) {
  std::vector<double> sorted = benchmark.frame_times;
  std::ranges::sort(sorted, [](double a, double b) { return std::strong_order(a, b) < 0; });
  const std::size_t frames = sorted.size();
  const double p95_ms = frames == 0 ? 0.0 : sorted[benchmark_p95_index(frames)] * 1000.0;
  const double average = static_cast<double>(frames) / benchmark.sample_seconds;

  // In ascending byte order of the keys.
  const std::pair<std::string_view, std::string> members[] = {
      {"averageFps", json_float(average)},
      {"comparisonToWeb", json_string(BENCHMARK_COMPARISON)},
      {"debugBuild", BENCHMARK_DEBUG_BUILD ? "true" : "false"},
      {"engine", json_string(BENCHMARK_ENGINE)},
      {"frames", std::to_string(frames)},
      {"height", std::to_string(height)},
      {"msaaSamples", std::to_string(BENCHMARK_MSAA_SAMPLES)},
      {"p95FrameMs", json_float(p95_ms)},
      {"sampleSeconds", json_float(benchmark.sample_seconds)},
      {"scene", json_string(BENCHMARK_SCENE)},
      {"vsync", "true"},
      {"warmupSeconds", std::to_string(static_cast<int>(BENCHMARK_WARMUP_SECONDS))},
      {"width", std::to_string(width)},
  };
  std::string out = compact ? "{" : "{\n";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += compact ? "," : ",\n";
    first = false;
    if (!compact) out += "  ";
    out += json_string(key);
    out += compact ? ":" : ": ";
    out += value;
  }
  out += compact ? "}" : "\n}";
  return out;
}

void benchmark(kelvra_ecs::Res<kelvra_time::Time<kelvra_time::real::Real>> time,
               kelvra_ecs::Res<kelvra_asset::AssetServer> server, kelvra_ecs::Res<LoadedScenes> scenes,
               kelvra_ecs::Single<const kelvra_window::window::Window&,
                                  kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
                   window,
               kelvra_ecs::ResMut<Benchmark> state_param) {
  // Looked at without a change mark first: an inactive measurement marks nothing.
  const Benchmark& seen = state_param.get();
  if (seen.done || !seen.report_path) return;
  Benchmark& state = *state_param;
  if (!world_loaded(*server, *scenes) || !window->focused) {
    state.reset();
    return;
  }
  const double dt = time->delta_secs_f64();
  state.warmup_seconds += dt;
  if (state.warmup_seconds < BENCHMARK_WARMUP_SECONDS) return;
  state.sample_seconds += dt;
  state.frame_times.push_back(dt);
  if (state.sample_seconds < BENCHMARK_SAMPLE_SECONDS) return;

  const auto& resolution = window->resolution;
  const std::string report =
      benchmark_report(state, resolution.physical_width, resolution.physical_height, false);
  if (const auto failure = write_report(*state.report_path, report)) {
    fmt::print(stderr, "Benchmark write failed: {}\n", *failure);
  } else {
    fmt::print(stderr, "Native benchmark saved: {}\n",
               benchmark_report(state, resolution.physical_width, resolution.physical_height, true));
  }
  state.done = true;
}

}  // namespace ostrel_client
