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

#include <cstddef>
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

// The report's fixed members.
inline constexpr std::string_view BENCHMARK_ENGINE =
    "Kelvra 0.1.0 with the platform GPU layer 0.1.0 on Vulkan";
inline constexpr std::string_view BENCHMARK_SCENE =
    "frozen Step 2 lobby and exterior, stationary lobby spawn facing entrance";
inline constexpr std::string_view BENCHMARK_COMPARISON = "NOT_CHECKED";
// The camera's multisampling, as the world set-up gives it.
inline constexpr std::uint32_t BENCHMARK_MSAA_SAMPLES = 4;
// Whether this program was built with its debug checks on.
#ifdef NDEBUG
inline constexpr bool BENCHMARK_DEBUG_BUILD = false;
#else
inline constexpr bool BENCHMARK_DEBUG_BUILD = true;
#endif

// The index of the 95th-percentile entry among `samples` sorted frame times: n * 95 / 100,
// at most the last.
[[nodiscard]] std::size_t benchmark_p95_index(std::size_t samples) noexcept;

// The report of a finished measurement over `frame_times` and `sample_seconds`, for a primary
// window of `width` x `height` physical pixels: the thirteen members in key order, indented by two
// spaces (`compact` false, no final newline) or without any spaces or line breaks (`compact` true).
// Floats in their shortest form that reads back, always with a point or an exponent.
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
