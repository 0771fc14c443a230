/*
 * Exposes the embedded WGSL bytes as text without copying them; the view carries its length, so
 * callers mustn't count on a terminating null.
 */
#include "kelvra_core_pipeline/experimental/mip_generation/downsample_depth_shader.hpp"

#include "experimental/mip_generation/downsample_depth.wgsl.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

std::string_view downsample_depth_shader_source() noexcept {
  const auto& bytes = kestry_embedded::experimental_mip_generation_downsample_depth_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation
