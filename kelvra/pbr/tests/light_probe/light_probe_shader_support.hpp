#pragma once

// What the light-probe shader tests share: the shadow and cluster libraries followed by the
// light-probe lookup, composed with a chosen number of storage-buffer bindings.

#include "kelvra_pbr/light_probe/shader_sources.hpp"

#include "../render/compose_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <platform/shader/ir/module.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::light_probe::shader_support {

inline std::vector<render::shader_testing::Library> light_probe_libraries() {
  std::vector<render::shader_testing::Library> out = render::shader_testing::shadow_libraries();
  out.push_back({light_probe_shader_source(), "light_probe.wgsl"});
  return out;
}

// `user` composed over the light-probe libraries with the definitions `defs` switched on and
// `storage_buffers` storage-buffer bindings, validated and checked by spirv-val.
inline std::optional<platform::shader::ir::Module> compose_light_probe_shader(std::string_view user,
                                                                              const std::vector<std::string>& defs,
                                                                              std::uint32_t storage_buffers,
                                                                              const std::string& name) {
  const std::vector<render::shader_testing::Library> libraries = light_probe_libraries();
  return render::shader_testing::compose_checked(libraries, user,
                                                 render::shader_testing::defs_of(defs, storage_buffers), name,
                                                 render::shader_testing::library_defs());
}

}  // namespace kelvra_pbr::light_probe::shader_support
