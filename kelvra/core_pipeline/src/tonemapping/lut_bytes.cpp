// The three lookup tables' KTX2 files, written by tools/lut-gen at build time and compiled in as
// string literals (the generated header tonemapping/luts.hpp).

#include <cstddef>
#include <cstdint>
#include <span>

#include "kelvra_core_pipeline/tonemapping/lut_bytes.hpp"
#include "tonemapping/luts.hpp"

namespace kelvra_core_pipeline::tonemapping {

namespace lut_bytes_detail {

// The bytes of a literal without its closing NUL.
template <std::size_t N>
std::span<const std::uint8_t> bytes_of(const char (&literal)[N]) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(literal), N - 1};
}

}  // namespace lut_bytes_detail

std::span<const std::uint8_t> blender_filmic_lut_bytes() noexcept {
  return lut_bytes_detail::bytes_of(lut_data::blender_filmic_lut_ktx2);
}

std::span<const std::uint8_t> agx_lut_bytes() noexcept { return lut_bytes_detail::bytes_of(lut_data::agx_lut_ktx2); }

std::span<const std::uint8_t> tony_mc_mapface_lut_bytes() noexcept {
  return lut_bytes_detail::bytes_of(lut_data::tony_mc_mapface_lut_ktx2);
}

}  // namespace kelvra_core_pipeline::tonemapping
