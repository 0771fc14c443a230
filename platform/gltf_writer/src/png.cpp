/*
 * Packs raw 8-bit RGB or RGBA rows into an in-memory PNG without compressing them, and supplies
 * the two checksums the format needs. The encoder puts a filter byte before each row, wraps the
 * rows in a zlib stream of stored blocks closed by an Adler-32, then writes header, data and end
 * chunks, each closed by its own CRC-32. The output depends only on the arguments, so equal
 * pictures give equal bytes.
 */
#include "platform/gltf_writer/png.hpp"

#include "platform/base/panic.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::gltf_writer {

namespace {

// Built on the first call and shared afterwards. Entry n is the remainder left when byte n is
// shifted through the reflected polynomial eight times, which lets crc32 take a whole byte per
// step.
const std::array<std::uint32_t, 256>& crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> out{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
      out[n] = c;
    }
    return out;
  }();
  return table;
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The checksum is finished before append_be32 grows the vector, so the span never refers to
  // moved storage.
  append_be32(out, crc32(std::span<const std::uint8_t>(out).subspan(start)));
}

}  // namespace

// Inverting on entry and exit means an earlier result passed as crc resumes where that run
// stopped: the two inversions cancel.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) noexcept {
  const auto& table = crc_table();
  std::uint32_t c = crc ^ 0xFFFFFFFFU;
  for (const std::uint8_t byte : bytes) c = table[(c ^ byte) & 0xFFU] ^ (c >> 8U);
  return c ^ 0xFFFFFFFFU;
}

// Reducing after every byte keeps both sums below 65521, so each fits its 16-bit half. The single
// byte 0x61 gives a = 98 and b = 98, hence 0x00620062; empty input gives 1.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) noexcept {
  constexpr std::uint32_t MOD = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : bytes) {
    a = (a + byte) % MOD;
    b = (b + a) % MOD;
  }
  return (b << 16U) | a;
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, PngChannels channels,
                                     std::span<const std::uint8_t> pixels) {
  const std::size_t row_bytes = std::size_t{width} * static_cast<std::size_t>(channels);
  if (width == 0 || height == 0 || pixels.size() != row_bytes * height) {
    base::panic("encode_png: " + std::to_string(pixels.size()) + " bytes for a " + std::to_string(width) + " x " +
                std::to_string(height) + " picture of " + std::to_string(static_cast<int>(channels)) + " channels");
  }
  // The raw scan lines, each behind filter byte 0 (none).
  std::vector<std::uint8_t> raw;
  raw.reserve((row_bytes + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = pixels.subspan(y * row_bytes, row_bytes);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // A zlib stream of stored blocks of at most 65535 bytes.
  constexpr std::size_t BLOCK = 65535;
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  std::size_t at = 0;
  do {
    // 70000 raw bytes become one block of 65535 and a last one of 4465.
    const std::size_t length = std::min(BLOCK, raw.size() - at);
    const bool last = at + length == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(length));
    zlib.push_back(static_cast<std::uint8_t>(length >> 8U));
    // A stored block repeats its length inverted, low byte first: a length of 18 is written as 12
    // 00 ED FF in hex.
    zlib.push_back(static_cast<std::uint8_t>(~length));
    zlib.push_back(static_cast<std::uint8_t>(~length >> 8U));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  // The checksum is over the unwrapped rows, filter bytes included, not over the block headers.
  append_be32(zlib, adler32(raw));

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  append_be32(header, width);
  append_be32(header, height);
  header.push_back(8);                                                 // bit depth
  header.push_back(channels == PngChannels::Rgba ? 6 : 2);             // colour type
  header.insert(header.end(), {0, 0, 0});                              // deflate, filters, no interlace
  append_chunk(out, "IHDR", header);
  append_chunk(out, "IDAT", zlib);
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace platform::gltf_writer
