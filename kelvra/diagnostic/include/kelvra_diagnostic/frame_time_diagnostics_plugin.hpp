#pragma once

#include "kelvra_diagnostic/diagnostic.hpp"
#include "kelvra_diagnostic/diagnostic_path.hpp"
#include "kelvra_diagnostic/diagnostics.hpp"
#include "kelvra_diagnostic/frame_count_diagnostics_plugin.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_time/time.hpp>

#include <cstddef>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_diagnostic {

// Measures every frame, in Update: "frame_time" (the wall clock's last frame
// delta in milliseconds, suffix "ms"), "fps" (its reciprocal) and
// "frame_count" (FrameCount; history limit 0, so it holds just the latest).
// Needs FrameCount (FrameCountPlugin) and Time<Real> (the time plugin).
struct FrameTimeDiagnosticsPlugin : kelvra_app::PluginBase<FrameTimeDiagnosticsPlugin> {
  // Paths over literals: their destructors release nothing.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  static constinit inline const DiagnosticPath FRAME_TIME{"frame_time"};
  static constinit inline const DiagnosticPath FPS{"fps"};
  static constinit inline const DiagnosticPath FRAME_COUNT{"frame_count"};
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END

  // The history limit and smoothing time constant of "frame_time" and "fps".
  std::size_t history_limit = Diagnostic::DEFAULT_HISTORY_LIMIT;
  double smoothing_factor = Diagnostic::DEFAULT_SMOOTHING_FACTOR;

  FrameTimeDiagnosticsPlugin() = default;
  FrameTimeDiagnosticsPlugin(std::size_t history_limit, double smoothing_factor) noexcept
      : history_limit(history_limit), smoothing_factor(smoothing_factor) {}

  void build(kelvra_app::App& app) override;

  // A zero frame delta measures only "frame_count".
  static void diagnostic_system(Diagnostics diagnostics, kelvra_ecs::Res<kelvra_time::Time<kelvra_time::Real>> time,
                                kelvra_ecs::Res<FrameCount> frame_count);
};

}  // namespace kelvra_diagnostic
