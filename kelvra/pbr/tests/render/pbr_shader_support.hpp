#pragma once

// What the tests of the standard material's shaders share: a composer holding every library
// "pbr.wgsl" and "pbr_prepass.wgsl" import (shader_library_sources.hpp lists them, with the
// stand-ins of modules still to come), and the shadow filter methods.

#include "shadows_shader_support.hpp"

#include <optional>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

// A composer holding every library of `pbr_libraries`.
inline std::optional<shadeloom::compose::Composer> pbr_composer() {
  const std::vector<Library> libraries = pbr_libraries();
  return composer_of(libraries, library_defs());
}

}  // namespace kelvra_pbr::render::shader_testing
