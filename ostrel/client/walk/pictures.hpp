#pragma once

// The golden-picture rule of the walk program: the engine's 1280 x 720 screenshot, box-filtered
// to 320 x 180 (the rounded mean of each 4 x 4 block), is held to a small PNG; each channel may
// differ by 8 of 255, and at most 1 % of the filtered pixels by more.

#include "platform/gui/testing/x_display.hpp"

#include <kelvra_image/image.hpp>

#include <filesystem>
#include <optional>
#include <string>


namespace ostrel_client_walk {

using Picture = platform::gui::testing::Screenshot;

inline constexpr int BOX = 4;
inline constexpr int CHANNEL_TOLERANCE = 8;
inline constexpr double BEYOND_FRACTION = 0.01;

// The captured image as RGB rows: 8-bit RGBA or BGRA texels, alpha dropped; empty when the image
// holds no whole picture.
[[nodiscard]] Picture rgb_of(const kelvra_image::Image& image);
// The picture at `path` as RGB rows; none when it cannot be read as a PNG.
[[nodiscard]] std::optional<Picture> read_picture(const std::filesystem::path& path);
// The mean of each `BOX` x `BOX` block, rounded to nearest; a trailing part of a block is dropped.
[[nodiscard]] Picture box_filtered(const Picture& picture);
// Whether `a` and `b` differ in any pixel of the rectangle (x0, y0) to (x1, y1), exclusive.
[[nodiscard]] bool differ_in(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1);

// What a comparison found: whether it matched (or the golden picture was written) and a line
// saying how close it came or why not.
struct GoldenResult {
  bool matches = false;
  std::string text;
};

// Compares the box-filtered `shot` with `golden`, or writes it there when `update`. A mismatch also
// writes the filtered picture into `actual_folder` as "<name>.actual.png".
[[nodiscard]] GoldenResult check_golden(const Picture& shot, const std::filesystem::path& golden, bool update,
                                       const std::filesystem::path& actual_folder);

}  // namespace ostrel_client_walk
