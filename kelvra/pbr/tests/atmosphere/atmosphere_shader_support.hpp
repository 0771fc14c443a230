#pragma once

// A composer of the atmosphere's libraries for the shader tests.

#include "atmosphere_gpu_support.hpp"

#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "../render/compose_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <gtest/gtest.h>
#include <platform/shader/valid/validator.hpp>

#include <utility>

#include <optional>
#include <vector>

namespace kelvra_pbr::atmosphere::shader_testing {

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
