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

// The relative paths of the set's files, in the order generate_files() gives them.
[[nodiscard]] std::span<const std::string_view> output_paths(WorldSet set) noexcept;

// The bytes of every file of the set, in output_paths() order.
[[nodiscard]] std::vector<OutputFile> generate_files(WorldSet set);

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
