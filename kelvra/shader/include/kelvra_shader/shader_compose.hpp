#pragma once

// What the shader composer is given for shaders: the descriptors of importable and final modules,
// definition maps made of `ShaderDefVal` lists, and the validation capabilities a device's
// features allow. Includes the composer (and with it the shader IR); shader.hpp does not.

#include <cstdint>
#include <span>

#include <platform/base/expected.hpp>
#include <platform/gpu/types.hpp>
#include <platform/shader/valid/validator.hpp>
#include <shadeloom/compose/composer.hpp>

#include "kelvra_shader/shader.hpp"

namespace kelvra_shader::shader {

// Enters each definition into `defs` in list order; a name already present (from `defs` itself or
// earlier in the list) takes the later value.
void add_composer_defs(shadeloom::compose::ShaderDefs& defs, std::span<const ShaderDefVal> list);
[[nodiscard]] shadeloom::compose::ShaderDefs to_composer_defs(std::span<const ShaderDefVal> list);

// The descriptor that registers `shader` as an importable module: its source and path, its
// additional imports, its own definitions, and for an `AssetPath` import path the quoted path as the
// name to register under (a `Custom` one is taken from the source's #define_import_path). Only WGSL
// sources are accepted. The descriptor refers to the shader's source and path: `shader` must
// outlive it.
[[nodiscard]] platform::base::Expected<shadeloom::compose::ComposableModuleDescriptor, UnsupportedShaderSource>
composable_module_descriptor(const Shader& shader);

// The descriptor that composes `shader` as a final module: its source and path, no definitions and
// no additional imports (the caller fills in the definitions). Only WGSL sources are accepted. The
// descriptor refers to the shader's source and path.
[[nodiscard]] platform::base::Expected<shadeloom::compose::IrModuleDescriptor, UnsupportedShaderSource>
ir_module_descriptor(const Shader& shader);

// The composer's validation capabilities for a device with `features` on an adapter with the
// downlevel flags `downlevel`: the empty set plus each capability the features or flags allow.
// The translator knows no capability for ray-hit vertex positions or 16-bit floats, so those two
// features add nothing.
[[nodiscard]] platform::shader::valid::Capabilities get_capabilities(platform::gpu::Features features,
                                                                     platform::gpu::DownlevelFlags downlevel);

}  // namespace kelvra_shader::shader
