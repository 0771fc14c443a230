/*
 * Checks the window types directly, without reflection: default values, the title derived from a
 * program path, the cursor position, logical sizes, requests that are cleared on reading, and the
 * correction of resize limits. Several tests walk a table of cases and use SCOPED_TRACE to name
 * the one that fails. The constraint tests run the check inside warnings(), which captures the log
 * meanwhile, so the returned limits and the messages come from the same call.
 */
#include "kelvra_window/window/window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/log/log.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_window::window {
namespace window_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float INF = std::numeric_limits<float>::infinity();
// NaN is unequal to everything, itself included, so a result that may hold it is checked with
// std::isnan and not with EXPECT_EQ.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The warnings written to the window target while `f` runs.
template <class F>
std::vector<std::string> warnings(F&& f) {
  // The capture has to exist before f() runs, or its messages would be missed. The records are
  // copied into strings while it is still alive.
  platform::log::CaptureLogs capture;
  f();
  std::vector<std::string> out;
  for (const platform::log::Record& record : capture.records()) {
    // Messages for other targets are dropped so that they cannot upset an exact comparison. Those
    // kept get their level in front, so one logged at another level shows up as "other ..." and
    // fails the match instead of vanishing.
    if (record.target != "kelvra_window::window") continue;
    out.push_back(std::string(record.level == platform::log::Level::Warn ? "warn " : "other ") +
                  record.message);
  }
  return out;
}

TEST(WindowDefaults, EveryFieldHoldsItsDefault) {
  const Window w;
  EXPECT_EQ(w.present_mode, PresentMode::Fifo);
  EXPECT_EQ(w.mode, WindowMode(WindowMode::Windowed{}));
  EXPECT_EQ(w.position, WindowPosition(WindowPosition::Automatic{}));
  EXPECT_EQ(w.resolution.physical_width, 1280U);
  EXPECT_EQ(w.resolution.physical_height, 720U);
  EXPECT_EQ(w.resolution.scale_factor, 1.0F);
  EXPECT_EQ(w.resolution.scale_factor_override, std::nullopt);
  EXPECT_EQ(w.title, DEFAULT_WINDOW_TITLE.get());
  EXPECT_EQ(w.name, std::nullopt);
  EXPECT_EQ(w.composite_alpha_mode, CompositeAlphaMode::Auto);
  // The order is minimum width, minimum height, maximum width, maximum height. An infinite maximum
  // sets no upper limit, since no minimum can exceed it.
  EXPECT_EQ(w.resize_constraints, (WindowResizeConstraints{180.0F, 120.0F, INF, INF}));
  EXPECT_EQ(w.enabled_buttons, (EnabledButtons{true, true, true}));
  EXPECT_EQ(w.window_level, WindowLevel::Normal);
  EXPECT_EQ(w.canvas, std::nullopt);
  EXPECT_EQ(w.internal, InternalWindowState{});
  EXPECT_EQ(w.internal.minimize_request, std::nullopt);
  EXPECT_EQ(w.internal.maximize_request, std::nullopt);
  EXPECT_FALSE(w.internal.drag_move_request);
  EXPECT_EQ(w.internal.drag_resize_request, std::nullopt);
  EXPECT_EQ(w.internal.physical_cursor_position, std::nullopt);
  EXPECT_EQ(w.ime_position, (vecmath::Vec2{0.0F, 0.0F}));
  EXPECT_EQ(w.window_theme, std::nullopt);
  EXPECT_EQ(w.desired_maximum_frame_latency, std::nullopt);
  EXPECT_EQ(w.recognize_pan_gesture, std::nullopt);
  EXPECT_EQ(w.preferred_screen_edges_deferring_system_gestures, ScreenEdge::None);

  // The flags are grouped by their default value, true here and false below. A new bool field has
  // to be added to one of the two lists, or its default goes unchecked by this test.
  const std::vector<bool> on{w.resizable,
                             w.decorations,
                             w.focused,
                             w.visible,
                             w.clip_children,
                             w.prevent_default_event_handling,
                             w.has_shadow,
                             w.titlebar_shown,
                             w.titlebar_show_title,
                             w.titlebar_show_buttons};
  EXPECT_THAT(on, ::testing::Each(true));
  const std::vector<bool> off{w.transparent,
                              w.fit_canvas_to_parent,
                              w.ime_enabled,
                              w.skip_taskbar,
                              w.recognize_pinch_gesture,
                              w.recognize_rotation_gesture,
                              w.recognize_doubletap_gesture,
                              w.movable_by_window_background,
                              w.fullsize_content_view,
                              w.titlebar_transparent,
                              w.prefers_home_indicator_hidden,
                              w.prefers_status_bar_hidden};
  EXPECT_THAT(off, ::testing::Each(false));
  // The order is visible, grab_mode, hit_test.
  EXPECT_EQ(CursorOptions{}, (CursorOptions{true, CursorGrabMode::None, true}));
}

TEST(WindowDefaults, TheProcessTitleIsTheStemOfThisTestProgram) {
  // The test program is kelvra_window_tests, without an extension.
  EXPECT_EQ(DEFAULT_WINDOW_TITLE.get(), "kelvra_window_tests");
  // Addresses are compared, not text: get() hands out a reference to one stored string and does
  // not build a new one for each call.
  EXPECT_EQ(&DEFAULT_WINDOW_TITLE.get(), &DEFAULT_WINDOW_TITLE.get());
}

// Only the last extension goes, so archive.tar.gz becomes archive.tar, and a leading dot starts no
// extension, so .hidden stays whole. The root, an empty path and no path at all give App. So does
// a path ending in "..", for which the standard stem() would return ".." itself.
TEST(WindowDefaults, TheTitleIsTheFileStemOrApp) {
  struct Case {
    std::optional<std::filesystem::path> path;
    std::string title;
  };
  // In the path with broken UTF-8, the stray FF byte and the C3 byte, whose second byte never
  // follows, each become U+FFFD. The bad byte in the directory name has no effect, as only the
  // stem is used. That literal is split after the FF escape because the next letter, e, is a hex
  // digit and would be read as part of the escape.
  const std::vector<Case> cases{
      {std::filesystem::path("/opt/game/viewer.bin"), "viewer"},
      {std::filesystem::path("/opt/game/archive.tar.gz"), "archive.tar"},
      {std::filesystem::path("/opt/game/.hidden"), ".hidden"},
      {std::filesystem::path("/opt/game/game"), "game"},
      {std::filesystem::path(std::string("/opt/ga\xFFme/vi\xFF"
                                         "ew\xC3.bin")),
       "vi\uFFFDew\uFFFD"},
      {std::filesystem::path("/"), "App"},
      {std::filesystem::path("/opt/.."), "App"},
      {std::filesystem::path(""), "App"},
      {std::nullopt, "App"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path->string() : "no path");
    EXPECT_EQ(default_window_title_for(c.path), c.title);
  }
}

TEST(WindowDefaults, ACopyOwnsItsStrings) {
  Window original;
  original.title = "first";
  original.name = "main";
  Window copy = original;
  copy.title = "second";
  // The append changes the string inside the optional in place. If the two windows shared it,
  // original.name would read main-copy as well.
  copy.name->append("-copy");
  EXPECT_EQ(original.title, "first");
  EXPECT_EQ(original.name, "main");
  EXPECT_EQ(copy.name, "main-copy");
}

TEST(WindowCursor, PhysicalPositionIsInsideTheHalfOpenContentArea) {
  // NaN fails every ordered comparison, so a check that only rejects x < 0 or x >= width would let
  // it through. Such a position must come out as nullopt on either axis.
  constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<vecmath::DVec2> stored;
    std::optional<vecmath::Vec2> expected;
  };
  // The area is the default 1280 by 720 physical pixels: 0 is inside, 1279.5 is still inside, and
  // 1280.0 is already outside. Positions are stored as doubles and returned as floats, hence the F
  // on the expected values.
  const std::vector<Case> cases{
      {vecmath::DVec2{0.0, 0.0}, vecmath::Vec2{0.0F, 0.0F}},
      {vecmath::DVec2{1279.5, 719.9}, vecmath::Vec2{1279.5F, 719.9F}},
      {vecmath::DVec2{1279.0, 719.0}, vecmath::Vec2{1279.0F, 719.0F}},
      {vecmath::DVec2{1280.0, 10.0}, std::nullopt},
      {vecmath::DVec2{10.0, 720.0}, std::nullopt},
      {vecmath::DVec2{-0.5, 10.0}, std::nullopt},
      {vecmath::DVec2{NAN_D, 10.0}, std::nullopt},
      {vecmath::DVec2{10.0, NAN_D}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Window w;
    w.internal.physical_cursor_position = c.stored;
    SCOPED_TRACE(c.stored ? std::to_string(c.stored->x) + ", " + std::to_string(c.stored->y) : "none");
    EXPECT_EQ(w.physical_cursor_position(), c.expected);
  }
}

TEST(WindowResolution, LogicalSizeUsesTheOverrideBeforeTheSystemFactor) {
  WindowResolution r;
  // With a system factor of 2 the logical size is half the physical one: 1280 / 2 = 640 and 720 /
  // 2 = 360.
  r.set_scale_factor(2.0F);
  EXPECT_EQ(r.size(), (vecmath::Vec2{640.0F, 360.0F}));
  // The override of 1 replaces the factor of 2 and is not multiplied with it, so the logical size
  // equals the physical one again.
  r.set_scale_factor_override(1.0F);
  EXPECT_EQ(r.size(), (vecmath::Vec2{1280.0F, 720.0F}));
  EXPECT_EQ(r.effective_scale_factor(), 1.0F);
  r.set_physical_resolution(800, 600);
  EXPECT_EQ(r.physical_size(), (vecmath::UVec2{800, 600}));
  // Neither the override nor the new physical size has touched the system's own factor.
  EXPECT_EQ(r.scale_factor, 2.0F);

  // An override equal to the system's factor still differs from no override.
  WindowResolution with_override;
  with_override.set_scale_factor_override(1.0F);
  EXPECT_NE(with_override, WindowResolution{});
}

TEST(WindowRecords, FloatsCompareAsFloats) {
  const WindowResizeConstraints nan{NaN, 1.0F, 2.0F, 3.0F};
  // One NaN makes the record unequal even to itself. The infinite maxima of the default do compare
  // equal, as the next check shows.
  EXPECT_FALSE(nan == nan);
  EXPECT_EQ(WindowResizeConstraints{}, WindowResizeConstraints{});
}

TEST(WindowRecords, RequestsAreClearedWhenRead) {
  InternalWindowState state;
  state.minimize_request = true;
  // A stored false is a request in its own right, distinct from none: the first take returns false
  // and the second nullopt.
  state.maximize_request = false;
  state.drag_move_request = true;
  state.drag_resize_request = kelvra_math::CompassOctant::SouthEast;
  EXPECT_EQ(state.take_minimize_request(), true);
  EXPECT_EQ(state.take_minimize_request(), std::nullopt);
  EXPECT_EQ(state.take_maximize_request(), false);
  EXPECT_EQ(state.take_maximize_request(), std::nullopt);
  // This request is a plain bool, so its cleared state is false where the optional ones go back to
  // nullopt.
  EXPECT_TRUE(state.take_move_request());
  EXPECT_FALSE(state.take_move_request());
  EXPECT_EQ(state.take_resize_request(), kelvra_math::CompassOctant::SouthEast);
  // With all four requests taken, nothing is left that tells this state from a fresh one.
  EXPECT_EQ(state, InternalWindowState{});
}

TEST(WindowConstraints, ConsistentLimitsPassUnchangedAndSilently) {
  // A maximum equal to its minimum counts as consistent. So does a NaN maximum, because NaN <
  // minimum is false: it passes through and stays NaN.
  for (const WindowResizeConstraints& given :
       {WindowResizeConstraints{}, WindowResizeConstraints{1.0F, 1.0F, 1.0F, 1.0F},
        WindowResizeConstraints{200.0F, 100.0F, NaN, NaN}}) {
    std::optional<WindowResizeConstraints> checked;
    EXPECT_THAT(warnings([&] { checked = given.check_constraints(); }), IsEmpty());
    EXPECT_EQ(checked->min_width, given.min_width);
    EXPECT_EQ(checked->min_height, given.min_height);
    // Testing max_width is enough for both axes, because in this list the two maxima are either
    // both NaN or both numbers.
    EXPECT_EQ(std::isnan(checked->max_width), std::isnan(given.max_width));
    if (!std::isnan(given.max_width)) {
      EXPECT_EQ(checked->max_width, given.max_width);
      EXPECT_EQ(checked->max_height, given.max_height);
    }
  }
}

// Each minimum is first raised to at least 1, and the maximum is then compared with the raised
// value. Raising a minimum logs nothing; only a maximum that is too small does.
TEST(WindowConstraints, InconsistentLimitsAreCorrectedWithOneWarningPerAxis) {
  struct Case {
    WindowResizeConstraints given;
    WindowResizeConstraints expected;
    std::vector<std::string> logged;
  };
  // In the first case the minima 0 and -5 both become 1. The maximum width 0.5 is below 1, so it
  // is raised to 1 with a warning that quotes the raised minimum, while the maximum height 100
  // stays. A NaN minimum silently becomes 1. When both axes fail, the width message comes first.
  const std::vector<Case> cases{
      {{0.0F, -5.0F, 0.5F, 100.0F},
       {1.0F, 1.0F, 1.0F, 100.0F},
       {"warn The given maximum width 0.5 is smaller than the minimum width 1"}},
      {{300.0F, 200.0F, 100.0F, 50.0F},
       {300.0F, 200.0F, 300.0F, 200.0F},
       {"warn The given maximum width 100 is smaller than the minimum width 300",
        "warn The given maximum height 50 is smaller than the minimum height 200"}},
      {{NaN, NaN, 10.0F, 10.0F}, {1.0F, 1.0F, 10.0F, 10.0F}, {}},
      {{5.0F, 5.0F, -INF, 7.5F},
       {5.0F, 5.0F, 5.0F, 7.5F},
       {"warn The given maximum width -inf is smaller than the minimum width 5"}},
  };
  for (const Case& c : cases) {
    // front() needs a non-empty list, and the case with NaN minima expects no messages, so it gets
    // a fixed label.
    SCOPED_TRACE(c.logged.empty() ? "no warning" : c.logged.front());
    WindowResizeConstraints checked;
    const WindowResizeConstraints given = c.given;
    EXPECT_EQ(warnings([&] { checked = given.check_constraints(); }), c.logged);
    EXPECT_EQ(checked, c.expected);
  }
  // The value checked is left alone.
  const WindowResizeConstraints given{0.0F, -5.0F, 0.5F, 100.0F};
  (void)warnings([&] { (void)given.check_constraints(); });
  // check_constraints() returns a corrected copy: given still holds 0 and 0.5 where the result has
  // 1 and 1. Callers have to use the returned value.
  EXPECT_EQ(given.min_width, 0.0F);
  EXPECT_EQ(given.max_width, 0.5F);
}

}  // namespace window_test
}  // namespace kelvra_window::window
