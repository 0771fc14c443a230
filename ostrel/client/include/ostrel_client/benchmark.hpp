#pragma once

// The frame-rate measurement's state. The start-up inserts it with the report path; the
// `benchmark` system fills it and writes the report once.

#include <filesystem>
#include <optional>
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

}  // namespace ostrel_client
