/*
 * Translates shaders, their defs and the device's features into the form the shadeloom composer
 * takes. A shader becomes either a composable module, which others import by name, or the root of
 * an IR module; both routes accept WGSL only. Defs end up in a map keyed by name, so the order in
 * which lists are added settles conflicts. get_capabilities is independent of the rest and maps
 * device features to the capabilities used for composing.
 */
#include "kelvra_shader/shader_compose.hpp"

#include <utility>

namespace kelvra_shader::shader {

namespace gpu = platform::gpu;
namespace compose = shadeloom::compose;

namespace shader_compose {

compose::ShaderDefValue composer_value(const ShaderDefVal& def) noexcept {
  switch (def.kind()) {
    case ShaderDefVal::Kind::Bool: return compose::ShaderDefValue::Bool(def.as_bool());
    case ShaderDefVal::Kind::Int: return compose::ShaderDefValue::Int(def.as_int());
    case ShaderDefVal::Kind::UInt: return compose::ShaderDefValue::UInt(def.as_uint());
  }
  return compose::ShaderDefValue::Bool(def.as_bool());
}

// The refusal of every source kind but WGSL.
platform::base::Expected<void, UnsupportedShaderSource> check_wgsl(const Shader& shader) {
  // An empty success lets both descriptor functions go on, while any other kind is returned in the
  // error so that the message can name it.
  if (shader.source.kind() == ShaderSource::Kind::Wgsl) return {};
  return platform::base::Unexpected(UnsupportedShaderSource{shader.source.kind()});
}

}  // namespace shader_compose

// Adds to what defs already holds, and the last value for a name wins: a list with N as 1 and then
// N as 2 leaves 2. The same holds across calls, so the list that should prevail is added last.
void add_composer_defs(compose::ShaderDefs& defs, std::span<const ShaderDefVal> list) {
  for (const ShaderDefVal& def : list) defs.insert_or_assign(def.name(), shader_compose::composer_value(def));
}

compose::ShaderDefs to_composer_defs(std::span<const ShaderDefVal> list) {
  compose::ShaderDefs defs;
  // The list size is an upper bound, as repeated names share one entry.
  defs.reserve(list.size());
  add_composer_defs(defs, list);
  return defs;
}

// Describes a shader that others import. The defs are only its own, not those of the pipeline
// being built, since the module stays in the composer and serves later compositions too.
platform::base::Expected<compose::ComposableModuleDescriptor, UnsupportedShaderSource> composable_module_descriptor(
    const Shader& shader) {
  if (auto wgsl = shader_compose::check_wgsl(shader); !wgsl) return platform::base::Unexpected(wgsl.error());
  compose::ComposableModuleDescriptor descriptor;
  descriptor.source = shader.source.text();
  descriptor.file_path = shader.path;
  if (shader.import_path.kind() == ShaderImport::Kind::AssetPath) {
    // Without a declared name the module would not be known by its path, so the quoted form is set
    // explicitly. It must equal what module_name() gives for the import, as the cache looks
    // modules up and removes them by that text. Custom names need no override.
    descriptor.name_override = std::string(shader.import_path.module_name().view());
  }
  descriptor.additional_imports = shader.additional_imports;
  descriptor.shader_defs = to_composer_defs(shader.shader_defs);
  return descriptor;
}

// Describes the shader being compiled itself. Only source and path are filled in; the shader defs
// are left for ShaderCache::get, which merges the caller's list with the shader's own.
platform::base::Expected<compose::IrModuleDescriptor, UnsupportedShaderSource> ir_module_descriptor(
    const Shader& shader) {
  if (auto wgsl = shader_compose::check_wgsl(shader); !wgsl) return platform::base::Unexpected(wgsl.error());
  compose::IrModuleDescriptor descriptor;
  descriptor.source = shader.source.text();
  descriptor.file_path = shader.path;
  return descriptor;
}

platform::shader::valid::Capabilities get_capabilities(gpu::Features features, gpu::DownlevelFlags downlevel) {
  using Caps = platform::shader::valid::Capabilities;
  using N = gpu::FeaturesNative;
  using W = gpu::FeaturesWebGpu;
  const auto native = [&](N flag) { return gpu::contains(features.native, flag); };
  const auto webgpu = [&](W flag) { return gpu::contains(features.webgpu, flag); };
  const auto level = [&](gpu::DownlevelFlags flag) { return gpu::contains(downlevel, flag); };

  struct Rule {
    std::uint32_t capability;
    bool holds;
  };
  // Some rows accept either of two features because one implies the other's capability.
  // SUBGROUP_VERTEX alone turns on SUBGROUP and SUBGROUP_VERTEX_STAGE, and
  // SHADER_INT64_ATOMIC_ALL_OPS alone also turns on the MIN_MAX capability.
  const Rule rules[] = {
      {Caps::PUSH_CONSTANT, native(N::PUSH_CONSTANTS)},
      {Caps::FLOAT64, native(N::SHADER_F64)},
      {Caps::PRIMITIVE_INDEX, native(N::SHADER_PRIMITIVE_INDEX)},
      {Caps::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING,
       native(N::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING)},
      {Caps::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING, native(N::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING)},
      {Caps::UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING, native(N::UNIFORM_BUFFER_BINDING_ARRAYS)},
      // Samplers follow the sampled-texture feature: the device has no feature of their own.
      {Caps::SAMPLER_NON_UNIFORM_INDEXING, native(N::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING)},
      {Caps::CLIP_DISTANCE, webgpu(W::CLIP_DISTANCES)},
      // Cull distances are never offered.
      {Caps::STORAGE_TEXTURE_16BIT_NORM_FORMATS, native(N::TEXTURE_FORMAT_16BIT_NORM)},
      {Caps::MULTIVIEW, native(N::MULTIVIEW)},
      {Caps::EARLY_DEPTH_TEST, native(N::SHADER_EARLY_DEPTH_TEST)},
      {Caps::MULTISAMPLED_SHADING, level(gpu::DownlevelFlags::MULTISAMPLED_SHADING)},
      {Caps::RAY_QUERY, native(N::EXPERIMENTAL_RAY_QUERY)},
      {Caps::DUAL_SOURCE_BLENDING, webgpu(W::DUAL_SOURCE_BLENDING)},
      {Caps::CUBE_ARRAY_TEXTURES, level(gpu::DownlevelFlags::CUBE_ARRAY_TEXTURES)},
      {Caps::SHADER_INT64, native(N::SHADER_INT64)},
      {Caps::SUBGROUP, native(N::SUBGROUP) || native(N::SUBGROUP_VERTEX)},
      {Caps::SUBGROUP_BARRIER, native(N::SUBGROUP_BARRIER)},
      {Caps::SUBGROUP_VERTEX_STAGE, native(N::SUBGROUP_VERTEX)},
      {Caps::SHADER_INT64_ATOMIC_MIN_MAX, native(N::SHADER_INT64_ATOMIC_MIN_MAX) || native(N::SHADER_INT64_ATOMIC_ALL_OPS)},
      {Caps::SHADER_INT64_ATOMIC_ALL_OPS, native(N::SHADER_INT64_ATOMIC_ALL_OPS)},
      {Caps::SHADER_FLOAT32_ATOMIC, native(N::SHADER_FLOAT32_ATOMIC)},
      {Caps::TEXTURE_ATOMIC, native(N::TEXTURE_ATOMIC)},
      {Caps::TEXTURE_INT64_ATOMIC, native(N::TEXTURE_INT64_ATOMIC)},
  };
  // Starts with no bits set, so a capability without a row in the table stays off whatever the
  // device reports. Bits are only ever added, which makes the order of the rows irrelevant.
  Caps capabilities{0};
  for (const Rule& rule : rules) {
    if (rule.holds) capabilities.bits |= rule.capability;
  }
  return capabilities;
}

}  // namespace kelvra_shader::shader
