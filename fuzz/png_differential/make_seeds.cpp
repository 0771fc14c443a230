// Writes the png_differential target's starting corpus into the folder given as the only
// argument: the picture fuzz target's PNG seeds and pictures split over several IDAT chunks and
// compressed with a small window (which take the decoder's other ways through), a copy past a
// small window after an empty first IDAT chunk, pictures whose image data is damaged only after
// the last row, each as it is,
// to have its CRCs made right, and with its image data inflated (to be compressed by the target).
#include "../image/png_seeds.hpp"
#include "platform/base/program.hpp"

#include <zlib.h>

#include <algorithm>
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

// A 64 x 64 gray picture of noise whose last row ends with 20 bytes copied from 1025 bytes back,
// coded by hand with the fixed codes in a stream whose header names a 1 KiB window, after an
// empty IDAT chunk: the copy reaches past the window inside one row, which both readers must
// refuse however the data is split over the chunks.
std::vector<std::uint8_t> far_copy_after_an_empty_chunk() {
  constexpr std::size_t DISTANCE = 1025;
  constexpr std::size_t COPIED = 20;
  std::vector<std::uint8_t> raw(64 * 65);
  std::uint32_t state = 99;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    state = state * 1103515245U + 12345U;
    raw[i] = i % 65 == 0 ? 0 : static_cast<std::uint8_t>(state >> 16);
  }
  std::copy_n(raw.end() - COPIED - DISTANCE, COPIED, raw.end() - COPIED);
  std::vector<std::uint8_t> packed = {0x28, 0};  // deflate with a 1 KiB window
  packed[1] = static_cast<std::uint8_t>((31 - packed[0] * 256 % 31) % 31);
  std::uint32_t bits = 0;
  int held = 0;
  const auto put = [&](std::uint32_t value, int count) {  // least significant bit first
    bits |= value << held;
    for (held += count; held >= 8; held -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits));
  };
  const auto code = [&](std::uint32_t value, int count) {  // a code, most significant bit first
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1U, 1);
  };
  put(1, 1);  // the last block, with the fixed codes
  put(1, 2);
  for (std::size_t i = 0; i < raw.size() - COPIED; ++i) raw[i] < 144 ? code(0x30 + raw[i], 8) : code(0x190 + raw[i] - 144, 9);
  code(269 - 256, 7);  // lengths 19 to 22: two extra bits
  put(COPIED - 19, 2);
  code(20, 5);  // distances 1025 to 1536: nine extra bits
  put(DISTANCE - 1025, 9);
  code(0, 7);  // the end of the block
  put(0, (8 - held) % 8);
  const auto adler = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size())));
  for (int shift = 24; shift >= 0; shift -= 8) packed.push_back(static_cast<std::uint8_t>(adler >> shift));
  const std::vector<std::uint8_t> png = image_encoders::encode_png(png_seeds::picture(PNG_COLOR_TYPE_GRAY, 8, false, 64, 64));
  return image_encoders::png_with_idats(png, {{}, packed});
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
    pictures.push_back({"gray8-far-copy-after-an-empty-idat.png", far_copy_after_an_empty_chunk()});
    // Image data damaged only after the last row, which the decoder refuses and libpng may keep.
    const std::vector<std::uint8_t> rgba = image_encoders::encode_png(png_seeds::picture(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 9, 6));
    int damaged = 0;
    for (const auto& named : image_encoders::png_damaged_after_the_rows(rgba))
      pictures.push_back({"rgba8-damaged-after-the-rows-" + std::to_string(damaged++) + ".png", named.png});
    std::vector<seed_files::Seed> seeds;
    for (const seed_files::Seed& picture : pictures) {
      // The limit seeds claim more rows than they hold, the damaged ones hold a damaged stream,
      // and the far copy's is what it is about: they stay compressed.
      const bool small = picture.name.rfind("too-", 0) != 0 && picture.name.find("damaged") == std::string::npos &&
                         picture.name.find("far-copy") == std::string::npos;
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
