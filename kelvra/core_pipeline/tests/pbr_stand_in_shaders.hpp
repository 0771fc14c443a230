#pragma once

// Test-only stand-ins for the two renderer libraries the sky shaders import, holding exactly the
// functions the sky uses: `kelvra_pbr::utils` (`coords_to_viewport_uv`, a fragment position made
// into a uv of the viewport) and `kelvra_pbr::view_transformations` (`uv_to_ndc`, a uv made into
// normalised device coordinates, y up).

#include <array>
#include <cstdint>

#include <kelvra_asset/handle.hpp>

#include "shader_test_support.hpp"

namespace kelvra_render::render_resource {
class PipelineCache;
}  // namespace kelvra_render::render_resource

namespace kelvra_shader {
namespace shader {
struct Shader;
}  // namespace shader
using shader::Shader;
}  // namespace kelvra_shader

namespace kelvra_core_pipeline::pbr_stand_in_shaders {

inline constexpr const char* UTILS = R"(
#define_import_path kelvra_pbr::utils

fn coords_to_viewport_uv(position: vec2<f32>, viewport: vec4<f32>) -> vec2<f32> {
    return (position - viewport.xy) / viewport.zw;
}
)";

inline constexpr const char* VIEW_TRANSFORMATIONS = R"(
#define_import_path kelvra_pbr::view_transformations

fn uv_to_ndc(uv: vec2<f32>) -> vec2<f32> {
    return uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0);
}
)";

// Both, for `shader_test_support::shader_composer`.
inline constexpr std::array<shader_test_support::ShaderLibrary, 2> LIBRARIES = {{
    {UTILS, "pbr_utils.wgsl"},
    {VIEW_TRANSFORMATIONS, "pbr_view_transformations.wgsl"},
}};

// Gives `cache` both stand-ins, as the shaders of `handle(first)` and `handle(first + 1)`.
void set_pbr_stand_in_shaders(kelvra_render::render_resource::PipelineCache& cache,
                              kelvra_asset::Handle<kelvra_shader::Shader> (*handle)(std::uint64_t n),
                              std::uint64_t first);

}  // namespace kelvra_core_pipeline::pbr_stand_in_shaders
