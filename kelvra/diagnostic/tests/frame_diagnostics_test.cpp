/*
 * Runs the diagnostics plugins in a real `App` and reads their results back from the
 * `DiagnosticsStore`. Registration creates the store on demand, and each `app.update()` then plays
 * one frame, in which the frame time plugin turns the `Time<Real>` delta and the `FrameCount` into
 * measurements. Some tests let the time and count plugins drive those two resources, while others
 * insert them by hand to fix the exact input.
 */
#include "kelvra_diagnostic/diagnostics_plugin.hpp"
#include "kelvra_diagnostic/diagnostics_store.hpp"
#include "kelvra_diagnostic/frame_count_diagnostics_plugin.hpp"
#include "kelvra_diagnostic/frame_time_diagnostics_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace kelvra_diagnostic {
namespace frame_diagnostics_test {

using kelvra_time::Real;
using kelvra_time::Time;
using Paths = FrameTimeDiagnosticsPlugin;

// Throws on an unregistered path instead of dereferencing null, so a missing registration shows up
// as a failed test. The reference points into the store, so the tests call this again after an
// update rather than keep it.
const Diagnostic& diagnostic(kelvra_app::App& app, const DiagnosticPath& path) {
  const Diagnostic* found = app.world().resource<DiagnosticsStore>().get(path);
  if (found == nullptr) throw std::runtime_error("diagnostic not registered");
  return *found;
}

// A wall clock whose last frame took `delta`.
Time<Real> clock_with_delta(platform::base::Duration delta) {
  Time<Real> clock;
  // The first update, at the startup instant, gives the second one a point to measure from; the
  // delta is then exactly `delta`, whatever the real time is.
  clock.update_with_instant(clock.context().startup);
  clock.update_with_instant(clock.context().startup + delta);
  return clock;
}

TEST(DiagnosticPlugins, AreNamedByTheirPaths) {
  EXPECT_EQ(DiagnosticsPlugin{}.name(), "kelvra_diagnostic::DiagnosticsPlugin");
  EXPECT_EQ(FrameCountPlugin{}.name(), "kelvra_diagnostic::frame_count_diagnostics_plugin::FrameCountPlugin");
  EXPECT_EQ(FrameTimeDiagnosticsPlugin{}.name(), "kelvra_diagnostic::FrameTimeDiagnosticsPlugin");
}

TEST(DiagnosticPlugins, RegisteringMakesTheStoreAndKeepsAnExistingOne) {
  kelvra_app::App app;
  const DiagnosticPath first("test/first");
  const DiagnosticPath second("test/second");
  register_diagnostic(app, Diagnostic(first));
  // One registration goes through the app and the other through its main sub-app; both must land
  // in the same store, which is why its size is 2 below.
  register_diagnostic(app.main(), Diagnostic(second));
  app.add_plugins(DiagnosticsPlugin{});
  const DiagnosticsStore& store = app.world().resource<DiagnosticsStore>();
  EXPECT_EQ(store.size(), 2u) << "the plugin keeps the store the registrations made";
  EXPECT_NE(store.get(first), nullptr);
  EXPECT_NE(store.get(second), nullptr);
}

TEST(FrameTimeDiagnostics, RegistersItsThreeDiagnostics) {
  kelvra_app::App app;
  app.add_plugins(FrameTimeDiagnosticsPlugin(60, 2.0 / 121.0));
  const Diagnostic& frame_time = diagnostic(app, Paths::FRAME_TIME);
  EXPECT_EQ(frame_time.suffix(), "ms");
  EXPECT_EQ(frame_time.history_limit(), 60u);
  // Exact comparison of doubles is right here, as the factor must be passed on without any
  // arithmetic.
  EXPECT_EQ(frame_time.smoothing_factor(), 2.0 / 121.0);
  const Diagnostic& fps = diagnostic(app, Paths::FPS);
  EXPECT_EQ(fps.suffix(), "");
  EXPECT_EQ(fps.history_limit(), 60u);
  EXPECT_EQ(fps.smoothing_factor(), 2.0 / 121.0);
  const Diagnostic& frame_count = diagnostic(app, Paths::FRAME_COUNT);
  // The limit is 0, yet the latest value is still kept: the next test finds a history of one entry
  // after each update.
  EXPECT_EQ(frame_count.history_limit(), 0u);
  EXPECT_EQ(frame_count.smoothing_factor(), 0.0);
}

TEST(FrameTimeDiagnostics, FrameCountReadsTheFrameNumberAndHoldsOnlyTheLatest) {
  kelvra_app::App app;
  app.add_plugins(kelvra_time::TimePlugin{}, FrameCountPlugin{}, FrameTimeDiagnosticsPlugin{});
  for (int frame = 0; frame < 3; ++frame) {
    app.update();
    const Diagnostic& frame_count = diagnostic(app, Paths::FRAME_COUNT);
    // The measurement is taken before the count is raised. In the first update it records 0 and
    // the count ends at 1; in the third it records 2 and the count ends at 3.
    EXPECT_EQ(frame_count.value(), static_cast<double>(frame));
    EXPECT_EQ(frame_count.history().size(), 1u);
    EXPECT_EQ(app.world().resource<FrameCount>().value, static_cast<std::uint32_t>(frame + 1));
  }
}

TEST(FrameTimeDiagnostics, MeasuresTheLastFrameAndSkipsAZeroDelta) {
  kelvra_app::App app;
  // Neither `TimePlugin` nor `FrameCountPlugin` is added, so the clock and the count stay as
  // inserted: the delta is zero and the frame number is 0.
  app.insert_resource(FrameCount{});
  app.insert_resource(Time<Real>{});
  app.add_plugins(FrameTimeDiagnosticsPlugin{});
  app.update();
  EXPECT_TRUE(diagnostic(app, Paths::FRAME_TIME).history().empty()) << "a zero delta is not divided by";
  EXPECT_TRUE(diagnostic(app, Paths::FPS).history().empty());
  // A zero delta holds back just the time and FPS values; the frame count is still measured.
  EXPECT_EQ(diagnostic(app, Paths::FRAME_COUNT).value(), 0.0);

  // Replaces the idle clock with one whose delta is 20 ms, so frame time is 20.0 and FPS is 1 /
  // 0.020 = 50.0.
  app.insert_resource(clock_with_delta(platform::base::Duration::from_millis(20)));
  app.update();
  EXPECT_DOUBLE_EQ(*diagnostic(app, Paths::FRAME_TIME).value(), 20.0);
  EXPECT_DOUBLE_EQ(*diagnostic(app, Paths::FPS).value(), 50.0);
}

TEST(FrameCount, CountsInLastAndWraps) {
  kelvra_app::App app;
  // Starts at the largest 32-bit value, so a single update takes the unsigned count round to 0.
  app.insert_resource(FrameCount{UINT32_MAX});
  app.add_plugins(FrameCountPlugin{});
  EXPECT_EQ(app.world().resource<FrameCount>().value, UINT32_MAX) << "a present count stays";
  // Taken ahead of the update, so that the later comparison proves the increment also goes through
  // change tracking, which the value alone would not show.
  const auto before = app.world().get_resource_change_ticks<FrameCount>();
  app.update();
  EXPECT_EQ(app.world().resource<FrameCount>().value, 0u);
  EXPECT_NE(app.world().get_resource_change_ticks<FrameCount>()->changed, before->changed)
      << "marked changed";
}

}  // namespace frame_diagnostics_test
}  // namespace kelvra_diagnostic
