// What the client shows: its app on a window of a private X server, drawn on the software Vulkan
// driver without a server. The engine's screenshot of the window, box-filtered to a quarter of its
// size, is held to a golden picture: "lobby.png" from the walker's start with the small asset set
// (the lamp-lit lobby and the door frame), and "bayou.png" from the deck outside the entrance with
// the full set (the arrival platform, the terrain and its roads, the trees, the water).

#include "window_run.hpp"

#include "platform/gui/testing/x_display.hpp"
#include "platform/image/decode.hpp"
#include "platform/testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace lobby_pixels_test {

namespace fs = std::filesystem;
namespace gui_testing = platform::gui::testing;
namespace window_run = ostrel_client::window_run;

// The probe's exit code when no Vulkan device can be made.
constexpr int NO_VULKAN_EXIT = 6;
// The box filter's side: 1280 x 720 becomes 320 x 180.
constexpr int BOX = 4;
// Each channel of a filtered pixel may differ from the golden one by this much, and this fraction
// of the pixels by more.
constexpr int TOLERANCE = 6;
constexpr double BEYOND = 0.002;

// RGB rows of a picture, top row first.
struct Rgb8 {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

std::optional<Rgb8> read_picture(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const auto image = platform::image::decode(bytes, platform::image::DecoderFormat::Png);
  if (!image) return std::nullopt;
  const std::vector<std::uint8_t> rgba = image->to_rgba8();
  Rgb8 out{static_cast<int>(image->width), static_cast<int>(image->height), {}};
  out.rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    out.rgb.insert(out.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return out;
}

// The mean of each `BOX` x `BOX` block, rounded to nearest; a trailing part of a block is dropped.
Rgb8 box_filtered(const Rgb8& picture) {
  Rgb8 out{picture.width / BOX, picture.height / BOX, {}};
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < BOX; ++dy)
          for (int dx = 0; dx < BOX; ++dx)
            sum +=
                picture
                    .rgb[(static_cast<std::size_t>(y * BOX + dy) * picture.width + (x * BOX + dx)) * 3 + c];
        out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3 + c] =
            static_cast<std::uint8_t>((sum + BOX * BOX / 2) / (BOX * BOX));
      }
  return out;
}

struct View {
  const char* name;    // of the golden picture
  const char* assets;  // the asset root
  bool deck;           // the walker on the deck instead of at its start
};

class ClientPixels : public ::testing::TestWithParam<View> {};

TEST_P(ClientPixels, ViewMatchesTheGoldenPicture) {
  const View& view = GetParam();
  if (!gui_testing::VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  if (!fs::exists(window_run::VULKAN_DRIVER_FILE))
    GTEST_SKIP() << "the software Vulkan driver is not installed";
  auto display = gui_testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error();
  const platform::testing::TempFolder folder("ostrel-client-lobby");
  const fs::path png = folder / (std::string(view.name) + ".png");

  const std::string server = "ws://127.0.0.1:" + std::to_string(window_run::closed_local_port()) + "/ws";
  std::vector<std::string> arguments{view.assets, server, png.string()};
  if (view.deck) arguments.emplace_back("deck");
  auto probe = gui_testing::ChildProcess::spawn(
      OSTREL_LOBBY_PROBE_PATH, arguments, window_run::window_run_environment(display->name(), folder.path()));
  ASSERT_TRUE(probe.has_value()) << probe.error();
  const auto code = probe->wait_for(280);
  if (code == NO_VULKAN_EXIT)
    GTEST_SKIP() << "no Vulkan 1.3 driver (the software rasteriser is not installed)";
  const std::string output = probe->standard_output() + probe->standard_error();
  ASSERT_TRUE(code.has_value()) << "the probe did not end\n" << output;
  ASSERT_EQ(*code, 0) << output;
  const auto shot = read_picture(png);
  ASSERT_TRUE(shot.has_value()) << "no picture at " << png << "\n" << output;
  EXPECT_EQ(shot->width, 1280);
  EXPECT_EQ(shot->height, 720);
  const Rgb8 filtered = box_filtered(*shot);

  const fs::path golden_path = fs::path(OSTREL_CLIENT_TEST_DATA) / (std::string(view.name) + ".png");
  const gui_testing::Screenshot as_png{filtered.width, filtered.height, filtered.rgb};
  if (const char* update = std::getenv("KESTRY_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(gui_testing::write_png(as_png, golden_path)) << golden_path;
    return;
  }
  const auto golden = read_picture(golden_path);
  ASSERT_TRUE(golden.has_value()) << golden_path << " is missing (KESTRY_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(golden->width, filtered.width);
  ASSERT_EQ(golden->height, filtered.height);
  int worst = 0;
  std::size_t over = 0;
  for (std::size_t i = 0; i < filtered.rgb.size(); i += 3) {
    int difference = 0;
    for (std::size_t c = 0; c < 3; ++c)
      difference = std::max(difference, std::abs(int{filtered.rgb[i + c]} - int{golden->rgb[i + c]}));
    worst = std::max(worst, difference);
    if (difference > TOLERANCE) ++over;
  }
  const auto pixels = static_cast<double>(filtered.width) * filtered.height;
  if (static_cast<double>(over) <= BEYOND * pixels) return;
  const fs::path actual = fs::current_path() / (std::string(view.name) + ".actual.png");
  (void)gui_testing::write_png(as_png, actual);
  ADD_FAILURE() << over << " of the filtered pixels differ from " << golden_path << " by more than "
                << TOLERANCE << " (up to " << worst << "); the filtered picture is written to " << actual;
}

INSTANTIATE_TEST_SUITE_P(Views, ClientPixels,
                         ::testing::Values(View{"lobby", OSTREL_SMALL_ASSETS, false},
                                           View{"bayou", OSTREL_FULL_ASSETS, true}),
                         [](const ::testing::TestParamInfo<View>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace lobby_pixels_test
