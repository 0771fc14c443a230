#pragma once

// A seed corpus of KTX2 containers for the fuzz targets that read them: plain and Zstandard
// levels, cube and array shapes, descriptor-only files and a broken descriptor, and one file for
// each family of formats the reader maps (8-bit with sRGB conversion, RGB expansion, 16- and 32-bit,
// packed and depth formats, each block-compressed family, and formats described by their basic
// descriptor block alone), and a header claiming an extent whose size does not fit 64 bits, so
// that the fuzzer starts from files that pass the container checks.

#include "platform/ktx2/testing/writer.hpp"
#include "../seed_files.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ktx2_seeds {

namespace w = platform::ktx2::testing;

inline std::vector<std::uint8_t> counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

inline w::File rgba8(std::uint32_t width, std::uint32_t height) {
  w::File file;
  file.pixel_width = width;
  file.pixel_height = height;
  file.levels = {counting(std::size_t{width} * height * 4)};
  return file;
}

inline w::BasicBlock rgba_block() {
  w::BasicBlock basic;
  basic.bytes_planes = {4, 0, 0, 0, 0, 0, 0, 0};
  basic.samples = {{0, 8, 0, 0, 0, 255}, {8, 8, 1, 0, 0, 255}, {16, 8, 2, 0, 0, 255}, {24, 8, 15, 0, 0, 255}};
  return basic;
}

// A 4 × 4 file of Vulkan format `vk_format` whose one level holds `bytes` bytes (one 4 × 4 block of a
// compressed format, or 16 texels).
inline w::File square(std::uint32_t vk_format, std::size_t bytes) {
  w::File file;
  file.vk_format = vk_format;
  file.pixel_width = 4;
  file.pixel_height = 4;
  file.levels = {counting(bytes)};
  return file;
}

// A 4 × 4 file described by its basic block alone.
inline w::File described(w::BasicBlock basic, std::size_t bytes) {
  w::File file = square(0, bytes);
  file.basic = std::move(basic);
  return file;
}

inline w::BasicBlock model(std::uint8_t color_model, std::vector<w::Sample> samples, std::uint16_t block = 1) {
  w::BasicBlock basic;
  basic.color_model = color_model;
  basic.block_dimensions = {block, block, 1, 1};
  basic.samples = std::move(samples);
  return basic;
}

inline std::vector<std::pair<std::string, w::File>> files() {
  std::vector<std::pair<std::string, w::File>> out;
  w::File mips = rgba8(4, 4);
  mips.basic = rgba_block();
  mips.levels.push_back(counting(2 * 2 * 4));
  mips.levels.push_back(counting(4));
  mips.key_values = {5, 0, 0, 0, 'k', 0, 'v', 0};
  out.emplace_back("mips", mips);
  w::File zstd = mips;
  zstd.zstd = true;
  out.emplace_back("zstd-mips", zstd);
  w::File cube = rgba8(2, 2);
  cube.face_count = 6;
  cube.layer_count = 2;
  cube.levels = {counting(2 * 2 * 4 * 12)};
  out.emplace_back("cube-array", cube);
  w::File only_descriptor = rgba8(2, 2);
  only_descriptor.vk_format = 0;
  only_descriptor.basic = rgba_block();
  only_descriptor.extra_blocks = {w::descriptor_block(1, 3, 0, {1, 2, 3, 4})};
  out.emplace_back("descriptor-only", only_descriptor);
  w::File etc1s;
  etc1s.vk_format = 0;
  etc1s.pixel_width = 4;
  etc1s.pixel_height = 4;
  etc1s.basic = w::BasicBlock{};
  etc1s.basic->color_model = w::MODEL_ETC1S;
  etc1s.basic->block_dimensions = {4, 4, 1, 1};
  etc1s.basic->samples = {w::Sample{0, 64, 0, 0, 0, 0xFFFFFFFFU}};
  etc1s.levels = {counting(8)};
  etc1s.zstd = true;
  etc1s.global_data = {0, 0, 0, 0, 0, 0, 0, 0};
  out.emplace_back("etc1s-zstd", etc1s);
  // A header claiming 2^32 - 1 texels a side over 32 levels, the levels empty: its decoded size
  // does not fit 64 bits.
  w::File vast = rgba8(1, 1);
  vast.pixel_width = vast.pixel_height = 0xFFFFFFFFU;
  vast.levels = std::vector<std::vector<std::uint8_t>>(32);
  out.emplace_back("vast-levels", vast);
  w::File broken = only_descriptor;
  broken.basic.reset();
  broken.extra_blocks = {w::descriptor_block(0, 0, 2, std::vector<std::uint8_t>(20, 1), 0)};
  out.emplace_back("broken-descriptor", broken);
  w::File rgb;
  rgb.vk_format = 23;  // R8G8B8_UNORM
  rgb.pixel_width = 3;
  rgb.pixel_depth = 2;
  rgb.levels = {counting(3 * 2 * 3), counting(3)};
  out.emplace_back("rgb-volume", rgb);
  out.emplace_back("row", rgba8(4, 1));
  w::File layered_volume = rgba8(2, 2);
  layered_volume.pixel_depth = 2;
  layered_volume.layer_count = 2;
  layered_volume.levels = {counting(2 * 2 * 2 * 2 * 4)};
  out.emplace_back("layered-volume", layered_volume);

  // One per format family, by Vulkan number.
  out.emplace_back("r8-srgb", square(15, 16));
  w::File rg8_srgb = square(22, 32);
  rg8_srgb.layer_count = 3;
  rg8_srgb.levels = {counting(32 * 3)};
  out.emplace_back("rg8-srgb-array", rg8_srgb);
  out.emplace_back("bgra8-srgb", square(50, 64));
  out.emplace_back("rgb10a2", square(58, 64));
  out.emplace_back("rg16-float", square(83, 64));
  out.emplace_back("rgba32-float", square(109, 256));
  out.emplace_back("rgb9e5", square(123, 64));
  out.emplace_back("depth24", square(125, 64));
  out.emplace_back("depth24-stencil8", square(129, 64));
  out.emplace_back("bc1-srgb", square(132, 8));
  out.emplace_back("bc4-snorm", square(140, 8));
  out.emplace_back("bc7", square(145, 16));
  out.emplace_back("etc2-rgb8", square(147, 8));
  out.emplace_back("etc2-rgba8", square(151, 16));
  out.emplace_back("eac-rg11", square(155, 16));
  out.emplace_back("astc-4x4-srgb", square(158, 16));
  w::File astc_12 = square(183, 16);  // ASTC_12x12_UNORM_BLOCK, one block
  astc_12.pixel_width = 12;
  astc_12.pixel_height = 12;
  out.emplace_back("astc-12x12", astc_12);
  out.emplace_back("unmapped-format", square(1000156000, 16));

  // By descriptor alone.
  out.emplace_back("dfd-r8", described(model(w::MODEL_RGBSDA, {{0, 8, 0, 0, 0, 255}}), 16));
  out.emplace_back("dfd-rg16",
                   described(model(w::MODEL_RGBSDA, {{0, 16, 0, 0, 0, 65535}, {16, 16, 1, 0, 0, 65535}}), 64));
  out.emplace_back(
      "dfd-rgb8",
      described(model(w::MODEL_RGBSDA, {{0, 8, 0, 0, 0, 255}, {8, 8, 1, 0, 0, 255}, {16, 8, 2, 0, 0, 255}}), 48));
  // Signed float samples whose upper bound is not 1.0 are plain floats.
  constexpr std::uint8_t SIGNED_FLOAT = w::QUALIFIER_FLOAT | w::QUALIFIER_SIGNED;
  out.emplace_back("dfd-rgba32-float", described(model(w::MODEL_RGBSDA, {{0, 32, 0, SIGNED_FLOAT, 0xFF7FFFFFU, 0x7F7FFFFFU},
                                                                         {32, 32, 1, SIGNED_FLOAT, 0xFF7FFFFFU, 0x7F7FFFFFU},
                                                                         {64, 32, 2, SIGNED_FLOAT, 0xFF7FFFFFU, 0x7F7FFFFFU},
                                                                         {96, 32, 15, SIGNED_FLOAT, 0xFF7FFFFFU, 0x7F7FFFFFU}}),
                                                 256));
  w::BasicBlock xyzw = model(w::MODEL_XYZW, {{0, 8, 0, 0, 0, 255}, {8, 8, 1, 0, 0, 255},
                                             {16, 8, 2, 0, 0, 255}, {24, 8, 3, 0, 0, 255}});
  xyzw.block_dimensions = {4, 1, 1, 1};
  out.emplace_back("dfd-xyzw", described(xyzw, 64));
  out.emplace_back("dfd-bc1", described(model(w::MODEL_BC1A, {{0, 64, 0, 0, 0, 0xFFFFFFFFU}}, 4), 8));
  out.emplace_back("dfd-bc5-signed", described(model(132, {{0, 64, 0, 0, 0x80000000U, 0x7FFFFFFFU},
                                                           {64, 64, 1, 0, 0x80000000U, 0x7FFFFFFFU}},
                                                     4),
                                               16));
  out.emplace_back("dfd-bc7", described(model(w::MODEL_BC7, {{0, 128, 0, 0, 0, 0xFFFFFFFFU}}, 4), 16));
  out.emplace_back("dfd-etc2-rgba", described(model(w::MODEL_ETC2, {{0, 64, 15, 0, 0, 0xFFFFFFFFU},
                                                                    {64, 64, 2, 0, 0, 0xFFFFFFFFU}},
                                                    4),
                                              16));
  out.emplace_back("dfd-etc2-r11", described(model(w::MODEL_ETC2, {{0, 64, 0, 0, 0, 0xFFFFFFFFU}}, 4), 8));
  out.emplace_back("dfd-astc-6x6", [] {
    w::File file = described(model(w::MODEL_ASTC, {{0, 128, 0, 0, 0, 0xFFFFFFFFU}}, 6), 16);
    file.pixel_width = 6;
    file.pixel_height = 6;
    return file;
  }());
  out.emplace_back("dfd-uastc", described(model(w::MODEL_UASTC, {{0, 128, 3, 0, 0, 0xFFFFFFFFU}}, 4), 16));
  out.emplace_back("dfd-yuv", described(model(2, {{0, 8, 0, 0, 0, 255}}), 16));
  return out;
}

inline std::vector<seed_files::Seed> seeds() {
  std::vector<seed_files::Seed> out;
  for (const auto& [name, file] : files()) out.push_back({name + ".ktx2", w::write(file)});
  return out;
}

}  // namespace ktx2_seeds
