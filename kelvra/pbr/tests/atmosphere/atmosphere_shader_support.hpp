#pragma once

// The libraries the atmosphere's shaders compose over: the mesh pipeline's (the maths, the view
// and the view's light record among them), the full-screen vertex shader and the atmosphere's
// own four, added with the light and cascade counts of the mesh render plugin.

#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "../render/compose_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <gtest/gtest.h>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <platform/shader/valid/validator.hpp>

#include <utility>

#include <optional>
#include <vector>

namespace kelvra_pbr::atmosphere::shader_testing {

inline std::vector<render::shader_testing::Library> atmosphere_libraries() {
  std::vector<render::shader_testing::Library> out = render::shader_testing::mesh_libraries();
  out.push_back(
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  for (const ShaderFile& file : atmosphere_library_shaders())
    out.push_back({file.source, file.file_name.data()});
  return out;
}

// A composer of the libraries that validates with `capabilities`, as the pipeline cache composes
// for a device with those features; none after a failure the test has been told of.
inline std::optional<shadeloom::compose::Composer> atmosphere_composer(
    std::uint32_t capabilities = platform::shader::valid::Capabilities::DEFAULT) {
  shadeloom::compose::Composer composer = shadeloom::compose::Composer().with_capabilities(capabilities);
  for (const render::shader_testing::Library& library : atmosphere_libraries()) {
    shadeloom::compose::ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    descriptor.shader_defs = render::shader_testing::library_defs();
    const auto added = composer.add_composable_module(std::move(descriptor));
    if (!added) {
      ADD_FAILURE() << added.error().emit_to_string(composer);
      return std::nullopt;
    }
  }
  return composer;
}

}  // namespace kelvra_pbr::atmosphere::shader_testing
