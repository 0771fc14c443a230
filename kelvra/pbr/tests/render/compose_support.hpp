#pragma once

// Composes a test shader over some of the module's shader libraries, validates it and checks the
// SPIR-V written from it.

#include "shader_library_sources.hpp"

#include <platform/shader/ir/module.hpp>
#include <platform/shader/spirv/writer.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/spirv_val.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_pbr::render::shader_testing {

// A composer holding `libraries`, added with `library_defs`, that validates with `capabilities`
// (the composer's defaults when none); none after a failure the test has been told of.
inline std::optional<shadeloom::compose::Composer> composer_of(
    std::span<const Library> libraries, const shadeloom::compose::ShaderDefs& library_defs = {},
    std::optional<std::uint32_t> capabilities = std::nullopt) {
  shadeloom::compose::Composer composer =
      capabilities ? shadeloom::compose::Composer().with_capabilities(*capabilities)
                   : shadeloom::compose::Composer();
  for (const Library& library : libraries) {
    shadeloom::compose::ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    descriptor.shader_defs = library_defs;
    const auto added = composer.add_composable_module(std::move(descriptor));
    if (!added) {
      ADD_FAILURE() << added.error().emit_to_string(composer);
      return std::nullopt;
    }
  }
  return composer;
}

// Composes `user` with `composer`, validates it with `capabilities` and checks the SPIR-V written
// from it: the module, or nothing after a failure the test has been told of.
inline std::optional<platform::shader::ir::Module> compose_checked(
    shadeloom::compose::Composer& composer, std::string_view user, const shadeloom::compose::ShaderDefs& defs,
    const std::string& name, std::uint32_t capabilities = platform::shader::valid::Capabilities::DEFAULT) {
  auto module = composer.make_ir_module(shadeloom::compose::IrModuleDescriptor{user, "user.wgsl", defs, {}});
  if (!module) {
    ADD_FAILURE() << module.error().emit_to_string(composer);
    return std::nullopt;
  }
  const auto info = platform::shader::valid::validate(*module, {}, {capabilities});
  if (!info) {
    ADD_FAILURE() << info.error().describe();
    return std::nullopt;
  }
  const auto words = platform::shader::spirv::write_module(*module);
  if (!words) {
    ADD_FAILURE() << words.error().message;
    return std::nullopt;
  }
  const auto [status, output] = platform::testing::spirv_val(*words, name, "vulkan1.3");
  EXPECT_EQ(status, 0) << output;
  return std::move(*module);
}

// The composed module, or nothing after a failure the test has been told of. `library_defs` are
// the definitions the libraries are added with, `defs` those of the composition.
inline std::optional<platform::shader::ir::Module> compose_checked(
    std::span<const Library> libraries, std::string_view user, const shadeloom::compose::ShaderDefs& defs,
    const std::string& name, const shadeloom::compose::ShaderDefs& library_defs = {}) {
  auto composer = composer_of(libraries, library_defs);
  if (!composer) return std::nullopt;
  return compose_checked(*composer, user, defs, name);
}

inline std::optional<platform::shader::ir::Module> compose_checked(
    std::initializer_list<Library> libraries, std::string_view user, const shadeloom::compose::ShaderDefs& defs,
    const std::string& name, const shadeloom::compose::ShaderDefs& library_defs = {}) {
  return compose_checked(std::span<const Library>(libraries.begin(), libraries.size()), user, defs, name,
                         library_defs);
}

}  // namespace kelvra_pbr::render::shader_testing
