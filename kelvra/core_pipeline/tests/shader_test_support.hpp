#pragma once

// What the core pipeline's shader tests share: a composer holding every library the module's
// shaders import, composing one shader with it, and the validator, SPIR-V writer and spirv-val
// checks of a composed module.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <shadeloom/compose/composer.hpp>

#include "platform/shader/ir/module.hpp"

namespace kelvra_core_pipeline::shader_test_support {

// A library a test adds to the composer, as its source and file name.
struct ShaderLibrary {
  std::string_view source;
  std::string_view file;
};

// The render libraries, the view library, the fullscreen vertex shader, the lookup bindings and the
// shared tonemapping module, then `extra` in its order; a library that does not compose is a test
// failure. The composer validates with the capabilities every device offers plus the
// `platform::shader::valid::Capabilities` bits in `extra_capabilities`.
[[nodiscard]] shadeloom::compose::Composer shader_composer(std::initializer_list<ShaderLibrary> extra = {},
                                                           std::uint32_t extra_capabilities = 0);

// `source` composed as `file` with `defs`; none (and a test failure) when it does not compose.
[[nodiscard]] std::optional<platform::shader::ir::Module> compose(shadeloom::compose::Composer& composer,
                                                                  std::string_view source,
                                                                  std::string_view file,
                                                                  shadeloom::compose::ShaderDefs defs = {});

// Validates the module (with the device capabilities every device offers, plus the
// `platform::shader::valid::Capabilities` bits in `extra_capabilities`), writes it as SPIR-V and
// runs spirv-val on the words.
void expect_valid(const platform::shader::ir::Module& module, const std::string& name,
                  std::uint32_t extra_capabilities = 0);

}  // namespace kelvra_core_pipeline::shader_test_support
