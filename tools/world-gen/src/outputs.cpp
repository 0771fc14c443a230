#include "world_gen/outputs.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "world_gen/terrain.hpp"
#include "world_gen/trees.hpp"

namespace world_gen {

namespace {

// Both sets have the same files; only their contents differ.
constexpr std::array<std::string_view, 5> WORLD_FILES{
    "terrain/manifest.json",
    "terrain/bathymetry/height.bin",
    "terrain/bathymetry/validity.bin",
    "swamp-trees/did12-placements.json",
    "shaders/did12-water.wgsl",
};

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Whether the file at `path` holds exactly `bytes`; false when it cannot be read.
bool holds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size != bytes.size()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> existing(static_cast<std::size_t>(size));
  in.read(existing.data(), static_cast<std::streamsize>(existing.size()));
  return in.gcount() == static_cast<std::streamsize>(existing.size()) &&
         (bytes.empty() || std::memcmp(existing.data(), bytes.data(), bytes.size()) == 0);
}

[[noreturn]] void fail(const std::filesystem::path& path, std::string_view what, const std::error_code& ec) {
  throw std::runtime_error("cannot " + std::string(what) + " " + path.string() + ": " + ec.message());
}

}  // namespace

std::span<const std::string_view> output_paths(WorldSet) noexcept { return WORLD_FILES; }

std::vector<OutputFile> generate_files(WorldSet set) {
  std::vector<OutputFile> files;
  files.reserve(WORLD_FILES.size());
  files.push_back({std::string(WORLD_FILES[0]), text_bytes(terrain_manifest())});
  const std::vector<float> heights = grid_heights(set);
  files.push_back({std::string(WORLD_FILES[1]), height_file(heights)});
  files.push_back({std::string(WORLD_FILES[2]), validity_file(heights)});
  files.push_back({std::string(WORLD_FILES[3]), text_bytes(planting_file(plant_trees(set)))});
  files.push_back({std::string(WORLD_FILES[4]), text_bytes(water_shader())});
  return files;
}

WriteSummary write_files(const std::filesystem::path& root, std::span<const OutputFile> files) {
  WriteSummary summary;
  for (const OutputFile& file : files) {
    const std::filesystem::path path = root / std::filesystem::path(file.path);
    if (holds(path, file.bytes)) {
      ++summary.unchanged;
      continue;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) fail(path.parent_path(), "make folder", ec);
    std::filesystem::path temporary = path;
    temporary += ".partial";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) fail(temporary, "create", std::error_code(errno, std::generic_category()));
      out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
      out.close();
      if (!out) {
        std::filesystem::remove(temporary, ec);
        fail(temporary, "write", std::make_error_code(std::errc::io_error));
      }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      fail(path, "replace", ec);
    }
    ++summary.written;
  }
  return summary;
}

}  // namespace world_gen
