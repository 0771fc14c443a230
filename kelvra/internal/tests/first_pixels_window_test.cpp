// First pixels of whole apps on a window: the default group's window runner opens an SDL window on a
// private X server, the renderer draws into it on the software Vulkan driver, and the engine's
// screenshot of the primary window is what the tests read. Each app runs in the probe program of
// its own (a process has one event loop).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/testing/x_display.hpp"
#include "platform/image/decode.hpp"

namespace kelvra_internal::first_pixels_window_test {

namespace gui_testing = platform::gui::testing;

// A linear channel as the sRGB byte a display shows.
std::uint8_t srgb_byte(double linear) {
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(encoded * 255.0));
}

// RGBA rows of a PNG file; none when it is missing or does not decode.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  gui_testing::Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};
std::optional<Picture> read_png(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const auto image = platform::image::decode(bytes, platform::image::DecoderFormat::Png);
  if (!image) return std::nullopt;
  return Picture{image->width, image->height, image->to_rgba8()};
}

int worst_difference(gui_testing::Rgb a, gui_testing::Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Whether the loader can be pointed at the software rasteriser (or the environment names a driver).
bool has_software_vulkan_driver() {
  if (std::getenv("VK_ICD_FILENAMES") != nullptr || std::getenv("VK_DRIVER_FILES") != nullptr) return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d", error))
    if (entry.path().filename().string().rfind("lvp_icd.", 0) == 0) return true;
  return false;
}

// Runs the probe's scene under a fresh X server and answers the screenshot it wrote; the test is
// skipped when the machine has no X server or no Vulkan driver.
class FirstPixelsWindow : public ::testing::Test {
 protected:
  std::optional<Picture> screenshot_of(const std::string& scene) {
    if (!gui_testing::VirtualDisplay::is_installed()) {
      skip_ = "Xvfb is not installed (package xvfb)";
      return std::nullopt;
    }
    if (!has_software_vulkan_driver()) {
      skip_ = "no software Vulkan driver (package mesa-vulkan-drivers)";
      return std::nullopt;
    }
    auto display = gui_testing::VirtualDisplay::start();
    EXPECT_TRUE(display.has_value()) << display.error();
    if (!display) return std::nullopt;
    const std::filesystem::path png =
        std::filesystem::path(::testing::TempDir()) / ("first_pixels_" + scene + ".png");
    std::filesystem::remove(png);
    auto probe = gui_testing::ChildProcess::spawn(INTERNAL_WINDOW_PROBE_PATH, {scene, png.string()},
                                                  gui_testing::window_environment(display->name()));
    EXPECT_TRUE(probe.has_value()) << probe.error();
    if (!probe) return std::nullopt;
    const auto code = probe->wait_for(240);
    const std::string out = probe->standard_output();
    const std::string err = probe->standard_error();
    EXPECT_TRUE(code.has_value()) << "the probe did not end\n" << out << err;
    EXPECT_EQ(code.value_or(-1), 0) << out << err;
    auto picture = read_png(png);
    EXPECT_TRUE(picture.has_value()) << "no screenshot written at " << png << "\n" << out << err;
    return picture;
  }

  std::string skip_;
};

// Every pixel of the screenshot matches the golden image within 1 per channel. A mismatch writes
// the screenshot next to the test's output and names it; KESTRY_UPDATE_GOLDEN=1 writes the golden
// image from the screenshot instead of comparing.
void expect_golden(const Picture& shot, const std::string& name) {
  const std::filesystem::path golden_path = std::filesystem::path(INTERNAL_TEST_DATA_DIR) / (name + ".png");
  gui_testing::Screenshot rgb{static_cast<int>(shot.width), static_cast<int>(shot.height), {}};
  for (std::size_t i = 0; i < shot.rgba.size(); i += 4)
    rgb.rgb.insert(rgb.rgb.end(), {shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]});
  if (const char* update = std::getenv("KESTRY_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(gui_testing::write_png(rgb, golden_path)) << golden_path;
    return;
  }
  const auto golden = read_png(golden_path);
  ASSERT_TRUE(golden.has_value()) << golden_path << " is missing (KESTRY_UPDATE_GOLDEN=1 writes it)";
  int worst = 0;
  if (golden->width == shot.width && golden->height == shot.height) {
    for (std::uint32_t y = 0; y < shot.height; ++y)
      for (std::uint32_t x = 0; x < shot.width; ++x)
        worst = std::max(worst, worst_difference(shot.at(x, y), golden->at(x, y)));
  }
  if (golden->width == shot.width && golden->height == shot.height && worst <= 1) return;
  const std::filesystem::path actual = std::filesystem::current_path() / (name + ".actual.png");
  (void)gui_testing::write_png(rgb, actual);
  ADD_FAILURE() << "the screenshot (" << shot.width << " x " << shot.height << ") differs from "
                << golden_path << " (" << golden->width << " x " << golden->height << ") by up to " << worst
                << " per channel; it is written to " << actual;
}

// One 3D camera with its defaults (4x MSAA, no HDR) clearing the 180 x 120 primary window (the smallest its
// default constraints allow) to linear (0.2, 0.4, 0.6): the window shows its sRGB bytes (124, 170, 203)
// everywhere.
TEST_F(FirstPixelsWindow, ACamera3dClearsThePrimaryWindowAsTheGoldenImageShows) {
  const auto shot = screenshot_of("one");
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->width, 180U);
  ASSERT_EQ(shot->height, 120U);
  const gui_testing::Rgb expected{srgb_byte(0.2), srgb_byte(0.4), srgb_byte(0.6)};
  EXPECT_EQ(worst_difference(expected, {124, 170, 203}), 0);
  int worst = 0;
  for (std::uint32_t y = 0; y < shot->height; ++y)
    for (std::uint32_t x = 0; x < shot->width; ++x)
      worst = std::max(worst, worst_difference(shot->at(x, y), expected));
  EXPECT_LE(worst, 1) << "a pixel differs from (124, 170, 203)";
  expect_golden(*shot, "first_pixels_window");
}

// Two cameras on one window: the first (order 0) covers it and clears the output; the second
// (order 1) draws its own clear over it in its viewport only. Inside the rectangle (48, 32) +
// (80 x 48) the window shows the second clear, outside it the first, up to the border pixels.
TEST_F(FirstPixelsWindow, ALaterCameraWithAViewportDrawsOverTheFirstInsideItsRectangleOnly) {
  const auto shot = screenshot_of("two");
  if (!skip_.empty()) GTEST_SKIP() << skip_;
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->width, 180U);
  ASSERT_EQ(shot->height, 120U);
  const gui_testing::Rgb first{srgb_byte(0.2), srgb_byte(0.4), srgb_byte(0.6)};
  const gui_testing::Rgb second{srgb_byte(0.8), srgb_byte(0.3), srgb_byte(0.1)};
  std::size_t wrong = 0;
  std::string where;
  for (std::uint32_t y = 0; y < shot->height; ++y) {
    for (std::uint32_t x = 0; x < shot->width; ++x) {
      const bool inside = x >= 48 && x < 128 && y >= 32 && y < 80;
      if (worst_difference(shot->at(x, y), inside ? second : first) <= 1) continue;
      if (wrong++ < 8) where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  EXPECT_EQ(wrong, 0U) << "pixels showing the wrong camera, first ones at" << where;
  // The border pixels on both sides of each edge, named so that a shifted or shrunk rectangle
  // reads plainly.
  struct Probe {
    std::uint32_t x, y;
    bool inside;
  };
  for (const Probe p :
       {Probe{48, 32, true}, Probe{127, 79, true}, Probe{48, 79, true}, Probe{127, 32, true},
        Probe{47, 32, false}, Probe{128, 79, false}, Probe{48, 31, false}, Probe{127, 80, false}}) {
    const gui_testing::Rgb got = shot->at(p.x, p.y);
    EXPECT_LE(worst_difference(got, p.inside ? second : first), 1)
        << "(" << p.x << ", " << p.y << ") shows (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b)
        << ")";
  }
}

}  // namespace kelvra_internal::first_pixels_window_test
