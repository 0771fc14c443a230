#pragma once

// PNG files written without compression: 8-bit RGB or RGBA pixels in stored deflate blocks, so the
// bytes depend on the pixels alone and never on a compressor's version.

#include <cstdint>
#include <span>
#include <vector>

namespace platform::gltf_writer {

enum class PngChannels : std::uint8_t { Rgb = 3, Rgba = 4 };

// `pixels` holds `height` rows of `width` pixels of `channels` bytes each, top row first. Panics
// when its size does not match or a side is 0.
[[nodiscard]] std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                                   PngChannels channels, std::span<const std::uint8_t> pixels);

// The CRC-32 of PNG chunks and the Adler-32 of zlib streams.
[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) noexcept;
[[nodiscard]] std::uint32_t adler32(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace platform::gltf_writer
