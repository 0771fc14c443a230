#pragma once

// The three tonemapping lookup tables: their sizes and formats, their texels and their files.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lut_gen/transforms.hpp"

namespace lut_gen {

inline constexpr std::uint32_t VK_FORMAT_R16G16B16A16_SFLOAT = 97;
inline constexpr std::uint32_t VK_FORMAT_E5B9G9R9_UFLOAT_PACK32 = 123;

struct LutTable {
  std::string_view name;  // "agx_lut": the file is <name>.ktx2
  std::uint32_t edge;
  std::uint32_t vk_format;
  std::uint32_t bytes_per_texel;
  Rgb (*transform)(Rgb encoded) noexcept;
};

// blender_filmic_lut (64, 97), agx_lut (32, 97), tony_mc_mapface_lut (48, 123), in that order.
[[nodiscard]] std::span<const LutTable> lut_tables() noexcept;

// Level 0 of a table: edge^3 texels, x (red input) fastest, then y (green), then z (blue); texel i of
// an edge holds the transform of the encoded input i / (edge - 1). rgba16float texels carry alpha 1.
[[nodiscard]] std::vector<std::uint8_t> table_level(const LutTable& table);

// The table's KTX2 file.
[[nodiscard]] std::vector<std::uint8_t> table_file(const LutTable& table);

// The C++ header that embeds `files` (one per table, in lut_tables() order) as string literals named
// <name>_ktx2 in namespace kelvra_core_pipeline::tonemapping::lut_data.
[[nodiscard]] std::string embed_header(std::span<const std::vector<std::uint8_t>> files);

// Writes the three files into `folder` (made if missing) and, when `header` is not empty, the
// embedding header; a file whose content is already the same is left untouched. Throws
// std::runtime_error on a failure to write.
void write_tables(const std::filesystem::path& folder, const std::filesystem::path& header = {});

}  // namespace lut_gen
