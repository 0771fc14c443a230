#pragma once

// What the tests of the shadow and cluster libraries share: the libraries they import in the
// order of their imports, with a stand-in for `kelvra_pbr::utils` holding only what they use
// (`rand_f`, `interleaved_gradient_noise` and the spiral offsets, from their formulas), and the
// shadow filter method definitions a pipeline sets.

#include "kelvra_pbr/render/shader_sources.hpp"

#include "lighting_shader_support.hpp"

#include <kelvra_render/core_shader_libraries.hpp>

#include <string>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

inline constexpr const char* UTILS_STAND_IN = R"(
#define_import_path kelvra_pbr::utils

fn rand_f(state: ptr<function, u32>) -> f32 {
    *state = *state * 747796405u + 2891336453u;
    let s = *state;
    let word = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
    return f32((word >> 22u) ^ word) * bitcast<f32>(0x2f800004u);
}

fn interleaved_gradient_noise(pixel_coordinates: vec2<f32>, frame: u32) -> f32 {
    let xy = pixel_coordinates + 5.588238 * f32(frame % 64u);
    return fract(52.9829189 * fract(0.06711056 * xy.x + 0.00583715 * xy.y));
}

const SPIRAL_OFFSET_0_ = vec2<f32>(-0.7071, 0.7071);
const SPIRAL_OFFSET_1_ = vec2<f32>(-0.0000, -0.8750);
const SPIRAL_OFFSET_2_ = vec2<f32>(0.5303, 0.5303);
const SPIRAL_OFFSET_3_ = vec2<f32>(-0.6250, -0.0000);
const SPIRAL_OFFSET_4_ = vec2<f32>(0.3536, -0.3536);
const SPIRAL_OFFSET_5_ = vec2<f32>(-0.0000, 0.3750);
const SPIRAL_OFFSET_6_ = vec2<f32>(-0.1768, -0.1768);
const SPIRAL_OFFSET_7_ = vec2<f32>(0.1250, 0.0000);
)";

// The mesh libraries, the core colour operations, the utils stand-in and the three libraries.
inline std::vector<Library> shadow_libraries() {
  std::vector<Library> out = mesh_libraries();
  for (const auto& library : kelvra_render::core_shader_libraries()) {
    if (library.file_name == "color_operations.wgsl") out.push_back({library.source, "color_operations.wgsl"});
  }
  out.push_back({UTILS_STAND_IN, "utils.wgsl"});
  out.push_back({clustered_forward_shader_source(), "clustered_forward.wgsl"});
  out.push_back({shadow_sampling_shader_source(), "shadow_sampling.wgsl"});
  out.push_back({shadows_shader_source(), "shadows.wgsl"});
  return out;
}

// The shadow filter method definitions a pipeline may set: none, or exactly one.
struct FilterMethod {
  const char* name;
  std::vector<std::string> defs;
};

inline const std::vector<FilterMethod>& filter_methods() {
  static const std::vector<FilterMethod> methods{
      {"none", {}},
      {"hardware_2x2", {"SHADOW_FILTER_METHOD_HARDWARE_2X2"}},
      {"gaussian", {"SHADOW_FILTER_METHOD_GAUSSIAN"}},
      {"temporal", {"SHADOW_FILTER_METHOD_TEMPORAL"}},
  };
  return methods;
}

}  // namespace kelvra_pbr::render::shader_testing
