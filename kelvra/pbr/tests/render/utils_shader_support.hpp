#pragma once

// What the tests of the utility libraries share: the mesh libraries (with the real view conversions
// and the prepass-bindings stand-in) followed by the material types, the shared-exponent packing,
// the utilities and the G-buffer packing.

#include "kelvra_pbr/render/shader_sources.hpp"

#include "mesh_shader_support.hpp"

#include <platform/shader/ir/module.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

inline std::vector<Library> utils_libraries() {
  std::vector<Library> out = mesh_libraries();
  out.push_back({pbr_types_shader_source(), "pbr_types.wgsl"});
  out.push_back({rgb9e5_shader_source(), "rgb9e5.wgsl"});
  out.push_back({utils_shader_source(), "utils.wgsl"});
  out.push_back({pbr_deferred_types_shader_source(), "pbr_deferred_types.wgsl"});
  return out;
}

inline std::optional<platform::shader::ir::Module> compose_utils_shader(std::string_view user,
                                                                        const std::vector<std::string>& defs,
                                                                        const std::string& name) {
  const std::vector<Library> libraries = utils_libraries();
  return compose_checked(libraries, user, defs_of(defs, 8), name, library_defs());
}

}  // namespace kelvra_pbr::render::shader_testing
