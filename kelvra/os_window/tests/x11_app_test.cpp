// The window runner with a real X11 window, on a private X server, in a program of its own (a
// process has one event loop).

#include "platform/gui/testing/x_display.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvra_os_window::x11_app_test {

using platform::gui::testing::ChildProcess;
using platform::gui::testing::VirtualDisplay;

TEST(X11App, OpensResizesAndClosesItsWindowWithTheHandlesInThePrimarySlot) {
  if (!VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  auto display = VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  auto probe = ChildProcess::spawn(OS_WINDOW_APP_PROBE_PATH, {},
                                   platform::gui::testing::window_environment(display->name()));
  ASSERT_TRUE(probe.has_value()) << probe.error();
  const auto code = probe->wait_for(90);
  ASSERT_TRUE(code.has_value()) << "the probe did not end";
  const std::string out = probe->standard_output();
  EXPECT_EQ(*code, 0) << out << probe->standard_error();
  EXPECT_NE(out.find("window handle set, display handle set"), std::string::npos) << out;
  EXPECT_NE(out.find("physical size 320x240"), std::string::npos) << out;
  EXPECT_NE(out.find("resized to 400x300"), std::string::npos) << out;
  EXPECT_NE(out.find("exit code 0"), std::string::npos) << out;
}

TEST(X11App, WithoutADisplayTheAppSaysWhyAndExitsWithOne) {
  // No X server and no Wayland: the run ends before any update, with the event loop's reason.
  auto probe = ChildProcess::spawn(
      "/usr/bin/env",
      {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", OS_WINDOW_APP_PROBE_PATH},
      platform::gui::testing::window_environment(":0"));
  ASSERT_TRUE(probe.has_value()) << probe.error();
  const auto code = probe->wait_for(60);
  ASSERT_TRUE(code.has_value()) << "the app ran on without a display";
  EXPECT_EQ(*code, 1) << probe->standard_output() << probe->standard_error();
  EXPECT_EQ(probe->standard_error(), "cannot open a display: DISPLAY is not set\n");
  EXPECT_EQ(probe->standard_output(), "exit code 1\n");
}

}  // namespace kelvra_os_window::x11_app_test
