// PNG reading and writing through libpng's simplified interface, which reports errors in the image
// record instead of jumping out of the caller.

#include "png_image.hpp"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::gpu::png_file {

namespace {

// Copies libpng's text out of the image record into a new string, so the result does not depend on
// the record afterwards. An empty message gets a fixed text, so a failure never ends in a bare
// colon.
std::string png_failure(const char* what, const ::png_image& image) {
  return std::string(what) + ": " + (image.message[0] != '\0' ? image.message : "unknown libpng error");
}

}  // namespace

base::Expected<Image, std::string> decode(std::span<const std::uint8_t> bytes) {
  // The length test must come first: png_sig_cmp reads 8 bytes, and the short circuit keeps it
  // from reading past a shorter span.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return base::Unexpected(std::string("decode: not a PNG file (bad signature)"));
  }
  ::png_image png{};
  // libpng checks this field and refuses a record whose version does not match; the rest must
  // start out zeroed.
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    auto message = png_failure("decode", png);
    png_image_free(&png);
    return base::Unexpected(std::move(message));
  }
  // The header alone fills in width and height, so this runs before any texel memory is reserved.
  // It caps the resize below at 4096 * 4096 * 4 = 67108864 bytes.
  if (png.width == 0 || png.height == 0 || png.width > MAX_DIMENSION || png.height > MAX_DIMENSION) {
    auto message = "decode: the image is " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                   ", outside 1.." + std::to_string(MAX_DIMENSION) + " a side";
    png_image_free(&png);
    return base::Unexpected(std::move(message));
  }
  // Replaces the format found in the file, which makes libpng convert while reading. It must be
  // set before PNG_IMAGE_SIZE, which computes from it: 16 x 8 gives 512 bytes.
  png.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = png.width;
  image.height = png.height;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, as Image requires.
  if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
    auto message = png_failure("decode", png);
    png_image_free(&png);
    return base::Unexpected(std::move(message));
  }
  png_image_free(&png);
  return image;
}

base::Expected<Image, std::string> read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return base::Unexpected("read: cannot open " + path);
  file.seekg(0, std::ios::end);
  // The position at the end is the file's size, or -1 on failure.
  const auto size = static_cast<std::streamoff>(file.tellg());
  // A PNG of the largest image, uncompressed, with room for chunk overhead.
  constexpr std::streamoff MAX_FILE = std::streamoff{MAX_DIMENSION} * MAX_DIMENSION * 4 * 2;
  if (size < 0 || size > MAX_FILE) return base::Unexpected("read: " + path + " is too large for a PNG image");
  file.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // Fails when fewer than `size` bytes arrive. An empty file passes and is refused by decode for
  // its signature.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return base::Unexpected("read: cannot read " + path);
  auto image = decode(bytes);
  if (!image) return base::Unexpected(path + ": " + image.error());
  return image;
}

base::Expected<void, std::string> write(const std::string& path, const Image& image) {
  if (image.width == 0 || image.height == 0 || image.width > MAX_DIMENSION || image.height > MAX_DIMENSION) {
    return base::Unexpected(std::string("write: the image size is outside 1..4096 a side"));
  }
  // libpng gets a bare pointer and reads height rows of width * 4 bytes, so a shorter vector would
  // be read past its end.
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return base::Unexpected(std::string("write: the texel bytes do not match the image size"));
  }
  ::png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) == 0) {
    auto message = png_failure("write", png);
    png_image_free(&png);
    return base::Unexpected(path + ": " + message);
  }
  return {};
}

}  // namespace platform::gpu::png_file
