// First pixels of whole apps on a window: the default group's window runner opens an SDL window on a
// private X server, the renderer draws into it on the software Vulkan driver, and the engine's
// screenshot of the primary window is what the tests read. Each app runs in the probe program of
// its own (a process has one event loop).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "milestone_support.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/testing/temp_folder.hpp"

namespace kelvra_internal::first_pixels_window_test {

namespace gui_testing = platform::gui::testing;
using milestone_support::Picture;
using milestone_support::read_png;
using milestone_support::srgb_byte;
using milestone_support::worst_difference;

// What a scene shows: `first` everywhere but in `inset`, which shows `second`.
struct Layout {
  gui_testing::Rgb first, second;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;  // the inset, empty for none
};

// How many of the `width` x `height` pixels read by `at` (relative to the window) show another
// colour than the layout's within 1; the first few of them named in `where`.
template <class At>
std::size_t wrong_pixels(const Layout& layout, std::uint32_t width, std::uint32_t height, At at,
                         std::string& where) {
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool inside =
          x >= layout.x && x < layout.x + layout.width && y >= layout.y && y < layout.y + layout.height;
      const gui_testing::Rgb got = at(x, y);
      if (worst_difference(got, inside ? layout.second : layout.first) <= 1) continue;
      if (wrong++ < 6)
        where += " (" + std::to_string(x) + ", " + std::to_string(y) + "): (" + std::to_string(got.r) + ", " +
                 std::to_string(got.g) + ", " + std::to_string(got.b) + ")";
    }
  }
  return wrong;
}

// Whether the X server shows the window (180 x 120, found as the box of the pixels in the layout's
// first colour) in the layout; looks every 20 ms until it does, as the server shows the frames after
// the screenshot when its own process gets to them.
void expect_screen_shows(const std::string& display, const Layout& layout) {
  std::size_t wrong = 0;
  std::string where;
  const auto look = [&] {
    const gui_testing::Screenshot screen = gui_testing::capture(display);
    int left = screen.width, top = screen.height, right = -1, bottom = -1;
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x)
        if (worst_difference(screen.rgb_at(x, y), layout.first) <= 1) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    where = right < 0 ? std::string(" no pixel shows the first camera's colour;")
                      : " the window's box is " + std::to_string(right - left + 1) + " x " +
                            std::to_string(bottom - top + 1) + ";";
    wrong = right - left + 1 == 180 && bottom - top + 1 == 120
                ? wrong_pixels(
                      layout, 180, 120,
                      [&](std::uint32_t x, std::uint32_t y) {
                        return screen.rgb_at(left + static_cast<int>(x), top + static_cast<int>(y));
                      },
                      where)
                : 180U * 120U;
    return wrong == 0;
  };
  if (platform::testing::step_until([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, look))
    return;
  ADD_FAILURE() << wrong << " pixels of the window on the X server show the wrong colour:" << where;
}

// The probe's exit code when no Vulkan device can be made.
constexpr int NO_VULKAN_EXIT = 6;

// Runs the probe's scene under a fresh X server and answers the screenshot it wrote; while the
// probe still draws after it, checks that the X server shows the window in `layout`. The test is
// skipped when the machine has no X server or no Vulkan driver.
class FirstPixelsWindow : public ::testing::Test {
 protected:
  std::optional<Picture> screenshot_of(const std::string& scene, const Layout& layout) {
    if (!gui_testing::VirtualDisplay::is_installed()) {
      skip_ = "Xvfb is not installed (package xvfb)";
      return std::nullopt;
    }
    auto display = gui_testing::VirtualDisplay::start();
    EXPECT_TRUE(display.has_value()) << display.error();
    if (!display) return std::nullopt;
    // A folder of this run's own: the probe ends when `<png>.seen` appears, so a run of the same
    // test in another process must never see this one's files.
    const std::filesystem::path png = folder_ / ("first_pixels_" + scene + ".png");
    auto probe = gui_testing::ChildProcess::spawn(INTERNAL_WINDOW_PROBE_PATH, {scene, png.string()},
                                                  gui_testing::window_environment(display->name()));
    EXPECT_TRUE(probe.has_value()) << probe.error();
    if (!probe) return std::nullopt;
    (void)platform::testing::wait_until([&] { return std::filesystem::exists(png) || probe->has_exited(); });
    if (std::filesystem::exists(png)) {
      expect_screen_shows(display->name(), layout);
      std::ofstream(png.string() + ".seen").put('\n');
    }
    const auto code = probe->wait_for(60);
    if (code == NO_VULKAN_EXIT) {
      skip_ = "no Vulkan 1.3 driver (the software rasteriser is not installed)";
      return std::nullopt;
    }
    const std::string out = probe->standard_output();
    const std::string err = probe->standard_error();
    EXPECT_TRUE(code.has_value()) << "the probe did not end\n" << out << err;
    EXPECT_EQ(code.value_or(-1), 0) << out << err;
    output_ = out;
    auto picture = read_png(png);
    EXPECT_TRUE(picture.has_value()) << "no screenshot written at " << png << "\n" << out << err;
    return picture;
  }

  platform::testing::TempFolder folder_{"kelvra-first-pixels"};
  std::string skip_;
  std::string output_;  // the probe's standard output
};

// The linear value of an 8-bit sRGB channel.
double linear_of(std::uint8_t byte) {
  const double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The second camera's clear, linear (0.8, 0.3, 0.1) with alpha 0.5, blended by the upscaling pass
// over the first camera's linear (0.2, 0.4, 0.6): both are stored as sRGB bytes (the alpha as
// 128/255) in 8-bit textures, the blend mixes their linear values by that alpha, and the window's
// sRGB format encodes the sum again: (188, 160, 159).
std::uint8_t blended(double first, double second) {
  constexpr double ALPHA = 128.0 / 255.0;
  const double linear = ALPHA * linear_of(srgb_byte(second)) + (1.0 - ALPHA) * linear_of(srgb_byte(first));
  return srgb_byte(linear);
}

// The first camera's clear colour as sRGB bytes, and what the window shows in the second's viewport.
const gui_testing::Rgb FIRST{srgb_byte(0.2), srgb_byte(0.4), srgb_byte(0.6)};
const gui_testing::Rgb BLENDED{blended(0.2, 0.8), blended(0.4, 0.3), blended(0.6, 0.1)};

// The probe's line for a 3D camera with the default settings, after the first update.
constexpr const char* DEFAULT_CAMERA = "camera: 4 samples, HDR no\n";

std::size_t count_of(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
  return count;
}

// One 3D camera with its defaults (4x MSAA, no HDR) clearing the 180 x 120 primary window (the
// smallest its default constraints allow) to linear (0.2, 0.4, 0.6): the screenshot and the X
// server show its sRGB bytes (124, 170, 203) everywhere, and the screenshot matches the golden image.
TEST_F(FirstPixelsWindow, ACamera3dClearsThePrimaryWindowAsTheGoldenImageShows) {
  EXPECT_EQ(worst_difference(FIRST, {124, 170, 203}), 0);
  const Layout layout{FIRST, FIRST};
  const auto shot = screenshot_of("one", layout);
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  EXPECT_EQ(count_of(output_, DEFAULT_CAMERA), 1U) << output_;
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->width, 180U);
  ASSERT_EQ(shot->height, 120U);
  std::string where;
  EXPECT_EQ(wrong_pixels(
                layout, shot->width, shot->height,
                [&](std::uint32_t x, std::uint32_t y) { return shot->at(x, y); }, where),
            0U)
      << "pixels of the screenshot differ from (124, 170, 203):" << where;
  milestone_support::expect_golden(*shot, "first_pixels_window");
}

// Two cameras on one window: the first (order 0) covers it and clears the output; the second
// (order 1), whose clear has alpha 0.5, is blended over it in its viewport only. Inside the
// rectangle (48, 32) + (80 x 48) the screenshot and the X server show the blend (an overwrite would
// show the second clear's own bytes, (231, 149, 89)), outside it the first clear.
TEST_F(FirstPixelsWindow, ALaterCameraWithAViewportBlendsOverTheFirstInsideItsRectangleOnly) {
  EXPECT_EQ(worst_difference(BLENDED, {188, 160, 159}), 0);
  const Layout layout{FIRST, BLENDED, 48, 32, 80, 48};
  const auto shot = screenshot_of("two", layout);
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  EXPECT_EQ(count_of(output_, DEFAULT_CAMERA), 2U) << output_;
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->width, 180U);
  ASSERT_EQ(shot->height, 120U);
  std::string where;
  EXPECT_EQ(wrong_pixels(
                layout, shot->width, shot->height,
                [&](std::uint32_t x, std::uint32_t y) { return shot->at(x, y); }, where),
            0U)
      << "pixels of the screenshot showing the wrong camera:" << where;
}

}  // namespace kelvra_internal::first_pixels_window_test
