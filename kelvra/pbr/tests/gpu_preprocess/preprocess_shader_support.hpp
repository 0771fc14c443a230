#pragma once

// What the tests of the GPU preprocessing shaders share: the libraries the three shaders import,
// with the preprocessing records beneath the mesh libraries, and the definitions their pipelines
// build them with, as the pipeline cache adds the device's storage-buffer count to them.

#include "../render/compose_support.hpp"
#include "../render/shader_library_sources.hpp"

#include "kelvra_pbr/render/shader_sources.hpp"

#include <gtest/gtest.h>

#include <kelvra_render/experimental/occlusion_culling.hpp>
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

namespace kelvra_pbr::render::gpu_preprocess::preprocess_testing {

// The mesh libraries and the preprocessing records.
inline std::vector<shader_testing::Library> preprocess_libraries() {
  std::vector<shader_testing::Library> out = shader_testing::mesh_libraries();
  out.push_back({kelvra_render::experimental::occlusion_culling::mesh_preprocess_types_shader_source(),
                 "mesh_preprocess_types.wgsl"});
  return out;
}

// The boolean definitions `names`, with the storage-buffer count of the software driver.
inline shadeloom::compose::ShaderDefs defs_of(const std::vector<std::string>& names) {
  using shadeloom::compose::ShaderDefValue;
  shadeloom::compose::ShaderDefs defs;
  for (const std::string& name : names) defs.insert_or_assign(name, ShaderDefValue::Bool(true));
  defs.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", ShaderDefValue::UInt(8));
  return defs;
}

// `source` composed over the preprocessing libraries with `names` defined, validated with push
// constants allowed and checked by the SPIR-V validator; nothing after a failure the test has been
// told of.
inline std::optional<platform::shader::ir::Module> compose_preprocess(std::string_view source,
                                                                      const std::vector<std::string>& names,
                                                                      const std::string& name) {
  constexpr std::uint32_t CAPABILITIES =
      platform::shader::valid::Capabilities::DEFAULT | platform::shader::valid::Capabilities::PUSH_CONSTANT;
  shadeloom::compose::Composer composer = shadeloom::compose::Composer().with_capabilities(CAPABILITIES);
  for (const shader_testing::Library& library : preprocess_libraries()) {
    shadeloom::compose::ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    descriptor.shader_defs = shader_testing::library_defs();
    const auto added = composer.add_composable_module(std::move(descriptor));
    if (!added) {
      ADD_FAILURE() << added.error().emit_to_string(composer);
      return std::nullopt;
    }
  }
  return shader_testing::compose_checked(composer, source, defs_of(names), name, CAPABILITIES);
}

// The definitions of the mesh preprocessing variants, as their pipelines push them.
struct PreprocessVariant {
  const char* name;
  std::vector<std::string> defs;
};

inline std::vector<PreprocessVariant> preprocess_variants() {
  return {
      {"direct", {"WRITE_INDIRECT_PARAMETERS_METADATA"}},
      {"frustum_culling", {"WRITE_INDIRECT_PARAMETERS_METADATA", "INDIRECT", "FRUSTUM_CULLING"}},
      {"early_occlusion_culling",
       {"WRITE_INDIRECT_PARAMETERS_METADATA", "INDIRECT", "FRUSTUM_CULLING", "OCCLUSION_CULLING",
        "EARLY_PHASE"}},
      {"late_occlusion_culling",
       {"WRITE_INDIRECT_PARAMETERS_METADATA", "INDIRECT", "FRUSTUM_CULLING", "OCCLUSION_CULLING",
        "LATE_PHASE"}},
  };
}

// The definitions of an indirect-parameters builder key: one per set flag, in bit order.
inline std::vector<std::string> build_defs_of(std::uint32_t key) {
  static constexpr const char* FLAGS[] = {"INDEXED",           "MULTI_DRAW_INDIRECT_COUNT_SUPPORTED",
                                          "OCCLUSION_CULLING", "EARLY_PHASE",
                                          "LATE_PHASE",        "MAIN_PHASE"};
  std::vector<std::string> out;
  for (std::uint32_t bit = 0; bit < 6; ++bit) {
    if ((key & (1U << bit)) != 0) out.emplace_back(FLAGS[bit]);
  }
  return out;
}

// The builder keys the pipelines queue, without and with multi-draw-indirect-count.
inline constexpr std::uint32_t BUILD_KEYS[] = {1, 0, 13, 12, 21, 20, 37, 36, 3, 2, 15, 14, 23, 22, 39, 38};

}  // namespace kelvra_pbr::render::gpu_preprocess::preprocess_testing
