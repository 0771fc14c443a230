#pragma once

// Every file the generator writes below the asset root, computed in memory, and their writing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "world_gen/site.hpp"

namespace world_gen {

struct OutputFile {
  std::string path;  // relative to the asset root, '/'-separated
  std::vector<std::uint8_t> bytes;
};

// The relative paths of the set's files, in the order generate_files() gives them: the terrain
// manifest, the bathymetry grids, the planting file, the water shader, the world scenes, the
// avatar, the nine cypress models, then each tile's ground scene followed by its road scenes.
[[nodiscard]] std::vector<std::string> output_paths(WorldSet set);

// The bytes of every file of the set, in output_paths() order.
[[nodiscard]] std::vector<OutputFile> generate_files(WorldSet set);

// The SHA-256 of `bytes` in lower-case hexadecimal.
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);
// One line per file of both sets, "<set> <sha256>  <path>", the full set first: the text of
// digests.txt beside the generator's sources.
[[nodiscard]] std::string digest_lines(std::span<const OutputFile> full, std::span<const OutputFile> small);

// The water shader "shaders/did12-water.wgsl", byte for byte as checked in.
[[nodiscard]] std::string_view water_shader() noexcept;

struct WriteSummary {
  std::size_t written = 0;    // files created or replaced
  std::size_t unchanged = 0;  // files whose bytes were already the same, left untouched
};

// Writes `files` below `root`, making folders as needed. A file that already holds exactly the
// bytes is not touched (its modification time stays); any other is replaced through a temporary
// file beside it, so a reader never sees half a file. Throws std::runtime_error naming the path on
// the first failure.
WriteSummary write_files(const std::filesystem::path& root, std::span<const OutputFile> files);

}  // namespace world_gen
