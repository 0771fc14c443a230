/*
 * Tests paths, the bounded history with its sum, the smoothing and the store, without an app or a
 * world. The series are fed with made-up instants, so gaps between measurements are exact and the
 * results do not depend on how fast the test runs.
 */
#include "kelvra_diagnostic/diagnostic.hpp"
#include "kelvra_diagnostic/diagnostic_path.hpp"
#include "kelvra_diagnostic/diagnostics_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_diagnostic {
namespace diagnostic_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

constinit const DiagnosticPath PATH{"test/series"};

// Feeds `values` one millisecond apart and returns the diagnostic.
Diagnostic fed(Diagnostic diagnostic, const std::vector<double>& values) {
  // The starting instant does not matter: only gaps between measurements enter the smoothing.
  Clock::time_point time{};
  for (const double value : values) {
    diagnostic.add_measurement({time, value});
    time += 1ms;
  }
  return diagnostic;
}

std::vector<double> history_values(const Diagnostic& diagnostic) {
  std::vector<double> values;
  for (const DiagnosticMeasurement& m : diagnostic.history()) values.push_back(m.value);
  return values;
}

TEST(DiagnosticPath, HashesTheBytesWithFnv1aAndComparesByText) {
  // Checked at compile time, so a wrong hash fails the build.
  static_assert(DiagnosticPath::fnv1a("") == 0xcbf29ce484222325ull);
  static_assert(DiagnosticPath::fnv1a("a") == 0xaf63dc4c8601ec8cull);
  static_assert(DiagnosticPath::fnv1a("foobar") == 0x85944171f73967e8ull);
  static constinit const DiagnosticPath fps{"fps"};
  EXPECT_EQ(fps.hash(), DiagnosticPath::fnv1a("fps"));

  // The text is put together at run time, so this path owns a heap string instead of borrowing a
  // literal.
  std::optional<DiagnosticPath> owned(DiagnosticPath(std::string("f") + "ps"));
  const DiagnosticPath copy = *owned;
  owned.reset();
  EXPECT_EQ(copy, fps) << "a copy keeps owned text alive";
  EXPECT_EQ(copy.as_str(), "fps");
  // Texts one character longer and one shorter must both differ.
  EXPECT_NE(DiagnosticPath::from_static("fps2"), fps);
  EXPECT_NE(DiagnosticPath::from_static("fp"), fps);
}

TEST(DiagnosticHistory, KeepsTheLimitAndSumsTheKeptValues) {
  // The sum reaches 1 + 2 + 3 = 6; adding 4 first drops the 1, giving 6 - 1 + 4 = 9.
  const Diagnostic d = fed(Diagnostic(PATH).with_history_limit(3), {1, 2, 3, 4});
  EXPECT_EQ(history_values(d), (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(d.sum(), 9.0);
  EXPECT_EQ(d.value(), 4.0);
}

TEST(DiagnosticHistory, NotANumberIsKeptButNeverSummedOrSmoothed) {
  Diagnostic d(PATH);
  d.add_measurement({Clock::time_point{}, 5.0});
  d.add_measurement({Clock::time_point{} + 1s, NaN});
  ASSERT_EQ(d.history().size(), 2u);
  EXPECT_TRUE(std::isnan(d.history().back().value));
  EXPECT_EQ(d.sum(), 5.0);
  EXPECT_EQ(d.smoothed(), 5.0);

  // NaN leaves the history without being subtracted.
  const Diagnostic leaving = fed(Diagnostic(PATH).with_history_limit(2), {NaN, 1, 2, 3});
  EXPECT_EQ(history_values(leaving), (std::vector<double>{2, 3}));
  // NaN adds nothing, 1 and 2 make 3, then 1 leaves as 3 enters: 3 - 1 + 3 = 5.
  EXPECT_EQ(leaving.sum(), 5.0);
}

TEST(DiagnosticHistory, InfiniteValuesPassingThroughLeaveAFiniteSum) {
  // The sum runs 0, 1, 1, 2, 5: each infinity is skipped both when it enters and when it is
  // dropped.
  const Diagnostic d = fed(Diagnostic(PATH).with_history_limit(2), {INF, 1, -INF, 2, 3});
  EXPECT_EQ(history_values(d), (std::vector<double>{2, 3}));
  EXPECT_EQ(d.sum(), 5.0);

  const Diagnostic holding = fed(Diagnostic(PATH).with_history_limit(3), {1, INF, 2});
  EXPECT_EQ(holding.sum(), 3.0) << "infinite values in the history are not summed";
}

TEST(DiagnosticHistory, LimitsZeroAndOneKeepOnlyTheLatest) {
  for (const std::size_t limit : {0u, 1u}) {
    SCOPED_TRACE(limit);
    Diagnostic d = fed(Diagnostic(PATH).with_history_limit(limit), {1, 2});
    EXPECT_EQ(history_values(d), (std::vector<double>{2}));
    EXPECT_EQ(d.sum(), 2.0);
    d.add_measurement({Clock::time_point{} + 1s, NaN});
    EXPECT_EQ(d.history().size(), 1u);
    // At these limits the sum is overwritten rather than adjusted, so the earlier 2 is gone and
    // NaN counts as 0.
    EXPECT_EQ(d.sum(), 0.0);
  }
}

TEST(DiagnosticSmoothing, MovesByTheElapsedShareOfTheTimeConstant) {
  struct Case {
    const char* name;
    double factor;
    Clock::duration gap;
    double expected;  // smoothed value after 0.0 then 10.0
  };
  // The share is gap / time constant, clamped to 0..1. For 10 ms of 2/121 s it is 0.01 * 121 / 2 =
  // 0.605, which moves 0.0 towards 10.0 by 6.05. A negative gap clamps to 0, and 0/0 in the last
  // row counts as 1.
  const Case cases[] = {
      {"half a second clamps to all the way", 2.0 / 21.0, 500ms, 10.0},
      {"10 ms of 2/121 s", 2.0 / 121.0, 10ms, 6.05},
      {"an earlier instant moves nothing", 2.0 / 21.0, -10ms, 0.0},
      {"zero gap moves nothing", 2.0 / 21.0, 0ms, 0.0},
      {"a zero time constant follows at once", 0.0, 0ms, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chained call returns a reference to the temporary; d is move-constructed from it before
    // the temporary ends.
    Diagnostic d = Diagnostic(PATH).with_smoothing_factor(c.factor);
    EXPECT_EQ(d.smoothed(), std::nullopt);
    const Clock::time_point start = Clock::time_point{} + 1s;
    d.add_measurement({start, 0.0});
    EXPECT_EQ(d.smoothed(), 0.0) << "the first measurement sets the smoothed value";
    d.add_measurement({start + c.gap, 10.0});
    ASSERT_TRUE(d.smoothed().has_value());
    // The partial blend is subject to rounding, hence the tolerance.
    EXPECT_NEAR(*d.smoothed(), c.expected, 1e-9);
  }
}

// Smoothed values after 0.0, then each step's value the step's gap later.
TEST(DiagnosticSmoothing, InfiniteValuesNeverLeaveItNotANumber) {
  struct Step {
    Clock::duration gap;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double expected;
  };
  // With the default constant of about 95 ms, a 1 ms gap gives a share near 0.0105, and even that
  // small part of infinity is infinite. At a share of 0 the blend must be skipped, because 0 * inf
  // is NaN. Once the smoothed value is infinite, the next value replaces it whatever the gap.
  const Case cases[] = {
      {"infinity at the same instant moves nothing", {{0ms, INF}}, 0.0},
      {"a finite value after infinity restarts there", {{1ms, INF}, {1ms, 10.0}}, 10.0},
      {"after infinity at the same instant as well", {{1ms, -INF}, {0ms, 10.0}}, 10.0},
      {"infinity taken all the way", {{1s, INF}}, INF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clock::time_point time = Clock::time_point{} + 1s;
    Diagnostic d(PATH);
    d.add_measurement({time, 0.0});
    for (const Step& step : c.steps) {
      time += step.gap;
      d.add_measurement({time, step.value});
    }
    ASSERT_TRUE(d.smoothed().has_value());
    // Compared exactly, since the difference of two equal infinities is NaN.
    EXPECT_EQ(*d.smoothed(), c.expected);
  }
}

TEST(DiagnosticsStore, AddsReplacesAndFindsByEqualPaths) {
  DiagnosticsStore store;
  EXPECT_EQ(store.get(PATH), nullptr);
  store.add(fed(Diagnostic(PATH), {1}));
  store.add(Diagnostic(DiagnosticPath::from_static("other")));
  // Same text as PATH but in owned storage: keys match by hash and bytes, not by address, so this
  // replaces the first diagnostic and the size stays 2.
  store.add(Diagnostic(DiagnosticPath(std::string("test/series"))).with_suffix("ms"));
  EXPECT_EQ(store.size(), 2u);
  int visited = 0;
  store.for_each([&](const Diagnostic&) { ++visited; });
  EXPECT_EQ(visited, 2);

  const Diagnostic* found = store.get(DiagnosticPath(std::string("test/") + "series"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->suffix(), "ms") << "the later diagnostic replaced the earlier one";
  // Replacing takes over nothing from the old diagnostic: its measurement of 1 is gone, so the
  // path is known yet has no latest measurement.
  EXPECT_TRUE(found->history().empty());
  EXPECT_EQ(store.get_measurement(PATH), nullptr);

  // get_mut points into the store, so the new measurement shows in the next lookup.
  store.get_mut(PATH)->add_measurement({Clock::now(), 7.0});
  ASSERT_NE(store.get_measurement(PATH), nullptr);
  EXPECT_EQ(store.get_measurement(PATH)->value, 7.0);
}

}  // namespace diagnostic_test
}  // namespace kelvra_diagnostic
