// The client's frames with players in view, end to end: `ostrel_client_frames` runs the client's app
// as `main` builds it on the full asset set, in a window of a private X server on the software Vulkan
// driver, against an in-process server with 0, 3 or 64 walking walkers. Each run is one iteration:
// its time is the mean CPU time of 600 frames after loading, summed over the main, render and
// task-pool threads (not the driver's); the counters add the p95 frame, each thread group's share and
// the client's own benchmark report ("averageFps", "p95FrameMs") of the same run.
// OSTREL_BENCH_ASSETS names another asset set.

#include "../tests/window_run.hpp"

#include "platform/gui/testing/x_display.hpp"
#include "platform/testing/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace client_frames_bench {
namespace {

namespace fs = std::filesystem;
namespace gui_testing = platform::gui::testing;

constexpr int FRAMES = 600;
constexpr double RUN_SECONDS = 2400.0;

fs::path bench_assets() {
  const char* root = std::getenv("OSTREL_BENCH_ASSETS");
  return root != nullptr ? fs::path(root) : fs::path(OSTREL_FULL_ASSETS);
}

// The one "frames {...}" line of the program's output.
std::optional<nlohmann::json> figures_of(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("frames ")) {
      nlohmann::json figures = nlohmann::json::parse(line.substr(7), nullptr, false);
      if (figures.is_object()) return figures;
    }
  return std::nullopt;
}

void BM_ClientFrames(benchmark::State& state) {
  if (!gui_testing::VirtualDisplay::is_installed() || !fs::exists(ostrel_client::window_run::VULKAN_DRIVER_FILE)) {
    state.SkipWithError("needs Xvfb and the software Vulkan driver");
    return;
  }
  const int walkers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto display = gui_testing::VirtualDisplay::start();
    if (!display) {
      state.SkipWithError(display.error().c_str());
      return;
    }
    const platform::testing::TempFolder folder("ostrel-client-frames");
    const fs::path report = folder / "fps.json";
    auto environment = ostrel_client::window_run::window_run_environment(display->name(), folder.path());
    auto child = gui_testing::ChildProcess::spawn(
        OSTREL_CLIENT_FRAMES_PATH,
        {bench_assets().string(), std::to_string(walkers), std::to_string(FRAMES), report.string()}, environment);
    if (!child) {
      state.SkipWithError(child.error().c_str());
      return;
    }
    const auto code = child->wait_for(RUN_SECONDS);
    const std::optional<nlohmann::json> figures = figures_of(child->standard_output());
    if (code != 0 || !figures) {
      const std::string why = "ostrel_client_frames ended with " + (code ? std::to_string(*code) : "nothing") +
                              ":\n" + child->standard_output();
      state.SkipWithError(why.c_str());
      return;
    }
    const auto number = [&figures](const char* name) { return figures->value(name, 0.0); };
    state.SetIterationTime(number("cpu_mean_us") / 1e6);
    state.counters["cpu_p95_us"] = number("cpu_p95_us");
    state.counters["main_us"] = number("main_mean_us");
    state.counters["render_us"] = number("render_mean_us");
    state.counters["pools_us"] = number("pools_mean_us");
    state.counters["averageFps"] = number("averageFps");
    state.counters["p95FrameMs"] = number("p95FrameMs");
    state.SetLabel(figures->value("threads", nlohmann::json::array()).dump());
  }
}
BENCHMARK(BM_ClientFrames)
    ->Arg(0)
    ->Arg(3)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace client_frames_bench
