/*
 * Builds a composer preloaded with the shader libraries that core pipeline shaders import, then
 * composes single shaders with it and checks the result. The composer from the first function goes
 * into the second, and the module that comes out goes into the third, which validates it, writes
 * SPIR-V and runs an external checker on the words. Failures are reported through gtest instead of
 * being returned or thrown, so these functions have to be called while a test is running.
 */
#include "shader_test_support.hpp"

#include <utility>

#include <gtest/gtest.h>

#include <shadeloom/compose/error.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"
#include "kelvra_render/core_shader_libraries.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/spirv_val.hpp"

namespace kelvra_core_pipeline::shader_test_support {

using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using Module = platform::shader::ir::Module;

Composer shader_composer(std::initializer_list<ShaderLibrary> extra, std::uint32_t extra_capabilities) {
  // A shader that needs extra capabilities has to name the same bits here and in `expect_valid`,
  // since each starts again from the default set.
  Composer composer = Composer().with_capabilities(platform::shader::valid::Capabilities::DEFAULT | extra_capabilities);
  const auto add = [&](std::string_view source, std::string_view file) {
    ComposableModuleDescriptor descriptor;
    descriptor.source = source;
    descriptor.file_path = file;
    const auto added = composer.add_composable_module(std::move(descriptor));
    // A non-fatal failure: the loop goes on, so one run reports each library that does not
    // compose. The composer is passed along to render the error as text.
    if (!added) ADD_FAILURE() << file << ": " << added.error().emit_to_string(composer);
  };
  for (const kelvra_render::CoreShaderLibrary& library : kelvra_render::core_shader_libraries())
    add(library.source, library.file_name);
  add(kelvra_render::view::view_shader_source(), "view.wgsl");
  add(fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
  add(tonemapping::lut_bindings_shader_source(), "lut_bindings.wgsl");
  add(tonemapping::tonemapping_shared_shader_source(), "tonemapping_shared.wgsl");
  // The extras go in last, so they can import the libraries above, and a later extra can import an
  // earlier one.
  for (const ShaderLibrary& library : extra) add(library.source, library.file);
  return composer;
}

std::optional<Module> compose(Composer& composer, std::string_view source, std::string_view file,
                              ShaderDefs defs) {
  // `defs` is moved into the descriptor, so a caller that wants to keep its set passes a copy.
  auto module = composer.make_ir_module(IrModuleDescriptor{source, file, std::move(defs), {}});
  if (!module) {
    ADD_FAILURE() << file << ": " << module.error().emit_to_string(composer);
    return std::nullopt;
  }
  return std::move(*module);
}

void expect_valid(const Module& module, const std::string& name, std::uint32_t extra_capabilities) {
  namespace valid = platform::shader::valid;
  valid::Capabilities capabilities;
  capabilities.bits |= extra_capabilities;
  const auto info = valid::validate(module, {}, capabilities);
  // ASSERT in a helper returns from the helper alone; the calling test carries on with the failure
  // recorded.
  ASSERT_TRUE(info.has_value()) << name << ": " << info.error().describe();
  const auto words = platform::shader::spirv::write_module(module);
  ASSERT_TRUE(words.has_value()) << name << ": " << words.error().message;
  // The words are checked against Vulkan 1.3 rules, and the checker's own output becomes the
  // failure message.
  const auto [status, output] = platform::testing::spirv_val(*words, name, "vulkan1.3");
  EXPECT_EQ(status, 0) << name << ": " << output;
}

}  // namespace kelvra_core_pipeline::shader_test_support
