#pragma once

// The frame-rate measurement's state. The start-up inserts it with the report path; the
// `benchmark` system fills it and writes the report once.

#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_time/real.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_client {

struct Benchmark {
  // Where the report goes; without one the measurement never runs.
  std::optional<std::filesystem::path> report_path;
  // Set once the report's write has been tried.
  bool done = false;
  double warmup_seconds = 0.0;
  double sample_seconds = 0.0;
  // The sampled frame durations in seconds, in frame order.
  std::vector<double> frame_times;

  // Starts the warm-up again: the counters and the samples go, the path and `done` stay.
  void reset() noexcept {
    warmup_seconds = 0.0;
    sample_seconds = 0.0;
    frame_times.clear();
  }
};

struct LoadedScenes;

// Real seconds of warm-up before sampling, and of sampling before the report is written.
inline constexpr double BENCHMARK_WARMUP_SECONDS = 10.0;
inline constexpr double BENCHMARK_SAMPLE_SECONDS = 30.0;

// The report of a finished measurement over `frame_times` and `sample_seconds`, for a primary
// window of `width` x `height` physical pixels: the thirteen members in key order, indented by two
// spaces (`compact` false, no final newline) or without any spaces or line breaks (`compact` true).
[[nodiscard]] std::string benchmark_report(const Benchmark& benchmark, std::uint32_t width,
                                           std::uint32_t height, bool compact);

// Once the start-up scenes are loaded and the window has the focus: 10 s of warm-up, then frame
// times until 30 s are sampled, then the report written to the report path and one line on
// standard error. Losing the focus or a scene starts again from zero; nothing after the write.
void benchmark(kelvra_ecs::Res<kelvra_time::Time<kelvra_time::real::Real>> time,
               kelvra_ecs::Res<kelvra_asset::AssetServer> server, kelvra_ecs::Res<LoadedScenes> scenes,
               kelvra_ecs::Single<const kelvra_window::window::Window&,
                                  kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
                   window,
               kelvra_ecs::ResMut<Benchmark> state);

}  // namespace ostrel_client
