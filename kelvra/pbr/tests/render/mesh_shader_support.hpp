#pragma once

// What the tests of the mesh shaders share: composing over the libraries the mesh shaders import
// (`mesh_libraries`) with the definitions every pipeline gets, and a WGSL spelling of a composed
// module's resource variables, for comparing bindings against a table.

#include "compose_support.hpp"

#include <platform/shader/ir/module.hpp>
#include <shadeloom/compose/decoration.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

// The boolean definitions `names` and the storage-buffer count every pipeline gets. A prepass
// pipeline (PREPASS_PIPELINE) with the normal or the deferred prepass also gets
// NORMAL_PREPASS_OR_DEFERRED_PREPASS, as the prepass pipeline's specialization defines it.
inline shadeloom::compose::ShaderDefs defs_of(const std::vector<std::string>& names, std::uint32_t storage_buffers) {
  using shadeloom::compose::ShaderDefValue;
  shadeloom::compose::ShaderDefs defs;
  for (const std::string& name : names) defs.insert_or_assign(name, ShaderDefValue::Bool(true));
  const auto has = [&names](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  if (has("PREPASS_PIPELINE") && (has("NORMAL_PREPASS") || has("DEFERRED_PREPASS"))) {
    defs.insert_or_assign("NORMAL_PREPASS_OR_DEFERRED_PREPASS", ShaderDefValue::Bool(true));
  }
  defs.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", ShaderDefValue::UInt(storage_buffers));
  return defs;
}

// A composer holding every library of `mesh_libraries`.
inline std::optional<shadeloom::compose::Composer> mesh_composer() {
  const std::vector<Library> libraries = mesh_libraries();
  return composer_of(libraries, library_defs());
}

inline std::optional<platform::shader::ir::Module> compose_mesh_shader(std::string_view user,
                                                                       const shadeloom::compose::ShaderDefs& defs,
                                                                       const std::string& name) {
  const std::vector<Library> libraries = mesh_libraries();
  return compose_checked(libraries, user, defs, name, library_defs());
}

// A composed item's own name, without its module's decoration.
inline std::string own_name(const std::optional<std::string>& name) {
  const std::string text = name.value_or("");
  return text.substr(0, text.find(shadeloom::compose::MODULE_MARKER));
}

// The WGSL spelling of type `handle` of `module`: "array<vec4<f32>, 64>", "texture_depth_2d", ...
inline std::string spell_type(const platform::shader::ir::Module& module,
                              platform::shader::ir::Handle<platform::shader::ir::Type> handle) {
  namespace ir = platform::shader::ir;
  namespace t = ir::type;
  const auto scalar = [](ir::Scalar s) -> std::string {
    switch (s.kind) {
      case ir::ScalarKind::Float: return "f32";
      case ir::ScalarKind::Uint: return "u32";
      case ir::ScalarKind::Sint: return "i32";
      default: return "bool";
    }
  };
  const auto count = [](const ir::ArraySize& size) -> std::string {
    const auto* n = std::get_if<std::uint32_t>(&size);
    return n == nullptr ? "" : ", " + std::to_string(*n);
  };
  const ir::Type& type = module.types[handle];
  if (const auto* v = std::get_if<t::Scalar>(&type.inner)) return scalar(v->scalar);
  if (const auto* v = std::get_if<t::Vector>(&type.inner))
    return "vec" + std::to_string(static_cast<int>(v->size)) + "<" + scalar(v->scalar) + ">";
  if (const auto* v = std::get_if<t::Atomic>(&type.inner)) return "atomic<" + scalar(v->scalar) + ">";
  if (const auto* v = std::get_if<t::Array>(&type.inner))
    return "array<" + spell_type(module, v->base) + count(v->size) + ">";
  if (const auto* v = std::get_if<t::BindingArray>(&type.inner))
    return "binding_array<" + spell_type(module, v->base) + count(v->size) + ">";
  if (std::holds_alternative<t::Struct>(type.inner)) return own_name(type.name);
  if (const auto* v = std::get_if<t::Sampler>(&type.inner)) return v->comparison ? "sampler_comparison" : "sampler";
  if (const auto* v = std::get_if<t::Image>(&type.inner)) {
    const char* dims[] = {"1d", "2d", "3d", "cube"};
    const std::string dim = std::string(dims[static_cast<int>(v->dim)]) + (v->arrayed ? "_array" : "");
    if (const auto* depth = std::get_if<ir::ImageClassDepth>(&v->image_class))
      return std::string("texture_depth_") + (depth->multi ? "multisampled_" : "") + dim;
    if (const auto* sampled = std::get_if<ir::ImageClassSampled>(&v->image_class))
      return std::string("texture_") + (sampled->multi ? "multisampled_" : "") + dim + "<" +
             scalar({sampled->kind, 4}) + ">";
    return "texture_storage_" + dim;
  }
  return "?";
}

// Every resource variable of `module` by group and binding, spelled "name: space type" as declared
// ("view: uniform View", "oit_layers: storage, read_write array<vec2<u32>>", "dt_lut_sampler: sampler").
inline std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> resource_variables(
    const platform::shader::ir::Module& module) {
  namespace ir = platform::shader::ir;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> out;
  for (const auto entry : module.global_variables) {
    const ir::GlobalVariable& variable = entry.value;
    if (!variable.binding) continue;
    std::string space;
    if (variable.space.kind == ir::AddressSpaceKind::Uniform) space = "uniform ";
    if (variable.space.kind == ir::AddressSpaceKind::Storage)
      space = (variable.space.access.bits & ir::StorageAccess::STORE) != 0 ? "storage, read_write " : "storage ";
    out[{variable.binding->group, variable.binding->binding}] =
        own_name(variable.name) + ": " + space + spell_type(module, variable.ty);
  }
  return out;
}

}  // namespace kelvra_pbr::render::shader_testing
