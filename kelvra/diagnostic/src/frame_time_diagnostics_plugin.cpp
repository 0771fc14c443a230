/*
 * Registers three diagnostics and measures them in Update from the real-time clock and FrameCount.
 * The values go into the system's own buffer and reach the store when its deferred work is
 * applied.
 */
#include "kelvra_diagnostic/frame_time_diagnostics_plugin.hpp"

#include "kelvra_diagnostic/diagnostics_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_diagnostic {

void FrameTimeDiagnosticsPlugin::build(kelvra_app::App& app) {
  register_diagnostic(app, Diagnostic(FRAME_TIME)
                               .with_suffix("ms")
                               .with_history_limit(history_limit)
                               .with_smoothing_factor(smoothing_factor));
  register_diagnostic(app,
                      Diagnostic(FPS).with_history_limit(history_limit).with_smoothing_factor(smoothing_factor));
  // A time constant of 0 makes the smoothed value follow the newest count.
  register_diagnostic(app, Diagnostic(FRAME_COUNT).with_smoothing_factor(0.0).with_history_limit(0));
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&FrameTimeDiagnosticsPlugin::diagnostic_system>());
}

void FrameTimeDiagnosticsPlugin::diagnostic_system(Diagnostics diagnostics,
                                                   kelvra_ecs::Res<kelvra_time::Time<kelvra_time::Real>> time,
                                                   kelvra_ecs::Res<FrameCount> frame_count) {
  // Measured ahead of the early return, so the count is recorded even when no time has passed.
  diagnostics.add_measurement(FRAME_COUNT, [&] { return static_cast<double>(frame_count->value); });
  const double delta = time->delta_secs_f64();
  // Keeps the division below from giving infinity. A delta of 0.02 s measures 20 ms and 50 fps.
  if (delta == 0.0) return;
  diagnostics.add_measurement(FRAME_TIME, [&] { return delta * 1000.0; });
  diagnostics.add_measurement(FPS, [&] { return 1.0 / delta; });
}

}  // namespace kelvra_diagnostic
