// Writes the png_differential target's starting corpus into the folder given as the only
// argument: the picture fuzz target's PNG seeds and pictures split over several IDAT chunks and
// compressed with a small window (which take the decoder's other ways through), pictures whose
// image data is damaged only after the last row, each as it is,
// to have its CRCs made right, and with its image data inflated (to be compressed by the target).
#include "../image/png_seeds.hpp"
#include "platform/base/program.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The picture with the data of its IDAT chunks inflated into one IDAT chunk (CRC left to the target).
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 8);
  std::vector<std::uint8_t> stream;
  std::size_t at = 8;
  bool placed = false;
  while (at + 12 <= png.size()) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    const bool idat = std::memcmp(png.data() + at + 4, "IDAT", 4) == 0;
    if (idat) stream.insert(stream.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    const bool next_idat = at + 12 + length + 8 <= png.size() &&
                           std::memcmp(png.data() + at + 12 + length + 4, "IDAT", 4) == 0;
    if (idat && !next_idat && !placed) {
      std::vector<std::uint8_t> raw(1 << 20);
      uLongf raw_size = static_cast<uLongf>(raw.size());
      if (uncompress(raw.data(), &raw_size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) std::abort();
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(raw_size >> shift));
      out.insert(out.end(), {'I', 'D', 'A', 'T'});
      out.insert(out.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw_size));
      out.insert(out.end(), {0, 0, 0, 0});
      placed = true;
    } else if (!idat) {
      out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                 png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
    }
    at += 12 + length;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("png_differential_seeds", [&] {
    std::vector<seed_files::Seed> pictures = png_seeds::seeds();
    image_encoders::PngPicture split = png_seeds::picture(PNG_COLOR_TYPE_RGB, 8, false, 40, 30);
    split.idat_size = 64;
    pictures.push_back({"rgb8-split.png", image_encoders::encode_png(split)});
    image_encoders::PngPicture small_window = png_seeds::picture(PNG_COLOR_TYPE_GRAY, 8, false, 64, 64);
    small_window.window_bits = 9;
    pictures.push_back({"gray8-small-window.png", image_encoders::encode_png(small_window)});
    image_encoders::PngPicture interlaced_small_window = png_seeds::picture(PNG_COLOR_TYPE_RGB, 8, true, 40, 30);
    interlaced_small_window.window_bits = 9;
    interlaced_small_window.idat_size = 200;
    pictures.push_back({"rgb8-interlaced-small-window-split.png", image_encoders::encode_png(interlaced_small_window)});
    // Image data damaged only after the last row, which the decoder refuses and libpng may keep.
    const std::vector<std::uint8_t> rgba = image_encoders::encode_png(png_seeds::picture(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 9, 6));
    int damaged = 0;
    for (const auto& named : image_encoders::png_damaged_after_the_rows(rgba))
      pictures.push_back({"rgba8-damaged-after-the-rows-" + std::to_string(damaged++) + ".png", named.png});
    std::vector<seed_files::Seed> seeds;
    for (const seed_files::Seed& picture : pictures) {
      // The limit seeds claim more rows than they hold, and the damaged ones hold a damaged
      // stream: they stay compressed.
      const bool small = picture.name.rfind("too-", 0) != 0 && picture.name.find("damaged") == std::string::npos;
      for (std::uint8_t mode = 0; mode < (small ? 3 : 2); ++mode) {
        seed_files::Seed seed{std::to_string(mode) + "-" + picture.name, {mode}};
        const std::vector<std::uint8_t> body = mode == 2 ? inflated(picture.bytes) : picture.bytes;
        seed.bytes.insert(seed.bytes.end(), body.begin(), body.end());
        seeds.push_back(std::move(seed));
      }
    }
    return seed_files::write_all(argc, argv, seeds);
  });
}
