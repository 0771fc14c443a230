#pragma once

// The three tonemapping lookup tables as compiled into the program: whole KTX2 files, written at
// build time by tools/lut-gen (docs/tonemapping-luts.md). A header of its own, so that code which
// only needs the bytes does not pull in the asset and render headers of lut.hpp.

#include <cstdint>
#include <span>

namespace kelvra_core_pipeline::tonemapping {

// The embedded KTX2 files, whole.
[[nodiscard]] std::span<const std::uint8_t> blender_filmic_lut_bytes() noexcept;
[[nodiscard]] std::span<const std::uint8_t> agx_lut_bytes() noexcept;
[[nodiscard]] std::span<const std::uint8_t> tony_mc_mapface_lut_bytes() noexcept;

}  // namespace kelvra_core_pipeline::tonemapping
