// Writes the font_fuzz target's starting corpus into the folder given as the only argument: the
// installed UI face whole, and cut at its table directory and at a half, so that no font file is
// committed. Without the face installed there are no seeds.
#include "platform/gui/system_font.hpp"

#include "../seed_files.hpp"
#include "platform/base/program.hpp"
#include "platform/fs/read_file.hpp"

#include <cstdint>
#include <vector>

int main(int argc, char** argv) {
  return platform::base::run_program("font_seeds", [&] {
    std::vector<seed_files::Seed> seeds;
    if (auto face = platform::fs::read_file_bytes(platform::gui::system_font_path(), std::size_t{64} << 20)) {
      const std::vector<std::uint8_t>& bytes = *face;
      seeds.push_back({"face.ttf", bytes});
      seeds.push_back(
          {"directory.ttf", std::vector<std::uint8_t>(
                                bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 300))});
      seeds.push_back(
          {"half.ttf", std::vector<std::uint8_t>(
                           bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2))});
    }
    return seed_files::write_all(argc, argv, seeds);
  });
}
