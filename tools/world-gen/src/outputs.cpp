#include "world_gen/outputs.hpp"

#include "platform/fs/read_file.hpp"
#include "platform/fs/write_file.hpp"

#include <array>
#include <utility>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <sodium.h>

#include "world_gen/avatar.hpp"
#include "world_gen/scenes.hpp"
#include "world_gen/terrain.hpp"
#include "world_gen/terrain_meshes.hpp"
#include "world_gen/tree_models.hpp"
#include "world_gen/trees.hpp"

namespace world_gen {

namespace {

// The files both sets have in common before the tiles; only some contents differ between them.
constexpr std::array<std::string_view, 5> DATA_FILES{
    "terrain/manifest.json",
    "terrain/bathymetry/height.bin",
    "terrain/bathymetry/validity.bin",
    "swamp-trees/did12-placements.json",
    "shaders/did12-water.wgsl",
};

// The world scenes as the client names them, and the avatar.
constexpr std::array<std::string_view, 7> SCENE_FILES{
    "kestry/public-lobby-12.glb",       "kestry/public-exterior-12-0.glb", "kestry/public-exterior-12-1.glb",
    "kestry/public-exterior-12-2.glb",  "arrival/accepted-arrival-12.glb", "gaming/kestry-gaming.glb",
    "avatars/body/lorvin-human-vbnd-v01.glb",
};

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Whether the file at `path` holds exactly `bytes`; false when it cannot be read.
// It is read the checked way, at most as many bytes as `bytes` holds: a FIFO or a device in its
// place is not waited on (and is no match).
bool holds(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const auto existing = platform::fs::read_file_bytes(path, bytes.size());
  return existing && existing->size() == bytes.size() &&
         (bytes.empty() || std::memcmp(existing->data(), bytes.data(), bytes.size()) == 0);
}

[[noreturn]] void fail(const std::filesystem::path& path, std::string_view what, const std::error_code& ec) {
  throw std::runtime_error("cannot " + std::string(what) + " " + path.string() + ": " + ec.message());
}

}  // namespace

std::vector<std::string> output_paths(WorldSet) {
  std::vector<std::string> paths(DATA_FILES.begin(), DATA_FILES.end());
  paths.insert(paths.end(), SCENE_FILES.begin(), SCENE_FILES.end());
  for (int variant = 0; variant < 3; ++variant) {
    for (int level = 0; level < 3; ++level) paths.push_back(tree_model_path(variant, level));
  }
  for (const Tile& tile : terrain_tiles()) {
    paths.push_back("terrain/" + tile.file());
    for (std::size_t k = 0; k < tile.roads.size(); ++k) paths.push_back("terrain/" + tile.road_file(k));
  }
  return paths;
}

std::vector<OutputFile> generate_files(WorldSet set) {
  const std::vector<std::string> paths = output_paths(set);
  std::vector<OutputFile> files;
  files.reserve(paths.size());
  const auto add = [&files, &paths](std::vector<std::uint8_t> bytes) {
    files.push_back({paths[files.size()], std::move(bytes)});
  };
  add(text_bytes(terrain_manifest()));
  const std::vector<float> heights = grid_heights(set);
  add(height_file(heights));
  add(validity_file(heights));
  add(text_bytes(planting_file(plant_trees(set))));
  add(text_bytes(water_shader()));
  add(lobby_glb());
  for (int part = 0; part < 3; ++part) add(exterior_glb(part));
  add(arrival_glb());
  add(gaming_glb());
  add(avatar_glb());
  for (int variant = 0; variant < 3; ++variant) {
    for (int level = 0; level < 3; ++level) add(tree_model_glb(variant, level));
  }
  for (const Tile& tile : terrain_tiles()) {
    add(tile_ground_glb(tile, set, heights));
    for (std::size_t k = 0; k < tile.roads.size(); ++k) add(tile_road_glb(tile, k, set));
  }
  return files;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (const unsigned char byte : digest) {
    out.push_back(HEX[byte >> 4U]);
    out.push_back(HEX[byte & 15U]);
  }
  return out;
}

std::string digest_lines(std::span<const OutputFile> full, std::span<const OutputFile> small) {
  std::string out;
  for (const auto& [name, files] : {std::pair{"full", full}, std::pair{"small", small}}) {
    for (const OutputFile& file : files) out += std::string(name) + " " + sha256_hex(file.bytes) + "  " + file.path + "\n";
  }
  return out;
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
    // Written whole beside the target and renamed over it, the checked way: a FIFO, a socket, a
    // device or a folder where the file belongs is refused at once, and a failure leaves the old
    // file and no temporary one.
    if (auto written = platform::fs::write_file(path, file.bytes, platform::fs::WriteMode::Atomic); !written)
      throw std::runtime_error("cannot write " + written.error().message());
    ++summary.written;
  }
  return summary;
}

}  // namespace world_gen
