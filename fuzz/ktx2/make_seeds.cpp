// Writes a small seed corpus of KTX2 containers into the folder named by the first argument:
// plain and Zstandard levels, cube and array shapes, descriptor-only files and a broken
// descriptor, so that the fuzzer starts from files that pass the container checks.
#include "platform/ktx2/testing/writer.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace w = platform::ktx2::testing;

std::vector<std::uint8_t> counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

w::File rgba8(std::uint32_t width, std::uint32_t height) {
  w::File file;
  file.pixel_width = width;
  file.pixel_height = height;
  file.levels = {counting(std::size_t{width} * height * 4)};
  return file;
}

w::BasicBlock rgba_block() {
  w::BasicBlock basic;
  basic.bytes_planes = {4, 0, 0, 0, 0, 0, 0, 0};
  basic.samples = {{0, 8, 0, 0, 0, 255}, {8, 8, 1, 0, 0, 255}, {16, 8, 2, 0, 0, 255}, {24, 8, 15, 0, 0, 255}};
  return basic;
}

std::vector<std::pair<std::string, w::File>> seeds() {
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
  w::File described = rgba8(2, 2);
  described.vk_format = 0;
  described.basic = rgba_block();
  described.extra_blocks = {w::descriptor_block(1, 3, 0, {1, 2, 3, 4})};
  out.emplace_back("descriptor-only", described);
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
  w::File broken = described;
  broken.basic.reset();
  broken.extra_blocks = {w::descriptor_block(0, 0, 2, std::vector<std::uint8_t>(20, 1), 0)};
  out.emplace_back("broken-descriptor", broken);
  w::File rgb;
  rgb.vk_format = 23;  // R8G8B8_UNORM
  rgb.pixel_width = 3;
  rgb.pixel_depth = 2;
  rgb.levels = {counting(3 * 2 * 3), counting(3)};
  out.emplace_back("rgb-volume", rgb);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  for (const auto& [name, file] : seeds()) {
    const std::vector<std::uint8_t> bytes = w::write(file);
    std::ofstream out(std::string(argv[1]) + "/" + name + ".ktx2", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
