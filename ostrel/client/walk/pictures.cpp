/*
 * Turns captured images and PNG files into tightly packed RGB pictures and compares them. For a
 * golden check, the shot is first box-filtered; it is then either written as the new golden
 * picture or compared with the one read back from disk. The filtered size must equal the golden
 * size, since the golden files hold already filtered pictures. The exact rectangle comparison is
 * separate: it works on pictures as given, without filter or tolerance.
 */
#include "pictures.hpp"

#include "platform/fs/read_file.hpp"
#include "platform/image/decode.hpp"

#include <kelvra_image/image.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace ostrel_client_walk {

namespace fs = std::filesystem;

Picture rgb_of(const kelvra_image::Image& image) {
  Picture shot;
  if (!image.data) return shot;
  const int width = static_cast<int>(image.texture_descriptor.size.width);
  const int height = static_cast<int>(image.texture_descriptor.size.height);
  const auto& data = *image.data;
  const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Rows are taken to follow each other without padding, 4 bytes a texel, so 1280 x 720 needs at
  // least 3,686,400 bytes. Bytes beyond that are ignored; a shorter buffer would be read past its
  // end below.
  if (width <= 0 || data.size() < texels * 4) return shot;
  const auto format = image.texture_descriptor.format;
  // Only these two formats swap red and blue; any other format is read in RGBA order. Bytes are
  // copied as stored, with no sRGB conversion.
  const bool bgra = format == platform::gpu::TextureFormat::Bgra8Unorm ||
                    format == platform::gpu::TextureFormat::Bgra8UnormSrgb;
  shot.width = width;
  shot.height = height;
  shot.rgb.reserve(texels * 3);
  for (std::size_t texel = 0; texel < texels; ++texel) {
    const std::uint8_t* p = data.data() + texel * 4;
    shot.rgb.insert(shot.rgb.end(), {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]});
  }
  return shot;
}

std::optional<Picture> read_picture(const fs::path& path) {
  // Checked: a FIFO or a device in a picture's place is not waited on; a golden picture is small.
  const auto bytes = platform::fs::read_file_bytes(path, std::size_t{64} << 20);
  if (!bytes) return std::nullopt;
  const auto image = platform::image::decode(*bytes, platform::image::DecoderFormat::Png);
  if (!image) return std::nullopt;
  const std::vector<std::uint8_t> rgba = image->to_rgba8();
  Picture out{static_cast<int>(image->width), static_cast<int>(image->height), {}};
  out.rgb.reserve(rgba.size() / 4 * 3);
  // The bound i + 3 lets only whole texels through, and the fourth byte, alpha, is skipped.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) out.rgb.insert(out.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return out;
}

Picture box_filtered(const Picture& picture) {
  Picture out{picture.width / BOX, picture.height / BOX, {}};
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
  // No bounds check is needed: the output size is rounded down, so x * BOX + dx stays below the
  // picture's width, and likewise for y.
  const auto at = [&picture](int x, int y, int c) {
    return picture.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                        static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)];
  };
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < BOX; ++dy)
          for (int dx = 0; dx < BOX; ++dx) sum += at(x * BOX + dx, y * BOX + dy, c);
        // Adding half the block's 16 pixels before dividing rounds to nearest: a sum of 23 gives
        // 31 / 16 = 1, a sum of 24 gives 32 / 16 = 2. The largest sum, 4080, gives 255, so the
        // cast loses nothing.
        out.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * 3 +
                static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + BOX * BOX / 2) / (BOX * BOX));
      }
  return out;
}

bool differ_in(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  // Pictures of unequal size count as different whatever the rectangle; past this point one set of
  // bounds and offsets serves both.
  if (a.width != b.width || a.height != b.height) return true;
  // Clamping keeps the indices inside the picture. A rectangle wholly outside it, or with its ends
  // reversed, becomes empty and reports no difference.
  x0 = std::clamp(x0, 0, a.width);
  x1 = std::clamp(x1, 0, a.width);
  y0 = std::clamp(y0, 0, a.height);
  y1 = std::clamp(y1, 0, a.height);
  for (int y = y0; y < y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width);
    // Walks bytes, not pixels: in row 1 of a 320-wide picture, x 2 to 5 covers bytes 966 to 974.
    for (std::size_t i = (row + static_cast<std::size_t>(x0)) * 3; i < (row + static_cast<std::size_t>(x1)) * 3; ++i)
      if (a.rgb[i] != b.rgb[i]) return true;
  }
  return false;
}

GoldenResult check_golden(const Picture& shot, const fs::path& golden, bool update, const fs::path& actual_folder) {
  const Picture filtered = box_filtered(shot);
  if (update) {
    // The error is dropped because a folder that could not be made shows up as a failed write just
    // below.
    std::error_code ignored;
    fs::create_directories(golden.parent_path(), ignored);
    if (!platform::gui::testing::write_png(filtered, golden)) return {false, "cannot write " + golden.string()};
    return {true, "written to " + golden.string()};
  }
  const auto expected = read_picture(golden);
  if (!expected) return {false, golden.string() + " is missing (KESTRY_UPDATE_GOLDEN=1 writes it)"};
  // Must come before the loop, which indexes both pictures with the same offset.
  if (expected->width != filtered.width || expected->height != filtered.height)
    return {false, golden.string() + " is " + std::to_string(expected->width) + " x " +
                       std::to_string(expected->height) + ", the filtered screenshot " +
                       std::to_string(filtered.width) + " x " + std::to_string(filtered.height)};
  int worst = 0;
  std::size_t over = 0;
  // A pixel is judged by its worst channel and counted once: differences of 3, 9 and 0 give 9,
  // which is over the tolerance of 8, while exactly 8 still passes.
  for (std::size_t i = 0; i < filtered.rgb.size(); i += 3) {
    int difference = 0;
    for (std::size_t c = 0; c < 3; ++c)
      difference = std::max(difference, std::abs(int{filtered.rgb[i + c]} - int{expected->rgb[i + c]}));
    worst = std::max(worst, difference);
    if (difference > CHANNEL_TOLERANCE) ++over;
  }
  const double pixels = static_cast<double>(filtered.width) * filtered.height;
  const std::string found = std::to_string(over) + " of the filtered pixels differ from " + golden.string() +
                            " by more than " + std::to_string(CHANNEL_TOLERANCE) + " (up to " + std::to_string(worst) + ")";
  // The limit is inclusive: of 320 x 180 = 57,600 pixels, 576 may be over the tolerance, however
  // far over they are.
  if (static_cast<double>(over) <= BEYOND_FRACTION * pixels) return {true, found};
  const fs::path actual = actual_folder / (golden.stem().string() + ".actual.png");
  (void)platform::gui::testing::write_png(filtered, actual);
  return {false, found + "; the filtered picture is " + actual.string()};
}

}  // namespace ostrel_client_walk
