#pragma once

// What the tests and benches of the environment-map generation shaders share: the three shader
// texts, the libraries the filter imports from, and a composition of one of them with a chosen set
// of definitions, validated with the subgroup capability when asked. No test framework: benches
// include it too.

#include "kelvra_pbr/light_probe/generate.hpp"

#include "../render/shader_library_sources.hpp"

#include <platform/shader/ir/module.hpp>
#include <platform/shader/valid/validator.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::light_probe::generate_testing {

inline std::string_view copy_source() { return generate::copy_shader_source(); }
inline std::string_view downsample_source() { return generate::downsample_shader_source(); }
inline std::string_view filter_source() { return generate::environment_filter_shader_source(); }

// The mesh libraries (beneath the lighting library's view bindings), the utilities and the lighting
// library.
inline std::vector<render::shader_testing::Library> filter_libraries() {
  std::vector<render::shader_testing::Library> out = render::shader_testing::mesh_libraries();
  out.push_back({render::rgb9e5_shader_source(), "rgb9e5.wgsl"});
  out.push_back({render::utils_shader_source(), "utils.wgsl"});
  out.push_back({render::pbr_lighting_shader_source(), "pbr_lighting.wgsl"});
  return out;
}

// The integer definitions `names`, each with value 1, as the generation pipelines set them, over
// the storage-buffer count the libraries beneath the lighting library read.
inline shadeloom::compose::ShaderDefs int_defs(const std::vector<std::string>& names) {
  shadeloom::compose::ShaderDefs defs;
  defs.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", shadeloom::compose::ShaderDefValue::UInt(8));
  for (const std::string& name : names) defs.insert_or_assign(name, shadeloom::compose::ShaderDefValue::Int(1));
  return defs;
}

inline bool has_subgroups(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name == "SUBGROUP_SUPPORT") return true;
  }
  return false;
}

inline std::uint32_t capabilities_for(const std::vector<std::string>& names) {
  using platform::shader::valid::Capabilities;
  return Capabilities::DEFAULT | (has_subgroups(names) ? Capabilities::SUBGROUP : 0U);
}

// A composer validating with the capabilities `names` need, holding `filter_libraries`; nothing
// with the failure in `error`.
inline std::optional<shadeloom::compose::Composer> generation_composer(const std::vector<std::string>& names,
                                                                        std::string& error) {
  shadeloom::compose::Composer composer = shadeloom::compose::Composer().with_capabilities(capabilities_for(names));
  for (const render::shader_testing::Library& library : filter_libraries()) {
    shadeloom::compose::ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    descriptor.shader_defs = render::shader_testing::library_defs();
    if (const auto added = composer.add_composable_module(std::move(descriptor)); !added) {
      error = added.error().emit_to_string(composer);
      return std::nullopt;
    }
  }
  return composer;
}

// `source` composed over `filter_libraries` with the integer definitions `names` and validated: the
// module, or nothing with the failure in `error`.
inline std::optional<platform::shader::ir::Module> compose_generation_shader(std::string_view source,
                                                                             const std::vector<std::string>& names,
                                                                             std::string& error) {
  auto composer = generation_composer(names, error);
  if (!composer) return std::nullopt;
  auto module =
      composer->make_ir_module(shadeloom::compose::IrModuleDescriptor{source, "generate.wgsl", int_defs(names), {}});
  if (!module) {
    error = module.error().emit_to_string(*composer);
    return std::nullopt;
  }
  return std::move(*module);
}

}  // namespace kelvra_pbr::light_probe::generate_testing
