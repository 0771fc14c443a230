// One real X11 window, on a private X server, in a program of its own (a process has one loop).

#include "platform/gui/testing/x_display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace x11_window_test {

using platform::gui::testing::ChildProcess;
using platform::gui::testing::VirtualDisplay;

TEST(X11Window, OpensResizesAndClosesWithNativeHandles) {
  if (!VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  auto display = VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  auto probe = ChildProcess::spawn(EVENT_LOOP_PROBE_PATH, {},
                                   platform::gui::testing::window_environment(display->name()));
  ASSERT_TRUE(probe.has_value()) << probe.error();
  const auto code = probe->wait_for(60);
  ASSERT_TRUE(code.has_value()) << "the probe did not end";
  const std::string out = probe->standard_output();
  EXPECT_EQ(*code, 0) << out << probe->standard_error();
  EXPECT_NE(out.find("window handle set, display handle set"), std::string::npos) << out;
  EXPECT_NE(out.find("inner size 320x240"), std::string::npos) << out;
  EXPECT_NE(out.find("resized to 400x300"), std::string::npos) << out;
  EXPECT_NE(out.find("destroyed"), std::string::npos) << out;
}

// Without a display the loop is refused at once, with the reason, and SDL tries nothing else (no
// Wayland connection attempt, no fall-back driver without a screen).
TEST(X11Window, NoLoopWithoutADisplayAndTheReasonSaysWhy) {
  struct Case {
    std::vector<std::string> set;  // NAME=value, after DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER are unset
    std::string reason;
  };
  const Case cases[] = {
      {{}, "DISPLAY is not set"},
      {{"DISPLAY="}, "DISPLAY is not set"},
      {{"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/nonexistent"}, "DISPLAY is not set"},
      {{"SDL_VIDEODRIVER=x11"}, "DISPLAY is not set"},
      // The port this display number would fall back to over TCP is 1, where nothing listens.
      {{"DISPLAY=:59537"}, "the X display \":59537\" could not be opened"},
      {{"DISPLAY=\x1b]0;title\x07:0\n\"\\"}, "the X display \"\\x1b]0;title\\x07:0\\x0a\\\"\\\\\" could not be opened"},
      {{"SDL_VIDEODRIVER=no such driver"}, "the video driver \"no such driver\" named by SDL_VIDEODRIVER could not start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"};
    arguments.insert(arguments.end(), c.set.begin(), c.set.end());
    arguments.emplace_back(EVENT_LOOP_PROBE_PATH);
    // The sanitizer settings of a windowed child; the display it names is unset again above.
    auto probe = ChildProcess::spawn("/usr/bin/env", arguments, platform::gui::testing::window_environment(":0"));
    ASSERT_TRUE(probe.has_value()) << probe.error();
    const auto code = probe->wait_for(60);
    ASSERT_TRUE(code.has_value()) << "the probe did not end";
    EXPECT_EQ(*code, 2) << probe->standard_output() << probe->standard_error();
    EXPECT_EQ(probe->standard_output(), "no event loop: " + c.reason + "\n");
    EXPECT_EQ(probe->standard_error().find("XDG_RUNTIME_DIR"), std::string::npos) << probe->standard_error();
  }
}

}  // namespace x11_window_test
