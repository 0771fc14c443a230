#pragma once

// What the tests of the shadow and cluster libraries share: the libraries they import in the
// order of their imports, and the shadow filter method definitions a pipeline sets.

#include "kelvra_pbr/render/shader_sources.hpp"

#include "lighting_shader_support.hpp"

#include <kelvra_render/core_shader_libraries.hpp>

#include <string>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

// The mesh libraries, the core colour operations, the utilities and the three libraries.
inline std::vector<Library> shadow_libraries() {
  std::vector<Library> out = mesh_libraries();
  for (const auto& library : kelvra_render::core_shader_libraries()) {
    if (library.file_name == "color_operations.wgsl") out.push_back({library.source, "color_operations.wgsl"});
  }
  out.push_back({rgb9e5_shader_source(), "rgb9e5.wgsl"});
  out.push_back({utils_shader_source(), "utils.wgsl"});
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
